import { describe, expect, it } from 'vitest';
import {
  bounds,
  canRing,
  chipText,
  deviceLabel,
  jobVerb,
  kindMark,
  numberAllowed,
  rangeText,
  receivedText,
  sizeText,
  updateBusy,
  updateText,
  visibleJobs,
} from './format.js';

describe('sizes', () => {
  it.each([
    [0, '0 bytes'],
    [1023, '1023 bytes'],
    [1024, '1 KB'],
    [1536, '2 KB'],
    [1048575, '1024 KB'],
    [1048576, '1.0 MB'],
    [5.25 * 1048576, '5.3 MB'],
    [1073741823, '1024.0 MB'],
    [1073741824, '1.0 GB'],
    [3.5 * 1073741824, '3.5 GB'],
  ])('%d bytes read "%s"', (n, text) => expect(sizeText(n)).toBe(text));
});

describe('update words', () => {
  it.each([
    [{ state: 'idle', version: null }, '', false],
    [{ state: 'checking', version: null }, 'Checking for updates…', true],
    [{ state: 'up_to_date', version: null }, 'Up to date', false],
    [{ state: 'downloading', version: '0.7.0' }, 'Downloading update to v0.7.0…', true],
    [{ state: 'downloading', version: null }, 'Downloading update', true],
    [{ state: 'downloading', version: '' }, 'Downloading update', true],
    [{ state: 'restarting', version: '0.7.0' }, 'Restarting to update to v0.7.0…', true],
    [{ state: 'restarting', version: null }, 'Restarting to update', true],
    [{ state: 'error', version: null }, "Couldn't check for updates", false],
    [{ state: 'error', version: '0.7.0' }, "Couldn't check for updates", false],
    [{ state: 'toString', version: null }, '', false],
    [{ state: 'sleeping', version: '1' }, '', false],
    [undefined, '', false],
  ])('%j reads "%s"', (update, text, busy) => {
    expect(updateText(update)).toBe(text);
    expect(updateBusy(update)).toBe(busy);
  });
});

describe('devices', () => {
  it.each([
    [{ kind: 'web', name: 'Firefox', online: true, can_receive: true }, 'Browser · open now', 'Browser', false],
    [{ kind: 'web', name: 'Firefox', online: false, can_receive: false }, 'Browser · kept on your Send page', 'Browser', false],
    [{ kind: 'phone', name: 'Pixel', online: true, can_receive: true }, 'Pixel · online', 'Pixel', true],
    [{ kind: 'desktop', name: 'Box', online: false, can_receive: true }, 'Box · offline', 'Box', true],
    [{ kind: 'phone', name: 'Old', online: true, can_receive: false }, 'Old · needs the new app', 'Old', true],
    [{ kind: 'tablet', name: 'Tab', online: true, can_receive: true }, 'Tab · online', 'Tab', false],
  ])('%j: label "%s", chip "%s", ring %s', (device, label, chip, ring) => {
    expect(deviceLabel(device)).toBe(label);
    expect(chipText(device)).toBe(chip);
    expect(canRing(device)).toBe(ring);
  });
});

describe('progress rows', () => {
  it('leaves out finished downloads only', () => {
    const jobs = [
      { id: 1, dir: 'up', state: 'done' },
      { id: 2, dir: 'down', state: 'done' },
      { id: 3, dir: 'down', state: 'failed' },
      { id: 4, dir: 'down', state: 'running' },
      { id: 5, dir: 'up', state: 'running' },
    ];
    expect(visibleJobs(jobs).map((j) => j.id)).toEqual([1, 3, 4, 5]);
  });

  it.each([
    ['up', 'done', 'Sent'],
    ['up', 'running', 'Sending'],
    ['up', 'failed', 'Sending'],
    ['down', 'running', 'Receiving'],
    ['down', 'failed', 'Receiving'],
    ['sideways', 'done', 'Receiving'],
  ])('%s %s: "%s"', (dir, state, verb) => expect(jobVerb({ dir, state })).toBe(verb));
});

describe('received items', () => {
  it.each([
    [{ kind: 'link', title: 'A page', url: 'https://a.test/' }, '🔗', 'A page'],
    [{ kind: 'link', title: '', url: 'https://a.test/' }, '🔗', 'https://a.test/'],
    [{ kind: 'text', title: 'T', text: 'hello' }, '📝', 'hello'],
    [{ kind: 'clipboard', title: 'T', text: 'copied' }, '📋', 'copied'],
    [{ kind: 'file', title: 'photo.jpg', text: 'x', path: '/p/photo.jpg' }, '📄', 'photo.jpg'],
    [{ kind: 'note', title: 'T', text: 'other' }, '•', 'other'],
    [{ kind: 'constructor', text: 'odd' }, '•', 'odd'],
  ])('%j: mark %s, line "%s"', (item, mark, line) => {
    expect(kindMark(item.kind)).toBe(mark);
    expect(receivedText(item)).toBe(line);
  });
});

describe('number questions', () => {
  it.each([
    [{ min: 1, max: 10 }, 'From 1 to 10'],
    [{ min: 2.5 }, '2.5 or more'],
    [{ max: -3 }, 'Up to -3'],
    [{ min: '1', max: 10 }, 'Up to 10'],
    [{ min: '1' }, ''],
    [{}, ''],
    [null, ''],
  ])('extra %j: range line "%s"', (extra, line) => expect(rangeText(bounds(extra))).toBe(line));

  it.each([
    [null, false],
    [NaN, false],
    [Infinity, false],
    [0, false],
    [1, true],
    [5.5, true],
    [10, true],
    [11, false],
  ])('%s within 1..10: %s', (value, ok) => expect(numberAllowed(value, bounds({ min: 1, max: 10 }))).toBe(ok));

  it('ignores bounds that are not numbers', () => {
    expect(numberAllowed(-1e9, bounds({ min: '1', max: null }))).toBe(true);
  });
});
