// The header's settings button and its panel: popup auto-close delay and display currency.
import { ChevronDown, Clock, CreditCard, Settings, X, type LucideIcon } from 'lucide-react';
import { useEffect, useId, useRef, useState } from 'react';
import { cn } from '../lib/cn';
import { useUserSettings } from '../settings/user-settings';

const SLIDER_MIN_S = 5;
const SLIDER_MAX_S = 120;

// The labels show in capitals by their style; the text keeps its leading space after the icon.
function GroupLabel({ htmlFor, Icon, text }: { htmlFor: string; Icon: LucideIcon; text: string }) {
  return (
    <label
      htmlFor={htmlFor}
      className="text-xs font-bold uppercase tracking-wider text-slate-400 flex items-center gap-1.5"
    >
      <Icon className="w-3 h-3" />
      {` ${text}`}
    </label>
  );
}

export function SettingsMenu() {
  const {
    autoCloseMs,
    updateAutoClose,
    defaultAutoCloseMs,
    currency,
    updateCurrency,
    defaultCurrency,
    currencyOptions,
  } = useUserSettings();
  const [open, setOpen] = useState(false);
  const [seconds, setSeconds] = useState(autoCloseMs / 1000);
  const root = useRef<HTMLDivElement>(null);
  const sliderId = useId();
  const currencyId = useId();

  // The slider is a draft of the stored delay and starts again from it whenever that changes (a save,
  // say). Followed while rendering, so no frame shows the old draft.
  const [draftBase, setDraftBase] = useState(autoCloseMs);
  if (draftBase !== autoCloseMs) {
    setDraftBase(autoCloseMs);
    setSeconds(autoCloseMs / 1000);
  }

  // Listens while the panel is closed too; the toggle button lies inside the menu, so a press on it
  // is left to the button's own toggle.
  useEffect(() => {
    const onMouseDown = (event: MouseEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onMouseDown);
    return () => document.removeEventListener('mousedown', onMouseDown);
  }, []);

  const save = () => {
    updateAutoClose(Math.max(1, Math.round(seconds)) * 1000);
    setOpen(false);
  };

  const reset = () => {
    updateAutoClose(defaultAutoCloseMs);
    updateCurrency(defaultCurrency);
    setSeconds(defaultAutoCloseMs / 1000);
    setOpen(false);
  };

  return (
    <div ref={root} className="relative z-40">
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen((current) => !current)}
        className={cn(
          'flex items-center gap-2 h-10 px-4 rounded-xl border transition-all shadow-sm hover:shadow-md',
          open
            ? 'bg-slate-100 border-slate-300 text-slate-900'
            : 'bg-white border-slate-200 text-slate-600 hover:bg-slate-50',
        )}
      >
        <Settings className="w-4 h-4" />
        <span className="text-sm font-medium">Настройки</span>
      </button>
      {open && (
        <div
          role="dialog"
          aria-label="Параметры"
          className="absolute right-0 top-14 w-80 md:w-96 bg-white rounded-2xl shadow-2xl border border-slate-100 p-6"
        >
          <div className="flex items-center justify-between mb-6 pb-4 border-b border-slate-100">
            <h3 className="text-lg font-bold text-slate-900">Параметры</h3>
            <button
              type="button"
              aria-label="Закрыть"
              onClick={() => setOpen(false)}
              className="text-slate-400 hover:text-slate-600 p-1 rounded-full hover:bg-slate-100"
            >
              <X className="w-5 h-5" />
            </button>
          </div>
          <div className="space-y-4">
            <div className="space-y-3">
              <GroupLabel htmlFor={sliderId} Icon={Clock} text="Автозакрытие" />
              <div className="flex items-center gap-4">
                <input
                  id={sliderId}
                  type="range"
                  min={SLIDER_MIN_S}
                  max={SLIDER_MAX_S}
                  step={1}
                  value={seconds}
                  onChange={(event) => setSeconds(Number(event.target.value))}
                  className="flex-1 h-2 bg-slate-100 rounded-lg appearance-none cursor-pointer accent-brand-600"
                />
                <span className="text-sm font-mono font-medium text-slate-700 min-w-[3ch]">{`${seconds}с`}</span>
              </div>
            </div>
            <div className="space-y-3">
              <GroupLabel htmlFor={currencyId} Icon={CreditCard} text="Валюта" />
              <div className="relative">
                <select
                  id={currencyId}
                  value={currency}
                  onChange={(event) => updateCurrency(event.target.value)}
                  className="w-full appearance-none bg-slate-50 border border-slate-200 rounded-xl py-2.5 px-4 text-sm font-medium text-slate-700 focus:ring-2 focus:ring-brand-100 outline-none"
                >
                  <optgroup label="Популярные">
                    {currencyOptions.popular.map((code) => (
                      <option key={code} value={code}>
                        {code}
                      </option>
                    ))}
                  </optgroup>
                  <optgroup label="Остальные">
                    {currencyOptions.others.map((code) => (
                      <option key={code} value={code}>
                        {code}
                      </option>
                    ))}
                  </optgroup>
                </select>
                <ChevronDown className="absolute right-3 top-1/2 -translate-y-1/2 w-4 h-4 text-slate-400 pointer-events-none" />
              </div>
            </div>
          </div>
          <div className="mt-8 pt-4 border-t border-slate-100 flex justify-end gap-3">
            <button
              type="button"
              onClick={reset}
              className="px-4 py-2 text-sm font-medium text-slate-500 hover:text-slate-700"
            >
              Сброс
            </button>
            <button
              type="button"
              onClick={save}
              className="px-6 py-2 rounded-xl bg-brand-600 text-white text-sm font-semibold shadow-lg shadow-brand-200 hover:bg-brand-700 active:scale-95 transition-all"
            >
              Сохранить
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
