// Replies of the native commands, as the program gives them.
export const statusOut = {
  configured: false,
  api_url: 'https://corvane.space/api',
  track: null,
  version: '0.6.3',
  update: { state: 'idle', version: null },
  notifications: 'off',
};

export const statusIn = {
  ...statusOut,
  configured: true,
  track: {
    title: 'Blue Monday',
    artist: 'New Order',
    album: 'Power, Corruption & Lies',
    art_url: null,
    duration_ms: 448000,
    position_ms: 12000,
    playing: true,
    app: 'VLC',
  },
  notifications: 'receiving',
};

export const config = {
  api_url: 'https://corvane.space/api',
  access_token: '',
  refresh_token: '',
  scrobble_listenbrainz: false,
  media_mode: 'all',
  media_apps: [],
  seen_apps: [],
  notifications: true,
  notify_cursor: 'c1',
  save_dir: '',
  open_links: false,
  automations: true,
  automations_off: [],
  run_commands: 'off',
  approved_commands: [],
  share_clipboard: false,
};

export const devices = [
  { id: 'p1', name: 'Pixel 8', kind: 'phone', online: true, can_receive: true, self: false },
  { id: 'd1', name: 'Work laptop', kind: 'desktop', online: false, can_receive: true, self: false },
  { id: 't1', name: 'Old tablet', kind: 'tablet', online: true, can_receive: false, self: false },
  { id: 'w1', name: 'Firefox', kind: 'web', online: false, can_receive: true, self: false },
];

export const sendEmpty = {
  signed_in: false,
  devices: [],
  devices_error: null,
  ringing: false,
  jobs: [],
  received: [],
  save_dir: '/home/user/Downloads',
};

export const sendIn = { ...sendEmpty, signed_in: true, devices };

export const filter = { mode: 'all', apps: [], known: [] };

export const automations = { enabled: true, status: 'ready', error: null, asks: [] };

// A bridge table for a program at rest: signed out, nothing waiting.
export function restingTable(overrides = {}) {
  return {
    get_config: config,
    status: statusOut,
    media_filter: filter,
    send_state: sendEmpty,
    get_autostart: false,
    automations_state: automations,
    ...overrides,
  };
}
