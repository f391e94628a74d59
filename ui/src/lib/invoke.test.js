import { afterEach, describe, expect, it } from 'vitest';
import { invoke } from './invoke.js';

function bridge(reply) {
  const sent = [];
  window.webkit = { messageHandlers: { corvane: { postMessage: async (m) => (sent.push(m), reply) } } };
  return sent;
}

describe('invoke', () => {
  afterEach(() => delete window.webkit);

  it('sends the name and arguments as one JSON text and returns the value', async () => {
    const sent = bridge('{"ok":{"a":1}}');
    expect(await invoke('ask_get', { id: 5 })).toEqual({ a: 1 });
    expect(JSON.parse(sent[0])).toEqual({ cmd: 'ask_get', args: { id: 5 } });
  });

  it('returns null values', async () => {
    bridge('{"ok":null}');
    expect(await invoke('set_autostart', { enabled: true })).toBeNull();
  });

  it('throws the error text unchanged', async () => {
    bridge('{"error":"Couldn\'t reach Corvane: “timed out”"}');
    await expect(invoke('send_text')).rejects.toBe('Couldn\'t reach Corvane: “timed out”');
  });

  it('fails plainly without the bridge', async () => {
    await expect(invoke('status')).rejects.toBe('The Corvane bridge is not available.');
  });
});
