import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';

// The built files are embedded into the program and served from its own scheme; the
// development server (debug builds only) listens on the loopback port 1420.
export default defineConfig({
  plugins: [svelte()],
  base: '/',
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  build: { outDir: process.env.CORVANE_PAGE_OUT || 'dist', emptyOutDir: true, modulePreload: false },
  test: { environment: 'jsdom', include: ['src/**/*.test.js'] },
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
});
