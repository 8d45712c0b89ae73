import { act, renderHook, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ReactNode } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ProductPopup } from '../components/product-popup';
import { SearchBar } from '../components/search-bar';
import { ToastProvider } from '../components/toast';
import { getProductByBarcode, searchProducts } from '../lib/commands';
import type { ProductDetails } from '../lib/product-types';
import { SettingsProvider } from '../settings/user-settings';
import { start } from '../test/act-helpers';
import { deferred, productOf, summaryOf } from '../test/fixtures';
import { ProductStoreProvider, useProductStore, type ProductStore } from './product-store';

vi.mock('../lib/commands', () => ({ searchProducts: vi.fn(), getProductByBarcode: vi.fn() }));
const search = vi.mocked(searchProducts);
const lookup = vi.mocked(getProductByBarcode);

function renderStore() {
  return renderHook(() => useProductStore(), { wrapper: ProductStoreProvider });
}

type Current = { current: ProductStore };

async function openWith(result: Current, record: ProductDetails) {
  lookup.mockResolvedValueOnce(record);
  await act(() => result.current.selectByBarcode(record.summary.barcode ?? ''));
}

beforeEach(() => {
  search.mockReset();
  lookup.mockReset();
});

describe('the initial store', () => {
  it('is empty and idle', () => {
    const { result } = renderStore();
    expect(result.current.products).toEqual([]);
    expect(result.current.selectedDetail).toBeNull();
    expect(result.current.searchState).toEqual({ status: 'idle', query: '', touched: false, isEmpty: false });
    expect(result.current.detailState).toEqual({ status: 'idle' });
  });

  it('cannot be used outside its provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => renderHook(() => useProductStore())).toThrow(
      new Error('useProductStore должен вызываться внутри ProductStoreProvider'),
    );
  });

  it('keeps its operations across updates', async () => {
    const { result } = renderStore();
    const before = result.current;
    search.mockResolvedValueOnce([productOf('1')]);
    await act(() => result.current.runSearch('milk'));
    expect(result.current).not.toBe(before);
    for (const name of ['runSearch', 'selectProduct', 'selectByBarcode', 'closePopup'] as const) {
      expect(result.current[name]).toBe(before[name]);
    }
  });
});

describe('runSearch outcomes', () => {
  const a = productOf('1');
  const b = productOf('2');
  it.each<[string, ProductDetails[] | Error | 'not an error', Partial<ProductStore>, ProductStore['detailState']]>([
    [
      'no product',
      [],
      {
        products: [],
        selectedDetail: null,
        searchState: { status: 'success', query: ' milk ', touched: true, isEmpty: true },
      },
      { status: 'idle' },
    ],
    [
      'exactly one product',
      [a],
      {
        products: [a.summary],
        selectedDetail: a,
        searchState: { status: 'success', query: ' milk ', touched: true, isEmpty: false },
      },
      { status: 'success' },
    ],
    [
      'two products',
      [a, b],
      {
        products: [a.summary, b.summary],
        selectedDetail: null,
        searchState: { status: 'success', query: ' milk ', touched: true, isEmpty: false },
      },
      { status: 'success' },
    ],
    [
      'a failure',
      new Error('error sending request for url (https://backend.example/products)'),
      {
        products: [],
        selectedDetail: null,
        searchState: {
          status: 'error',
          error: 'error sending request for url (https://backend.example/products)',
          query: ' milk ',
          touched: true,
          isEmpty: true,
        },
      },
      { status: 'error', error: 'kept' },
    ],
    [
      'a failure that is not an error object',
      'not an error',
      {
        products: [],
        selectedDetail: null,
        searchState: { status: 'error', error: 'Ошибка поиска', query: ' milk ', touched: true, isEmpty: true },
      },
      { status: 'error', error: 'kept' },
    ],
  ])('with %s, starting from an open popup', async (_label, answer, expected, detailState) => {
    const { result } = renderStore();
    lookup.mockRejectedValueOnce(new Error('kept'));
    await act(() => result.current.selectByBarcode('1').catch(() => {}));
    await openWith(result, productOf('9'));
    // A failed look-up last, so a failed search shows that detailState stays as it was.
    lookup.mockRejectedValueOnce(new Error('kept'));
    await act(() => result.current.selectByBarcode('9').catch(() => {}));
    expect(result.current.selectedDetail?.summary.id).toBe('9');

    if (answer instanceof Error || answer === 'not an error') search.mockRejectedValueOnce(answer);
    else search.mockResolvedValueOnce(answer);
    await act(() => result.current.runSearch(' milk '));

    expect(search).toHaveBeenCalledWith('milk');
    expect(result.current).toMatchObject(expected);
    expect(result.current.detailState).toEqual(detailState);
  });

  it('with blank text calls nothing, clears the results and closes the popup', async () => {
    const { result } = renderStore();
    search.mockResolvedValueOnce([productOf('1'), productOf('2')]);
    await act(() => result.current.runSearch('milk'));
    await openWith(result, productOf('3'));
    await act(() => result.current.runSearch('  \t '));
    expect(search).toHaveBeenCalledTimes(1);
    expect(result.current.products).toEqual([]);
    expect(result.current.selectedDetail).toBeNull();
    expect(result.current.searchState).toEqual({ status: 'idle', query: '  \t ', touched: false, isEmpty: false });
    expect(result.current.detailState).toEqual({ status: 'success' });
  });

  it('shows "loading" while the command runs', async () => {
    const { result } = renderStore();
    const answer = deferred<ProductDetails[]>();
    search.mockReturnValueOnce(answer.promise);
    const running = start(() => result.current.runSearch('milk'));
    expect(result.current.searchState).toEqual({ status: 'loading', query: 'milk', touched: true, isEmpty: false });
    await act(async () => {
      answer.resolve([]);
      await running;
    });
    expect(result.current.searchState.status).toBe('success');
  });
});

