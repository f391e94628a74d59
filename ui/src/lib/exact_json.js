// JSON.parse that also keeps the exact text of every number that is an object's member,
// so ids beyond 2^53 reach the native side unchanged. `parseExact(text)` gives
// { value, numberText(object, key) }. Every key becomes an own property, as JSON.parse
// makes it: a "__proto__" key is data, never the object's prototype.
export function parseExact(text) {
  const raw = new WeakMap();
  let i = 0;

  const fail = () => {
    throw new SyntaxError(`Bad JSON at ${i}`);
  };
  const space = () => {
    while (i < text.length && ' \t\n\r'.includes(text[i])) i++;
  };
  const stringAt = () => {
    const start = i;
    i++;
    while (i < text.length && text[i] !== '"') i += text[i] === '\\' ? 2 : 1;
    if (i >= text.length) fail();
    i++;
    return JSON.parse(text.slice(start, i));
  };
  const numberAt = () => {
    const m = /^-?(0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?/.exec(text.slice(i, i + 400));
    if (!m) fail();
    i += m[0].length;
    return m[0];
  };
  const value = () => {
    space();
    const c = text[i];
    if (c === '{') {
      i++;
      const obj = {};
      const numbers = new Map();
      space();
      if (text[i] === '}') {
        i++;
        return obj;
      }
      for (;;) {
        space();
        if (text[i] !== '"') fail();
        const key = stringAt();
        space();
        if (text[i++] !== ':') fail();
        space();
        let member;
        if (text[i] === '-' || (text[i] >= '0' && text[i] <= '9')) {
          const digits = numberAt();
          numbers.set(key, digits);
          member = Number(digits);
        } else {
          numbers.delete(key); // a repeated key: the last one counts
          member = value();
        }
        Object.defineProperty(obj, key, { value: member, writable: true, enumerable: true, configurable: true });
        space();
        if (text[i] === ',') {
          i++;
          continue;
        }
        if (text[i++] !== '}') fail();
        raw.set(obj, numbers);
        return obj;
      }
    }
    if (c === '[') {
      i++;
      const list = [];
      space();
      if (text[i] === ']') {
        i++;
        return list;
      }
      for (;;) {
        list.push(value());
        space();
        if (text[i] === ',') {
          i++;
          continue;
        }
        if (text[i++] !== ']') fail();
        return list;
      }
    }
    if (c === '"') return stringAt();
    if (c === '-' || (c >= '0' && c <= '9')) return Number(numberAt());
    for (const [word, v] of [
      ['true', true],
      ['false', false],
      ['null', null],
    ]) {
      if (text.startsWith(word, i)) {
        i += word.length;
        return v;
      }
    }
    return fail();
  };

  const result = value();
  space();
  if (i !== text.length) fail();
  return {
    value: result,
    numberText: (obj, key) => (obj && typeof obj === 'object' ? raw.get(obj)?.get(key) : undefined),
  };
}
