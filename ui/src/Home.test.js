import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mount, unmount } from 'svelte';
import { fakeBridge, held, settle } from './testing/fake_bridge.js';
import { config, devices, restingTable, sendEmpty, sendIn, statusIn, statusOut } from './testing/fixtures.js';

const bridge = fakeBridge();
vi.mock('./lib/invoke.js', () => ({
  invoke: (...a) => bridge.invoke(...a),
  invokeExact: (...a) => bridge.invokeExact(...a),
  closeWindow: () => bridge.invoke('shell:close_window'),
}));
const { default: Main } = await import('./Main.svelte');

// An error text with quotes and markup: it must arrive as text, unchanged.
const NASTY = 'Couldn\'t send “it” <b>now</b> & <img src=x onerror="alert(1)">';

let app;
let target;

beforeEach(() => {
  bridge.reset(restingTable());
  target = document.createElement('div');
  document.body.appendChild(target);
});
afterEach(() => {
  if (app) unmount(app);
  app = null;
  target.remove();
});

async function open(overrides = {}) {
  Object.assign(bridge.replies, overrides);
  app = mount(Main, { target });
  await settle();
  bridge.clear();
}
async function signedIn(overrides = {}) {
  await open({ status: statusIn, send_state: sendIn, ...overrides });
}
const $ = (selector) => target.querySelector(selector);
const $$ = (selector) => [...target.querySelectorAll(selector)];
const text = (selector) => $(selector)?.textContent.replace(/\s+/g, ' ').trim();
const button = (label) => $$('button').find((b) => b.textContent.trim() === label);
const section = (heading) => $$('section').find((s) => s.querySelector('h2')?.textContent === heading);
async function click(label) {
  const b = button(label);
  if (!b) throw new Error(`no button ${label}`);
  b.click();
  await settle();
}
async function type(value) {
  const box = $('textarea');
  box.value = value;
  box.dispatchEvent(new Event('input', { bubbles: true }));
  await settle();
}
async function ctrlEnter(extra = { ctrlKey: true }) {
  $('textarea').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true, ...extra }));
  await settle();
}

describe('account', () => {
  it('signed out: the invitation, the sign-in button, no playing card and no send card', async () => {
    await open({ status: { ...statusOut, track: statusIn.track } });
    const account = section('Account');
    expect(account.querySelector('p.muted.small').textContent).toBe('Sign in to link this desktop to your Corvane account.');
    expect(account.querySelector('button.primary').textContent.trim()).toBe('Sign in with Discord');
    expect($('.np')).toBeNull();
    expect(section('Send to your devices')).toBeUndefined();
  });

  it('signing in waits for the browser, then reloads everything', async () => {
    await open();
    const signIn = held();
    bridge.replies.sign_in = () => signIn.promise;
    await click('Sign in with Discord');
    const b = $('section button.primary');
    expect(b.textContent.trim()).toBe('Waiting for browser…');
    expect(b.disabled).toBe(true);
    bridge.replies.status = statusIn;
    bridge.replies.send_state = sendIn;
    signIn.resolve(null);
    await settle();
    expect(bridge.names()).toEqual(['sign_in', 'get_config', 'status', 'media_filter', 'send_state']);
    expect(text('.pill')).toBe('Connected');
    expect(section('Account').querySelector('.ok').textContent).toBe('✓ Connected — syncing now-playing to your dashboard.');
  });

  it('a failed sign-in shows its error unchanged until the next attempt', async () => {
    await open();
    bridge.replies.sign_in = () => {
      throw NASTY;
    };
    await click('Sign in with Discord');
    const err = section('Account').querySelector('.err');
    expect(err.textContent).toBe(NASTY);
    expect(err.children).toHaveLength(0);
    expect(button('Sign in with Discord').disabled).toBe(false);
    const again = held();
    bridge.replies.sign_in = () => again.promise;
    await click('Sign in with Discord');
    expect(section('Account').querySelector('.err')).toBeNull();
    again.reject('sign-in timed out');
    await settle();
    expect(section('Account').querySelector('.err').textContent).toBe('sign-in timed out');
  });

  it('signed in: the feed line, and signing out reloads everything', async () => {
    await signedIn();
    const account = section('Account');
    expect(account.querySelector('.muted.small').textContent).toBe('Sync starts automatically whenever the app runs.');
    const feed = account.querySelector('.notif');
    expect(feed.textContent.trim()).toBe('Notifications: receiving');
    expect(feed.classList.contains('receiving')).toBe(true);
    expect(feed.querySelector('.dot')).not.toBeNull();
    bridge.replies.sign_out = null;
    bridge.replies.status = statusOut;
    await click('Sign out');
    expect(bridge.names()).toEqual(['sign_out', 'get_config', 'status', 'media_filter', 'send_state']);
    expect(text('.pill')).toBe('Signed out');
  });

  it('a failed sign-out shows nothing and reloads nothing', async () => {
    await signedIn();
    bridge.replies.sign_out = () => {
      throw 'disk full';
    };
    await click('Sign out');
    expect(bridge.names()).toEqual(['sign_out']);
    expect(target.textContent).not.toContain('disk full');
  });
});

