import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PLACEHOLDER_IMAGE } from '../lib/price';
import type { ProductDetails, ProductImage } from '../lib/product-types';
import { SettingsProvider, useUserSettings, type UserSettings } from '../settings/user-settings';
import { ProductStoreContext, type DetailState, type ProductStore } from '../store/product-store';
import { advance } from '../test/act-helpers';
import { productOf, summaryOf } from '../test/fixtures';
import { ProductPopup } from './product-popup';

const closePopup = vi.fn();
let settings!: UserSettings;

// Handed out after each commit, so rendering itself stays free of side effects.
function GrabSettings() {
  const current = useUserSettings();
  useEffect(() => {
    settings = current;
  });
  return null;
}

function tree(record: ProductDetails | null, detailState: DetailState = { status: 'success' }) {
  const store: ProductStore = {
    products: [],
    selectedDetail: record,
    searchState: { status: 'idle', query: '', touched: false, isEmpty: false },
    detailState,
    runSearch: async () => {},
    selectProduct: async () => {},
    selectByBarcode: async () => {},
    closePopup,
  };
  return (
    <SettingsProvider>
      <GrabSettings />
      <ProductStoreContext.Provider value={store}>
        <ProductPopup />
      </ProductStoreContext.Provider>
    </SettingsProvider>
  );
}

function renderPopup(record: ProductDetails | null, detailState?: DetailState) {
  const view = render(tree(record, detailState));
  return { ...view, show: (next: ProductDetails | null, state?: DetailState) => view.rerender(tree(next, state)) };
}

const image = (url: string, isPrimary = false): ProductImage => ({ url, isPrimary });
const dialog = () => screen.getByRole('dialog');

beforeEach(() => {
  closePopup.mockReset();
});

