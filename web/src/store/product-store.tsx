// Everything the page knows about products: the last search, the product in the popup, and the
// progress of both. The only caller of the two product commands.
import { createContext, useCallback, useContext, useMemo, useRef, useState, type ReactNode } from 'react';
import { getProductByBarcode, searchProducts } from '../lib/commands';
import type { ProductDetails, ProductSummary } from '../lib/product-types';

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

// No sequence numbers and no cancellation: whichever command answers last writes the state last.
export function ProductStoreProvider({ children }: { children: ReactNode }) {
  const [products, setProducts] = useState<ProductSummary[]>([]);
  const [selectedDetail, setSelectedDetail] = useState<ProductDetails | null>(null);
  const [searchState, setSearchState] = useState<SearchState>(INITIAL_SEARCH_STATE);
  const [detailState, setDetailState] = useState<DetailState>(INITIAL_DETAIL_STATE);
  // Kept out of the rendered state: filling it must not cost a render.
  const detailCache = useRef(new Map<string, ProductDetails>());

  const rememberDetail = useCallback((record: ProductDetails) => {
    detailCache.current.set(record.summary.id, record);
  }, []);

  const runSearch = useCallback(
    async (text: string) => {
      const trimmed = text.trim();
      const touched = trimmed !== '';
      setSearchState({ status: touched ? 'loading' : 'idle', query: text, touched, isEmpty: false });
      if (!touched) {
        setProducts([]);
        setSelectedDetail(null);
        return;
      }
      try {
        const found = await searchProducts(trimmed);
        found.forEach(rememberDetail);
        setProducts(found.map((record) => record.summary));
        setDetailState({ status: found.length > 0 ? 'success' : 'idle' });
        setSearchState({ status: 'success', query: text, touched: true, isEmpty: found.length === 0 });
        setSelectedDetail(found.length === 1 ? (found[0] ?? null) : null);
      } catch (caught) {
        setProducts([]);
        setSelectedDetail(null);
        setSearchState({
          status: 'error',
          error: messageOf(caught, SEARCH_FAILED_TEXT),
          query: text,
          touched: true,
          isEmpty: true,
        });
      }
    },
    [rememberDetail],
  );

  const lookupBarcode = useCallback(
    async (code: string): Promise<ProductDetails> => {
      const trimmed = code.trim();
      if (trimmed === '') {
        setDetailState({ status: 'error', error: BLANK_BARCODE_TEXT });
        throw new Error(BLANK_BARCODE_TEXT);
      }
      setDetailState({ status: 'loading' });
      let record: ProductDetails;
      try {
        record = await getProductByBarcode(trimmed);
      } catch (caught) {
        // The popup keeps whatever it showed and puts this text beside it.
        const message = messageOf(caught, LOOKUP_FAILED_TEXT);
        setDetailState({ status: 'error', error: message });
        throw new Error(message);
      }
      rememberDetail(record);
      setSelectedDetail(record);
      setDetailState({ status: 'success' });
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

  const selectProduct = useCallback(
    async (summary: ProductSummary) => {
      const cached = detailCache.current.get(summary.id);
      if (cached !== undefined) {
        setSelectedDetail(cached);
        setDetailState({ status: 'success' });
        return;
      }
      if (!summary.barcode) {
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