describe('now playing', () => {
  it.each([
    [{ playing: true, app: 'VLC', art_url: 'https://i.test/a.jpg' }, 'Now playing · VLC', true],
    [{ playing: false, app: 'VLC', art_url: '' }, 'Paused · VLC', false],
    [{ playing: true, app: '', art_url: null }, 'Now playing', false],
  ])('%j: "%s", picture %s', async (change, eyebrow, picture) => {
    await signedIn({ status: { ...statusIn, track: { ...statusIn.track, ...change } } });
    expect(text('.np .eyebrow')).toBe(eyebrow);
    expect(text('.np .track')).toBe('Blue Monday');
    expect(text('.np-meta .muted:last-child')).toBe('New Order');
    expect(!!$('.np img.art')).toBe(picture);
    if (picture) expect($('.np img').getAttribute('alt')).toBe('');
  });

  it('an unknown artist leaves the line empty', async () => {
    await signedIn({ status: { ...statusIn, track: { ...statusIn.track, artist: null } } });
    expect($('.np-meta p:last-child').textContent).toBe('');
  });
});

describe('ringing', () => {
  it('the banner shows while this computer rings, signed in or not, and stops it', async () => {
    await open({ send_state: { ...sendEmpty, ringing: true } });
    expect(text('.ringing')).toBe('This computer is ringing Stop');
    bridge.replies.stop_ringing = null;
    bridge.replies.send_state = sendEmpty;
    await click('Stop');
    expect(bridge.names()).toEqual(['stop_ringing', 'send_state']);
    expect($('.ringing')).toBeNull();
  });
});