describe('what the popup shows', () => {
  it('shows a full record with its price in the display currency', () => {
    localStorage.setItem('settings.displayCurrency', 'USD');
    const record = productOf('1', {
      summary: summaryOf('1', {
        name: 'Молоко 3,2%',
        sku: 'MLK-32',
        category: 'Молочные продукты',
        barcode: '4601234567890',
        price: { currency: 'RUB', amountMinorUnits: 12990 },
        primaryImage: image('https://img.example/milk.png', true),
      }),
      description: '  Пастеризованное молоко.  ',
      images: [image('https://img.example/milk.png', true), image('https://img.example/milk-2.png')],
      additionalBarcodes: ['2000000000017'],
    });
    renderPopup(record);
    const popup = dialog();
    expect(within(popup).getByRole('heading', { level: 2, name: 'Молоко 3,2%' })).toBeInTheDocument();
    expect(within(popup).getByText('MLK-32')).toHaveClass('bg-slate-100 px-2 py-1 rounded-md');
    expect(within(popup).getByText('Молочные продукты')).toBeInTheDocument();
    expect(popup.querySelector('.text-brand-500')?.textContent).toBe('129,90\u00a0$');
    expect(within(popup).getByText('Цена покупки')).toBeInTheDocument();
    expect(within(popup).getByText('Пастеризованное молоко.')).toHaveClass('line-clamp-4');
    expect(
      within(popup)
        .getAllByText(/^\d{13}$/)
        .map((chip) => chip.textContent),
    ).toEqual(['4601234567890', '2000000000017']);
    expect(within(popup).getByRole('img', { name: 'Молоко 3,2%' })).toHaveAttribute(
      'src',
      'https://img.example/milk.png',
    );
    expect(popup).toHaveClass('fixed inset-0 z-50 overflow-y-auto');
    expect(popup.firstElementChild).toHaveClass('relative flex min-h-full items-center justify-center px-4 md:px-8');
  });

  // Each piece is what a line may hold: the price breaks only after the spaces between its groups and its sign.
  it.each<[number, string, string[]]>([
    [12990, 'RUB', ['129,90\u00a0', '₽']],
    [1234567890, 'RUB', ['12\u00a0', '345\u00a0', '678,90\u00a0', '₽']],
    [100000000, 'USD', ['1\u00a0', '000\u00a0', '000\u00a0', '$']],
  ])('lets a price of %i minor units in %s break only between whole groups', (amountMinorUnits, currency, pieces) => {
    localStorage.setItem('settings.displayCurrency', currency);
    renderPopup(productOf('1', { summary: summaryOf('1', { price: { currency: 'RUB', amountMinorUnits } }) }));
    const price = dialog().querySelector('.text-brand-500') as HTMLElement;
    expect(price.textContent).toBe(pieces.join(''));
    const lines = [...price.childNodes].map((node) => (node.nodeName === 'WBR' ? '|' : node.textContent)).join('');
    expect(lines.split('|')).toEqual(pieces);
  });

  it('falls back for every missing value', () => {
    const record: ProductDetails = {
      summary: {
        id: '2',
        name: 'Без данных',
        sku: null,
        barcode: null,
        price: null,
        category: null,
        primaryImage: null,
      },
      description: '   ',
      images: [],
      additionalBarcodes: [],
    };
    renderPopup(record);
    const popup = dialog();
    expect(within(popup).getByText('NO SKU')).toBeInTheDocument();
    expect(within(popup).getByText('Общее')).toBeInTheDocument();
    expect(within(popup).getByText('—')).toBeInTheDocument();
    expect(within(popup).getByText('Цена покупки')).toBeInTheDocument();
    expect(within(popup).getByText('Описание отсутствует для данного товара.')).toBeInTheDocument();
    expect(within(popup).getByText('Нет данных')).toHaveClass('text-slate-400 text-sm italic');
    expect(within(popup).getByRole('img', { name: 'Без данных' })).toHaveAttribute('src', PLACEHOLDER_IMAGE);
    expect(popup.querySelector('.mt-6.flex.gap-2')).toBeNull();
  });

  it('uses a present empty picture address as it is', () => {
    renderPopup(productOf('3', { summary: summaryOf('3', { primaryImage: image('', true) }) }));
    const picture = screen.getByRole('img', { name: 'Товар 3' });
    expect(picture.getAttribute('src') ?? '').toBe('');
  });

  it.each<[string, string[], string[], string | null]>([
    ['five usable pictures', ['a', 'b', 'c', 'd', 'e'], ['a', 'b', 'c'], '+2'],
    ['exactly three', ['a', 'b', 'c'], ['a', 'b', 'c'], null],
    ['blank addresses left out', ['a', '  ', '', 'b'], ['a', 'b'], null],
  ])('shows thumbnails for %s', (_label, urls, shown, more) => {
    const { container } = renderPopup(productOf('4', { images: urls.map((url, index) => image(url, index === 0)) }));
    const row = container.ownerDocument.querySelector('.mt-6.flex.gap-2.overflow-x-auto');
    const tiles = [...(row?.querySelectorAll('img') ?? [])].map((picture) => picture.getAttribute('src'));
    expect(tiles).toEqual(shown);
    if (more === null) expect(screen.queryByText(/^\+\d+$/)).toBeNull();
    else expect(screen.getByText(more)).toHaveClass('bg-slate-100');
  });

  it('shows no thumbnail row when every address is blank', () => {
    const { container } = renderPopup(productOf('5', { images: [image(' ', true), image('')] }));
    expect(container.ownerDocument.querySelector('.overflow-x-auto')).toBeNull();
  });

  it('keeps equal barcodes as two chips and drops empty ones', () => {
    renderPopup(productOf('6', { summary: summaryOf('6', { barcode: '111' }), additionalBarcodes: ['111', '', ' '] }));
    const chips = [...document.querySelectorAll('.font-mono.rounded-lg')].map((chip) => chip.textContent);
    expect(chips).toEqual(['111', '111', ' ']);
  });

  it.each<[DetailState, string | null]>([
    [{ status: 'loading' }, ' Загрузка подробностей...'],
    [{ status: 'error', error: 'Товар не найден' }, ' Товар не найден'],
    [{ status: 'success' }, null],
  ])('shows the detail panel for %j', (state, text) => {
    renderPopup(productOf('7'), state);
    const panel = document.querySelector('.mb-6.p-4.rounded-xl');
    expect(panel?.textContent ?? null).toBe(text);
  });

  it('renders nothing without a record', () => {
    const { container } = renderPopup(null);
    expect(container).toBeEmptyDOMElement();
  });
});

