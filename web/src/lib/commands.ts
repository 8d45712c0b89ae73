// The page's only road to the native side: the shell's command bridge, and the one rule that turns
// any failure into the text the page shows.
import type { ProductDetails } from './product-types';

export const CONSOLE_PREFIX = '[TagScope] invoke failed';
export const NO_BRIDGE_MESSAGE =
  'Программный интерфейс оболочки DeskShell недоступен в обычном браузере. ' +
  'Откройте приложение через команду запуска оболочки: scripts/run.';
export const LAST_RESORT_MESSAGE = 'Не удалось выполнить запрос';

const MAX_ERROR_DEPTH = 4;
const ERROR_FIELDS = ['message', 'error', 'payload'] as const;

interface ShellBridge {
  invoke: (cmd: string, args: Record<string, unknown>, options?: unknown) => Promise<unknown>;
}

declare global {
  interface Window {
    __DESKSHELL__?: ShellBridge;
    __DESKSHELL_INTERNALS__?: ShellBridge & { metadata?: unknown };
    __DESKSHELL_METADATA__?: unknown;
    __DESKSHELL_IPC__?: unknown;
  }
}

export function isNativeBridgeAvailable(): boolean {
  if (typeof window === 'undefined') return false;
  if (window.__DESKSHELL_INTERNALS__ || window.__DESKSHELL__ || window.__DESKSHELL_METADATA__) {
    return true;
  }
  if (typeof navigator !== 'undefined' && navigator && navigator.userAgent.includes('DeskShell')) {
    return true;
  }
  return Boolean(window.__DESKSHELL_IPC__);
}

// Async so that a missing bridge and a script error while starting the call both arrive as rejections.
export async function invokeCommand<T>(cmd: string, args: Record<string, unknown>): Promise<T> {
  if (!isNativeBridgeAvailable()) throw new Error(NO_BRIDGE_MESSAGE);
  // The check above also passes on the user-agent token alone; a missing bridge object then fails
  // here with the web view's own TypeError, which runCommand reports like any other failure.
  const bridge = window.__DESKSHELL_INTERNALS__ as ShellBridge;
  return (await bridge.invoke(cmd, args)) as T;
}

export async function runCommand<T>(call: () => Promise<T>): Promise<T> {
  try {
    return await call();
  } catch (raw) {
    console.error(CONSOLE_PREFIX, raw);
    throw new Error(toUserMessage(raw));
  }
}

export function extractErrorText(value: unknown, depth = 0): string | undefined {
  if (depth > MAX_ERROR_DEPTH || value === null || value === undefined) return undefined;
  if (typeof value === 'string') return value === '' ? undefined : value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  if (typeof value !== 'object') return undefined;
  const record = value as Record<string, unknown>;
  for (const field of ERROR_FIELDS) {
    const inner = record[field];
    if (!inner) continue;
    const text = extractErrorText(inner, depth + 1);
    if (text !== undefined) return text;
  }
  return undefined;
}

// The data sources speak English; only their two messages a shopper may meet are translated.
function mapKeywords(text: string): string {
  const lower = text.toLowerCase();
  if (lower.includes('product') && lower.includes('not found')) return 'Товар не найден';
  if (lower.includes('barcode') && lower.includes('empty')) return 'Штрихкод не должен быть пустым';
  return text;
}

export function toUserMessage(raw: unknown): string {
  const text = extractErrorText(raw, 0);
  if (text !== undefined) return mapKeywords(text);
  let json: string | undefined;
  try {
    json = JSON.stringify(raw);
  } catch {
    return LAST_RESORT_MESSAGE;
  }
  return json === undefined ? LAST_RESORT_MESSAGE : mapKeywords(json);
}

// Tells the shell that the page can take key strokes: the shell holds those that reach the window
// while the page still loads, and hands them on when this comes, so an early scan is not cut.
export const KEYS_READY_EVENT = 'deskshell://keys-ready';

export function announceKeysReady(): void {
  if (!isNativeBridgeAvailable()) return;
  // Nothing waits for the answer: a shell that holds no keys may refuse the event, and a slow
  // one hands the keys on by itself after a while.
  invokeCommand('plugin:event|emit', { event: KEYS_READY_EVENT }).catch(() => {});
}

export function searchProducts(query: string): Promise<ProductDetails[]> {
  return runCommand(() => invokeCommand<ProductDetails[]>('search_products', { query }));
}

export function getProductByBarcode(barcode: string): Promise<ProductDetails> {
  return runCommand(() => invokeCommand<ProductDetails>('get_product_by_barcode', { barcode }));
}
