import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mount, unmount } from 'svelte';
import { fakeBridge, jsonText, settle } from './testing/fake_bridge.js';
import { config } from './testing/fixtures.js';
import { activityLabel, age, automationsLink, joinOr, statusWord, subscriptionLine } from './lib/automations.js';
import { parseExact } from './lib/exact_json.js';
import { AutomationsFeed } from './lib/automations_feed.svelte.js';

const bridge = fakeBridge();
vi.mock('./lib/invoke.js', () => ({
  invoke: (...a) => bridge.invoke(...a),
  invokeExact: (...a) => bridge.invokeExact(...a),
  closeWindow: () => bridge.invoke('shell:close_window'),
}));
const { default: Automations } = await import('./Automations.svelte');

const entry = (over = {}) => ({
  kind: 'action',
  what: 'notify',
  ok: true,
  message: '',
  detail: '',
  test: false,
  automation: '',
  time: 0,
  ...over,
});

export const autoState = (over = {}) => ({
  enabled: true,
  status: 'ready',
  error: null,
  asks: [],
  subscriptions: [],
  actions: [
    { type: 'notify', on: true, note: null },
    { type: 'open_url', on: false, note: 'Needs a browser' },
  ],
  triggers: [
    { type: 'startup', on: true, note: null },
    { type: 'battery_level', on: true, note: 'This computer has no battery' },
  ],
  values: [
    { type: 'active_app', on: true, note: null },
    { type: 'clipboard', on: false, note: null },
  ],
  run_commands: 'off',
  approved_commands: [],
  log: [],
  ...over,
});

describe('words', () => {
  it('reads subscription lines', () => {
    const cases = [
      [{ type: 'app_started', params: { apps: ['Editor', 'Chat', 'Music'] } }, 'Editor, Chat or Music opening'],
      [{ type: 'app_started', params: { any: true, apps: ['Editor'] } }, 'Any app opening'],
      [{ type: 'app_started', params: { apps: 'Editor' } }, 'An app opening'],
      [{ type: 'app_closed', params: { apps: ['Chat'] } }, 'Chat closing'],
      [{ type: 'app_closed', params: {} }, 'An app closing'],
      [{ type: 'idle', params: { minutes: [5, 15] } }, 'You being away 5 or 15 minutes'],
      [{ type: 'idle', params: { minutes: 5 } }, 'You being away'],
      [{ type: 'active', params: null }, 'You coming back'],
      [{ type: 'startup', params: {} }, 'This computer starting or waking up'],
      [{ type: 'screen', params: {} }, 'The screen locking or unlocking'],
      [{ type: 'battery_level', params: { levels: [20, 80] } }, 'The battery passing 20% or 80%'],
      [{ type: 'battery_level', params: {} }, 'The battery level'],
      [{ type: 'charging', params: {} }, 'Plugging in or unplugging'],
      [{ type: 'weather', params: {} }, 'weather'],
    ];
    for (const [sub, line] of cases) expect(subscriptionLine(sub), JSON.stringify(sub)).toBe(line);
    expect(joinOr(['a'])).toBe('a');
    expect(joinOr(['a', 'b'])).toBe('a or b');
  });

  it('reads ages', () => {
    const now = 1_000_000;
    const cases = [
      [59, 'just now'],
      [60, '1 min ago'],
      [3599, '59 min ago'],
      [3600, '1 h ago'],
      [86399, '23 h ago'],
      [-30, 'just now'],
    ];
    for (const [ago, words] of cases) expect(age(now - ago, now), String(ago)).toBe(words);
    expect(age(now - 86400, now)).toBe(new Date((now - 86400) * 1000).toLocaleDateString());
  });

  it('labels activity and status', () => {
    expect(activityLabel(entry({ kind: 'trigger', what: 'idle' }))).toBe("Told Corvane: You've been away");
    expect(activityLabel(entry({ kind: 'trigger', what: 'weather' }))).toBe('Told Corvane: weather');
    expect(activityLabel(entry({ what: 'run_command' }))).toBe('Run a command');
    expect(activityLabel(entry({ what: 'speak' }))).toBe('Say something out loud');
    expect(statusWord({ enabled: false, status: 'ready' })).toEqual({ word: 'Off', look: 'off' });
    expect(statusWord({ enabled: true, status: 'connecting' }).word).toBe('Connecting…');
  });

  it('makes the web link from the API address', () => {
    expect(automationsLink('https://corvane.space/api/')).toBe('https://corvane.space/app/automations');
    expect(automationsLink('http://127.0.0.1:8080/base')).toBe('http://127.0.0.1:8080/base/app/automations');
  });

  it('keeps the exact text of big ids', () => {
    const { value, numberText } = parseExact('{"ok":{"asks":[{"id":9007199254740993,"extra":{"id":1}}],"n":1.5}}');
    expect(numberText(value.ok.asks[0], 'id')).toBe('9007199254740993');
    expect(value.ok.n).toBe(1.5);
    expect(() => parseExact('{"a":1')).toThrow();
  });
});

