import react from '@vitejs/plugin-react';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

/**
 * The page's first paint is its inline splash. Style sheets in the head would hold that paint
 * until they arrive, so they move to the end of the body (the script still waits for them), and
 * the two Latin typefaces the sign-in card uses are fetched alongside instead of after them.
 */
function paintSplashFirst(): Plugin {
  return {
    name: 'qrv-paint-splash-first',
    transformIndexHtml: {
      order: 'post',
      handler(html, ctx) {
        const sheets: string[] = [];
        let out = html.replace(/\s*<link rel="stylesheet"[^>]*>/g, (tag) => {
          sheets.push(tag.trim());
          return '';
        });
        const fonts = Object.keys(ctx.bundle ?? {}).filter((name) =>
          /(inter|source-serif-4)-latin-wght-normal-[\w-]+\.woff2$/.test(name),
        );
        const preloads = fonts.map(
          (name) => `<link rel="preload" as="font" type="font/woff2" crossorigin href="/${name}">`,
        );
        out = out.replace('</head>', `  ${preloads.join('\n    ')}\n  </head>`);
        return out.replace('</body>', `  ${sheets.join('\n    ')}\n  </body>`);
      },
    },
  };
}

// The shell serves the page root at `/`, so assets are referenced from the root.
export default defineConfig(({ mode }) => ({
  base: '/',
  plugins: [react(), paintSplashFirst()],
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
