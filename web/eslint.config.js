// The page's lint rules: JavaScript's and TypeScript's recommended sets and the rules of React hooks.
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import { defineConfig } from 'eslint/config';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default defineConfig([
  { ignores: ['node_modules/', 'test-results/'] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    files: ['src/**/*.{ts,tsx}'],
    extends: [reactHooks.configs.flat.recommended],
    languageOptions: { globals: globals.browser },
  },
  // The build's configuration and the browser tests run in Node.
  {
    files: ['*.{js,ts}', 'tests/**/*.mjs'],
    languageOptions: { globals: globals.node },
  },
  // Their page.evaluate callbacks and the stand-in bridge run inside the page.
  {
    files: ['tests/browser/**/*.mjs'],
    languageOptions: { globals: globals.browser },
  },
]);
