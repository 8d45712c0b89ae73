// Everything the page knows about products: the last search, the product in the popup, and the
// progress of both. The only caller of the two product commands.
import { createContext, useCallback, useContext, useMemo, useRef, useState, type ReactNode } from 'react';
import { getProductByBarcode, searchProducts } from '../lib/commands';
import type { ProductDetails, ProductSummary } from '../lib/product-types';
import { answerAtOnce, answerTurn, newTurns, startTurn, type Turns } from '../lib/turns';

export type RequestStatus = 'idle' | 'loading' | 'success' | 'error';

export interface SearchState {
  status: RequestStatus;
  error?: string;
  query: string;
  touched: boolean;
  isEmpty: boolean;
}

export interface DetailState {
  status: RequestStatus;
  error?: string;
}

export interface ProductStore {
  products: ProductSummary[];
  selectedDetail: ProductDetails | null;
  searchState: SearchState;
  detailState: DetailState;
  runSearch: (text: string) => Promise<void>;
  selectProduct: (summary: ProductSummary) => Promise<void>;
  selectByBarcode: (code: string) => Promise<void>;
  closePopup: () => void;
}

export const SEARCH_FAILED_TEXT = 'Ошибка поиска';
export const BLANK_BARCODE_TEXT = 'Штрихкод не может быть пустым';
export const LOOKUP_FAILED_TEXT = 'Не удалось получить данные товара';
export const NO_BARCODE_TEXT = 'Для этого товара нет штрихкода';

const INITIAL_SEARCH_STATE: SearchState = { status: 'idle', query: '', touched: false, isEmpty: false };
const INITIAL_DETAIL_STATE: DetailState = { status: 'idle' };

export const ProductStoreContext = createContext<ProductStore | undefined>(undefined);

function messageOf(caught: unknown, fallback: string): string {
  return caught instanceof Error ? caught.message : fallback;
}

