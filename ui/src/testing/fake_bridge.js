// A scripted stand-in for the native side: each command answers from a table (a value,
// or a function of the arguments); a thrown text is the command's error, as the real
// invoke throws it. Every call is recorded.
import { flushSync } from 'svelte';
import { parseExact } from '../lib/exact_json.js';

// A reply given as the native side's exact JSON text (for numbers beyond 2^53).
export function jsonText(text) {
  return { jsonText: text };
}

export function fakeBridge(table = {}) {
  const calls = [];
  const replies = { ...table };
  // Records the call and gives the scripted reply: a value, or the exact JSON text of one.
  async function answer(name, args) {
    calls.push({ name, args: structuredClone(args) });
    if (!Object.hasOwn(replies, name)) throw `no reply for ${name}`;
    const reply = replies[name];
    const value = typeof reply === 'function' ? await reply(args) : reply;
    if (value && typeof value === 'object' && Object.hasOwn(value, 'jsonText')) return { text: value.jsonText };
    return { value };
  }
  async function invoke(name, args = {}) {
    const reply = await answer(name, args);
    if (reply.text !== undefined) return JSON.parse(reply.text);
    return reply.value === undefined ? null : structuredClone(reply.value);
  }
  // As invokeExact: the value and the exact text of its number members.
  async function invokeExact(name, args = {}) {
    const reply = await answer(name, args);
    const parsed = parseExact(reply.text ?? JSON.stringify(reply.value ?? null));
    return { value: parsed.value, numberText: parsed.numberText };
  }
  return {
    invoke,
    invokeExact,
    calls,
    replies,
    names: () => calls.map((c) => c.name),
    last: (name) => calls.filter((c) => c.name === name).at(-1),
    clear: () => calls.splice(0),
    // Forgets the calls and answers from `next` alone.
    reset(next = {}) {
      calls.splice(0);
      for (const key of Object.keys(replies)) delete replies[key];
      Object.assign(replies, next);
    },
  };
}

// Lets every pending reply arrive and the page update.
export async function settle() {
  for (let i = 0; i < 20; i++) await Promise.resolve();
  flushSync();
}

// A reply that arrives only when the test lets it.
export function held() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
