// The Automations tab's words: labels of actions, triggers and values, the status word,
// the "Listening for" lines, activity labels and ages, and the web link.

export const ACTIONS = {
  notify: ['Show a notification', 'On this computer\'s screen'],
  open_url: ['Open a link', 'In your browser (web links only)'],
  open_app: ['Open an app', "One that's installed here"],
  media: ['Control music and videos', 'Play, pause, next and previous'],
  set_volume: ['Change the volume', 'Set a level, mute or unmute'],
  clipboard: ['Copy text', 'Put text on the clipboard'],
  lock_screen: ['Lock the screen', 'Like pressing lock yourself'],
  speak: ['Say something out loud', "With the computer's voice"],
  ring: ['Ring this computer', 'A loud alarm until you stop it'],
  ask: ['Ask you a question', 'With buttons to pick from'],
  ask_text: ['Ask you to type an answer', 'In a small window'],
  ask_number: ['Ask you for a number', 'In a small window'],
  get_values: ['Read values', 'Only the ones ticked below'],
};

export const TRIGGERS = {
  startup: ['This computer starts or wakes up', ''],
  app_started: ['An app opens', 'Only apps your automations name are reported'],
  app_closed: ['An app closes', 'Same: only the apps named'],
  idle: ["You've been away", 'No mouse or keyboard for a while'],
  active: ["You're back", 'After being away'],
  screen: ['The screen locks or unlocks', ''],
  battery_level: ['The battery gets low or full', ''],
  charging: ["It's plugged in or unplugged", ''],
};

export const VALUES = {
  active_app: 'The app in front',
  idle_seconds: "How long you've been away",
  volume: 'The volume',
  clipboard: "What's on the clipboard",
  name: "This computer's name",
  os: 'Its system (Windows, macOS or Linux)',
  battery: 'Battery level',
  charging: "Whether it's charging",
};

export const MODES = [
  ['off', 'Never'],
  ['ask', 'Ask me first'],
  ['on', 'Always'],
];

const STATUS_WORDS = {
  off: 'Off',
  connecting: 'Connecting…',
  ready: 'Ready',
  error: "Can't reach Corvane right now",
};

const has = (table, key) => typeof key === 'string' && Object.hasOwn(table, key);

// [label, hint] of a switch row; a type missing from the table shows its own word.
export function itemWords(table, type) {
  if (!has(table, type)) return [String(type), ''];
  const words = table[type];
  return Array.isArray(words) ? words : [words, ''];
}

// The status word and the dot's look.
export function statusWord(state) {
  const status = state?.enabled ? state.status : 'off';
  return { word: has(STATUS_WORDS, status) ? STATUS_WORDS[status] : String(status), look: state?.enabled ? status : 'off' };
}

function listOf(value) {
  return Array.isArray(value) ? value.map((v) => String(v)) : [];
}

// "A", "A or B", "A, B or C".
export function joinOr(items) {
  if (items.length < 2) return items.join('');
  return `${items.slice(0, -1).join(', ')} or ${items.at(-1)}`;
}

// One "Listening for" line.
export function subscriptionLine(sub) {
  const params = sub?.params && typeof sub.params === 'object' ? sub.params : {};
  switch (sub?.type) {
    case 'app_started':
    case 'app_closed': {
      const verb = sub.type === 'app_started' ? 'opening' : 'closing';
      if (params.any) return `Any app ${verb}`;
      const apps = listOf(params.apps);
      return apps.length ? `${joinOr(apps)} ${verb}` : `An app ${verb}`;
    }
    case 'idle': {
      const minutes = listOf(params.minutes);
      return minutes.length ? `You being away ${joinOr(minutes)} minutes` : 'You being away';
    }
    case 'active':
      return 'You coming back';
    case 'startup':
      return 'This computer starting or waking up';
    case 'screen':
      return 'The screen locking or unlocking';
    case 'battery_level': {
      const levels = listOf(params.levels).map((l) => `${l}%`);
      return levels.length ? `The battery passing ${joinOr(levels)}` : 'The battery level';
    }
    case 'charging':
      return 'Plugging in or unplugging';
    default:
      return String(sub?.type);
  }
}

// The first line of an activity entry.
export function activityLabel(entry) {
  if (entry.kind === 'trigger') return `Told Corvane: ${itemWords(TRIGGERS, entry.what)[0]}`;
  if (entry.what === 'run_command') return 'Run a command';
  return itemWords(ACTIONS, entry.what)[0];
}

// How long ago, from Unix seconds; `now` in seconds with fractions.
export function age(time, now = Date.now() / 1000) {
  const seconds = Math.max(0, Math.round(now - time));
  if (seconds < 60) return 'just now';
  if (seconds < 3600) return `${Math.floor(seconds / 60)} min ago`;
  if (seconds < 86400) return `${Math.floor(seconds / 3600)} h ago`;
  return new Date(time * 1000).toLocaleDateString();
}

export const DEFAULT_API_URL = 'https://corvane.space/api';

// The service's automations page from its API address.
export function automationsLink(apiUrl) {
  let base = String(apiUrl).replace(/\/+$/, '');
  if (base.endsWith('/api')) base = base.slice(0, -4);
  return `${base}/app/automations`;
}
