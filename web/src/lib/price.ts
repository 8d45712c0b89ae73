// Price text for the popup in the shopper's display currency, and the picture shown for a product without one.
import type { Money } from './product-types';

const NO_PRICE = '—';
const MINOR_UNITS_PER_MAIN = 100;
// From a million up, kopecks would only crowd a round price.
const WHOLE_PRICE_THRESHOLD = 1_000_000;
const LOCALE = 'ru-RU';
const FALLBACK_CURRENCY = 'RUB';

export function normalizeCurrency(text?: string | null): string {
  if (!text) return FALLBACK_CURRENCY;
  const trimmed = text.trim();
  if (trimmed === '') return FALLBACK_CURRENCY;
  if (/^[A-Z]{3}$/.test(trimmed)) return trimmed;
  // A currency link such as ".../entity/currency/usd" names the code in its last segment.
  const slash = trimmed.lastIndexOf('/');
  if (slash >= 0) {
    const tail = trimmed.slice(slash + 1);
    if (/^[A-Za-z]{3}$/.test(tail)) return tail.toUpperCase();
  }
  return FALLBACK_CURRENCY;
}

export function formatPrice(money: Money | null | undefined, displayCurrency?: string | null): string {
  if (money === null || money === undefined) return NO_PRICE;
  const value = money.amountMinorUnits / MINOR_UNITS_PER_MAIN;
  const code = normalizeCurrency(displayCurrency ?? money.currency);
  const digits = value >= WHOLE_PRICE_THRESHOLD && money.amountMinorUnits % MINOR_UNITS_PER_MAIN === 0 ? 0 : 2;
  return new Intl.NumberFormat(LOCALE, {
    style: 'currency',
    currency: code,
    minimumFractionDigits: digits,
    maximumFractionDigits: digits,
  }).format(value);
}

const PLACEHOLDER_MARKUP =
  "<svg width='120' height='120' viewBox='0 0 120 120' xmlns='http://www.w3.org/2000/svg'>" +
  "<defs><linearGradient id='placeholderGradient' x1='0%' y1='0%' x2='100%' y2='100%'>" +
  "<stop offset='0%' stop-color='#e8ecf2'/><stop offset='100%' stop-color='#d6dbe3'/>" +
  '</linearGradient></defs>' +
  "<rect width='120' height='120' rx='20' fill='url(#placeholderGradient)'/>" +
  "<path fill='#b4bcc9' fill-rule='evenodd' d='M36 48a4 4 0 0 1 4-4h40a4 4 0 0 1 4 4v24a4 4 0 0 1-4 4H40" +
  "a4 4 0 0 1-4-4V48zm24 24a12 12 0 1 0 0-24 12 12 0 0 0 0 24zm0-6a6 6 0 1 1 0-12 6 6 0 0 1 0 12z'/>" +
  "<circle cx='88' cy='40' r='6' fill='#c5ccd6'/></svg>";

const MARKUP_ESCAPES: Record<string, string> = { ' ': '%20', '<': '%3c', '>': '%3e', '#': '%23', '%': '%25' };

// Only the characters that would break a data URI are escaped; the rest stays readable.
export const PLACEHOLDER_IMAGE =
  'data:image/svg+xml,' + PLACEHOLDER_MARKUP.replace(/[ <>#%]/g, (c) => MARKUP_ESCAPES[c] ?? c);
