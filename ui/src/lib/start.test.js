import { afterEach, describe, expect, it, vi } from 'vitest';
import { unmount } from 'svelte';
import { fakeBridge, settle } from '../testing/fake_bridge.js';
import { restingTable } from '../testing/fixtures.js';

const bridge = fakeBridge();
vi.mock('./invoke.js', () => ({
  invoke: (...a) => bridge.invoke(...a),
  closeWindow: () => bridge.invoke('shell:close_window'),
}));
const { questionId } = await import('./route.js');
const { start } = await import('./start.js');

describe('routing', () => {
  it.each([
    ['#ask=17', '17'],
    ['#ask=-7', '-7'],
    ['#ask=42', '42'],
    ['#ask=9007199254740993', '9007199254740993'],
    ['#ask=17x', null],
    ['#ask=', null],
    ['#ask=-', null],
    ['#ask=+7', null],
    ['#ask=4 ', null],
    ['#ASK=4', null],
    ['#ask=1.5', null],
    ['#ask=١٢', null],
    ['', null],
    ['#home', null],
  ])('"%s" gives %s', (hash, id) => expect(questionId(hash)).toBe(id));
});

describe('mount', () => {
  let app;
  let target;
  afterEach(() => {
    if (app) unmount(app);
    app = null;
    target?.remove();
    bridge.clear();
  });

  function mountAt(hash) {
    target = document.createElement('div');
    document.body.appendChild(target);
    app = start(target, hash);
  }

  it('stops without the mount point', () => {
    expect(() => start(null, '')).toThrow('#app not found');
  });

  it('shows a question window for "#ask=" and an id, with the id as its exact text', async () => {
    Object.assign(bridge.replies, { ask_get: null });
    mountAt('#ask=9007199254740993');
    await settle();
    expect(bridge.calls[0]).toEqual({ name: 'ask_get', args: { id: '9007199254740993' } });
    expect(target.textContent).toContain('This question is over.');
  });

  it.each(['', '#ask=17x', '#ask=', '#ask=+7'])('shows the main window for "%s"', async (hash) => {
    Object.assign(bridge.replies, restingTable());
    mountAt(hash);
    await settle();
    expect(bridge.names()[0]).toBe('get_config');
    expect(target.querySelector('h1').textContent).toBe('Desktop companion');
  });
});