describe('send card', () => {
  it('without devices: the hint with the web site, no box and no buttons', async () => {
    await signedIn({ send_state: { ...sendIn, devices: [] } });
    const card = section('Send to your devices');
    expect(card.querySelector('.muted.small').textContent).toBe(
      'Sign in to Corvane on your phone (or open corvane.space) to send things there.',
    );
    expect(card.querySelector('textarea')).toBeNull();
    expect(card.querySelector('button')).toBeNull();
  });

  it('a failed device list shows its text in place of the chips', async () => {
    await signedIn({ send_state: { ...sendIn, devices: [], devices_error: NASTY } });
    const err = section('Send to your devices').querySelector('.err');
    expect(err.textContent).toBe(NASTY);
    expect(err.children).toHaveLength(0);
  });

  it('lists the devices as chips, the first chosen until the user picks one', async () => {
    await signedIn();
    const chips = $$('.devices [role=radio]');
    expect(chips.map((c) => c.textContent.trim())).toEqual(['Pixel 8', 'Work laptop', 'Old tablet', 'Browser']);
    expect(chips.map((c) => c.title)).toEqual([
      'Pixel 8 · online',
      'Work laptop · offline',
      'Old tablet · needs the new app',
      'Browser · kept on your Send page',
    ]);
    expect(chips.map((c) => !!c.querySelector('.dot.online'))).toEqual([true, false, true, false]);
    expect($('.devices').getAttribute('aria-label')).toBe('Send to');
    expect(chips.map((c) => c.getAttribute('aria-checked'))).toEqual(['true', 'false', 'false', 'false']);
    expect(text('.devices + p')).toBe('Pixel 8 · online');
    expect(button('Ring')).toBeDefined();

    chips[3].click();
    await settle();
    expect(chips[3].classList.contains('on')).toBe(true);
    expect(text('.devices + p')).toBe('Browser · kept on your Send page');
    expect(button('Ring')).toBeUndefined();
    chips[2].click();
    await settle();
    expect(button('Ring')).toBeUndefined();
    expect(bridge.names()).toEqual([]);
  });

  it('when the chosen device leaves the list the first one is chosen again', async () => {
    await signedIn();
    $$('.devices [role=radio]')[1].click();
    await settle();
    expect(text('.devices + p')).toBe('Work laptop · offline');
    bridge.replies.send_state = { ...sendIn, devices: [devices[2], devices[0]] };
    bridge.replies.send_text = () => {
      throw 'x';
    };
    await type('hi');
    await click('Send text');
    expect(text('.devices + p')).toBe('Old tablet · needs the new app');
  });

  it('sends the text as typed; success empties the box and shows the reply', async () => {
    await signedIn();
    expect(button('Send text').disabled).toBe(true);
    await type('   ');
    expect(button('Send text').disabled).toBe(true);
    await type('  see https://a.test  ');
    expect(button('Send text').disabled).toBe(false);
    const reply = held();
    bridge.replies.send_text = () => reply.promise;
    await click('Send text');
    expect(bridge.last('send_text').args).toEqual({ to: 'p1', text: '  see https://a.test  ' });
    for (const label of ['Send text', 'Send clipboard', 'Send a file…', 'Ring']) expect(button(label).disabled).toBe(true);
    reply.resolve('Sent to Pixel 8');
    await settle();
    expect(bridge.names()).toEqual(['send_text', 'send_state']);
    expect($('textarea').value).toBe('');
    const line = section('Send to your devices').querySelector('p.small.ok');
    expect(line.textContent).toBe('✓ Sent to Pixel 8');
    expect(button('Send clipboard').disabled).toBe(false);
  });

  it('a failed send keeps the text and shows the error unchanged', async () => {
    await signedIn();
    await type('hello');
    bridge.replies.send_text = () => {
      throw NASTY;
    };
    await click('Send text');
    expect($('textarea').value).toBe('hello');
    const line = section('Send to your devices').querySelector('p.small.err');
    expect(line.textContent).toBe(NASTY);
    expect(line.children).toHaveLength(0);
  });

  it('Ctrl+Enter sends a text that is not blank, and not while a send is under way', async () => {
    await signedIn();
    bridge.replies.send_text = 'Sent to Pixel 8';
    await type('  ');
    await ctrlEnter();
    expect(bridge.names()).toEqual([]);
    await type('one');
    await ctrlEnter({ ctrlKey: false });
    expect(bridge.names()).toEqual([]);
    const slow = held();
    bridge.replies.send_clipboard_to = () => slow.promise;
    await click('Send clipboard');
    await ctrlEnter();
    expect(bridge.names()).toEqual(['send_clipboard_to']);
    slow.resolve('Sent your clipboard to Pixel 8');
    await settle();
    expect(text('section p.small.ok')).toBe('✓ Sent your clipboard to Pixel 8');
    bridge.clear();
    await ctrlEnter({ metaKey: true });
    expect(bridge.names()).toEqual(['send_text', 'send_state']);
    expect(bridge.last('send_text').args).toEqual({ to: 'p1', text: 'one' });
  });

  it('the outcome line is cleared when the next send starts; a file send leaves none', async () => {
    await signedIn();
    bridge.replies.send_clipboard_to = () => {
      throw "Your clipboard is empty (or isn't text).";
    };
    await click('Send clipboard');
    expect(text('section p.small.err')).toBe("Your clipboard is empty (or isn't text).");
    bridge.replies.send_files_to = null;
    await click('Send a file…');
    expect(bridge.last('send_files_to').args).toEqual({ to: 'p1' });
    expect($('section p.small.err')).toBeNull();
    expect($('section p.small.ok')).toBeNull();
  });

  it('Ring asks the chosen device to ring, then offers to stop it', async () => {
    await signedIn();
    bridge.replies.ring_device = ({ stop }) => (stop ? 'Stopped ringing Pixel 8' : 'Ringing Pixel 8');
    await click('Ring');
    expect(bridge.last('ring_device').args).toEqual({ to: 'p1', stop: false });
    expect(text('section p.small.ok')).toBe('✓ Ringing Pixel 8');
    // Another phone-like device has its own button state.
    $$('.devices [role=radio]')[1].click();
    await settle();
    expect(button('Ring')).toBeDefined();
    $$('.devices [role=radio]')[0].click();
    await settle();
    await click('Stop ringing');
    expect(bridge.last('ring_device').args).toEqual({ to: 'p1', stop: true });
    expect(button('Ring')).toBeDefined();
    // A failed ring leaves the record as it was.
    bridge.replies.ring_device = () => {
      throw 'That device is offline.';
    };
    await click('Ring');
    expect(button('Ring')).toBeDefined();
    expect(text('section p.small.err')).toBe('That device is offline.');
  });
});

