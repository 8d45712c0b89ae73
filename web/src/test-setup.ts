// Shared set-up of the page's unit tests: DOM matchers, and a clean document between tests.
import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach, vi } from 'vitest';

// Testing Library drains its async work with a zero timer, and advances that timer itself only when
// it sees Jest's fake timers; this lets it do the same under Vitest's.
Object.assign(globalThis, { jest: { advanceTimersByTime: (ms: number) => vi.advanceTimersByTime(ms) } });

afterEach(() => {
  cleanup();
  window.localStorage.clear();
});