describe('closing', () => {
  it.each<[string, (user: ReturnType<typeof userEvent.setup>) => Promise<void>]>([
    ['Escape', (user) => user.keyboard('{Escape}')],
    ['Escape with Shift held', (user) => user.keyboard('{Shift>}{Escape}{/Shift}')],
    ['the backdrop', (user) => user.click(document.querySelector('.backdrop-blur-md') as HTMLElement)],
    ['the close button', (user) => user.click(screen.getByRole('button', { name: 'Закрыть' }))],
  ])('by %s', async (_label, act_) => {
    const user = userEvent.setup();
    renderPopup(productOf('1'));
    await act_(user);
    expect(closePopup).toHaveBeenCalledTimes(1);
  });

  it('never by a click on the panel', async () => {
    const user = userEvent.setup();
    renderPopup(productOf('1'));
    await user.click(screen.getByText('Цена покупки'));
    await user.click(screen.getByRole('heading', { level: 2 }));
    expect(closePopup).not.toHaveBeenCalled();
  });

  it('does not listen for Escape without a record', async () => {
    const user = userEvent.setup();
    renderPopup(null);
    await user.keyboard('{Escape}');
    expect(closePopup).not.toHaveBeenCalled();
  });
});

describe('the auto-close timer', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  afterEach(() => {
    vi.useRealTimers();
  });

  // A timer beyond 2^31 - 1 ms would fire at once; the longest delay a timer can wait stands in for it.
  const LONGEST_TIMER_MS = 2 ** 31 - 1;

  it.each<[string | null, number]>([
    [null, 30000],
    ['400', 400],
    ['2500', 2500],
    ['2147483647', LONGEST_TIMER_MS],
    ['2147483648', LONGEST_TIMER_MS],
    ['1e10', LONGEST_TIMER_MS],
    ['Infinity', LONGEST_TIMER_MS],
  ])('with a stored delay of %j closes after %i ms', (stored, closesAfter) => {
    if (stored !== null) localStorage.setItem('settings.modalAutoCloseMs', stored);
    renderPopup(productOf('1'));
    advance(closesAfter - 1);
    expect(closePopup).not.toHaveBeenCalled();
    advance(1);
    expect(closePopup).toHaveBeenCalledTimes(1);
  });

  it('restarts for a new record value, also of the same product', () => {
    const { show } = renderPopup(productOf('1'));
    advance(20000);
    show(productOf('1'));
    advance(20000);
    expect(closePopup).not.toHaveBeenCalled();
    advance(10000);
    expect(closePopup).toHaveBeenCalledTimes(1);
  });

  it('keeps running while only the detail state changes', () => {
    const record = productOf('1');
    const { show } = renderPopup(record);
    advance(20000);
    show(record, { status: 'loading' });
    show(record, { status: 'error', error: 'Товар не найден' });
    expect(screen.getByText('Товар не найден')).toBeInTheDocument();
    advance(10000);
    expect(closePopup).toHaveBeenCalledTimes(1);
  });

  it('restarts with the full new delay when the delay changes', () => {
    renderPopup(productOf('1'));
    advance(20000);
    act(() => settings.updateAutoClose(15000));
    advance(14999);
    expect(closePopup).not.toHaveBeenCalled();
    advance(1);
    expect(closePopup).toHaveBeenCalledTimes(1);
  });

  it('stops when the popup closes', () => {
    const { show } = renderPopup(productOf('1'));
    show(null);
    advance(60000);
    expect(closePopup).not.toHaveBeenCalled();
  });
});
