import { describe, expect, it } from 'vitest';
import { parseExact } from './exact_json.js';
import { subscriptionLine } from './automations.js';

describe('parseExact', () => {
  it('builds the same value as JSON.parse', () => {
    const cases = [
      '{"__proto__":{"any":true}}',
      '{"type":"app_started","params":{"__proto__":{"any":true},"apps":["Chat"]}}',
      '{"a":1,"a":"twice"}',
      '{"a":"x","a":2}',
      '{"constructor":1,"toString":"t","hasOwnProperty":null}',
      '[{"__proto__":[]},{}]',
    ];
    for (const text of cases) {
      const { value } = parseExact(text);
      expect(value, text).toStrictEqual(JSON.parse(text));
      expect(JSON.stringify(value), text).toBe(JSON.stringify(JSON.parse(text)));
    }
  });

  it('keeps a "__proto__" key as data', () => {
    const { value, numberText } = parseExact('{"params":{"__proto__":{"any":true}},"n":{"__proto__":12345678901234567890}}');
    expect(Object.getPrototypeOf(value.params)).toBe(Object.prototype);
    expect(Object.hasOwn(value.params, '__proto__')).toBe(true);
    expect(value.params.any).toBeUndefined();
    expect(subscriptionLine({ type: 'app_started', params: value.params })).toBe('An app opening');
    expect(numberText(value.n, '__proto__')).toBe('12345678901234567890');
    expect(numberText(value.n, 'toString')).toBeUndefined();
  });

  it('keeps the text of the last of repeated keys', () => {
    const { value, numberText } = parseExact('{"id":9007199254740993,"id":"x","m":1,"m":9007199254740995}');
    expect(numberText(value, 'id')).toBeUndefined();
    expect(numberText(value, 'm')).toBe('9007199254740995');
  });
});
