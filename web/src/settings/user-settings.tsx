// The two settings a shop sets on the station (popup auto-close delay, display currency), kept in
// the web view's local storage so they outlive a restart.
import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from 'react';

export const AUTO_CLOSE_STORAGE_KEY = 'settings.modalAutoCloseMs';
export const CURRENCY_STORAGE_KEY = 'settings.displayCurrency';
export const DEFAULT_AUTO_CLOSE_MS = 30000;
export const DEFAULT_CURRENCY = 'RUB';
export const POPULAR_CURRENCIES = ['RUB', 'USD', 'UZS', 'KZT'] as const;
// Packed by hand: one code a line would only make the list long.
// prettier-ignore
export const OTHER_CURRENCIES = [
  'EUR', 'GBP', 'CHF', 'JPY', 'CNY', 'CAD', 'AUD', 'NZD', 'SEK', 'NOK', 'DKK', 'TRY', 'PLN', 'CZK',
  'HUF', 'AED', 'AMD', 'AZN', 'BYN', 'GEL', 'ILS', 'INR', 'KRW', 'SGD', 'THB', 'UAH', 'VND',
] as const;
// The shortest delay an update may store; a stored value below it is still honoured when read.
const MIN_AUTO_CLOSE_MS = 1000;

export interface CurrencyOptions {
  popular: string[];
  others: string[];
}

export interface UserSettings {
  autoCloseMs: number;
  updateAutoClose: (ms: number) => void;
  defaultAutoCloseMs: number;
  currency: string;
  updateCurrency: (code: string) => void;
  defaultCurrency: string;
  currencyOptions: CurrencyOptions;
}

export const SettingsContext = createContext<UserSettings | undefined>(undefined);

// The web view always offers local storage; a refusal only costs persistence, never the setting itself.
function readStored(key: string): string | null {
  if (typeof window === 'undefined') return null;
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeStored(key: string, value: string): void {
  if (typeof window === 'undefined') return;
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Kept for this page load only.
  }
}

export function readStoredAutoClose(): number {
  const stored = readStored(AUTO_CLOSE_STORAGE_KEY);
  if (stored === null || stored === '') return DEFAULT_AUTO_CLOSE_MS;
  const ms = Number(stored);
  return Number.isNaN(ms) || ms <= 0 ? DEFAULT_AUTO_CLOSE_MS : ms;
}

export function readStoredCurrency(): string {
  const stored = readStored(CURRENCY_STORAGE_KEY)?.trim().toUpperCase();
  return stored ? stored : DEFAULT_CURRENCY;
}

export function SettingsProvider({ children }: { children: ReactNode }) {
  const [autoCloseMs, setAutoCloseMs] = useState(readStoredAutoClose);
  const [currency, setCurrency] = useState(readStoredCurrency);
  const [currencyOptions] = useState<CurrencyOptions>(() => ({
    popular: [...POPULAR_CURRENCIES],
    others: OTHER_CURRENCIES.filter((code) => !(POPULAR_CURRENCIES as readonly string[]).includes(code)),
  }));

  const updateAutoClose = useCallback((ms: number) => {
    const next = Math.max(MIN_AUTO_CLOSE_MS, ms);
    setAutoCloseMs(next);
    writeStored(AUTO_CLOSE_STORAGE_KEY, String(next));
  }, []);

  const updateCurrency = useCallback((code: string) => {
    const next = code.trim().toUpperCase();
    if (next === '') return;
    setCurrency(next);
    writeStored(CURRENCY_STORAGE_KEY, next);
  }, []);

  const settings = useMemo<UserSettings>(
    () => ({
      autoCloseMs,
      updateAutoClose,
      defaultAutoCloseMs: DEFAULT_AUTO_CLOSE_MS,
      currency,
      updateCurrency,
      defaultCurrency: DEFAULT_CURRENCY,
      currencyOptions,
    }),
    [autoCloseMs, updateAutoClose, currency, updateCurrency, currencyOptions],
  );

  return <SettingsContext.Provider value={settings}>{children}</SettingsContext.Provider>;
}

export function useUserSettings(): UserSettings {
  const settings = useContext(SettingsContext);
  if (settings === undefined) throw new Error('useUserSettings должен вызываться внутри SettingsProvider');
  return settings;
}
