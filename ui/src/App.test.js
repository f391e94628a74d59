import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

vi.mock('./lib/invoke.js', () => ({ invoke: vi.fn() }));
import { invoke } from './lib/invoke.js';
import App from './App.svelte';

async function settle() {
  for (let i = 0; i < 5; i++) await Promise.resolve();
  flushSync();
}

describe('App', () => {
  let app;
  let target;
  beforeEach(() => {
    target = document.createElement('div');
    document.body.appendChild(target);
  });
  afterEach(() => {
    if (app) unmount(app);
    target.remove();
    vi.resetAllMocks();
  });

  it('shows the product name and the status reply', async () => {
    invoke.mockResolvedValue({ configured: true, version: '0.6.3' });
    app = mount(App, { target });
    await settle();
    expect(invoke).toHaveBeenCalledWith('status');
    expect(target.textContent).toContain('Corvane Desktop');
    expect(target.textContent).toContain('Connected');
    expect(target.textContent).toContain('Version 0.6.3');
  });

  it('shows an error text unchanged', async () => {
    invoke.mockRejectedValue('Sign in first.');
    app = mount(App, { target });
    await settle();
    expect(target.querySelector('.err').textContent).toBe('Sign in first.');
  });
});
