import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from './app';
import { productOf, summaryOf } from './test/fixtures';

type Invoke = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;
const invoke = vi.fn<Invoke>();
// What each test's product commands answer; the shell's event that the page emits at start is
// answered apart, so it takes none of these answers.
const productCommand = vi.fn<Invoke>();

function renderApp() {
  render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  return userEvent.setup();
}

beforeEach(() => {
  invoke.mockReset();
  productCommand.mockReset();
  invoke.mockImplementation((cmd, args) =>
    cmd === 'plugin:event|emit' ? Promise.resolve(null) : productCommand(cmd, args),
  );
  window.__DESKSHELL_INTERNALS__ = { invoke, metadata: { currentWindow: { label: 'main' } } };
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  delete window.__DESKSHELL_INTERNALS__;
  vi.restoreAllMocks();
});

describe('App', () => {
  it('starts on the one screen with the search field focused and no product command sent', () => {
    renderApp();
    expect(screen.getByRole('heading', { level: 1, name: 'Tag Scope' })).toBeInTheDocument();
    expect(screen.getByText('Terminal')).toBeInTheDocument();
    expect(screen.getByRole('heading', { level: 2, name: 'Проверка цены' })).toHaveClass(
      'text-4xl md:text-5xl font-bold text-slate-900 tracking-tight',
    );
    expect(
      screen.getByText('Сканируйте штрихкод товара или введите артикул вручную для поиска в каталоге.'),
    ).toBeInTheDocument();
    expect(screen.getByPlaceholderText('Поиск по штрихкоду...')).toHaveFocus();
    expect(screen.getByText('Версия 0.1.0')).toBeInTheDocument();
    expect(screen.getByText(`© ${new Date().getFullYear()} Tag Scope. Все права защищены.`)).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Настройки' })).toBeInTheDocument();
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.queryByText('Нет соединения')).toBeNull();
    expect(productCommand).not.toHaveBeenCalled();
    // It tells the shell that the field can take the key strokes held while the page loaded.
    expect(invoke).toHaveBeenCalledWith('plugin:event|emit', { event: 'deskshell://keys-ready' });
  });

  it('opens the popup for a scan typed outside the field', async () => {
    const record = productOf('1', { summary: summaryOf('1', { name: 'Кефир 1%', barcode: '4601234567890' }) });
    productCommand.mockResolvedValueOnce(record);
    const user = renderApp();
    screen.getByPlaceholderText('Поиск по штрихкоду...').blur();
    await user.keyboard('4601234567890{Enter}');
    await act(async () => {});
    expect(productCommand).toHaveBeenCalledExactlyOnceWith('get_product_by_barcode', { barcode: '4601234567890' });
    const popup = screen.getByRole('dialog', { name: 'Кефир 1%' });
    expect(within(popup).getByText('Цена покупки').previousElementSibling?.textContent).toBe('129,90\u00a0₽');
    expect(screen.getByRole('status')).toHaveTextContent('Товар найден (4601234567890)');
  });

  it('shows the native error of a failed search as a toast', async () => {
    productCommand.mockRejectedValueOnce({
      kind: 'network',
      message: { message: 'error sending request for url (https://x/)' },
    });
    const user = renderApp();
    await user.type(screen.getByPlaceholderText('Поиск по штрихкоду...'), 'кефир{Enter}');
    await act(async () => {});
    expect(productCommand).toHaveBeenCalledExactlyOnceWith('search_products', { query: 'кефир' });
    expect(screen.getByRole('alert')).toHaveTextContent('error sending request for url (https://x/)');
  });
});
