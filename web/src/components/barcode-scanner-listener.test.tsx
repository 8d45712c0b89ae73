import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ProductStoreContext, type ProductStore } from '../store/product-store';
import { advance, release, settle } from '../test/act-helpers';
import { deferred } from '../test/fixtures';
import { BarcodeScannerListener } from './barcode-scanner-listener';

const selectByBarcode = vi.fn<(code: string) => Promise<void>>();

function storeWith(lookUp: ProductStore['selectByBarcode']): ProductStore {
  return {
    products: [],
    selectedDetail: null,
    searchState: { status: 'idle', query: '', touched: false, isEmpty: false },
    detailState: { status: 'idle' },
    runSearch: async () => {},
    selectProduct: async () => {},
    selectByBarcode: lookUp,
    closePopup: () => {},
  };
}

function renderListener(extra: ReactNode = null) {
  const user = userEvent.setup({ advanceTimers: (ms) => vi.advanceTimersByTime(ms) });
  const view = render(
    <ProductStoreContext.Provider value={storeWith(selectByBarcode)}>
      {extra}
      <BarcodeScannerListener />
    </ProductStoreContext.Provider>,
  );
  return { user, ...view };
}

function pill() {
  return screen.queryByRole('status');
}

beforeEach(() => {
  vi.useFakeTimers();
  selectByBarcode.mockReset();
  selectByBarcode.mockResolvedValue(undefined);
});

afterEach(() => {
  vi.useRealTimers();
});

