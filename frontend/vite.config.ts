import react from '@vitejs/plugin-react';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

/**
 * The two Latin typefaces the sign-in card uses are fetched alongside the script instead of after
 * the style sheet that names them. (The style sheet stays in the head: moving it after the body
 * would put it after the provider's variables and the frame's lazily added sheets in the cascade.)
 */
function preloadTypefaces(): Plugin {
  return {
    name: 'qrv-preload-typefaces',
    transformIndexHtml: {
      order: 'post',
      handler(html, ctx) {
        const fonts = Object.keys(ctx.bundle ?? {}).filter((name) =>
          /(inter|source-serif-4)-latin-wght-normal-[\w-]+\.woff2$/.test(name),
        );
        const preloads = fonts.map(
          (name) => `<link rel="preload" as="font" type="font/woff2" crossorigin href="/${name}">`,
        );
        return html.replace('</head>', `  ${preloads.join('\n    ')}\n  </head>`);
      },
    },
  };
}

export default defineConfig(({ mode }) => ({
  base: '/',
  plugins: [react(), preloadTypefaces()],
  // The in-app guide's text is shared with the user manual, in docs/guide/ beside the app.
  server: { fs: { allow: ['.', '../docs/guide'] } },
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
    // Screen tests take seconds on a loaded two-core machine; the default 5 s fails them for
    // load, not for a fault.
    testTimeout: 20_000,
  },
}));
