import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mount, unmount } from 'svelte';
import { fakeBridge, settle } from './testing/fake_bridge.js';

const bridge = fakeBridge();
vi.mock('./lib/invoke.js', () => ({
  invoke: (...a) => bridge.invoke(...a),
  invokeExact: (...a) => bridge.invokeExact(...a),
  closeWindow: () => bridge.invoke('shell:close_window'),
}));
const { default: AskWindow } = await import('./AskWindow.svelte');
const { default: QuestionCard } = await import('./QuestionCard.svelte');

function ask(change = {}) {
  return {
    id: 17,
    kind: 'ask',
    automation: 'Evening routine',
    title: 'Dim the lights?',
    message: 'Line one\nline two',
    choices: ['Yes', 'No'],
    extra: null,
    expires_at: 1900000000,
    ...change,
  };
}

let app;
let target;
beforeEach(() => {
  bridge.reset({ ask_answer: null, 'shell:close_window': null });
  target = document.createElement('div');
  document.body.appendChild(target);
});
afterEach(() => {
  if (app) unmount(app);
  app = null;
  target.remove();
  vi.useRealTimers();
});

const $ = (selector) => target.querySelector(selector);
const button = (label) => [...target.querySelectorAll('button')].find((b) => b.textContent.trim() === label);
async function card(question, props = {}) {
  app = mount(QuestionCard, { target, props: { question, id: '17', ...props } });
  await settle();
}
async function enter(value) {
  const input = $('input');
  input.value = value;
  input.dispatchEvent(new Event('input', { bubbles: true }));
  await settle();
}
async function submit() {
  $('form').dispatchEvent(new Event('submit', { bubbles: true, cancelable: true }));
  await settle();
}
const answers = () => bridge.calls.filter((c) => c.name === 'ask_answer').map((c) => c.args);

describe('question card', () => {
  it('shows the heading, title, message and where it comes from', async () => {
    await card(ask());
    expect($('h3').textContent).toBe('A question for you');
    expect($('.title').textContent).toBe('Dim the lights?');
    expect($('.message').textContent).toBe('Line one\nline two');
    expect($('.tiny').textContent).toBe('From “Evening routine”');
  });

  it.each([
    [{ kind: 'permission' }, false, 'Allow this?'],
    [{ kind: 'permission' }, true, null],
    [{ kind: 'ask_text' }, true, null],
  ])('%j compact %s: heading %s', async (change, compact, heading) => {
    await card(ask(change), { compact });
    expect($('h3')?.textContent ?? null).toBe(heading);
    expect($('.ask').classList.contains('compact')).toBe(compact);
  });

  it.each([null, ''])('automation %j reads From “”, an empty message is left out', async (automation) => {
    await card(ask({ automation, message: '' }));
    expect($('.tiny').textContent).toBe('From “”');
    expect($('.message')).toBeNull();
  });

  it('renders the question as text', async () => {
    const markup = '<img src=x onerror="alert(1)"><b>bold</b>';
    await card(ask({ title: markup, message: markup, automation: markup, choices: [markup] }));
    expect($('.title').textContent).toBe(markup);
    expect($('.message').textContent).toBe(markup);
    expect(target.querySelector('img, b')).toBeNull();
  });

  it('a choice sends its index; the first button is primary', async () => {
    await card(ask({ choices: ['Yes', 'No', 'Later'] }));
    const buttons = [...target.querySelectorAll('.choices button')];
    expect(buttons.map((b) => [b.textContent, b.className.split(' ')[0]])).toEqual([
      ['Yes', 'primary'],
      ['No', 'ghost'],
      ['Later', 'ghost'],
    ]);
    buttons[1].click();
    await settle();
    expect(answers()).toEqual([{ id: '17', choice: 1, text: null, number: null }]);
    expect($('.ok.small').textContent).toBe('✓ Sent');
    expect($('.choices')).toBeNull();
  });

  it('a text question sends the text as typed, never a blank one', async () => {
    await card(ask({ kind: 'ask_text', extra: { placeholder: 'Your name' } }));
    const input = $('input');
    expect(input.placeholder).toBe('Your name');
    expect(input.maxLength).toBe(1000);
    expect(input.getAttribute('aria-label')).toBe('Your answer');
    expect(document.activeElement).toBe(input);
    expect(button('Send').disabled).toBe(true);
    await enter('   ');
    expect(button('Send').disabled).toBe(true);
    await submit();
    expect(answers()).toEqual([]);
    await enter('  Ada  ');
    expect(button('Send').disabled).toBe(false);
    await submit();
    expect(answers()).toEqual([{ id: '17', choice: null, text: '  Ada  ', number: null }]);
    expect($('.ok').textContent).toBe('✓ Sent');
  });

  it.each([
    [null, 'Type your answer'],
    [{ placeholder: '' }, 'Type your answer'],
    [{ placeholder: 5 }, 'Type your answer'],
  ])('placeholder for extra %j', async (extra, placeholder) => {
    await card(ask({ kind: 'ask_text', extra }));
    expect($('input').placeholder).toBe(placeholder);
  });

  it.each([
    ['ask_text', false, 999, true],
    ['ask_text', false, 1000, false],
    ['ask_number', false, 0, true],
    ['ask_number', false, 1000, false],
    ['ask_text', true, 0, false],
  ])('%s compact %s: Enter %i ms after it appears is held back: %s', async (kind, compact, after, held) => {
    vi.useFakeTimers();
    await card(ask({ kind }), { compact });
    await vi.advanceTimersByTimeAsync(after);
    const key = (k) => new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true });
    const enterKey = key('Enter');
    $('input').dispatchEvent(enterKey);
    expect(enterKey.defaultPrevented).toBe(held);
    const other = key('a');
    $('input').dispatchEvent(other);
    expect(other.defaultPrevented).toBe(false);
  });

  it('the compact card does not take the focus', async () => {
    await card(ask({ kind: 'ask_text' }), { compact: true });
    expect(document.activeElement).not.toBe($('input'));
  });

  it.each([
    ['', false],
    ['0', false],
    ['11', false],
    ['1', true],
    ['10', true],
    ['2.5', true],
  ])('a number question from 1 to 10 with "%s": Send %s', async (value, enabled) => {
    await card(ask({ kind: 'ask_number', extra: { min: 1, max: 10 } }));
    const input = $('input');
    expect(input.type).toBe('number');
    expect([input.min, input.max, input.step, input.placeholder]).toEqual(['1', '10', 'any', 'A number']);
    expect($('form .tiny').textContent).toBe('From 1 to 10');
    await enter(value);
    expect(button('Send').disabled).toBe(!enabled);
    await submit();
    expect(answers()).toEqual(enabled ? [{ id: '17', choice: null, text: null, number: Number(value) }] : []);
  });

  it('bounds that are not numbers are ignored', async () => {
    await card(ask({ kind: 'ask_number', extra: { min: '1' } }));
    expect($('form .tiny')).toBeNull();
    expect($('input').hasAttribute('min')).toBe(false);
    await enter('-40');
    expect(button('Send').disabled).toBe(false);
  });

  it.each(['ask_text', 'ask_number'])('Skip on %s sends nothing but the id', async (kind) => {
    await card(ask({ kind }));
    await enter('3');
    await (async () => {
      button('Skip').click();
      await settle();
    })();
    expect(answers()).toEqual([{ id: '17', choice: null, text: null, number: null }]);
    expect($('form')).toBeNull();
  });

  it('a failed answer still reads Sent', async () => {
    bridge.replies.ask_answer = () => {
      throw 'gone';
    };
    await card(ask());
    button('Yes').click();
    await settle();
    expect($('.ok').textContent).toBe('✓ Sent');
    expect(target.textContent).not.toContain('gone');
  });

  it('without an id of its own the card answers with the question id', async () => {
    app = mount(QuestionCard, { target, props: { question: ask({ id: 5 }), compact: true } });
    await settle();
    button('Yes').click();
    await settle();
    expect(answers()[0].id).toBe(5);
  });
});