describe('odd replies', () => {
  it('devices, jobs, items and players that share an id all show', async () => {
    const twin = { ...devices[0], name: 'Pixel twin' };
    const job = { id: 7, dir: 'up', label: 'a to b', done: 1, total: 2, state: 'running', message: '' };
    const item = { id: 'r', kind: 'text', from: 'x', title: '', text: 'one', url: '', path: '', time: 1 };
    const player = { key: 'vlc', name: 'VLC', live: false, playing: false };
    await signedIn({
      send_state: { ...sendIn, devices: [devices[0], twin], jobs: [job, job], received: [item, { ...item, text: 'two' }] },
      media_filter: { mode: 'deny', apps: [], known: [player, player] },
    });
    expect($$('.devices [role=radio]').map((c) => c.textContent.trim())).toEqual(['Pixel 8', 'Pixel twin']);
    expect($$('.job')).toHaveLength(2);
    expect($$('.received .clip').map((p) => p.textContent)).toEqual(['one', 'two']);
    expect($$('.apps li')).toHaveLength(2);
  });
});

describe('switching tabs', () => {
  it('keeps the typed text, the chosen device, the outcome line and the ringing device', async () => {
    await signedIn({ ring_device: 'Ringing Work laptop' });
    $$('.devices [role=radio]')[1].click();
    await settle();
    await click('Ring');
    await type('draft');
    await click('Automations');
    expect($('textarea')).toBeNull();
    await click('Home');
    expect($('textarea').value).toBe('draft');
    expect(text('.devices + p')).toBe('Work laptop · offline');
    expect(text('section p.small.ok')).toBe('✓ Ringing Work laptop');
    expect(button('Stop ringing')).toBeDefined();
  });
});

describe('progress rows and received items', () => {
  const jobs = [
    { id: 1, dir: 'up', label: 'a.txt to Pixel 8', done: 10, total: 10, state: 'done', message: '' },
    { id: 2, dir: 'down', label: 'b.zip from Pixel 8', done: 5, total: 5, state: 'done', message: '' },
    { id: 3, dir: 'down', label: 'c.iso from Work laptop', done: 0, total: 0, state: 'failed', message: NASTY },
    { id: 4, dir: 'up', label: 'd.mkv to Work laptop', done: 1536, total: 3 * 1048576, state: 'running', message: '' },
    { id: 5, dir: 'down', label: 'e.bin from your browser', done: 300, total: 0, state: 'running', message: '' },
  ];

  it('one row per job, finished downloads left out', async () => {
    await signedIn({ send_state: { ...sendIn, jobs } });
    const rows = $$('.job');
    expect(rows.map((r) => r.querySelector('p.small').textContent.replace(/\s+/g, ' ').trim())).toEqual([
      'Sent a.txt to Pixel 8 ✓',
      'Receiving c.iso from Work laptop',
      'Sending d.mkv to Work laptop · 2 KB of 3.0 MB',
      'Receiving e.bin from your browser',
    ]);
    expect(rows[0].querySelector('progress')).toBeNull();
    expect(rows[1].querySelector('.err.small').textContent).toBe(NASTY);
    expect(rows[1].querySelector('progress')).toBeNull();
    const bar = rows[2].querySelector('progress');
    expect([bar.max, bar.value]).toEqual([3 * 1048576, 1536]);
    const open = rows[3].querySelector('progress');
    expect(open.hasAttribute('value')).toBe(false);
    expect(open.max).toBe(1);
  });

  const received = [
    { id: 'r1', kind: 'link', from: 'Pixel 8', title: '', text: '', url: 'https://a.test/x', path: '', time: 1 },
    { id: 'r2', kind: 'file', from: 'your browser', title: 'photo.jpg', text: '', url: '', path: '/d/photo.jpg', time: 2 },
    { id: 'r3', kind: 'clipboard', from: 'Work laptop', title: '', text: NASTY, url: '', path: '', time: 3 },
    { id: 'r4', kind: 'text', from: 'Pixel 8', title: 'Note', text: 'buy milk', url: '', path: '', time: 4 },
    { id: 'r5', kind: 'link', from: 'Pixel 8', title: 'A page', text: '', url: 'https://b.test/', path: '', time: 5 },
  ];

  it('lists received items with their marks and buttons', async () => {
    await signedIn({ send_state: { ...sendIn, received } });
    expect(text('section h3')).toBe('Recently received');
    const rows = $$('.received li');
    const shown = rows.map((li) => [
      li.querySelector('[aria-hidden=true]').textContent,
      li.querySelector('.clip').textContent,
      li.querySelector('.tiny').textContent,
      [...li.querySelectorAll('button')].map((b) => b.textContent.trim()).join(' '),
    ]);
    expect(shown).toEqual([
      ['🔗', 'https://a.test/x', 'from Pixel 8', 'Open Copy'],
      ['📄', 'photo.jpg', 'from your browser', 'Open Folder'],
      ['📋', NASTY, 'from Work laptop', 'Copy'],
      ['📝', 'buy milk', 'from Pixel 8', 'Copy'],
      ['🔗', 'A page', 'from Pixel 8', 'Open Copy'],
    ]);
    expect(rows[2].querySelector('.clip').children).toHaveLength(0);

    Object.assign(bridge.replies, { open_link: null, copy_received: null, open_received: null });
    const press = async (row, label) => {
      [...rows[row].querySelectorAll('button')].find((b) => b.textContent.trim() === label).click();
      await settle();
    };
    await press(0, 'Open');
    await press(0, 'Copy');
    await press(1, 'Open');
    await press(1, 'Folder');
    await press(2, 'Copy');
    expect(bridge.calls).toEqual([
      { name: 'open_link', args: { url: 'https://a.test/x' } },
      { name: 'copy_received', args: { text: 'https://a.test/x' } },
      { name: 'open_received', args: { path: '/d/photo.jpg', folder: false } },
      { name: 'open_received', args: { path: '/d/photo.jpg', folder: true } },
      { name: 'copy_received', args: { text: NASTY } },
    ]);
  });

  it('no list without received items', async () => {
    await signedIn();
    expect($('.received')).toBeNull();
    expect(target.textContent).not.toContain('Recently received');
  });
});

