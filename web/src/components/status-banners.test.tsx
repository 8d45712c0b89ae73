import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BannerList, StatusBanners } from './status-banners';

function setNavigatorOnline(online: boolean) {
  vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(online);
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe('StatusBanners', () => {
  it('follows the navigator flag at start and the online and offline events after', () => {
    setNavigatorOnline(false);
    const { container } = render(<StatusBanners />);
    const banner = screen.getByText('Нет соединения').parentElement;
    expect(banner).toHaveClass(
      'flex items-center justify-between rounded-2xl border px-4 py-3 text-sm font-medium shadow-sm border-amber-200 bg-amber-50 text-amber-800',
    );
    expect(container.firstElementChild).toHaveClass('space-y-3');

    act(() => {
      window.dispatchEvent(new Event('online'));
    });
    expect(container).toBeEmptyDOMElement();
    act(() => {
      window.dispatchEvent(new Event('offline'));
    });
    expect(screen.getByText('Нет соединения')).toBeInTheDocument();
  });

  it('renders nothing while online', () => {
    setNavigatorOnline(true);
    const { container } = render(<StatusBanners />);
    expect(container).toBeEmptyDOMElement();
  });

  it('removes the very listeners it added once unmounted', () => {
    setNavigatorOnline(true);
    const added = vi.spyOn(window, 'addEventListener');
    const removed = vi.spyOn(window, 'removeEventListener');
    const { unmount } = render(<StatusBanners />);
    const listeners = added.mock.calls.filter(([type]) => type === 'online' || type === 'offline');
    expect(listeners.map(([type]) => type).sort()).toEqual(['offline', 'online']);
    unmount();
    for (const [type, listener] of listeners) expect(removed).toHaveBeenCalledWith(type, listener);
  });
});

describe('BannerList', () => {
  it.each([
    ['danger', 'border-rose-200 bg-rose-50 text-rose-700'],
    ['warning', 'border-amber-200 bg-amber-50 text-amber-800'],
    ['info', 'border-blue-200 bg-blue-50 text-blue-700'],
  ])('gives the %s tone its colours', (tone, classes) => {
    render(<BannerList banners={[{ id: 'a', tone, message: 'текст' }]} />);
    expect(screen.getByText('текст').parentElement).toHaveClass(classes);
  });

  it('adds an action button only when both its label and its callback are given', async () => {
    const onAction = vi.fn();
    render(
      <BannerList
        banners={[
          { id: 'a', tone: 'danger', message: 'первый', actionLabel: 'Повторить', onAction },
          { id: 'b', tone: 'danger', message: 'второй', actionLabel: 'Без действия' },
        ]}
      />,
    );
    const button = screen.getByRole('button', { name: 'Повторить' });
    expect(button).toHaveAttribute('type', 'button');
    expect(button).toHaveClass(
      'rounded-full border border-white/40 px-4 py-1 text-xs font-semibold text-inherit transition hover:bg-white/20',
    );
    await userEvent.click(button);
    expect(onAction).toHaveBeenCalledTimes(1);
    expect(screen.getAllByRole('button')).toHaveLength(1);
  });
});
