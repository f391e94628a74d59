// The main window's page state: what the frame loads and polls, and what the Home tab
// keeps while the user switches tabs. Nothing of it is stored; every setting lives on
// the native side and comes back through the commands.
import { AutomationsFeed } from './automations_feed.svelte.js';
import { invoke } from './invoke.js';

export const POLL_MS = 2000;

// The config copy before the first get_config reply. The native side blanks the account
// tokens in its reply; the page sends the object back as it got it.
function initialConfig() {
  return {
    api_url: '',
    access_token: '',
    refresh_token: '',
    save_dir: '',
    scrobble_listenbrainz: false,
    notifications: true,
    open_links: false,
  };
}

export class MainState {
  // The frame.
  tab = $state('home');
  status = $state(null);
  config = $state(initialConfig());
  autostart = $state(false);
  send = $state(null);
  filter = $state({ mode: 'all', apps: [], known: [] });
  // The last automations state, which the Automations tab shows too.
  automations = new AutomationsFeed();

  // The Home tab's own state.
  saveMessage = $state('');
  signingIn = $state(false);
  signInError = $state('');
  chosenId = $state('');
  typed = $state('');
  outcome = $state(null); // { ok, text }
  sendBusy = $state(false);
  ringingId = $state(null);

  // Questions waiting for an answer, for the tab's badge.
  get waiting() {
    return this.automations.waiting;
  }

  get signedIn() {
    return this.status?.configured === true;
  }

  // The chosen device: the one picked while it is listed, else the first.
  get chosen() {
    const devices = this.send?.devices ?? [];
    return devices.find((d) => d.id === this.chosenId) ?? devices[0] ?? null;
  }

  async reloadAll() {
    this.config = await invoke('get_config');
    this.status = await invoke('status');
    this.filter = await invoke('media_filter');
    this.send = await invoke('send_state');
  }

  // At mount: everything once, then the start-on-boot flag, then the poll. The poll
  // rests while the page is hidden (the window closed to the tray) and, when it shows
  // again, runs at once and then every POLL_MS. Returns the function that stops it.
  start() {
    let timer = null;
    let loaded = false;
    let stopped = false;
    const hidden = () => document.visibilityState === 'hidden';
    const pause = () => {
      if (timer !== null) clearInterval(timer);
      timer = null;
    };
    const resume = () => {
      if (stopped || !loaded || hidden() || timer !== null) return false;
      timer = setInterval(() => this.tick(), POLL_MS);
      return true;
    };
    const onVisibility = () => {
      if (hidden()) pause();
      else if (resume()) this.tick();
    };
    document.addEventListener('visibilitychange', onVisibility);
    (async () => {
      try {
        await this.reloadAll();
      } catch {
        // The commands of reload all do not fail; without a bridge the poll still runs.
      }
      try {
        this.autostart = (await invoke('get_autostart')) === true;
      } catch {
        // The flag stays off.
      }
      loaded = true;
      resume();
    })();
    return () => {
      stopped = true;
      pause();
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }

  // One poll: a failing step ends the tick, the next tick starts afresh.
  async tick() {
    try {
      this.status = await invoke('status');
      await this.automations.refresh();
      this.send = await invoke('send_state');
      const filter = await invoke('media_filter');
      this.filter.known = filter.known;
    } catch {
      // Nothing is shown.
    }
  }

  async checkNow() {
    try {
      await invoke('check_updates');
      this.status = await invoke('status');
    } catch {
      // Not shown.
    }
  }

  async refreshSend() {
    try {
      this.send = await invoke('send_state');
    } catch {
      // The next poll brings it.
    }
  }

  async signIn() {
    this.signingIn = true;
    this.signInError = '';
    try {
      await invoke('sign_in');
      await this.reloadAll();
    } catch (e) {
      this.signInError = String(e);
    } finally {
      this.signingIn = false;
    }
  }

  async signOut() {
    try {
      await invoke('sign_out');
      await this.reloadAll();
    } catch {
      // Not shown.
    }
  }

  async stopRinging() {
    try {
      await invoke('stop_ringing');
    } catch {
      // Not shown.
    }
    await this.refreshSend();
  }

  // The send buttons and Ctrl+Enter. `after` runs on success with the reply.
  async sendAction(command, args, after) {
    this.sendBusy = true;
    this.outcome = null;
    try {
      const reply = await invoke(command, args);
      if (typeof reply === 'string' && reply !== '') this.outcome = { ok: true, text: reply };
      after?.(reply);
    } catch (e) {
      this.outcome = { ok: false, text: String(e) };
    }
    this.sendBusy = false;
    await this.refreshSend();
  }

  sendText() {
    const to = this.chosen?.id;
    if (to === undefined || this.typed.trim() === '' || this.sendBusy) return;
    return this.sendAction('send_text', { to, text: this.typed }, () => {
      this.typed = '';
    });
  }

  sendClipboard() {
    const to = this.chosen?.id;
    if (to === undefined) return;
    return this.sendAction('send_clipboard_to', { to });
  }

  sendFiles() {
    const to = this.chosen?.id;
    if (to === undefined) return;
    return this.sendAction('send_files_to', { to });
  }

  ring() {
    const to = this.chosen?.id;
    if (to === undefined) return;
    const stop = this.ringingId === to;
    return this.sendAction('ring_device', { to, stop }, () => {
      this.ringingId = stop ? null : to;
    });
  }

  async save() {
    this.saveMessage = 'Saving…';
    try {
      await invoke('set_config', { config: $state.snapshot(this.config) });
      await invoke('set_autostart', { enabled: this.autostart });
      this.saveMessage = 'Saved.';
    } catch (e) {
      this.saveMessage = String(e);
    }
  }

  async changeSaveDir() {
    try {
      const path = await invoke('pick_save_dir');
      if (typeof path === 'string' && path !== '') await this.refreshSend();
    } catch {
      // Not shown.
    }
  }

  async useDownloads() {
    try {
      await invoke('reset_save_dir');
    } catch {
      // Not shown.
    }
    await this.refreshSend();
  }

  setMode(mode) {
    this.filter.mode = mode;
    return this.saveFilter();
  }

  // Ticking appends the key; unticking removes every occurrence of it.
  setPlayer(key, ticked) {
    this.filter.apps = ticked ? [...this.filter.apps, key] : this.filter.apps.filter((k) => k !== key);
    return this.saveFilter();
  }

  async saveFilter() {
    try {
      await invoke('set_media_filter', { mode: this.filter.mode, apps: $state.snapshot(this.filter.apps) });
    } catch {
      // Not shown: the controls keep what the user set.
    }
  }

  // The received items' buttons: failures are not shown.
  async quietly(command, args) {
    try {
      await invoke(command, args);
    } catch {
      // Not shown.
    }
  }
}
