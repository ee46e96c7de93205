import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

// The shell serves the page root at `/`, so assets are referenced from the root.
export default defineConfig(({ mode }) => ({
  base: '/',
  plugins: [react()],
  define: {
    // Test builds (QRV_TEST_BUILD=1, and the unit tests) carry the round-trip benchmark screen
    // and the start-up console markers that the window tests and benchmarks read; a release
    // build leaves them out entirely.
    __QRV_TEST_BUILD__: JSON.stringify(mode === 'test' || process.env.QRV_TEST_BUILD === '1'),
  },
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    emptyOutDir: true,
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['./src/test/setup.ts'],
    mockReset: true,
    restoreMocks: true,
    css: false,
  },
}));
