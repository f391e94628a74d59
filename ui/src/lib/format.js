// The texts the page builds from command replies.

const KB = 1024;
const MB = 1024 * 1024;
const GB = 1024 * 1024 * 1024;

// A byte count in steps of 1024.
export function sizeText(n) {
  if (n >= GB) return `${(n / GB).toFixed(1)} GB`;
  if (n >= MB) return `${(n / MB).toFixed(1)} MB`;
  if (n >= KB) return `${Math.round(n / KB)} KB`;
  return `${n} bytes`;
}

const UPDATE_WORDS = {
  checking: 'Checking for updates…',
  up_to_date: 'Up to date',
  downloading: 'Downloading update',
  restarting: 'Restarting to update',
  error: "Couldn't check for updates",
};

// The footer's words for the update state; '' for none.
export function updateText(update) {
  const state = update?.state;
  if (!Object.hasOwn(UPDATE_WORDS, state ?? '')) return '';
  const words = UPDATE_WORDS[state];
  const version = update.version;
  if ((state === 'downloading' || state === 'restarting') && typeof version === 'string' && version !== '')
    return `${words} to v${version}…`;
  return words;
}

// While an update is under way there is nothing to check.
export function updateBusy(update) {
  return ['checking', 'downloading', 'restarting'].includes(update?.state);
}

// The line under the device chips, and each chip's tooltip.
export function deviceLabel(device) {
  if (device.kind === 'web') return device.online ? 'Browser · open now' : 'Browser · kept on your Send page';
  if (!device.can_receive) return `${device.name} · needs the new app`;
  return `${device.name} · ${device.online ? 'online' : 'offline'}`;
}

export function chipText(device) {
  return device.kind === 'web' ? 'Browser' : device.name;
}

export function canRing(device) {
  return device?.kind === 'phone' || device?.kind === 'desktop';
}

// Progress rows: finished downloads are not listed (they show as received items).
export function visibleJobs(jobs) {
  return (jobs ?? []).filter((job) => !(job.state === 'done' && job.dir !== 'up'));
}

export function jobVerb(job) {
  if (job.dir === 'up') return job.state === 'done' ? 'Sent' : 'Sending';
  return 'Receiving';
}

const KIND_MARKS = { link: '🔗', text: '📝', clipboard: '📋', file: '📄' };

export function kindMark(kind) {
  return Object.hasOwn(KIND_MARKS, kind ?? '') ? KIND_MARKS[kind] : '•';
}

// The main line of a received item.
export function receivedText(item) {
  if (item.kind === 'file') return item.title;
  if (item.kind === 'link') return item.title || item.url;
  return item.text;
}

// The bounds of a number question: only numbers count.
export function bounds(extra) {
  const min = typeof extra?.min === 'number' ? extra.min : null;
  const max = typeof extra?.max === 'number' ? extra.max : null;
  return { min, max };
}

export function rangeText({ min, max }) {
  if (min !== null && max !== null) return `From ${min} to ${max}`;
  if (min !== null) return `${min} or more`;
  if (max !== null) return `Up to ${max}`;
  return '';
}

export function numberAllowed(value, { min, max }) {
  if (typeof value !== 'number' || !Number.isFinite(value)) return false;
  if (min !== null && value < min) return false;
  if (max !== null && value > max) return false;
  return true;
}
