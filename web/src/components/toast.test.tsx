import { act, render, renderHook, screen } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { advance } from '../test/act-helpers';
import { ToastProvider, useToast, type ToastApi } from './toast';

let api!: ToastApi;

// Handed out after each commit, so rendering itself stays free of side effects.
function Grab() {
  const toasts = useToast();
  useEffect(() => {
    api = toasts;
  });
  return null;
}

function renderToasts() {
  return render(
    <ToastProvider>
      <Grab />
    </ToastProvider>,
  );
}

function cards() {
  return screen.queryAllByRole('alert');
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('toasts', () => {
  it('stack three errors newest last and remove each 4,000 ms after its own creation', () => {
    renderToasts();
    act(() => api.error('первая'));
    advance(400);
    act(() => api.error('вторая'));
    advance(400);
    act(() => api.error('третья'));
    expect(cards().map((card) => card.textContent)).toEqual(['первая', 'вторая', 'третья']);

    advance(3700 - 800);
    expect(cards()[0]).toHaveClass('-translate-y-4', 'opacity-0');
    expect(cards()[1]).toHaveClass('translate-y-0', 'opacity-100');

    advance(300);
    expect(cards().map((card) => card.textContent)).toEqual(['вторая', 'третья']);
    advance(400);
    expect(cards().map((card) => card.textContent)).toEqual(['третья']);
    advance(400);
    expect(cards()).toEqual([]);
  });

  it('slide in at the next frame with the look of their tone', () => {
    renderToasts();
    act(() => api.success('сохранено'));
    const card = screen.getByRole('alert');
    expect(card).toHaveClass('-translate-y-4', 'opacity-0', 'bg-emerald-500');
    advance(20);
    expect(card).toHaveClass('translate-y-0', 'opacity-100');
    expect(card).toHaveClass(
      'flex items-center gap-3 p-4 rounded-xl shadow-lg text-white font-medium pointer-events-auto transition-all duration-300 ease-in-out transform',
    );
    expect(card.querySelector('svg')).toHaveClass('w-5', 'h-5');
  });

  it.each<[string, (toasts: ToastApi) => void, string, string]>([
    ['info', (toasts) => toasts.info('m'), 'bg-blue-500', 'lucide-info'],
    ['success', (toasts) => toasts.success('m'), 'bg-emerald-500', 'lucide-circle-check'],
    ['warning', (toasts) => toasts.warning('m'), 'bg-amber-500', 'lucide-triangle'],
    ['error', (toasts) => toasts.error('m'), 'bg-rose-500', 'lucide-circle-x'],
    ['showToast without a tone', (toasts) => toasts.showToast('m'), 'bg-blue-500', 'lucide-info'],
    ['an unknown tone', (toasts) => toasts.showToast('m', 'loud' as never), 'bg-blue-500', 'lucide-info'],
  ])('of tone %s', (_label, show, background, icon) => {
    renderToasts();
    act(() => show(api));
    const card = screen.getByRole('alert');
    expect(card).toHaveClass(background);
    expect(card.querySelector('svg')?.getAttribute('class')).toContain(icon);
  });

  it.each<[number, number, number]>([
    [1000, 700, 1000],
    [4000, 3700, 4000],
  ])('with a lifetime of %i ms fade from %i ms and leave at %i ms', (duration, fade, gone) => {
    renderToasts();
    act(() => api.showToast('m', 'info', duration));
    advance(fade - 1);
    expect(screen.getByRole('alert')).toHaveClass('opacity-100');
    advance(1);
    expect(screen.getByRole('alert')).toHaveClass('opacity-0');
    advance(gone - fade - 1);
    expect(cards()).toHaveLength(1);
    advance(1);
    expect(cards()).toHaveLength(0);
  });

  it('shorter than the fade never slide in and leave on time', () => {
    renderToasts();
    act(() => api.info('короткий', 200));
    advance(100);
    expect(screen.getByRole('alert')).toHaveClass('-translate-y-4', 'opacity-0');
    advance(100);
    expect(cards()).toHaveLength(0);
  });

  it('with equal messages both show', () => {
    renderToasts();
    act(() => {
      api.warning('то же');
      api.warning('то же');
    });
    expect(screen.getAllByText('то же')).toHaveLength(2);
  });

  it('are rendered at the end of the body, after the page content', () => {
    const { container } = renderToasts();
    act(() => api.info('m'));
    const viewport = document.body.lastElementChild;
    expect(viewport).not.toBe(container);
    expect(viewport).toHaveClass('fixed top-4 left-1/2 -translate-x-1/2 z-50 pointer-events-none w-full max-w-sm');
    expect(viewport?.firstElementChild).toHaveClass('flex flex-col items-center space-y-2');
  });

  it('keep their operations for the life of the provider', () => {
    renderToasts();
    const first = api;
    act(() => api.info('m'));
    expect(api).toBe(first);
  });

  it('cannot be used outside their provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => renderHook(() => useToast())).toThrow(new Error('useToast must be used within a ToastProvider'));
  });
});