describe('question window', () => {
  async function open(id) {
    app = mount(AskWindow, { target, props: { id } });
    await settle();
  }

  it('asks for its question, then every 1500 ms, and closes once it is gone', async () => {
    vi.useFakeTimers();
    let current = ask({ kind: 'ask_text' });
    bridge.replies.ask_get = () => current;
    await open('-7');
    expect(bridge.calls).toEqual([{ name: 'ask_get', args: { id: '-7' } }]);
    expect($('.title').textContent).toBe('Dim the lights?');
    await enter('kept');
    await vi.advanceTimersByTimeAsync(1499);
    expect(bridge.names()).toEqual(['ask_get']);
    current = ask({ kind: 'ask_text', title: 'Dim the lights now?' });
    await vi.advanceTimersByTimeAsync(1);
    expect(bridge.names()).toEqual(['ask_get', 'ask_get']);
    expect($('.title').textContent).toBe('Dim the lights now?');
    expect($('input').value).toBe('kept');
    current = null;
    await vi.advanceTimersByTimeAsync(1500);
    expect(bridge.names()).toEqual(['ask_get', 'ask_get', 'ask_get', 'shell:close_window']);
    expect(target.textContent.trim()).toBe('This question is over.');
  });

  it('shows nothing before the first reply, and a gone question closes at the next poll', async () => {
    vi.useFakeTimers();
    let answer;
    bridge.replies.ask_get = () => new Promise((resolve) => (answer = resolve));
    await open('42');
    expect(target.textContent.trim()).toBe('');
    answer(null);
    await settle();
    expect(target.textContent.trim()).toBe('This question is over.');
    expect(bridge.names()).toEqual(['ask_get']);
    bridge.replies.ask_get = null;
    await vi.advanceTimersByTimeAsync(1500);
    expect(bridge.names()).toEqual(['ask_get', 'ask_get', 'shell:close_window']);
  });

  it('a failed first reply leaves the window empty with no repeat', async () => {
    vi.useFakeTimers();
    bridge.replies.ask_get = () => {
      throw 'not ready';
    };
    await open('42');
    await vi.advanceTimersByTimeAsync(6000);
    expect(bridge.names()).toEqual(['ask_get']);
    expect(target.textContent.trim()).toBe('');
  });

  it('a failed poll changes nothing and the repeat goes on', async () => {
    vi.useFakeTimers();
    let fail = false;
    bridge.replies.ask_get = () => {
      if (fail) throw 'busy';
      return ask();
    };
    await open('42');
    fail = true;
    await vi.advanceTimersByTimeAsync(1500);
    expect($('.title').textContent).toBe('Dim the lights?');
    fail = false;
    await vi.advanceTimersByTimeAsync(1500);
    expect(bridge.names()).toEqual(['ask_get', 'ask_get', 'ask_get']);
    unmount(app);
    app = null;
    await vi.advanceTimersByTimeAsync(6000);
    expect(bridge.names()).toHaveLength(3);
  });

  it('answers with the window id, exactly', async () => {
    bridge.replies.ask_get = ask({ id: 9007199254740992 });
    await open('9007199254740993');
    button('No').click();
    await settle();
    expect(answers()).toEqual([{ id: '9007199254740993', choice: 1, text: null, number: null }]);
  });
});
