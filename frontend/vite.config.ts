import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

// The shell serves the page root at `/`, so assets are referenced from the root.
export default defineConfig({
  base: '/',
  plugins: [react()],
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
  },
});