describe('collecting a code', () => {
  it('looks up six characters ended by Enter and shows the blue pill with them', async () => {
    const pending = deferred<void>();
    selectByBarcode.mockReturnValueOnce(pending.promise);
    const { user } = renderListener();
    await user.keyboard('460123{Enter}');
    expect(selectByBarcode).toHaveBeenCalledWith('460123');
    expect(pill()).toHaveTextContent(/^Сканируем 460123$/);
    expect(pill()).toHaveAttribute(
      'class',
      'bg-blue-600 fixed bottom-10 left-1/2 z-50 flex -translate-x-1/2 items-center gap-2 rounded-full px-5 py-3 text-sm font-semibold text-white shadow-xl',
    );
    // A slow answer keeps the look-up pill past the partial-code reset.
    advance(1000);
    expect(pill()).toHaveTextContent('Сканируем 460123');
    await act(async () => pending.resolve());
    expect(pill()).toHaveTextContent(/^Товар найден \(460123\)$/);
    expect(pill()).toHaveClass('bg-emerald-600');
    advance(2499);
    expect(pill()).not.toBeNull();
    advance(1);
    expect(pill()).toBeNull();
  });

  it('shows "Считываем штрихкод…" while collecting and drops five characters at Enter', async () => {
    const { user } = renderListener();
    await user.keyboard('46012');
    expect(pill()).toHaveTextContent(/^Считываем штрихкод…$/);
    await user.keyboard('{Enter}');
    expect(selectByBarcode).not.toHaveBeenCalled();
    advance(319);
    expect(pill()).toHaveTextContent('Считываем штрихкод…');
    advance(1);
    expect(pill()).toBeNull();
  });

  it('drops what came before a pause of more than 320 ms', async () => {
    const { user } = renderListener();
    await user.keyboard('999');
    advance(321);
    await user.keyboard('460123{Enter}');
    expect(selectByBarcode).toHaveBeenCalledExactlyOnceWith('460123');
  });

  it('keeps collecting across pauses shorter than 320 ms', async () => {
    const { user } = renderListener();
    await user.keyboard('460');
    advance(319);
    await user.keyboard('123{Enter}');
    expect(selectByBarcode).toHaveBeenCalledExactlyOnceWith('460123');
  });

  it.each<[string, string, string]>([
    ['Ctrl with a character is skipped', '{Control>}x{/Control}460123{Enter}', '460123'],
    ['Meta with a character is skipped', '{Meta>}x{/Meta}460123{Enter}', '460123'],
    ['Alt with a character is kept', '{Alt>}x{/Alt}46012{Enter}', 'x46012'],
    ['Shift does not stop a character', '{Shift>}AB{/Shift}1234{Enter}', 'AB1234'],
    ['a space is kept', '460 123{Enter}', '460 123'],
    ['Tab, Backspace, Escape and arrows are skipped', '46{Tab}{Backspace}01{Escape}{ArrowLeft}23{Enter}', '460123'],
  ])('%s', async (_label, keys, code) => {
    const { user } = renderListener();
    await user.keyboard(keys);
    expect(selectByBarcode).toHaveBeenCalledExactlyOnceWith(code);
  });

  it('collects nothing while a text field has the focus, and leaves its Enter alone', async () => {
    const submitted = vi.fn((event: { preventDefault: () => void }) => event.preventDefault());
    const { user } = renderListener(
      <>
        <form onSubmit={submitted}>
          <input aria-label="поле" />
        </form>
        <textarea aria-label="текст" />
        <div aria-label="редактор" contentEditable="true" suppressContentEditableWarning tabIndex={0} />
      </>,
    );
    for (const name of ['поле', 'текст', 'редактор']) {
      await user.click(screen.getByLabelText(name));
      await user.keyboard('460123{Enter}');
    }
    expect(selectByBarcode).not.toHaveBeenCalled();
    expect(pill()).toBeNull();
    expect(screen.getByLabelText('поле')).toHaveValue('460123');
    expect(submitted).toHaveBeenCalledTimes(1);
  });

  // The search field while its search runs: the web view moves the focus off it only a frame or two
  // after it is disabled, and a stroke aimed at it in between would otherwise be lost.
  it('takes the strokes aimed at a disabled field as a code', () => {
    renderListener(<input aria-label="поле" disabled />);
    const field = screen.getByLabelText('поле');
    for (const key of [...'460123', 'Enter']) fireEvent.keyDown(field, { key });
    expect(selectByBarcode).toHaveBeenCalledExactlyOnceWith('460123');
  });

  it('keeps a code that began outside the fields when a field takes the focus in the middle of it', async () => {
    const submitted = vi.fn((event: { preventDefault: () => void }) => event.preventDefault());
    const { user } = renderListener(
      <form onSubmit={submitted}>
        <input aria-label="поле" defaultValue="4601234567893" />
      </form>,
    );
    await user.keyboard('46000');
    act(() => screen.getByLabelText('поле').focus());
    await user.keyboard('00000300{Enter}');
    expect(selectByBarcode).toHaveBeenCalledExactlyOnceWith('4600000000300');
    expect(screen.getByLabelText('поле')).toHaveValue('4601234567893');
    expect(submitted).not.toHaveBeenCalled();
    // Once the code is over, the field's own typing is its own again.
    await user.keyboard('7{Enter}');
    expect(screen.getByLabelText('поле')).toHaveValue('46012345678937');
    expect(submitted).toHaveBeenCalledTimes(1);
    expect(selectByBarcode).toHaveBeenCalledTimes(1);
  });

  // A browser hands a character outside the Basic Multilingual Plane over as one key value.
  it.each<[string, string[], string | null]>([
    ['five such characters are too short', ['😀', '😀', '😀', '😀', '😀'], null],
    ['six such characters are a code', ['😀', '😀', '😀', '😀', '😀', '😀'], '😀😀😀😀😀😀'],
  ])('counts characters, not UTF-16 units: %s', (_label, keys, code) => {
    renderListener();
    for (const key of [...keys, 'Enter']) fireEvent.keyDown(document.body, { key });
    if (code === null) expect(selectByBarcode).not.toHaveBeenCalled();
    else expect(selectByBarcode).toHaveBeenCalledExactlyOnceWith(code);
  });

  it('never lets Enter press a focused button, and still takes the code', async () => {
    const pressed = vi.fn();
    const { user } = renderListener(
      <button type="button" onClick={pressed}>
        Кнопка
      </button>,
    );
    screen.getByRole('button').focus();
    await user.keyboard('{Enter}');
    await user.keyboard('460123{Enter}');
    expect(pressed).not.toHaveBeenCalled();
    expect(selectByBarcode).toHaveBeenCalledWith('460123');
  });
});

