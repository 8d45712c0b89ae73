// The product records the native commands hand to the page, as their JSON arrives.
// Every optional value is written as null by the native side; absent keys are tolerated all the same.

export interface Money {
  currency: string;
  amountMinorUnits: number;
}

export interface ProductImage {
  url: string;
  isPrimary: boolean;
}

export interface ProductSummary {
  id: string;
  name: string;
  sku?: string | null;
  barcode?: string | null;
  price?: Money | null;
  category?: string | null;
  primaryImage?: ProductImage | null;
}

export interface ProductDetails {
  summary: ProductSummary;
  description?: string | null;
  images: ProductImage[];
  additionalBarcodes: string[];
}