let app;
let target;
const $ = (s) => target.querySelector(s);
const $$ = (s) => [...target.querySelectorAll(s)];
const text = (s) => $(s)?.textContent.replace(/\s+/g, ' ').trim();
const button = (words) => $$('button').find((b) => b.textContent.trim() === words);
async function click(words) {
  button(words).click();
  await settle();
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
  bridge.reset({
    automations_state: autoState(),
    get_config: config,
    set_automations: null,
    set_automation_switch: null,
    set_run_commands: null,
    forget_command: null,
    clear_automation_log: null,
    open_link: null,
  });
  target = document.createElement('div');
  document.body.appendChild(target);
});
afterEach(() => {
  if (app) unmount(app);
  app = null;
  target.remove();
  vi.useRealTimers();
});

async function show(state, signedIn = true, feed = undefined) {
  if (state) bridge.replies.automations_state = state;
  app = mount(Automations, { target, props: feed ? { signedIn, feed } : { signedIn } });
  await settle();
}

// The frame's poll, which the tab shares through the feed.
async function poll(feed) {
  await feed.refresh();
  await settle();
}

describe('the tab', () => {
  it('asks for the state, then the configuration, and leaves the repeat to the frame', async () => {
    await show();
    expect(bridge.names()).toEqual(['automations_state', 'get_config']);
    bridge.clear();
    vi.advanceTimersByTime(10000);
    await settle();
    expect(bridge.names()).toEqual([]);
  });

  it('signed out shows only the hint', async () => {
    await show(undefined, false);
    expect(text('section')).toContain('Sign in on the Home tab first.');
    expect($$('section')).toHaveLength(1);
  });

  it('switched off shows the main section and the activity only', async () => {
    await show(autoState({ enabled: false, status: 'error', error: 'down' }));
    expect(text('.state')).toBe('Off');
    expect($('input[type=checkbox]').checked).toBe(false);
    expect($$('h2').map((h) => h.textContent)).toEqual(['Automations on this computer', 'Recent activity']);
    expect($('.err')).toBeNull();
  });

  it('shows the error only with its text', async () => {
    await show(autoState({ status: 'error', error: 'Service down' }));
    expect(text('.state')).toBe("Can't reach Corvane right now");
    expect(text('.err')).toBe('Service down');
    app && unmount(app);
    target.innerHTML = '';
    await show(autoState({ status: 'error', error: '' }));
    expect($('.err')).toBeNull();
  });

  it('shows switch rows, notes and disabled triggers', async () => {
    await show();
    const rows = $$('label.toggle');
    const labels = rows.map((r) => r.textContent.replace(/\s+/g, ' ').trim());
    expect(labels).toContain("Show a notification — On this computer's screen");
    expect(labels).toContain('Open a link — In your browser (web links only)Needs a browser');
    const battery = rows.find((r) => r.textContent.includes('The battery gets low or full'));
    expect(battery.querySelector('input').disabled).toBe(true);
    expect(battery.querySelector('input').checked).toBe(false);
    const link = rows.find((r) => r.textContent.includes('Open a link')).querySelector('input');
    expect(link.disabled).toBe(false);
    link.click();
    await settle();
    expect(bridge.last('set_automation_switch').args).toEqual({ key: 'action:open_url', on: true });
    expect(bridge.names().slice(-1)).toEqual(['automations_state']);
  });

  it('lists subscriptions and opens the web link', async () => {
    await show(autoState({ subscriptions: [{ type: 'idle', params: { minutes: [5] } }] }));
    expect($$('.plain li').map((li) => li.textContent)).toEqual(['You being away 5 minutes']);
    await click('Make or change automations on Corvane ↗');
    expect(bridge.last('open_link').args).toEqual({ url: 'https://corvane.space/app/automations' });
  });

  it('turns "Always" on only through the warning', async () => {
    await show(autoState({ run_commands: 'ask' }));
    await click('Always');
    expect(text('[role=alert]')).toContain('Run any command without asking?');
    expect(bridge.last('set_run_commands')).toBeUndefined();
    await click('Always'); // a second click while the warning shows sends nothing
    expect(bridge.last('set_run_commands')).toBeUndefined();
    await click('Cancel');
    expect($('[role=alert]')).toBeNull();
    await click('Always');
    await click('Yes, always run them');
    expect(bridge.last('set_run_commands').args).toEqual({ mode: 'on' });
    expect($('[role=alert]')).toBeNull();
    await click('Never');
    expect(bridge.last('set_run_commands').args).toEqual({ mode: 'off' });
  });

  it('lists allowed commands unless commands are off', async () => {
    const cases = [
      ['off', 0, 'Commands are never run.'],
      ['ask', 1, 'A new command asks you here first; the ones you allow are listed below.'],
      ['on', 1, 'Every command your automations send runs straight away. Each one is in the activity list.'],
    ];
    for (const [mode, rows, line] of cases) {
      if (app) unmount(app);
      target.innerHTML = '';
      await show(autoState({ run_commands: mode, approved_commands: ['backup.sh --all'] }));
      expect($$('.cmds li'), mode).toHaveLength(rows);
      expect(text('.seg + p'), mode).toBe(line);
    }
    await click('Remove');
    expect(bridge.last('forget_command').args).toEqual({ command: 'backup.sh --all' });
  });

  it('shows the newest 8 entries and a toggle', async () => {
    const log = (n) => Array.from({ length: n }, (_, i) => entry({ time: Date.now() / 1000 - i }));
    for (const [n, shown, toggle] of [
      [8, 8, undefined],
      [9, 8, 'Show all 9'],
    ]) {
      if (app) unmount(app);
      target.innerHTML = '';
      await show(autoState({ log: log(n) }));
      expect($$('.log li'), String(n)).toHaveLength(shown);
      expect(button('Show all 9')?.textContent, String(n)).toBe(toggle);
    }
    await click('Show all 9');
    expect($$('.log li')).toHaveLength(9);
    expect(button('Show less')).toBeDefined();
    await click('Clear');
    expect(bridge.names()).toContain('clear_automation_log');
  });

  it('writes entries with marks, detail and messages', async () => {
    const now = Date.now() / 1000;
    await show(
      autoState({
        log: [
          entry({ what: 'run_command', ok: false, message: 'Exit code 2', detail: 'make all', automation: 'Build', time: now - 120 }),
          entry({ kind: 'trigger', what: 'screen', test: true, time: now }),
          entry({ what: 'speak', message: 'Said it', detail: 'Hello there', time: now }),
        ],
      }),
    );
    const items = $$('.log li');
    expect(items[0].querySelector('.mark').textContent).toBe('✕');
    expect(items[0].querySelector('.mark').getAttribute('aria-label')).toBe("didn't work");
    expect(items[0].querySelector('code').textContent).toBe('make all');
    expect(items[0].querySelector('.tiny').textContent.replace(/\s+/g, ' ').trim()).toBe('Build · 2 min ago · Exit code 2');
    expect(items[1].querySelector('.mark').textContent).toBe('↗');
    expect(items[1].querySelector('.tag').textContent).toBe('Test');
    expect(items[2].querySelector('.clip').textContent).toBe('Hello there');
    expect(items[2].querySelector('.tiny').textContent.replace(/\s+/g, ' ').trim()).toBe('just now · Said it');
  });

  it('answers questions with their exact ids', async () => {
    bridge.replies.ask_answer = null;
    await show(
      jsonText(
        JSON.stringify(autoState()).replace(
          '"asks":[]',
          '"asks":[{"id":9007199254740993,"kind":"ask","automation":"Door","title":"Open it?","message":"","choices":["Yes","No"],"extra":null,"expires_at":null}]',
        ),
      ),
    );
    expect(text('.questions h2')).toBe('Waiting for your answer');
    await click('Yes');
    expect(bridge.last('ask_answer').args.id).toBe('9007199254740993');
  });

  it('leaves a failed change on screen until the next poll, which shows the native value again', async () => {
    const feed = new AutomationsFeed();
    await show(undefined, true, feed);
    const refuse = () => {
      throw 'Could not save';
    };
    bridge.replies.set_automations = refuse;
    bridge.replies.set_automation_switch = refuse;
    const row = (words) => $$('label.toggle').find((r) => r.textContent.includes(words)).querySelector('input');
    const cases = [
      ['Let my automations use this computer', 'set_automations', true],
      ['Show a notification', 'set_automation_switch', true],
      ["What's on the clipboard", 'set_automation_switch', false],
    ];
    for (const [words, command, native] of cases) {
      row(words).click();
      await settle();
      expect(bridge.names().at(-1), words).toBe(command); // no refresh after a failed change
      expect(row(words).checked, words).toBe(!native);
      await poll(feed);
      expect(bridge.names().at(-1), words).toBe('automations_state');
      expect(row(words).checked, words).toBe(native);
    }
    expect(target.textContent).not.toContain('Could not save');
  });

  it('lists every question, also two that share an id, and keeps each card by its question', async () => {
    const question = (id, title) => ({
      id,
      kind: 'ask_text',
      automation: 'Door',
      title,
      message: '',
      choices: [],
      extra: null,
      expires_at: null,
    });
    const feed = new AutomationsFeed();
    await show(autoState({ asks: [question(5, 'First?'), question(5, 'Again?'), question(6, 'Third?')] }), true, feed);
    expect($$('.q .title').map((t) => t.textContent)).toEqual(['First?', 'Again?', 'Third?']);
    const third = $$('.q input')[2];
    third.value = 'typed';
    third.dispatchEvent(new Event('input'));
    bridge.replies.automations_state = autoState({ asks: [question(5, 'First?'), question(6, 'Third?')] });
    await poll(feed);
    expect($$('.q .title').map((t) => t.textContent)).toEqual(['First?', 'Third?']);
    expect($$('.q input')[1].value).toBe('typed');
  });
});