describe('preferences', () => {
  it('ticks change only the copy until Save sends it whole, then the start flag', async () => {
    await signedIn({ get_autostart: true });
    const prefs = section('Preferences');
    const ticks = [...prefs.querySelectorAll('label.toggle')];
    expect(ticks.map((t) => t.textContent.replace(/\s+/g, ' ').trim())).toEqual([
      'Scrobble to ListenBrainz',
      'Show notifications — the ones you send yourself through Corvane',
      'Open links straight away — links from your other devices open in your browser instead of showing a notification',
      'Start on boot — launch in the background at login',
    ]);
    expect(ticks.map((t) => t.querySelector('input').checked)).toEqual([false, true, false, true]);
    ticks[0].querySelector('input').click();
    ticks[3].querySelector('input').click();
    await settle();
    expect(bridge.names()).toEqual([]);
    const saving = held();
    bridge.replies.set_config = () => saving.promise;
    bridge.replies.set_autostart = null;
    await click('Save');
    expect(text('.row .muted.small')).toBe('Saving…');
    saving.resolve(null);
    await settle();
    expect(bridge.calls).toEqual([
      { name: 'set_config', args: { config: { ...config, scrobble_listenbrainz: true } } },
      { name: 'set_autostart', args: { enabled: false } },
    ]);
    expect(text('.row .muted.small')).toBe('Saved.');
  });

  it('a failed set_config shows its error and skips set_autostart', async () => {
    await open();
    bridge.replies.set_config = () => {
      throw NASTY;
    };
    await click('Save');
    expect(bridge.names()).toEqual(['set_config']);
    expect($('.row .muted.small').textContent).toBe(NASTY);
  });

  it('a failed set_autostart shows its error', async () => {
    await open({ set_config: null });
    bridge.replies.set_autostart = () => {
      throw 'no autostart folder';
    };
    await click('Save');
    expect(text('.row .muted.small')).toBe('no autostart folder');
  });

  it('the save folder block: the folder, "Change…", and "Use Downloads" as last loaded', async () => {
    const sendState = held();
    await open({ send_state: () => sendState.promise });
    expect($('.savedir')).toBeNull();
    sendState.resolve({ ...sendEmpty, save_dir: '/home/user/Downloads' });
    await settle();
    bridge.clear();
    expect(text('.savedir > .small')).toBe('Save received files to');
    expect($('.savedir .path').textContent).toBe('/home/user/Downloads');
    expect($('.savedir .path').title).toBe('/home/user/Downloads');
    expect(button('Use Downloads')).toBeUndefined();

    bridge.replies.pick_save_dir = null;
    await click('Change…');
    expect(bridge.names()).toEqual(['pick_save_dir']);
    bridge.clear();
    bridge.replies.pick_save_dir = '/data/in';
    bridge.replies.send_state = { ...sendEmpty, save_dir: '/data/in' };
    await click('Change…');
    expect(bridge.names()).toEqual(['pick_save_dir', 'send_state']);
    expect($('.savedir .path').textContent).toBe('/data/in');
    expect(button('Use Downloads')).toBeUndefined();
  });

  it('"Use Downloads" shows while a folder is set and resets it', async () => {
    await open({ get_config: { ...config, save_dir: '/data/in' }, send_state: { ...sendEmpty, save_dir: '/data/in' } });
    bridge.replies.reset_save_dir = '/home/user/Downloads';
    bridge.replies.send_state = sendEmpty;
    await click('Use Downloads');
    expect(bridge.names()).toEqual(['reset_save_dir', 'send_state']);
    expect($('.savedir .path').textContent).toBe('/home/user/Downloads');
  });
});

