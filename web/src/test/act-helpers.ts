// Small wrappers around React's act for the page's unit tests: fake time, pending promises, calls.
import { act } from '@testing-library/react';
import { vi } from 'vitest';

// Lets settled promises' continuations run and their state changes render.
export async function settle(): Promise<void> {
  await act(async () => {});
}

export function advance(ms: number): void {
  act(() => {
    vi.advanceTimersByTime(ms);
  });
}

// Starts a call inside act without awaiting it, so its first state changes render at once.
export function start<T>(call: () => T): T {
  let value!: T;
  act(() => {
    value = call();
  });
  return value;
}
