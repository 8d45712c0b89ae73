// Product records and a controllable promise shared by the page's unit tests.
import type { ProductDetails, ProductSummary } from '../lib/product-types';

export function summaryOf(id: string, overrides: Partial<ProductSummary> = {}): ProductSummary {
  return {
    id,
    name: `Товар ${id}`,
    sku: `SKU-${id}`,
    barcode: `460000000${id}`,
    price: { currency: 'RUB', amountMinorUnits: 12990 },
    category: 'Молочные продукты',
    primaryImage: null,
    ...overrides,
  };
}

export function productOf(id: string, overrides: Partial<ProductDetails> = {}): ProductDetails {
  return { summary: summaryOf(id), description: null, images: [], additionalBarcodes: [], ...overrides };
}

export interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (reason: unknown) => void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}