describe('player filter', () => {
  const known = [
    { key: 'spotify', name: 'Spotify', live: true, playing: true },
    { key: 'vlc', name: 'VLC', live: true, playing: false },
    { key: 'mpv', name: 'mpv', live: false, playing: false },
  ];

  it('three modes; "All apps" shows no list', async () => {
    await open({ media_filter: { mode: 'all', apps: [], known } });
    const card = section('Which apps to share');
    expect(card.querySelector('p.muted.small').textContent).toBe("Choose which apps can show what you're playing on Corvane.");
    const modes = [...card.querySelectorAll('[role=radiogroup] [role=radio]')];
    expect(modes.map((m) => [m.textContent, m.getAttribute('aria-checked')])).toEqual([
      ['All apps', 'true'],
      ['Only these', 'false'],
      ['All but these', 'false'],
    ]);
    expect(card.querySelector('.apps')).toBeNull();
    bridge.replies.set_media_filter = null;
    modes[1].click();
    await settle();
    expect(bridge.calls).toEqual([{ name: 'set_media_filter', args: { mode: 'allow', apps: [] } }]);
    const rows = [...card.querySelectorAll('.apps label')].map((l) => l.textContent.trim());
    expect(rows).toEqual(['Spotify playing now', 'VLC open', 'mpv']);
    expect(card.querySelector('.apps .live').textContent).toBe(' playing now');
    expect(card.querySelector('p.muted.small:last-child').textContent.trim()).toBe('Only ticked apps are shared.');
  });

  it('ticking appends, unticking removes every occurrence', async () => {
    await open({ media_filter: { mode: 'allow', apps: ['vlc', 'mpv', 'vlc'], known }, set_media_filter: null });
    const ticks = () => [...section('Which apps to share').querySelectorAll('.apps input')];
    expect(ticks().map((t) => t.checked)).toEqual([false, true, true]);
    ticks()[0].click();
    await settle();
    ticks()[1].click();
    await settle();
    ticks()[1].click();
    await settle();
    ticks()[1].click();
    await settle();
    expect(bridge.calls.map((c) => c.args.apps)).toEqual([
      ['vlc', 'mpv', 'vlc', 'spotify'],
      ['mpv', 'spotify'],
      ['mpv', 'spotify', 'vlc'],
      ['mpv', 'spotify'],
    ]);
  });

  it.each([
    ['deny', [], ['Play something in an app and it\'ll show up here.', "Ticked apps are never shared. Apps appear here once they've played something."]],
    ['deny', [{ key: 'mpv', name: 'mpv', live: false, playing: false }], ["Ticked apps are never shared. Apps appear here once they've played something."]],
    ['allow', [{ key: 'vlc', name: 'VLC', live: true, playing: false }], ['Only ticked apps are shared.']],
  ])('mode %s with %j: %j', async (mode, players, lines) => {
    await open({ media_filter: { mode, apps: [], known: players } });
    const card = section('Which apps to share');
    const shown = [...card.querySelectorAll(':scope > p.muted.small')].slice(1).map((p) => p.textContent.trim());
    expect(shown).toEqual(lines);
  });

  it('a failing set_media_filter keeps what the user set, silently', async () => {
    await open({
      media_filter: { mode: 'allow', apps: [], known },
      set_media_filter: () => {
        throw 'disk full';
      },
    });
    section('Which apps to share').querySelector('.apps input').click();
    await settle();
    expect(section('Which apps to share').querySelector('.apps input').checked).toBe(true);
    expect(target.textContent).not.toContain('disk full');
  });
});
