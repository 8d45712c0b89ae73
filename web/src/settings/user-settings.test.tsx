import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import {
  OTHER_CURRENCIES,
  readStoredAutoClose,
  readStoredCurrency,
  SettingsProvider,
  useUserSettings,
} from './user-settings';

const DELAY_KEY = 'settings.modalAutoCloseMs';
const CURRENCY_KEY = 'settings.displayCurrency';

function renderSettings() {
  return renderHook(() => useUserSettings(), { wrapper: SettingsProvider });
}

describe('reading the stored delay', () => {
  it.each<[string | null, number]>([
    [null, 30000],
    ['', 30000],
    ['   ', 30000],
    ['abc', 30000],
    ['0', 30000],
    ['-5000', 30000],
    ['2500', 2500],
    ['400', 400],
    [' 45000 ', 45000],
    ['1.5e3', 1500],
    ['1234.5', 1234.5],
    ['1e10', 1e10],
    ['Infinity', Infinity],
    ['-Infinity', 30000],
    ['NaN', 30000],
  ])('of %j gives %d ms', (stored, expected) => {
    if (stored !== null) localStorage.setItem(DELAY_KEY, stored);
    expect(readStoredAutoClose()).toBe(expected);
  });
});

describe('reading the stored currency', () => {
  it.each<[string | null, string]>([
    [null, 'RUB'],
    ['', 'RUB'],
    ['   ', 'RUB'],
    ['  kzt ', 'KZT'],
    ['USD', 'USD'],
    ['ABCD', 'ABCD'],
  ])('of %j gives %s', (stored, expected) => {
    if (stored !== null) localStorage.setItem(CURRENCY_KEY, stored);
    expect(readStoredCurrency()).toBe(expected);
  });

  it('falls back to the defaults when storage refuses to be read', () => {
    const getItem = vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    expect([readStoredAutoClose(), readStoredCurrency()]).toEqual([30000, 'RUB']);
    getItem.mockRestore();
  });
});

describe('SettingsProvider', () => {
  it('starts from storage and offers the defaults and the two currency groups', () => {
    localStorage.setItem(DELAY_KEY, '45000');
    localStorage.setItem(CURRENCY_KEY, 'usd');
    const { result } = renderSettings();
    expect(result.current).toMatchObject({
      autoCloseMs: 45000,
      currency: 'USD',
      defaultAutoCloseMs: 30000,
      defaultCurrency: 'RUB',
      currencyOptions: { popular: ['RUB', 'USD', 'UZS', 'KZT'], others: [...OTHER_CURRENCIES] },
    });
    expect(result.current.currencyOptions.others).toHaveLength(27);
  });

  it.each<[number, number, string]>([
    [45000, 45000, '45000'],
    [30000, 30000, '30000'],
    [999, 1000, '1000'],
    [-1, 1000, '1000'],
    [500000, 500000, '500000'],
    [Infinity, Infinity, 'Infinity'],
  ])('updateAutoClose(%d) keeps and stores %d', (given, kept, stored) => {
    const { result } = renderSettings();
    act(() => result.current.updateAutoClose(given));
    expect(result.current.autoCloseMs).toBe(kept);
    expect(localStorage.getItem(DELAY_KEY)).toBe(stored);
  });

  it.each<[string, string | null, string]>([
    [' eur ', 'EUR', 'EUR'],
    ['kzt', 'KZT', 'KZT'],
    ['   ', null, 'RUB'],
    ['', null, 'RUB'],
  ])('updateCurrency(%j) stores %j', (given, stored, kept) => {
    const { result } = renderSettings();
    act(() => result.current.updateCurrency(given));
    expect(result.current.currency).toBe(kept);
    expect(localStorage.getItem(CURRENCY_KEY)).toBe(stored);
  });

  it('changes its value only when a setting changes', () => {
    const { result } = renderSettings();
    const first = result.current;
    act(() => result.current.updateCurrency('rub'));
    expect(result.current).toBe(first);
    act(() => result.current.updateCurrency('USD'));
    expect(result.current).not.toBe(first);
    expect(result.current.updateCurrency).toBe(first.updateCurrency);
  });

  it('keeps a setting for the page when storage refuses the write', () => {
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    const { result } = renderSettings();
    act(() => result.current.updateCurrency('USD'));
    expect(result.current.currency).toBe('USD');
    setItem.mockRestore();
  });

  it('cannot be used outside its provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => renderHook(() => useUserSettings())).toThrow(
      new Error('useUserSettings должен вызываться внутри SettingsProvider'),
    );
  });
});
