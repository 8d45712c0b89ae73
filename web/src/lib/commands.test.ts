import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  announceKeysReady,
  CONSOLE_PREFIX,
  extractErrorText,
  getProductByBarcode,
  invokeCommand,
  isNativeBridgeAvailable,
  LAST_RESORT_MESSAGE,
  NO_BRIDGE_MESSAGE,
  runCommand,
  searchProducts,
  toUserMessage,
} from './commands';

const SHELL_GLOBALS = [
  '__DESKSHELL__',
  '__DESKSHELL_INTERNALS__',
  '__DESKSHELL_METADATA__',
  '__DESKSHELL_IPC__',
] as const;

function clearShell() {
  for (const name of SHELL_GLOBALS) delete (window as unknown as Record<string, unknown>)[name];
}

function installBridge(invoke: (cmd: string, args: unknown) => Promise<unknown>) {
  const spy = vi.fn(invoke);
  window.__DESKSHELL_INTERNALS__ = { invoke: spy, metadata: { currentWindow: { label: 'main' } } };
  return spy;
}

let consoleError: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  clearShell();
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  clearShell();
  vi.restoreAllMocks();
});

describe('isNativeBridgeAvailable', () => {
  it.each([
    ['the bridge object', '__DESKSHELL_INTERNALS__', { invoke: () => {} }, true],
    ['the API object', '__DESKSHELL__', { invoke: () => {} }, true],
    ['the metadata object', '__DESKSHELL_METADATA__', { currentWindow: {} }, true],
    ['the older IPC object', '__DESKSHELL_IPC__', {}, true],
    ['a bridge object set to 0', '__DESKSHELL_INTERNALS__', 0, false],
    ['an empty-text API object', '__DESKSHELL__', '', false],
  ])('with %s', (_label, name, value, expected) => {
    (window as unknown as Record<string, unknown>)[name] = value;
    expect(isNativeBridgeAvailable()).toBe(expected);
  });

  it('is false in a plain browser', () => {
    expect(isNativeBridgeAvailable()).toBe(false);
  });

  it.each([
    ['Mozilla/5.0 AppleWebKit/605.1.15 DeskShell/0.1', true],
    ['Mozilla/5.0 AppleWebKit/605.1.15 deskshell/0.1', false],
  ])('reads the user-agent token in %s', (agent, expected) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(agent);
    expect(isNativeBridgeAvailable()).toBe(expected);
  });

  it('is asked afresh on every call', async () => {
    await expect(invokeCommand('search_products', { query: 'a' })).rejects.toThrow(NO_BRIDGE_MESSAGE);
    const invoke = installBridge(async () => []);
    await expect(invokeCommand('search_products', { query: 'a' })).resolves.toEqual([]);
    expect(invoke).toHaveBeenCalledTimes(1);
  });
});

describe('the two product commands', () => {
  it('send exactly their one argument key and pass the reply on unchanged', async () => {
    const record = { summary: { id: '1', name: 'A' }, images: [], additionalBarcodes: [] };
    const invoke = installBridge(async (cmd) => (cmd === 'search_products' ? [record] : record));
    await expect(searchProducts('  milk ')).resolves.toEqual([record]);
    await expect(getProductByBarcode('4601')).resolves.toBe(record);
    expect(invoke.mock.calls).toEqual([
      ['search_products', { query: '  milk ' }],
      ['get_product_by_barcode', { barcode: '4601' }],
    ]);
    expect(consoleError).not.toHaveBeenCalled();
  });

  it('fail at once without the shell, with one console line and nothing sent', async () => {
    await expect(getProductByBarcode('4601')).rejects.toThrow(new Error(NO_BRIDGE_MESSAGE));
    expect(consoleError).toHaveBeenCalledTimes(1);
    const [prefix, raw] = consoleError.mock.calls[0] ?? [];
    expect(prefix).toBe(CONSOLE_PREFIX);
    expect(raw).toBeInstanceOf(Error);
  });

  it('report the web view script error when the token is there but the bridge is not', async () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 DeskShell');
    const failure = await searchProducts('milk').catch((error: unknown) => error);
    const raw = consoleError.mock.calls[0]?.[1];
    expect(raw).toBeInstanceOf(TypeError);
    expect(failure).not.toBeInstanceOf(TypeError);
    expect(failure).toEqual(new Error((raw as TypeError).message));
  });

  it('reject with the AppError text and log the unchanged value', async () => {
    const appError = { kind: 'notFound', message: { message: 'Товар со штрихкодом 4601 не найден' } };
    installBridge(async () => Promise.reject(appError));
    await expect(getProductByBarcode('4601')).rejects.toThrow(new Error('Товар со штрихкодом 4601 не найден'));
    expect(consoleError).toHaveBeenCalledWith(CONSOLE_PREFIX, appError);
  });
});

describe('runCommand', () => {
  it('returns a success value unchanged', async () => {
    const value = { any: ['thing'] };
    await expect(runCommand(async () => value)).resolves.toBe(value);
  });

  it('turns an error thrown while starting the call into the shown text', async () => {
    const call = () => {
      throw 'invalid args `query` for command `search_products`: command search_products missing required key query';
    };
    await expect(runCommand(call)).rejects.toThrow(
      'invalid args `query` for command `search_products`: command search_products missing required key query',
    );
    expect(consoleError).toHaveBeenCalledTimes(1);
  });
});

