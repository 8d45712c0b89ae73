// The typed search: one field and a submit button; a failed or empty search is reported by a toast
// and a one-second red flash of the card.
import { LoaderCircle, Search, X } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState, type ChangeEvent, type FormEvent } from 'react';
import { cn } from '../lib/cn';
import { announceKeysReady } from '../lib/commands';
import { useProductStore } from '../store/product-store';
import { useToast } from './toast';

export const EMPTY_RESULT_TEXT = 'Товар не найден. Попробуйте другой запрос.';
export const ALERT_MS = 1000;

export function SearchBar() {
  const { runSearch, searchState } = useProductStore();
  const { error: showError, warning } = useToast();
  const [text, setText] = useState(searchState.query);
  // While the store's query holds no search (a cleared one), the field shows that query; otherwise it
  // keeps its own edits. Followed while rendering, so no frame shows the old text.
  const [followed, setFollowed] = useState({ query: searchState.query, touched: searchState.touched });
  if (followed.query !== searchState.query || followed.touched !== searchState.touched) {
    setFollowed({ query: searchState.query, touched: searchState.touched });
    if (!searchState.touched) setText(searchState.query);
  }
  const [alert, setAlert] = useState(false);
  const alertTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const field = useRef<HTMLInputElement>(null);
  // While a search submitted from the field runs: whether the field had the focus when it started.
  const searchFromField = useRef<{ focused: boolean } | null>(null);

  const emptyResult = searchState.status === 'success' && searchState.isEmpty;
  const busy = searchState.status === 'loading';
  const blank = text.trim() === '';

  const cancelAlertTimer = () => {
    if (alertTimer.current !== null) clearTimeout(alertTimer.current);
    alertTimer.current = null;
  };

  // Every search with text passes through "loading" first, so a repeated failure still changes
  // these values twice and gets its own toast.
  useEffect(() => {
    if (searchState.error) showError(searchState.error);
    else if (emptyResult) warning(EMPTY_RESULT_TEXT);
    else return;
    cancelAlertTimer();
    // The red flash belongs to the toast just shown: set here, both appear in the same commit, and
    // the timer below ends the flash.
    // eslint-disable-next-line react-hooks/set-state-in-effect -- started with the toast above
    setAlert(true);
    alertTimer.current = setTimeout(() => {
      alertTimer.current = null;
      setAlert(false);
    }, ALERT_MS);
  }, [searchState.error, emptyResult, showError, warning]);

  useEffect(() => cancelAlertTimer, []);

  // The shell hands the key strokes it held while the page loaded to the focused field.
  useEffect(() => {
    field.current?.focus();
    announceKeysReady();
  }, []);

  // A keyboard-wedge scanner types its next code into the field behind the last one: with the
  // whole text selected, its first key stroke replaces the text, while an arrow key, End or a click
  // still keeps it for correcting. Disabling the field took the focus off it to the body at the next
  // rendering update (WebKit leaves its caret showing there, and the next typed character lands in
  // the field), so the focus goes back to the field when it had it, unless the user has put it
  // elsewhere since. Run in the commit that enables the field, before any key stroke can reach it.
  // A click on the page while the search runs puts the focus where the user meant it (on the body
  // for a click on the background, as disabling did), so the search's end leaves it there.
  useEffect(() => {
    if (!busy) return;
    const onPointerDown = (event: PointerEvent) => {
      const search = searchFromField.current;
      if (search !== null && event.target !== field.current) search.focused = false;
    };
    document.addEventListener('pointerdown', onPointerDown, true);
    return () => document.removeEventListener('pointerdown', onPointerDown, true);
  }, [busy]);

  useLayoutEffect(() => {
    const search = searchFromField.current;
    if (busy || search === null) return;
    searchFromField.current = null;
    const input = field.current;
    if (input === null || !search.focused) return;
    const focus = document.activeElement;
    if (focus !== null && focus !== document.body && focus !== input) return;
    input.focus();
    input.select();
  }, [busy]);

  const onChange = (event: ChangeEvent<HTMLInputElement>) => {
    setText(event.target.value);
    if (alert) {
      cancelAlertTimer();
      setAlert(false);
    }
  };

  const onSubmit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (busy || blank) return;
    searchFromField.current = { focused: document.activeElement === field.current };
    void runSearch(text);
  };

  const onClear = () => {
    setText('');
    void runSearch('');
  };

  const submitDisabled = busy || blank;

  return (
    <form
      role="search"
      onSubmit={onSubmit}
      className={cn(
        'relative bg-white rounded-[28px] shadow-xl p-2 transition-all duration-300',
        alert ? 'shadow-rose-200 ring-2 ring-rose-500' : 'shadow-brand-100/50',
      )}
    >
      <div className="relative flex items-center">
        <div
          className={cn(
            'absolute left-6 pointer-events-none transition-colors',
            alert ? 'text-rose-400' : 'text-slate-400',
          )}
        >
          <Search className="w-6 h-6" />
        </div>
        <input
          ref={field}
          type="text"
          value={text}
          onChange={onChange}
          disabled={busy}
          placeholder="Поиск по штрихкоду..."
          className={cn(
            'w-full bg-transparent border-none py-4 pl-16 pr-32 text-xl font-medium placeholder:text-slate-400 focus:ring-0 outline-none disabled:opacity-50 transition-all',
            alert ? 'text-rose-600 placeholder:text-rose-300' : 'text-slate-900',
          )}
        />
        <div className="absolute right-2 flex items-center gap-2">
          {text !== '' && (
            <button
              type="button"
              aria-label="Очистить"
              onClick={onClear}
              disabled={busy}
              className="p-2 rounded-full text-slate-400 hover:bg-slate-100 hover:text-slate-600 transition-colors"
            >
              <X className="w-5 h-5" />
            </button>
          )}
          <button
            type="submit"
            aria-label="Найти"
            disabled={submitDisabled}
            className={cn(
              'flex items-center justify-center h-10 min-w-[100px] rounded-xl text-sm font-semibold text-white transition-all shadow-md',
              alert
                ? 'bg-rose-500 hover:bg-rose-600 shadow-rose-200'
                : 'bg-brand-500 hover:bg-brand-600 shadow-brand-200 hover:shadow-lg active:scale-95',
              submitDisabled && !alert && 'opacity-50 cursor-not-allowed shadow-none transform-none',
            )}
          >
            {busy ? <LoaderCircle className="w-4 h-4 animate-spin" /> : 'Найти'}
          </button>
        </div>
      </div>
    </form>
  );
}
