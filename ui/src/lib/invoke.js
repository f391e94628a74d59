import { parseExact } from './exact_json.js';

// The one way the page reaches the native side. The bridge answers every call with one
// JSON text: {"ok": value} or {"error": "text"}. An error is thrown as its text, so
// callers can show it unchanged.
export async function invoke(name, args = {}) {
  const handler = window.webkit?.messageHandlers?.corvane;
  if (!handler) throw 'The Corvane bridge is not available.';
  const text = await handler.postMessage(JSON.stringify({ cmd: name, args }));
  const reply = JSON.parse(text);
  if (Object.hasOwn(reply, 'error')) throw reply.error;
  return reply.ok;
}

// Closes the calling window through the native close request, so the program decides.
export function closeWindow() {
  return invoke('shell:close_window');
}

// Like invoke, but for replies that carry ids beyond 2^53: the value, and the exact text
// of a number member of any object in it (`numberText(object, key)`).
export async function invokeExact(name, args = {}) {
  const handler = window.webkit?.messageHandlers?.corvane;
  if (!handler) throw 'The Corvane bridge is not available.';
  const text = await handler.postMessage(JSON.stringify({ cmd: name, args }));
  const reply = parseExact(text);
  if (Object.hasOwn(reply.value, 'error')) throw reply.value.error;
  return { value: reply.value.ok, numberText: reply.numberText };
}