describe('the result pill', () => {
  it.each<[string, unknown, string]>([
    ['an error object', new Error('Штрихкод не может быть пустым'), 'Штрихкод не может быть пустым'],
    ['something else', 'nope', 'Товар не найден'],
  ])('turns red with the text of a rejection that is %s', async (_label, failure, text) => {
    selectByBarcode.mockRejectedValueOnce(failure);
    const { user } = renderListener();
    await user.keyboard('      {Enter}');
    await settle();
    expect(selectByBarcode).toHaveBeenCalledWith('      ');
    expect(pill()).toHaveTextContent(new RegExp(`^${text}$`));
    expect(pill()).toHaveClass('bg-rose-600');
    advance(2500);
    expect(pill()).toBeNull();
  });

  it('is replaced at once by a new code and not blanked by the older reset', async () => {
    const { user } = renderListener();
    await user.keyboard('111111{Enter}');
    await settle();
    expect(pill()).toHaveTextContent('Товар найден (111111)');
    advance(2000);
    await user.keyboard('2');
    expect(pill()).toHaveTextContent('Считываем штрихкод…');
    await user.keyboard('22222{Enter}');
    await settle();
    expect(pill()).toHaveTextContent('Товар найден (222222)');
    advance(2499);
    expect(pill()).toHaveTextContent('Товар найден (222222)');
    advance(1);
    expect(pill()).toBeNull();
  });

  it.each<[string, Error | null, string]>([
    ['a found product', null, 'Товар найден (111111)'],
    ['a failure', new Error('Товар не найден'), 'Товар не найден'],
  ])('after %s gives way to "Считываем штрихкод…" for new key strokes', async (_label, failure, text) => {
    if (failure !== null) selectByBarcode.mockRejectedValueOnce(failure);
    const { user } = renderListener();
    await user.keyboard('111111{Enter}');
    await settle();
    expect(pill()).toHaveTextContent(text);
    // Strokes at 2,000 and 2,300 ms: neither the result's reset at 2,500 ms nor the first stroke's
    // partial-code reset may end the reading.
    advance(2000);
    await user.keyboard('2');
    advance(300);
    await user.keyboard('2');
    advance(300);
    expect(pill()).toHaveTextContent(/^Считываем штрихкод…$/);
    expect(pill()).toHaveClass('bg-blue-600');
  });

  // Two codes scanned one after the other. The first code's answer shows while the second has not
  // answered; the second's answer always shows for its full 2,500 ms. `gap` runs between the two
  // answers and `left` is how long the second code's result still shows: a late first answer that
  // took the pill, or armed its reset again, would show past the second's or keep it past `left`.
  const found = /^Товар найден \(222222\)$/;
  it.each<{ first: string; order: string; failure: Error | null; afterOne: RegExp; gap: number; left: number }>([
    { first: 'found', order: 'last', failure: null, afterOne: found, gap: 1000, left: 1500 },
    { first: 'failing', order: 'last', failure: new Error('Товар не найден'), afterOne: found, gap: 1000, left: 1500 },
    { first: 'found', order: 'first', failure: null, afterOne: /^Товар найден \(111111\)$/, gap: 1000, left: 2500 },
    {
      first: 'failing',
      order: 'first',
      failure: new Error('Товар не найден'),
      afterOne: /^Товар не найден$/,
      gap: 1000,
      left: 2500,
    },
  ])('belongs to the latest code, with the first code $first and answering $order', async (row) => {
    const first = deferred<void>();
    const second = deferred<void>();
    selectByBarcode.mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    const { user } = renderListener();
    await user.keyboard('111111{Enter}222222{Enter}');
    const answerFirst = () => (row.failure === null ? first.resolve() : first.reject(row.failure));
    const answerSecond = () => second.resolve();
    const [one, two] = row.order === 'first' ? [answerFirst, answerSecond] : [answerSecond, answerFirst];

    await release(one);
    expect(pill()).toHaveTextContent(row.afterOne);
    advance(row.gap);
    expect(pill()).toHaveTextContent(row.afterOne);
    await release(two);
    expect(pill()).toHaveTextContent(found);
    expect(pill()).toHaveClass('bg-emerald-600');
    advance(row.left - 1);
    expect(pill()).toHaveTextContent(found);
    advance(1);
    expect(pill()).toBeNull();
  });

  it('is torn down on unmount: no listener, no timer, and a later answer changes nothing', async () => {
    const first = deferred<void>();
    const second = deferred<void>();
    selectByBarcode.mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    const { user, unmount } = renderListener();
    await user.keyboard('111111{Enter}222222{Enter}3');
    await act(async () => second.resolve());
    // The partial-code reset of "3" and the result reset of the latest code's answer.
    expect(vi.getTimerCount()).toBe(2);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
    await act(async () => first.resolve());
    expect(vi.getTimerCount()).toBe(0);
    await user.keyboard('460123{Enter}');
    expect(selectByBarcode).toHaveBeenCalledTimes(2);
  });
});