describe('look-ups', () => {
  it('open the popup and remember the record', async () => {
    const { result } = renderStore();
    const record = productOf('5');
    lookup.mockResolvedValueOnce(record);
    await act(() => result.current.selectByBarcode('  4600000005 '));
    expect(lookup).toHaveBeenCalledWith('4600000005');
    expect(result.current.selectedDetail).toBe(record);
    expect(result.current.detailState).toEqual({ status: 'success' });
    await act(() => result.current.selectProduct(summaryOf('5', { name: 'stale summary' })));
    expect(lookup).toHaveBeenCalledTimes(1);
    expect(result.current.selectedDetail).toBe(record);
  });

  it.each<[string, unknown, string]>([
    ['an error object', new Error('Товар не найден'), 'Товар не найден'],
    ['something else', { kind: 'network' }, 'Не удалось получить данные товара'],
  ])('that fail with %s keep the shown product and reject with the text', async (_label, failure, text) => {
    const { result } = renderStore();
    const shown = productOf('1');
    await openWith(result, shown);
    lookup.mockRejectedValueOnce(failure);
    let rejection: unknown;
    await act(() => result.current.selectByBarcode('4601').catch((caught: unknown) => void (rejection = caught)));
    expect(rejection).toEqual(new Error(text));
    expect(result.current.selectedDetail).toBe(shown);
    expect(result.current.detailState).toEqual({ status: 'error', error: text });
  });

  it('of a blank code call nothing and reject with the store text', async () => {
    const { result } = renderStore();
    let rejection: unknown;
    await act(() => result.current.selectByBarcode('      ').catch((caught: unknown) => void (rejection = caught)));
    expect(rejection).toEqual(new Error('Штрихкод не может быть пустым'));
    expect(lookup).not.toHaveBeenCalled();
    expect(result.current.detailState).toEqual({ status: 'error', error: 'Штрихкод не может быть пустым' });
  });

  it('leave an error in place after closePopup until something changes it', async () => {
    const { result } = renderStore();
    lookup.mockRejectedValueOnce(new Error('x'));
    await act(() => result.current.selectByBarcode('4601').catch(() => {}));
    act(() => result.current.closePopup());
    expect(result.current.detailState).toEqual({ status: 'error', error: 'x' });
    search.mockRejectedValueOnce(new Error('y'));
    await act(() => result.current.runSearch('milk'));
    await act(() => result.current.runSearch(''));
    expect(result.current.detailState).toEqual({ status: 'error', error: 'x' });
    search.mockResolvedValueOnce([productOf('1'), productOf('2')]);
    await act(() => result.current.runSearch('milk'));
    expect(result.current.detailState).toEqual({ status: 'success' });
  });
});

describe('selectProduct', () => {
  it('opens a record met in a search without a command', async () => {
    const { result } = renderStore();
    const [a, b] = [productOf('1'), productOf('2')];
    search.mockResolvedValueOnce([a, b]);
    await act(() => result.current.runSearch('milk'));
    await act(() => result.current.selectProduct(b.summary));
    expect(result.current.selectedDetail).toBe(b);
    expect(lookup).not.toHaveBeenCalled();
  });

  it.each([null, undefined, ''])('builds a record from a summary whose barcode is %j', async (barcode) => {
    const { result } = renderStore();
    const summary = summaryOf('7', { barcode });
    await act(() => result.current.selectProduct(summary));
    expect(result.current.selectedDetail).toEqual({ summary, description: null, images: [], additionalBarcodes: [] });
    expect(result.current.detailState).toEqual({ status: 'error', error: 'Для этого товара нет штрихкода' });
    expect(lookup).not.toHaveBeenCalled();
  });

  it('shows a product of the search as a success after one without barcode showed its error', async () => {
    // The store with the search bar and the popup that show it.
    const { result } = renderHook(() => useProductStore(), {
      wrapper: ({ children }: { children: ReactNode }) => (
        <SettingsProvider>
          <ProductStoreProvider>
            <ToastProvider>
              {children}
              <SearchBar />
              <ProductPopup />
            </ToastProvider>
          </ProductStoreProvider>
        </SettingsProvider>
      ),
    });
    const user = userEvent.setup();
    const milk = productOf('1', { summary: summaryOf('1', { name: 'Молоко' }) });
    const kefir = productOf('2', { summary: summaryOf('2', { name: 'Кефир', barcode: '4600000000002' }) });
    search.mockResolvedValueOnce([milk, kefir]);
    await user.type(within(screen.getByRole('search')).getByRole('textbox'), 'молочное{Enter}');
    expect(result.current.products).toEqual([milk.summary, kefir.summary]);
    expect(screen.queryByRole('dialog')).toBeNull();

    // Every record of the search is in the cache; the error comes from a summary it has not seen.
    await act(() => result.current.selectProduct(summaryOf('3', { name: 'Сметана', barcode: null })));
    const first = screen.getByRole('dialog', { name: 'Сметана' });
    expect(within(first).getByRole('alert')).toHaveTextContent(/^Для этого товара нет штрихкода$/);

    await act(() => result.current.selectProduct(kefir.summary));
    const second = screen.getByRole('dialog', { name: 'Кефир' });
    expect(within(second).getByText('4600000000002')).toBeInTheDocument();
    expect(within(second).queryByRole('alert')).toBeNull();
    expect(screen.queryByText('Для этого товара нет штрихкода')).toBeNull();
    expect(result.current.detailState).toEqual({ status: 'success' });
    expect(lookup).not.toHaveBeenCalled();
  });

  it('looks an unseen summary up by its barcode', async () => {
    const { result } = renderStore();
    const record = productOf('8');
    lookup.mockResolvedValueOnce(record);
    await act(() => result.current.selectProduct(summaryOf('8')));
    expect(lookup).toHaveBeenCalledWith('4600000008');
    expect(result.current.selectedDetail).toBe(record);
  });
});

