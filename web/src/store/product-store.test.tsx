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
import { release, settle, start } from '../test/act-helpers';
import { deferred, productOf, summaryOf, type Deferred } from '../test/fixtures';
import {
  ProductStoreProvider,
  useProductStore,
  type DetailState,
  type ProductStore,
  type SearchState,
} from './product-store';

vi.mock('../lib/commands', () => ({
  searchProducts: vi.fn(),
  getProductByBarcode: vi.fn(),
  announceKeysReady: vi.fn(),
}));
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

// Lets a held-back answer through: an error is the rejection, anything else the value.
function answerWith<T>(held: Deferred<T>, answer: T | Error): () => void {
  return () => (answer instanceof Error ? held.reject(answer) : held.resolve(answer));
}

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

describe('overlapping calls: the request started last decides', () => {
  type Call = { search: string; answer: ProductDetails[] | Error } | { lookUp: string; answer: ProductDetails | Error };
  // What the page takes from the store, with products named by their ids.
  interface Seen {
    shown: string | null;
    detailState: DetailState;
    searchState: SearchState;
    products: string[];
  }

  const seen = (
    shown: string | null,
    detailState: DetailState,
    searchState: SearchState,
    products: string[] = [],
  ): Seen => ({
    shown,
    detailState,
    searchState,
    products,
  });
  const seenIn = (store: ProductStore): Seen =>
    seen(
      store.selectedDetail?.summary.id ?? null,
      store.detailState,
      store.searchState,
      store.products.map((summary) => summary.id),
    );

  const noSearch: SearchState = { status: 'idle', query: '', touched: false, isEmpty: false };
  const searching = (query: string): SearchState => ({ status: 'loading', query, touched: true, isEmpty: false });
  const searched = (query: string, isEmpty = false): SearchState => ({
    status: 'success',
    query,
    touched: true,
    isEmpty,
  });
  const failedSearch = (query: string, error: string): SearchState => ({
    status: 'error',
    error,
    query,
    touched: true,
    isEmpty: true,
  });
  const ok: DetailState = { status: 'success' };
  const nothing: DetailState = { status: 'idle' };
  const notFound: DetailState = { status: 'error', error: 'Товар не найден' };
  const offline = 'error sending request for url (https://backend.example/products)';

  const a = productOf('A');
  const b = productOf('B');
  const x = productOf('X');
  const y = productOf('Y');
  const z = productOf('Z');
  const lookUpA: Call = { lookUp: '111111', answer: a };
  const lookUpB: Call = { lookUp: '222222', answer: b };
  const lookUpLost: Call = { lookUp: '111111', answer: new Error('Товар не найден') };

  // Each answer is held back until the row lets it through; a blank search calls nothing and so
  // has none. The overtaken answer differs from the newer one in every part the newer one owns.
  // Every released call is awaited: a search resolves also when its answer no longer counts.
  it.each<{ pair: string; order: string; calls: Call[]; releases: number[]; after: Seen[] }>([
    {
      pair: 'a look-up, then a look-up',
      order: 'in order',
      calls: [lookUpA, lookUpB],
      releases: [0, 1],
      after: [seen('A', ok, noSearch), seen('B', ok, noSearch)],
    },
    {
      pair: 'a look-up, then a look-up',
      order: 'in reverse',
      calls: [lookUpA, lookUpB],
      releases: [1, 0],
      after: [seen('B', ok, noSearch), seen('B', ok, noSearch)],
    },
    {
      pair: 'a look-up that fails, then a look-up',
      order: 'in order',
      calls: [lookUpLost, lookUpB],
      releases: [0, 1],
      after: [seen(null, notFound, noSearch), seen('B', ok, noSearch)],
    },
    {
      pair: 'a look-up that fails, then a look-up',
      order: 'in reverse',
      calls: [lookUpLost, lookUpB],
      releases: [1, 0],
      after: [seen('B', ok, noSearch), seen('B', ok, noSearch)],
    },
    {
      pair: 'a search, then a search',
      order: 'in order',
      calls: [
        { search: 'first', answer: [x] },
        { search: 'second', answer: [] },
      ],
      releases: [0, 1],
      after: [seen('X', ok, searched('first'), ['X']), seen(null, nothing, searched('second', true))],
    },
    {
      pair: 'a search, then a search',
      order: 'in reverse',
      calls: [
        { search: 'first', answer: [x] },
        { search: 'second', answer: [] },
      ],
      releases: [1, 0],
      after: [seen(null, nothing, searched('second', true)), seen(null, nothing, searched('second', true))],
    },
    {
      pair: 'a search that fails, then a search',
      order: 'in order',
      calls: [
        { search: 'first', answer: new Error(offline) },
        { search: 'second', answer: [y, z] },
      ],
      releases: [0, 1],
      after: [seen(null, nothing, failedSearch('first', offline)), seen(null, ok, searched('second'), ['Y', 'Z'])],
    },
    {
      pair: 'a search that fails, then a search',
      order: 'in reverse',
      calls: [
        { search: 'first', answer: new Error(offline) },
        { search: 'second', answer: [y, z] },
      ],
      releases: [1, 0],
      after: [seen(null, ok, searched('second'), ['Y', 'Z']), seen(null, ok, searched('second'), ['Y', 'Z'])],
    },
    {
      pair: 'a search, then a look-up',
      order: 'in order',
      calls: [{ search: 'milk', answer: [x] }, lookUpB],
      releases: [0, 1],
      after: [seen('X', ok, searched('milk'), ['X']), seen('B', ok, searched('milk'), ['X'])],
    },
    {
      pair: 'a search, then a look-up',
      order: 'in reverse',
      calls: [{ search: 'milk', answer: [x] }, lookUpB],
      releases: [1, 0],
      after: [seen('B', ok, searching('milk')), seen('B', ok, searched('milk'), ['X'])],
    },
    {
      pair: 'a search, then a look-up that fails',
      order: 'in order',
      calls: [{ search: 'milk', answer: [x] }, lookUpLost],
      releases: [0, 1],
      after: [seen('X', ok, searched('milk'), ['X']), seen('X', notFound, searched('milk'), ['X'])],
    },
    {
      pair: 'a search, then a look-up that fails',
      order: 'in reverse',
      calls: [{ search: 'milk', answer: [x] }, lookUpLost],
      releases: [1, 0],
      after: [seen(null, notFound, searching('milk')), seen(null, notFound, searched('milk'), ['X'])],
    },
    {
      pair: 'a look-up, then a search',
      order: 'in order',
      calls: [lookUpA, { search: 'milk', answer: [] }],
      releases: [0, 1],
      after: [seen('A', ok, searching('milk')), seen(null, nothing, searched('milk', true))],
    },
    {
      pair: 'a look-up, then a search',
      order: 'in reverse',
      calls: [lookUpA, { search: 'milk', answer: [] }],
      releases: [1, 0],
      after: [seen(null, nothing, searched('milk', true)), seen(null, nothing, searched('milk', true))],
    },
    {
      pair: 'a search, then a blank search',
      order: 'while the search runs',
      calls: [
        { search: 'milk', answer: [x] },
        { search: '  ', answer: [] },
      ],
      releases: [0],
      after: [seen(null, nothing, { status: 'idle', query: '  ', touched: false, isEmpty: false })],
    },
  ])('$pair, answered $order', async ({ calls, releases, after }) => {
    const { result } = renderStore();
    const answers = calls.map((call) => {
      if ('lookUp' in call) {
        const held = deferred<ProductDetails>();
        lookup.mockReturnValueOnce(held.promise);
        return answerWith(held, call.answer);
      }
      if (call.search.trim() === '') return () => {};
      const held = deferred<ProductDetails[]>();
      search.mockReturnValueOnce(held.promise);
      return answerWith(held, call.answer);
    });
    const running = start(() =>
      calls.map((call) =>
        'lookUp' in call
          ? result.current.selectByBarcode(call.lookUp).catch(() => {})
          : result.current.runSearch(call.search),
      ),
    );
    for (const [step, index] of releases.entries()) {
      await release(answers[index]!, running[index]);
      expect(seenIn(result.current)).toEqual(after[step]);
    }
  });

  // How a held-back look-up answers, and the detail state it leaves when it still counts.
  const lookUpAnswers: [string, ProductDetails | Error, DetailState][] = [
    ['finds its product', a, ok],
    ['fails', new Error('Товар не найден'), notFound],
  ];

  // A choice that needs no command answers at once, after the look-up that is still running.
  const choices: [string, (store: ProductStore) => Promise<unknown>, Partial<Seen>][] = [
    ['a product from the cache', (store) => store.selectProduct(x.summary), { shown: 'X', detailState: ok }],
    [
      'a product without barcode',
      (store) => store.selectProduct(summaryOf('7', { barcode: null })),
      { shown: '7', detailState: { status: 'error', error: 'Для этого товара нет штрихкода' } },
    ],
    [
      'a blank code',
      (store) => store.selectByBarcode('   ').catch(() => {}),
      { shown: 'Y', detailState: { status: 'error', error: 'Штрихкод не может быть пустым' } },
    ],
  ];
  it.each(
    choices.flatMap(([choice, choose, chosen]) =>
      lookUpAnswers.map(([outcome, answer]) => ({ choice, choose, chosen, outcome, answer })),
    ),
  )('$choice chosen while a look-up runs stays when the look-up $outcome', async ({ choose, chosen, answer }) => {
    const { result } = renderStore();
    search.mockResolvedValueOnce([x, y]);
    await act(() => result.current.runSearch('milk'));
    await openWith(result, y);
    const held = deferred<ProductDetails>();
    lookup.mockReturnValueOnce(held.promise);
    const running = start(() => result.current.selectByBarcode('111111').catch(() => {}));
    await act(() => choose(result.current));
    expect(seenIn(result.current)).toMatchObject(chosen);
    await release(answerWith(held, answer), running);
    expect(seenIn(result.current)).toMatchObject(chosen);
  });

  const overtakers: [string, (store: ProductStore) => Promise<void>][] = [
    ['a blank search', (store) => store.runSearch(' ')],
    [
      'a failed search',
      (store) => {
        search.mockRejectedValueOnce(new Error(offline));
        return store.runSearch('milk');
      },
    ],
  ];
  // Neither writes the detail state, so the "loading" left there is still the look-up's own.
  it.each(
    overtakers.flatMap(([overtaker, overtake]) =>
      lookUpAnswers.map(([outcome, answer, ending]) => ({ overtaker, overtake, outcome, answer, ending })),
    ),
  )(
    '$overtaker while a look-up runs keeps the popup closed, and the look-up that $outcome still ends its "loading"',
    async ({ overtake, answer, ending }) => {
      const { result } = renderStore();
      await openWith(result, y);
      const held = deferred<ProductDetails>();
      lookup.mockReturnValueOnce(held.promise);
      const running = start(() => result.current.selectByBarcode('111111').catch(() => {}));
      await act(() => overtake(result.current));
      expect(result.current.selectedDetail).toBeNull();
      expect(result.current.detailState).toEqual({ status: 'loading' });
      await release(answerWith(held, answer), running);
      expect(result.current.selectedDetail).toBeNull();
      expect(result.current.detailState).toEqual(ending);
    },
  );

  it('closing the popup while a look-up runs still lets the look-up open its product', async () => {
    const { result } = renderStore();
    await openWith(result, y);
    const held = deferred<ProductDetails>();
    lookup.mockReturnValueOnce(held.promise);
    const running = start(() => result.current.selectByBarcode('111111'));
    act(() => result.current.closePopup());
    expect(result.current.selectedDetail).toBeNull();
    await release(() => held.resolve(a), running);
    expect(seenIn(result.current)).toMatchObject({ shown: 'A', detailState: ok });
  });

  it.each<[string, ProductDetails | object, Error | undefined]>([
    ['a record', a, undefined],
    ['an error object', new Error('Товар не найден'), new Error('Товар не найден')],
    ['something else', { kind: 'network' }, new Error('Не удалось получить данные товара')],
  ])('an overtaken look-up answered with %s still settles its caller', async (_label, answer, rejection) => {
    const { result } = renderStore();
    const first = deferred<ProductDetails>();
    lookup.mockReturnValueOnce(first.promise).mockResolvedValueOnce(b);
    const overtaken = start(() => result.current.selectByBarcode('111111'));
    await act(() => result.current.selectByBarcode('222222'));
    let settled: unknown = 'pending';
    await release(
      () => ('summary' in answer ? first.resolve(answer) : first.reject(answer)),
      overtaken.then(
        (value) => void (settled = value),
        (caught: unknown) => void (settled = caught),
      ),
    );
    expect(settled).toEqual(rejection);
    expect(result.current.selectedDetail).toBe(b);
  });

  // The record is still that product's: choosing it later needs no command.
  it.each<[string, (store: ProductStore) => { overtaken: Promise<unknown>; answer: () => void }, string | null]>([
    [
      'a look-up overtaken by a look-up',
      (store) => {
        const held = deferred<ProductDetails>();
        lookup.mockReturnValueOnce(held.promise).mockResolvedValueOnce(b);
        const overtaken = store.selectByBarcode('111111');
        void store.selectByBarcode('222222');
        return { overtaken, answer: () => held.resolve(a) };
      },
      'B',
    ],
    [
      'a search overtaken by a blank search',
      (store) => {
        const held = deferred<ProductDetails[]>();
        search.mockReturnValueOnce(held.promise);
        const overtaken = store.runSearch('milk');
        void store.runSearch('');
        return { overtaken, answer: () => held.resolve([a]) };
      },
      null,
    ],
  ])('the late answer of %s still fills the cache', async (_label, overtake, shown) => {
    const { result } = renderStore();
    const { overtaken, answer } = start(() => overtake(result.current));
    await settle();
    await release(answer, overtaken);
    expect(result.current.selectedDetail?.summary.id ?? null).toBe(shown);
    const commands = lookup.mock.calls.length;
    await act(() => result.current.selectProduct(summaryOf('A', { name: 'stale summary' })));
    expect(result.current.selectedDetail).toBe(a);
    expect(lookup).toHaveBeenCalledTimes(commands);
  });
});
