import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { announceKeysReady, searchProducts } from '../lib/commands';
import type { ProductDetails } from '../lib/product-types';
import { SettingsProvider } from '../settings/user-settings';
import {
  ProductStoreContext,
  ProductStoreProvider,
  useProductStore,
  type ProductStore,
  type SearchState,
} from '../store/product-store';
import { advance, settle } from '../test/act-helpers';
import { deferred, productOf } from '../test/fixtures';
import { ProductPopup } from './product-popup';
import { SearchBar } from './search-bar';
import { ToastContext, ToastProvider, type ToastApi } from './toast';

vi.mock('../lib/commands', () => ({
  searchProducts: vi.fn(),
  getProductByBarcode: vi.fn(),
  announceKeysReady: vi.fn(),
}));
const search = vi.mocked(searchProducts);

const EMPTY_TEXT = 'Товар не найден. Попробуйте другой запрос.';

// With a stand-in for the toasts, the bar's own alert timer is the only timer left running.
function renderBar(toastApi?: ToastApi) {
  const user = userEvent.setup({ advanceTimers: (ms) => vi.advanceTimersByTime(ms) });
  const bar = toastApi ? (
    <ToastContext.Provider value={toastApi}>
      <SearchBar />
    </ToastContext.Provider>
  ) : (
    <ToastProvider>
      <SearchBar />
    </ToastProvider>
  );
  render(<ProductStoreProvider>{bar}</ProductStoreProvider>);
  return user;
}

const field = () => screen.getByPlaceholderText('Поиск по штрихкоду...');
const submit = () => screen.getByRole('button', { name: 'Найти' });
const clearButton = () => screen.queryByRole('button', { name: 'Очистить' });
const card = () => screen.getByRole('search');
const toasts = () => screen.queryAllByRole('alert').map((toast) => toast.textContent);
const isAlert = () => card().classList.contains('ring-rose-500');

// Where a disabled control's focus goes in a web view; jsdom leaves it on the control.
function focusTheBody() {
  const passing = document.createElement('button');
  document.body.append(passing);
  passing.focus();
  passing.remove();
  expect(document.activeElement).toBe(document.body);
}