describe('overlapping calls: the last answer wins', () => {
  it('for two searches answered in reverse order', async () => {
    const { result } = renderStore();
    const first = deferred<ProductDetails[]>();
    const second = deferred<ProductDetails[]>();
    search.mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    const calls = start(() => [result.current.runSearch('first'), result.current.runSearch('second')]);
    await act(async () => {
      second.resolve([productOf('2')]);
      await calls[1];
    });
    expect(result.current.selectedDetail?.summary.id).toBe('2');
    await act(async () => {
      first.resolve([productOf('1'), productOf('3')]);
      await calls[0];
    });
    expect(result.current.searchState.query).toBe('first');
    expect(result.current.products.map((summary) => summary.id)).toEqual(['1', '3']);
    expect(result.current.selectedDetail).toBeNull();
  });

  it('for a blank search while a search runs', async () => {
    const { result } = renderStore();
    const answer = deferred<ProductDetails[]>();
    search.mockReturnValueOnce(answer.promise);
    const running = start(() => result.current.runSearch('milk'));
    await act(() => result.current.runSearch(''));
    expect(result.current.searchState.status).toBe('idle');
    await act(async () => {
      answer.resolve([productOf('1')]);
      await running;
    });
    expect(result.current.selectedDetail?.summary.id).toBe('1');
    expect(result.current.searchState).toMatchObject({ status: 'success', query: 'milk' });
  });

  it.each<[string, ProductDetails | Error, 'search' | 'look-up', string, ProductStore['detailState']]>([
    ['a found product after the search', productOf('L'), 'look-up', 'L', { status: 'success' }],
    ['the search after a found product', productOf('L'), 'search', 'S', { status: 'success' }],
    [
      'a failure after the search',
      new Error('late failure'),
      'look-up',
      'S',
      { status: 'error', error: 'late failure' },
    ],
    ['the search after a failure', new Error('late failure'), 'search', 'S', { status: 'success' }],
  ])('for a search and a look-up, with %s', async (_label, lookedUp, last, shown, detailState) => {
    const { result } = renderStore();
    const searched = deferred<ProductDetails[]>();
    const found = deferred<ProductDetails>();
    search.mockReturnValueOnce(searched.promise);
    lookup.mockReturnValueOnce(found.promise);
    const calls = start(() => [
      result.current.runSearch('milk'),
      result.current.selectByBarcode('4601').catch(() => {}),
    ]);
    const answerSearch = () => searched.resolve([productOf('S')]);
    const answerLookUp = () => (lookedUp instanceof Error ? found.reject(lookedUp) : found.resolve(lookedUp));
    for (const answer of last === 'search' ? [answerLookUp, answerSearch] : [answerSearch, answerLookUp]) {
      await act(async () => {
        answer();
        await Promise.resolve();
      });
    }
    await act(() => Promise.all(calls));
    expect(result.current.selectedDetail?.summary.id).toBe(shown);
    expect(result.current.detailState).toEqual(detailState);
  });

  it('for two look-ups answered in reverse order', async () => {
    const { result } = renderStore();
    const first = deferred<ProductDetails>();
    const second = deferred<ProductDetails>();
    lookup.mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    const calls = start(() => [result.current.selectByBarcode('111111'), result.current.selectByBarcode('222222')]);
    await act(async () => {
      second.resolve(productOf('2'));
      first.reject(new Error('late failure'));
      await Promise.allSettled(calls);
    });
    expect(result.current.selectedDetail?.summary.id).toBe('2');
    expect(result.current.detailState).toEqual({ status: 'error', error: 'late failure' });
  });
});
