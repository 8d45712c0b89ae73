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

// Lets a held-back answer through, then waits for the call it belongs to and renders what it wrote.
export async function release(answer: () => void, running?: Promise<unknown>): Promise<void> {
  await act(async () => {
    answer();
    await running;
  });
}