beforeEach(() => {
  vi.useFakeTimers();
  search.mockReset();
  vi.mocked(announceKeysReady).mockReset();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('SearchBar', () => {
  it('takes the focus when it first renders and shows its normal look', () => {
    let focusedWhenAnnounced = false;
    vi.mocked(announceKeysReady).mockImplementationOnce(() => {
      focusedWhenAnnounced = document.activeElement === field();
    });
    renderBar();
    expect(field()).toHaveFocus();
    // The shell's early key strokes are let through only once they can land in the field.
    expect(announceKeysReady).toHaveBeenCalledTimes(1);
    expect(focusedWhenAnnounced).toBe(true);
    expect(card()).toHaveClass(
      'relative bg-white rounded-[28px] shadow-xl p-2 transition-all duration-300 shadow-brand-100/50',
    );
    expect(field()).toHaveClass('text-slate-900 placeholder:text-slate-400');
  });

  it('hands the untrimmed text to the store and keeps it in the field', async () => {
    search.mockResolvedValueOnce([productOf('1'), productOf('2')]);
    const user = renderBar();
    await user.type(field(), ' milk {Enter}');
    await settle();
    expect(search).toHaveBeenCalledWith('milk');
    expect(field()).toHaveValue(' milk ');
    expect(toasts()).toEqual([]);
    expect(isAlert()).toBe(false);
  });

  it('shows one error toast for a failed search and flashes red for one second', async () => {
    search.mockRejectedValueOnce(new Error('error sending request for url (https://backend.example/x)'));
    const user = renderBar();
    await user.type(field(), 'milk');
    await user.click(submit());
    await settle();
    expect(toasts()).toEqual(['error sending request for url (https://backend.example/x)']);
    expect(card()).toHaveClass('shadow-rose-200 ring-2 ring-rose-500');
    expect(card()).not.toHaveClass('shadow-brand-100/50');
    expect(field()).toHaveClass('text-rose-600 placeholder:text-rose-300');
    expect(field()).not.toHaveClass('placeholder:text-slate-400');
    expect(submit()).toHaveClass('bg-rose-500 hover:bg-rose-600 shadow-rose-200');
    expect(field()).toHaveValue('milk');
    advance(999);
    expect(isAlert()).toBe(true);
    advance(1);
    expect(isAlert()).toBe(false);
  });

  it('ends the alert on time while a second search runs, and starts a full second for its failure', async () => {
    search.mockRejectedValueOnce(new Error('первая ошибка'));
    const second = deferred<ProductDetails[]>();
    search.mockReturnValueOnce(second.promise);
    const user = renderBar();
    await user.type(field(), 'milk{Enter}');
    await settle();
    advance(300);
    await user.click(submit());
    expect(submit()).toBeDisabled();
    advance(700);
    expect(isAlert()).toBe(false);
    await act(async () => second.reject(new Error('первая ошибка')));
    expect(toasts()).toEqual(['первая ошибка', 'первая ошибка']);
    expect(isAlert()).toBe(true);
    advance(999);
    expect(isAlert()).toBe(true);
    advance(1);
    expect(isAlert()).toBe(false);
  });

  it('warns twice for two empty searches with the same text, and typing ends the red look', async () => {
    search.mockResolvedValue([]);
    const user = renderBar();
    await user.type(field(), 'нет такого{Enter}');
    await settle();
    await user.click(submit());
    await settle();
    expect(toasts()).toEqual([EMPTY_TEXT, EMPTY_TEXT]);
    advance(200);
    expect(isAlert()).toBe(true);
    await user.type(field(), 'x');
    expect(isAlert()).toBe(false);
  });

  it('disables the field and both buttons while a search runs and spins on the submit button', async () => {
    const answer = deferred<ProductDetails[]>();
    search.mockReturnValueOnce(answer.promise);
    const user = renderBar();
    await user.type(field(), 'milk{Enter}');
    expect(field()).toBeDisabled();
    expect(clearButton()).toBeDisabled();
    expect(submit()).toBeDisabled();
    expect(submit()).not.toHaveTextContent('Найти');
    expect(submit().querySelector('svg')).toHaveClass('w-4 h-4 animate-spin');
    await act(async () => answer.resolve([productOf('1'), productOf('2')]));
    expect(field()).toBeEnabled();
    expect(submit()).toHaveTextContent('Найти');
  });

  // What a keyboard-wedge scanner meets after a search from the field: its next code must replace
  // the text, not be joined to it; a person correcting the text moves the caret first.
  describe.each([
    ['one product', () => Promise.resolve([productOf('1')])],
    ['two products', () => Promise.resolve([productOf('1'), productOf('2')])],
    ['no product', () => Promise.resolve([])],
    ['a failure', () => Promise.reject(new Error('error sending request for url (https://backend.example/x)'))],
  ])('after a search from the field that ends with %s', (_, answer) => {
    async function searchFromField(duringSearch: () => void = () => {}) {
      const running = deferred<ProductDetails[]>();
      search.mockReturnValueOnce(running.promise);
      const user = renderBar();
      await user.keyboard('4601234567893{Enter}');
      expect(field()).toBeDisabled();
      duringSearch();
      await act(async () => answer().then(running.resolve, running.reject));
      expect(field()).toBeEnabled();
      return user;
    }

    it('selects the whole text, so the next code replaces it', async () => {
      const user = await searchFromField();
      expect(field()).toHaveFocus();
      expect(field()).toHaveValue('4601234567893');
      expect([(field() as HTMLInputElement).selectionStart, (field() as HTMLInputElement).selectionEnd]).toEqual([
        0, 13,
      ]);
      await user.keyboard('4600000000300');
      expect(field()).toHaveValue('4600000000300');
    });

    it('keeps the text for correcting after End', async () => {
      const user = await searchFromField();
      await user.keyboard('{End}5');
      expect(field()).toHaveValue('46012345678935');
    });

    // Disabling a focused field takes the focus off it to the body, in Chromium and in WebKit;
    // jsdom keeps it there, so the test puts it on the body itself.
    it('gives the focus back to the field when the search took it to the body', async () => {
      await searchFromField(focusTheBody);
      expect(field()).toHaveFocus();
      expect((field() as HTMLInputElement).selectionEnd).toBe(13);
    });

    it('leaves the focus on the body when the user clicked the page during the search', async () => {
      await searchFromField(() => {
        fireEvent.pointerDown(document.body);
        focusTheBody();
      });
      expect(field()).not.toHaveFocus();
    });

    it('leaves the focus where the user put it during the search', async () => {
      const elsewhere = document.createElement('button');
      document.body.append(elsewhere);
      try {
        await searchFromField(() => elsewhere.focus());
        expect(elsewhere).toHaveFocus();
      } finally {
        elsewhere.remove();
      }
    });
  });

  it('does not take the focus after a search started with the submit button', async () => {
    const running = deferred<ProductDetails[]>();
    search.mockReturnValueOnce(running.promise);
    const user = renderBar();
    await user.type(field(), 'milk');
    await user.click(submit());
    focusTheBody();
    await act(async () => running.resolve([]));
    expect(field()).toBeEnabled();
    expect(field()).not.toHaveFocus();
  });

  it('with blanks only offers the clear button but submits nothing', async () => {
    const user = renderBar();
    await user.type(field(), '   {Enter}');
    expect(search).not.toHaveBeenCalled();
    expect(submit()).toBeDisabled();
    expect(submit()).toHaveClass('opacity-50 cursor-not-allowed shadow-none transform-none');
    expect(submit()).not.toHaveClass('shadow-md');
    expect(clearButton()).toBeInTheDocument();
  });

  it('clears the field with an empty search, without toast or red look', async () => {
    search.mockResolvedValueOnce([productOf('1'), productOf('2')]);
    const user = renderBar();
    expect(clearButton()).toBeNull();
    await user.type(field(), 'milk{Enter}');
    await settle();
    await user.click(clearButton() as HTMLElement);
    expect(field()).toHaveValue('');
    expect(clearButton()).toBeNull();
    expect(search).toHaveBeenCalledTimes(1);
    expect(toasts()).toEqual([]);
    expect(isAlert()).toBe(false);
  });

  it('after a search that opened the popup, clears the field, closes the popup and sets the search back to idle', async () => {
    search.mockResolvedValueOnce([productOf('1')]);
    const user = userEvent.setup({ advanceTimers: (ms) => vi.advanceTimersByTime(ms) });
    function SearchStatus() {
      return <output aria-label="Состояние поиска">{useProductStore().searchState.status}</output>;
    }
    render(
      <SettingsProvider>
        <ProductStoreProvider>
          <ToastProvider>
            <SearchBar />
            <SearchStatus />
            <ProductPopup />
          </ToastProvider>
        </ProductStoreProvider>
      </SettingsProvider>,
    );
    await user.keyboard('milk{Enter}');
    await settle();
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    expect(screen.getByRole('status', { name: 'Состояние поиска' })).toHaveTextContent('success');
    await user.click(clearButton() as HTMLElement);
    expect(field()).toHaveValue('');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('status', { name: 'Состояние поиска' })).toHaveTextContent('idle');
    expect(search).toHaveBeenCalledTimes(1);
  });

  it('shows the store query while it holds no search and keeps its own edits otherwise', async () => {
    const user = userEvent.setup({ advanceTimers: (ms) => vi.advanceTimersByTime(ms) });
    const tree = (searchState: SearchState) => {
      const store: ProductStore = {
        products: [],
        selectedDetail: null,
        searchState,
        detailState: { status: 'idle' },
        runSearch: async () => {},
        selectProduct: async () => {},
        selectByBarcode: async () => {},
        closePopup: () => {},
      };
      return (
        <ToastProvider>
          <ProductStoreContext.Provider value={store}>
            <SearchBar />
          </ProductStoreContext.Provider>
        </ToastProvider>
      );
    };
    const { rerender } = render(tree({ status: 'idle', query: 'сыр', touched: false, isEmpty: false }));
    expect(field()).toHaveValue('сыр');
    await user.clear(field());
    await user.type(field(), 'кефир');
    // The same query again is no change: the edits stay.
    rerender(tree({ status: 'idle', query: 'сыр', touched: false, isEmpty: false }));
    expect(field()).toHaveValue('кефир');
    rerender(tree({ status: 'success', query: 'молоко', touched: true, isEmpty: false }));
    expect(field()).toHaveValue('кефир');
    rerender(tree({ status: 'idle', query: 'творог', touched: false, isEmpty: false }));
    expect(field()).toHaveValue('творог');
    rerender(tree({ status: 'idle', query: 'творог', touched: true, isEmpty: false }));
    await user.type(field(), '!');
    rerender(tree({ status: 'idle', query: 'творог', touched: false, isEmpty: false }));
    expect(field()).toHaveValue('творог');
  });

  it('cancels a pending alert timer when it unmounts', async () => {
    search.mockRejectedValueOnce(new Error('x'));
    const toastApi = { showToast: vi.fn(), info: vi.fn(), success: vi.fn(), warning: vi.fn(), error: vi.fn() };
    const user = renderBar(toastApi);
    await user.type(field(), 'milk{Enter}');
    await settle();
    expect(toastApi.error).toHaveBeenCalledExactlyOnceWith('x');
    // The field's "select" event, which the document queues when the search selects its text.
    advance(0);
    expect(vi.getTimerCount()).toBe(1);
    cleanup();
    expect(vi.getTimerCount()).toBe(0);
  });
});
