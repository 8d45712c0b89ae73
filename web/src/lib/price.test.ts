import { describe, expect, it } from 'vitest';
import { formatPrice, normalizeCurrency, PLACEHOLDER_IMAGE } from './price';

function reference(value: number, currency: string, digits: number): string {
  return new Intl.NumberFormat('ru-RU', {
    style: 'currency',
    currency,
    minimumFractionDigits: digits,
    maximumFractionDigits: digits,
  }).format(value);
}

describe('formatPrice', () => {
  it.each<[string, number, string, string | undefined, number, string, number]>([
    ['an everyday price', 129990, 'RUB', 'RUB', 1299.9, 'RUB', 2],
    ['zero', 0, 'RUB', 'RUB', 0, 'RUB', 2],
    ['exactly a million', 100_000_000, 'RUB', 'RUB', 1_000_000, 'RUB', 0],
    ['a million and a kopeck', 100_000_001, 'RUB', 'RUB', 1_000_000.01, 'RUB', 2],
    ['just under a million', 99_999_900, 'RUB', 'RUB', 999_999, 'RUB', 2],
    ['a large negative amount', -100_000_000, 'RUB', 'RUB', -1_000_000, 'RUB', 2],
    ['roubles shown in dollars', 50_000, 'RUB', 'USD', 500, 'USD', 2],
    ['yen keeps two digits', 12_345, 'JPY', 'JPY', 123.45, 'JPY', 2],
    ['the record currency without a display currency', 50_000, 'KZT', undefined, 500, 'KZT', 2],
    ['a currency link without a display currency', 50_000, 'https://x/entity/currency/eur', undefined, 500, 'EUR', 2],
    ['an empty display currency', 50_000, 'USD', '', 500, 'RUB', 2],
    ['a display code in lower case', 50_000, 'USD', 'usd', 500, 'RUB', 2],
  ])('formats %s', (_label, amountMinorUnits, currency, display, value, code, digits) => {
    expect(formatPrice({ currency, amountMinorUnits }, display)).toBe(reference(value, code, digits));
  });

  it('writes the ruble sign and grouping of the locale', () => {
    expect(formatPrice({ currency: 'RUB', amountMinorUnits: 129990 }, 'RUB')).toBe('1\u00a0299,90\u00a0₽');
  });

  it.each([null, undefined])('gives a dash for %s whatever the display currency', (money) => {
    expect(formatPrice(money, 'USD')).toBe('—');
    expect(formatPrice(money)).toBe('—');
  });
});

describe('normalizeCurrency', () => {
  it.each<[string | null | undefined, string]>([
    ['EUR', 'EUR'],
    ['  EUR  ', 'EUR'],
    ['https://api.example/entity/currency/usd', 'USD'],
    ['a/b/Kzt', 'KZT'],
    ['usd', 'RUB'],
    ['Usd', 'RUB'],
    ['EURO', 'RUB'],
    ['   ', 'RUB'],
    ['', 'RUB'],
    [undefined, 'RUB'],
    [null, 'RUB'],
    ['https://x/currency/', 'RUB'],
    ['x/usd1', 'RUB'],
    ['x/ÄBC', 'RUB'],
  ])('of %j gives %s', (text, expected) => {
    expect(normalizeCurrency(text)).toBe(expected);
  });
});

describe('PLACEHOLDER_IMAGE', () => {
  it('is a complete SVG picture with the gradient card, the camera glyph and the dot', () => {
    expect(PLACEHOLDER_IMAGE.startsWith('data:image/svg+xml,%3csvg%20')).toBe(true);
    expect(PLACEHOLDER_IMAGE).toContain(
      'M36%2048a4%204%200%200%201%204-4h40a4%204%200%200%201%204%204v24a4%204%200%200%201-4%204H40a4%204%200%200%201-4-4V48zm24%2024a12%2012%200%201%200%200-24%2012%2012%200%200%200%200%2024zm0-6a6%206%200%201%201%200-12%206%206%200%200%201%200%2012z',
    );
    const markup = decodeURIComponent(PLACEHOLDER_IMAGE.slice('data:image/svg+xml,'.length));
    const svg = new DOMParser().parseFromString(markup, 'image/svg+xml').documentElement;
    expect(svg.namespaceURI).toBe('http://www.w3.org/2000/svg');
    expect([svg.getAttribute('width'), svg.getAttribute('height'), svg.getAttribute('viewBox')]).toEqual([
      '120',
      '120',
      '0 0 120 120',
    ]);
    const stops = [...svg.querySelectorAll('linearGradient#placeholderGradient stop')].map((stop) => [
      stop.getAttribute('offset'),
      stop.getAttribute('stop-color'),
    ]);
    expect(stops).toEqual([
      ['0%', '#e8ecf2'],
      ['100%', '#d6dbe3'],
    ]);
    expect(svg.querySelector('rect')?.getAttribute('fill')).toBe('url(#placeholderGradient)');
    expect(svg.querySelector('path')?.getAttribute('fill-rule')).toBe('evenodd');
    const dot = svg.lastElementChild;
    expect([
      dot?.tagName,
      dot?.getAttribute('cx'),
      dot?.getAttribute('cy'),
      dot?.getAttribute('r'),
      dot?.getAttribute('fill'),
    ]).toEqual(['circle', '88', '40', '6', '#c5ccd6']);
  });
});