export function ProductStoreProvider({ children }: { children: ReactNode }) {
  const [products, setProducts] = useState<ProductSummary[]>([]);
  const [selectedDetail, setSelectedDetail] = useState<ProductDetails | null>(null);
  const [searchState, setSearchState] = useState<SearchState>(INITIAL_SEARCH_STATE);
  const [detailState, setDetailState] = useState<DetailState>(INITIAL_DETAIL_STATE);
  // Kept out of the rendered state: filling it must not cost a render.
  const detailCache = useRef(new Map<string, ProductDetails>());
  // `products` and `searchState` go to the latest search; `selectedDetail` and `detailState` to the
  // latest search, look-up or choice of a product. closePopup takes no turn: it hides what is shown
  // and cancels nothing, so a scan still running when the popup closes (by hand or by its timer)
  // still opens its product.
  const searchTurns = useRef<Turns>(newTurns());
  const detailTurns = useRef<Turns>(newTurns());

  // The cache takes every record that comes back, also from an answer that no longer counts: the
  // record is still that product's, and only the popup and the lists are owned by the newer request.
  const rememberDetail = useCallback((record: ProductDetails) => {
    detailCache.current.set(record.summary.id, record);
  }, []);

  const runSearch = useCallback(
    async (text: string) => {
      const trimmed = text.trim();
      const touched = trimmed !== '';
      setSearchState({ status: touched ? 'loading' : 'idle', query: text, touched, isEmpty: false });
      if (!touched) {
        // Clearing is a search that answers at once: a search still running changes nothing after it.
        answerAtOnce(searchTurns.current);
        answerAtOnce(detailTurns.current);
        setProducts([]);
        setSelectedDetail(null);
        return;
      }
      const searchTurn = startTurn(searchTurns.current);
      const detailTurn = startTurn(detailTurns.current);
      let found: ProductDetails[];
      try {
        found = await searchProducts(trimmed);
      } catch (caught) {
        if (answerTurn(searchTurns.current, searchTurn)) {
          setProducts([]);
          setSearchState({
            status: 'error',
            error: messageOf(caught, SEARCH_FAILED_TEXT),
            query: text,
            touched: true,
            isEmpty: true,
          });
        }
        if (answerTurn(detailTurns.current, detailTurn)) setSelectedDetail(null);
        return;
      }
      found.forEach(rememberDetail);
      if (answerTurn(searchTurns.current, searchTurn)) {
        setProducts(found.map((record) => record.summary));
        setSearchState({ status: 'success', query: text, touched: true, isEmpty: found.length === 0 });
      }
      if (answerTurn(detailTurns.current, detailTurn)) {
        setDetailState({ status: found.length > 0 ? 'success' : 'idle' });
        setSelectedDetail(found.length === 1 ? (found[0] ?? null) : null);
      }
    },
    [rememberDetail],
  );

  // The promise settles for its caller in every case, also when a newer request has taken the popup
  // meanwhile: it resolves with the record or rejects with the text, and the caller decides whether
  // that answer still matters to it.
  const lookupBarcode = useCallback(
    async (code: string): Promise<ProductDetails> => {
      const trimmed = code.trim();
      if (trimmed === '') {
        answerAtOnce(detailTurns.current);
        setDetailState({ status: 'error', error: BLANK_BARCODE_TEXT });
        throw new Error(BLANK_BARCODE_TEXT);
      }
      const turn = startTurn(detailTurns.current);
      const loading: DetailState = { status: 'loading' };
      setDetailState(loading);
      // An overtaken look-up leaves the popup to the newer request, but still ends its own "loading"
      // when nothing has replaced it (a blank or failed search keeps the detail state as it was):
      // otherwise "loading" would outlive the look-up it stands for.
      const settle = (outcome: DetailState, found: ProductDetails | null) => {
        if (!answerTurn(detailTurns.current, turn)) {
          setDetailState((current) => (current === loading ? outcome : current));
          return;
        }
        // Without a record the popup keeps whatever it showed and puts the error beside it.
        if (found !== null) setSelectedDetail(found);
        setDetailState(outcome);
      };
      let record: ProductDetails;
      try {
        record = await getProductByBarcode(trimmed);
      } catch (caught) {
        const message = messageOf(caught, LOOKUP_FAILED_TEXT);
        settle({ status: 'error', error: message }, null);
        throw new Error(message);
      }
      rememberDetail(record);
      settle({ status: 'success' }, record);
      return record;
    },
    [rememberDetail],
  );

  const selectByBarcode = useCallback(
    async (code: string) => {
      await lookupBarcode(code);
    },
    [lookupBarcode],
  );

  // A product chosen without a command is a request that answers at once: a look-up still running
  // must not replace it when its answer comes.
  const selectProduct = useCallback(
    async (summary: ProductSummary) => {
      const cached = detailCache.current.get(summary.id);
      if (cached !== undefined) {
        answerAtOnce(detailTurns.current);
        setSelectedDetail(cached);
        setDetailState({ status: 'success' });
        return;
      }
      if (!summary.barcode) {
        answerAtOnce(detailTurns.current);
        setDetailState({ status: 'error', error: NO_BARCODE_TEXT });
        setSelectedDetail({ summary, description: null, images: [], additionalBarcodes: [] });
        return;
      }
      await lookupBarcode(summary.barcode);
    },
    [lookupBarcode],
  );

  const closePopup = useCallback(() => setSelectedDetail(null), []);

  const store = useMemo<ProductStore>(
    () => ({
      products,
      selectedDetail,
      searchState,
      detailState,
      runSearch,
      selectProduct,
      selectByBarcode,
      closePopup,
    }),
    [products, selectedDetail, searchState, detailState, runSearch, selectProduct, selectByBarcode, closePopup],
  );

  return <ProductStoreContext.Provider value={store}>{children}</ProductStoreContext.Provider>;
}

export function useProductStore(): ProductStore {
  const store = useContext(ProductStoreContext);
  if (store === undefined) {
    throw new Error('useProductStore должен вызываться внутри ProductStoreProvider');
  }
  return store;
}
