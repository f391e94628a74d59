import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mount, unmount } from 'svelte';
import { fakeBridge, held, settle } from './testing/fake_bridge.js';
import { filter, restingTable, sendEmpty, statusIn, statusOut } from './testing/fixtures.js';

const bridge = fakeBridge();
vi.mock('./lib/invoke.js', () => ({
  invoke: (...a) => bridge.invoke(...a),
  invokeExact: (...a) => bridge.invokeExact(...a),
  closeWindow: () => bridge.invoke('shell:close_window'),
}));
const { default: Main } = await import('./Main.svelte');

describe('main window frame', () => {
  let app;
  let target;
  beforeEach(() => {
    vi.useFakeTimers();
    bridge.reset(restingTable());
    target = document.createElement('div');
    document.body.appendChild(target);
  });
  afterEach(() => {
    if (app) unmount(app);
    app = null;
    target.remove();
    vi.useRealTimers();
  });

  async function open() {
    app = mount(Main, { target });
    await settle();
  }
  const text = (selector) => target.querySelector(selector)?.textContent.trim();

  it('loads everything once, then the start flag, then polls every 2000 ms in order', async () => {
    await open();
    expect(bridge.names()).toEqual(['get_config', 'status', 'media_filter', 'send_state', 'get_autostart']);
    bridge.clear();
    await vi.advanceTimersByTimeAsync(1999);
    expect(bridge.names()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(bridge.names()).toEqual(['status', 'automations_state', 'send_state', 'media_filter']);
    await vi.advanceTimersByTimeAsync(2000);
    expect(bridge.names()).toHaveLength(8);
    unmount(app);
    app = null;
    bridge.clear();
    await vi.advanceTimersByTimeAsync(10000);
    expect(bridge.names()).toEqual([]);
  });

  it('starts signed out, with no footer and no badge, until the first replies', async () => {
    const status = held();
    bridge.replies.status = () => status.promise;
    await open();
    expect(text('.pill')).toBe('Signed out');
    expect(target.querySelector('.pill.on')).toBeNull();
    expect(target.querySelector('.ver')).toBeNull();
    expect(target.querySelector('.badge')).toBeNull();
    expect(text('[role=tab][aria-selected=true]')).toBe('Home');
    status.resolve(statusIn);
    await settle();
    expect(text('.pill')).toBe('Connected');
    expect(target.querySelector('.pill.on .dot')).not.toBeNull();
    expect(text('.ver .muted')).toBe('Version 0.6.3');
  });

  it('the connected dot pulses in four steps per 2 s and rests while the page is hidden', async () => {
    bridge.replies.status = statusIn;
    await open();
    const dot = () => target.querySelector('.pill.on .dot');
    const step = () => dot()?.dataset.pulse;
    expect(step()).toBe('0');
    await vi.advanceTimersByTimeAsync(500);
    expect(step()).toBe('1');
    await vi.advanceTimersByTimeAsync(500);
    expect(step()).toBe('2');
    await vi.advanceTimersByTimeAsync(500);
    expect(step()).toBe('3');
    await vi.advanceTimersByTimeAsync(500);
    expect(step()).toBe('0');
    // Nothing between the steps: every change of the dot is a repaint of the window.
    const changes = [];
    const watch = new MutationObserver((records) => changes.push(...records));
    watch.observe(dot(), { attributes: true });
    await vi.advanceTimersByTimeAsync(2000);
    watch.disconnect();
    expect(changes.length).toBe(4);

    const visibility = (state) => {
      Object.defineProperty(document, 'visibilityState', { value: state, configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    };
    try {
      visibility('hidden');
      await settle();
      expect(step()).toBe('0');
      await vi.advanceTimersByTimeAsync(1000);
      expect(step()).toBe('0');
      visibility('visible');
      await settle();
      expect(step()).toBe('0');
      await vi.advanceTimersByTimeAsync(1000);
      expect(step()).toBe('2');
    } finally {
      delete document.visibilityState;
    }
  });

  it('the signed-out dot stands still', async () => {
    await open();
    await vi.advanceTimersByTimeAsync(1000);
    expect(target.querySelector('.pill .dot').dataset.pulse).toBe('0');
  });

  const visibility = (state) => {
    Object.defineProperty(document, 'visibilityState', { value: state, configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
  };
  const POLL = ['status', 'automations_state', 'send_state', 'media_filter'];

  it('rests the poll while the page is hidden and polls at once when it shows again', async () => {
    try {
      await open();
      expect(text('.pill')).toBe('Signed out');
      visibility('hidden');
      bridge.clear();
      await vi.advanceTimersByTimeAsync(10000);
      expect(bridge.names()).toEqual([]);

      // Signed in from elsewhere while hidden: shown at once, before any timer fires.
      bridge.replies.status = statusIn;
      bridge.replies.automations_state = { asks: [{ id: 1 }] };
      visibility('visible');
      await settle();
      expect(bridge.names()).toEqual(POLL);
      expect(text('.pill')).toBe('Connected');
      expect(target.querySelector('.tabs .badge').textContent).toBe('1');

      bridge.clear();
      await vi.advanceTimersByTimeAsync(1999);
      expect(bridge.names()).toEqual([]);
      await vi.advanceTimersByTimeAsync(1);
      expect(bridge.names()).toEqual(POLL);
      // A second "visible" while showing starts no second timer.
      visibility('visible');
      await settle();
      bridge.clear();
      await vi.advanceTimersByTimeAsync(2000);
      expect(bridge.names()).toEqual(POLL);
    } finally {
      delete document.visibilityState;
    }
  });

  it('opened hidden, loads once and polls only once the page shows', async () => {
    Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
    try {
      await open();
      expect(bridge.names()).toEqual(['get_config', 'status', 'media_filter', 'send_state', 'get_autostart']);
      bridge.clear();
      await vi.advanceTimersByTimeAsync(6000);
      expect(bridge.names()).toEqual([]);
      visibility('visible');
      await settle();
      expect(bridge.names()).toEqual(POLL);
    } finally {
      delete document.visibilityState;
    }
  });

  it('asks for the automations state once per poll while the Automations tab shows it', async () => {
    bridge.replies.status = statusIn;
    await open();
    target.querySelectorAll('[role=tab]')[1].click();
    await settle();
    // The tab asks when it shows.
    expect(bridge.names().slice(-2)).toEqual(['automations_state', 'get_config']);
    bridge.clear();
    bridge.replies.automations_state = {
      ...bridge.replies.automations_state,
      enabled: false,
      asks: [{ id: 7, kind: 'ask', automation: '', title: 'Open?', message: '', choices: ['Yes'], extra: null, expires_at: null }],
    };
    await vi.advanceTimersByTimeAsync(2000);
    expect(bridge.names()).toEqual(POLL);
    expect(target.querySelector('.tabs .badge').textContent).toBe('1');
    expect(target.querySelector('input[type=checkbox]').checked).toBe(false);
  });

  it('shows the waiting questions as a badge on the Automations tab', async () => {
    await open();
    bridge.replies.automations_state = { asks: [{ id: 1 }, { id: 2 }, { id: 3 }] };
    await vi.advanceTimersByTimeAsync(2000);
    const badge = target.querySelector('.tabs .badge');
    expect(badge.textContent).toBe('3');
    expect(badge.getAttribute('aria-label')).toBe('3 waiting');
    expect(text('.tabs button:last-child')).toBe('Automations 3');
    bridge.replies.automations_state = { asks: [] };
    await vi.advanceTimersByTimeAsync(2000);
    expect(target.querySelector('.badge')).toBeNull();
  });

  it('switches tabs; only the Automations tab asks for its own state', async () => {
    await open();
    bridge.clear();
    const [home, automations] = target.querySelectorAll('[role=tab]');
    automations.click();
    await settle();
    expect(automations.getAttribute('aria-selected')).toBe('true');
    expect(automations.classList.contains('on')).toBe(true);
    expect(home.getAttribute('aria-selected')).toBe('false');
    expect(target.textContent).not.toContain('Preferences');
    home.click();
    await settle();
    expect(target.textContent).toContain('Preferences');
    expect(bridge.names()).toEqual(['automations_state', 'get_config']);
    expect(text('.foot')).toBe('Closing this window minimizes to the tray — Quit from the tray icon to exit.');
  });

  it.each([
    [{ state: 'idle', version: null }, 'Version 0.6.3', true],
    [{ state: 'error', version: null }, "Version 0.6.3 · Couldn't check for updates", true],
    [{ state: 'up_to_date', version: null }, 'Version 0.6.3 · Up to date', true],
    [{ state: 'checking', version: null }, 'Version 0.6.3 · Checking for updates…', false],
    [{ state: 'downloading', version: '0.7.1' }, 'Version 0.6.3 · Downloading update to v0.7.1…', false],
    [{ state: 'downloading', version: null }, 'Version 0.6.3 · Downloading update', false],
    [{ state: 'restarting', version: '0.7.1' }, 'Version 0.6.3 · Restarting to update to v0.7.1…', false],
  ])('footer for %j: "%s", Check now %s', async (update, line, checkNow) => {
    bridge.replies.status = { ...statusOut, update };
    await open();
    expect(text('.ver .muted')).toBe(line);
    expect(target.querySelector('.ver button')?.textContent ?? null).toBe(checkNow ? 'Check now' : null);
  });

  it('"Check now" starts a check, then reads the status once', async () => {
    await open();
    bridge.clear();
    bridge.replies.check_updates = null;
    bridge.replies.status = { ...statusOut, update: { state: 'checking', version: null } };
    target.querySelector('.ver button').click();
    await settle();
    expect(bridge.names()).toEqual(['check_updates', 'status']);
    expect(text('.ver .muted')).toBe('Version 0.6.3 · Checking for updates…');
    expect(target.querySelector('.ver button')).toBeNull();
  });

  it('a failing poll step ends that tick only', async () => {
    await open();
    bridge.replies.status = statusIn;
    bridge.replies.automations_state = () => {
      throw 'automations are not ready';
    };
    bridge.replies.send_state = { ...sendEmpty, ringing: true };
    bridge.clear();
    await vi.advanceTimersByTimeAsync(2000);
    expect(bridge.names()).toEqual(['status', 'automations_state']);
    expect(text('.pill')).toBe('Connected');
    expect(target.querySelector('.ringing')).toBeNull();
    expect(target.textContent).not.toContain('automations are not ready');
    bridge.replies.automations_state = { asks: [] };
    await vi.advanceTimersByTimeAsync(2000);
    expect(target.querySelector('.ringing')).not.toBeNull();
  });

  it('a failing get_autostart leaves the flag off and the poll starts', async () => {
    bridge.replies.get_autostart = () => {
      throw 'no autostart here';
    };
    await open();
    const boot = [...target.querySelectorAll('label.toggle')].find((l) => l.textContent.includes('Start on boot'));
    expect(boot.querySelector('input').checked).toBe(false);
    bridge.clear();
    await vi.advanceTimersByTimeAsync(2000);
    expect(bridge.names()[0]).toBe('status');
  });

  it('the poll renews only the known players of the filter', async () => {
    bridge.replies.media_filter = { mode: 'allow', apps: ['vlc'], known: [] };
    await open();
    const deny = [...target.querySelectorAll('[aria-label="Which apps"] button')][2];
    bridge.replies.set_media_filter = null;
    deny.click();
    await settle();
    bridge.replies.media_filter = {
      ...filter,
      mode: 'allow',
      apps: [],
      known: [{ key: 'vlc', name: 'VLC', live: true, playing: false }],
    };
    await vi.advanceTimersByTimeAsync(2000);
    expect(target.querySelector('[aria-label="Which apps"] [aria-checked=true]').textContent).toBe('All but these');
    const tick = target.querySelector('.apps input');
    expect(tick.checked).toBe(true);
    expect(target.querySelector('.apps').textContent).toContain('VLC open');
  });

  it('the poll does not wait for a slow tick', async () => {
    await open();
    const slow = held();
    bridge.replies.status = () => slow.promise;
    bridge.clear();
    await vi.advanceTimersByTimeAsync(4000);
    expect(bridge.names()).toEqual(['status', 'status']);
    slow.resolve(statusIn);
    await settle();
  });
});
