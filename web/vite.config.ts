import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import autoprefixer from 'autoprefixer';
import tailwindcss from 'tailwindcss';
import { defineConfig } from 'vitest/config';

const tailwind_config = fileURLToPath(new URL('./tailwind.config.ts', import.meta.url));

export default defineConfig({
  plugins: [react()],
  css: {
    postcss: { plugins: [tailwindcss({ config: tailwind_config }), autoprefixer()] },
  },
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    // One entry chunk and nothing lazily loaded: the preload polyfill would be dead weight.
    modulePreload: { polyfill: false },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['./src/test-setup.ts'],
  },
});