describe('extractErrorText', () => {
  it.each<[string, unknown, string | undefined]>([
    ['null', null, undefined],
    ['undefined', undefined, undefined],
    ['a text', 'boom', 'boom'],
    ['blanks only', '   ', '   '],
    ['the empty text', '', undefined],
    ['zero', 0, '0'],
    ['false', false, 'false'],
    ['NaN', Number.NaN, 'NaN'],
    ['an AppError', { kind: 'network', message: { message: 'x' } }, 'x'],
    ['error field', { error: 'x' }, 'x'],
    ['payload field', { payload: { message: 'x' } }, 'x'],
    ['empty message skipped for error', { message: '', error: 'y' }, 'y'],
    ['message 0 skipped', { message: 0 }, undefined],
    ['message false skipped', { message: false, payload: 'p' }, 'p'],
    ['an error object', new Error('from the web view'), 'from the web view'],
    ['an array', ['x'], undefined],
    ['a symbol', Symbol('s'), undefined],
    ['a function', () => 'x', undefined],
    ['a text at depth 4', { message: { message: { message: { message: 'deep' } } } }, 'deep'],
    ['a text at depth 5', { message: { message: { message: { message: { message: 'deeper' } } } } }, undefined],
  ])('of %s', (_label, value, expected) => {
    expect(extractErrorText(value)).toBe(expected);
  });

  it('counts from the depth it is given', () => {
    expect(extractErrorText({ message: 'x' }, 4)).toBeUndefined();
    expect(extractErrorText('x', 4)).toBe('x');
  });
});

describe('toUserMessage', () => {
  const cycle: Record<string, unknown> = {};
  cycle.self = cycle;

  it.each<[string, unknown, string]>([
    [
      'a Russian not-found text',
      { kind: 'notFound', message: { message: 'Товар не найден: 4601' } },
      'Товар не найден: 4601',
    ],
    ['an English product not found', 'Product 4601 was NOT FOUND', 'Товар не найден'],
    ['the pair in any order', 'not found: product', 'Товар не найден'],
    ['a barcode that is empty', 'Barcode must not be empty', 'Штрихкод не должен быть пустым'],
    ['both pairs: the first rule wins', 'product not found, barcode empty', 'Товар не найден'],
    ['not found without product', 'HTTP status 404 Not Found', 'HTTP status 404 Not Found'],
    ['words inside other words', 'productivity: emptyish barcodes not foundry', 'Товар не найден'],
    [
      'a shell text about an argument',
      'invalid args `barcode` for command `get_product_by_barcode`: invalid type: null, expected a string',
      'invalid args `barcode` for command `get_product_by_barcode`: invalid type: null, expected a string',
    ],
    ['an unknown command', 'Command search not found', 'Command search not found'],
    ['an unknown command whose name holds product', 'Command get_product not found', 'Товар не найден'],
    [
      'an AppError with an empty text',
      { kind: 'notFound', message: { message: '' } },
      '{"kind":"notFound","message":{"message":""}}',
    ],
    ['null', null, 'null'],
    ['undefined', undefined, LAST_RESORT_MESSAGE],
    ['the empty text', '', '""'],
    ['blanks', '   ', '   '],
    ['the number 0', 0, '0'],
    ['message 0', { message: 0 }, '{"message":0}'],
    ['an object without text', { code: 7 }, '{"code":7}'],
    ['an object whose JSON names a product not found', { status: 'product not found' }, 'Товар не найден'],
    [
      'text nested too deep',
      { message: { message: { message: { message: { message: 'x' } } } } },
      '{"message":{"message":{"message":{"message":{"message":"x"}}}}}',
    ],
    ['a cycle', cycle, LAST_RESORT_MESSAGE],
    ['a function', () => 1, LAST_RESORT_MESSAGE],
    ['a big integer', 10n, LAST_RESORT_MESSAGE],
    ['the no-bridge error', new Error(NO_BRIDGE_MESSAGE), NO_BRIDGE_MESSAGE],
  ])('of %s', (_label, raw, expected) => {
    expect(toUserMessage(raw)).toBe(expected);
  });
});

describe('announceKeysReady', () => {
  it('emits the keys-ready event to the shell', () => {
    const invoke = installBridge(() => Promise.resolve(null));
    announceKeysReady();
    expect(invoke).toHaveBeenCalledExactlyOnceWith('plugin:event|emit', { event: 'deskshell://keys-ready' });
  });

  it('lets a refusal go without a word: nothing waits for it', async () => {
    const invoke = installBridge(() => Promise.reject('plugin:event|emit is granted but this shell does not offer it'));
    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);
    try {
      announceKeysReady();
      await new Promise((resolve) => setTimeout(resolve, 0));
    } finally {
      process.off('unhandledRejection', unhandled);
    }
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(unhandled).not.toHaveBeenCalled();
    expect(consoleError).not.toHaveBeenCalled();
  });

  it('calls nothing in a plain browser', () => {
    expect(() => announceKeysReady()).not.toThrow();
  });
});
