// Which view a page address shows. Question windows are opened at "index.html#ask={id}";
// the id stays the decimal text it came as (a JavaScript number would round ids beyond
// 2^53), and the bridge reads it back as a whole number.
export function questionId(hash) {
  const match = /^#ask=(-?[0-9]+)$/.exec(hash ?? '');
  return match ? match[1] : null;
}
