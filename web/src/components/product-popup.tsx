// The full-window answer to a found product; it closes by itself after the shop's auto-close delay.
import { Barcode, Info, X } from 'lucide-react';
import { Fragment, useEffect, useLayoutEffect, useRef, type ReactNode } from 'react';
import { formatPrice, PLACEHOLDER_IMAGE } from '../lib/price';
import type { ProductDetails } from '../lib/product-types';
import { useUserSettings } from '../settings/user-settings';
import { useProductStore } from '../store/product-store';

const VISIBLE_THUMBNAILS = 3;
const NO_DESCRIPTION_TEXT = 'Описание отсутствует для данного товара.';
// Browsers fire a timer set beyond 2^31 - 1 ms at once; a stored delay that long ("Infinity", "1e10")
// means a popup that stays up, so the timer waits the longest it can instead.
const LONGEST_TIMER_MS = 2 ** 31 - 1;

// An empty address is kept (no placeholder); React would drop src="" anyway, so it becomes no src at all.
function mainPicture(record: ProductDetails): string | undefined {
  const url = record.summary.primaryImage?.url;
  if (url === undefined || url === null) return PLACEHOLDER_IMAGE;
  return url === '' ? undefined : url;
}

function thumbnails(record: ProductDetails): string[] {
  return (record.images ?? []).map((image) => image.url).filter((url) => Boolean(url && url.trim() !== ''));
}

function barcodes(record: ProductDetails): string[] {
  const all = [record.summary.barcode, ...(record.additionalBarcodes ?? [])];
  return all.filter((code): code is string => code !== null && code !== undefined && code !== '');
}

// The price joins its digit groups and its currency sign with no-break spaces, so a price wider than the
// card could only break inside a group, and "12 345 6" over "78,90 ₽" reads as another number. A break
// opportunity after each of those spaces keeps every group whole; the text itself stays as formatted.
function breakablePrice(text: string): ReactNode[] {
  return text.split(/(?<=[\u00a0\u202f])/).map((part, index) => (
    <Fragment key={index}>
      {index > 0 && <wbr />}
      {part}
    </Fragment>
  ));
}

export function ProductPopup() {
  const { selectedDetail, detailState, closePopup } = useProductStore();
  const { autoCloseMs, currency } = useUserSettings();
  const overlay = useRef<HTMLDivElement>(null);

  // A product scanned while the shopper has scrolled down the last one shows from its name and price,
  // from its first frame on.
  useLayoutEffect(() => {
    if (overlay.current !== null) overlay.current.scrollTop = 0;
  }, [selectedDetail]);

  // A new record value or a new delay starts the full delay again; detail progress alone does not.
  useEffect(() => {
    if (selectedDetail === null) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') closePopup();
    };
    window.addEventListener('keydown', onKeyDown);
    const autoClose = setTimeout(closePopup, Math.min(autoCloseMs, LONGEST_TIMER_MS));
    return () => {
      window.removeEventListener('keydown', onKeyDown);
      clearTimeout(autoClose);
    };
  }, [selectedDetail, autoCloseMs, closePopup]);

  if (selectedDetail === null) return null;

  const { summary } = selectedDetail;
  const tiles = thumbnails(selectedDetail);
  const codes = barcodes(selectedDetail);
  const description = selectedDetail.description?.trim() || NO_DESCRIPTION_TEXT;

  return (
    <div ref={overlay} role="dialog" aria-label={summary.name} className="fixed inset-0 z-50 overflow-y-auto">
      {/* At least the window's height, and as tall as a card that does not fit: the backdrop then spans all
          the overlay scrolls through, and centring never pushes the card's top out of reach. No room above
          and below: a card that fits is centred in the whole window, however little of it is left over. */}
      <div className="relative flex min-h-full items-center justify-center px-4 md:px-8">
        <div className="absolute inset-0 bg-slate-900/60 backdrop-blur-md" onClick={closePopup} />
        <div className="relative w-full max-w-5xl bg-white rounded-3xl shadow-2xl overflow-hidden flex flex-col md:flex-row">
          <button
            type="button"
            aria-label="Закрыть"
            onClick={closePopup}
            className="absolute top-4 right-4 z-20 p-2 rounded-full bg-white/80 hover:bg-white text-slate-500 hover:text-rose-500 transition-colors shadow-sm backdrop-blur-sm"
          >
            <X className="w-6 h-6" />
          </button>
          <div className="w-full md:w-1/2 bg-slate-50 p-8 flex flex-col items-center justify-center relative border-b md:border-b-0 md:border-r border-slate-200/50">
            <div className="relative w-full aspect-square max-w-md bg-white rounded-2xl shadow-sm flex items-center justify-center overflow-hidden">
              <img src={mainPicture(selectedDetail)} alt={summary.name} className="w-full h-full object-contain p-4" />
            </div>
            {tiles.length > 0 && (
              <div className="mt-6 flex gap-2 overflow-x-auto w-full pb-2 justify-center">
                {tiles.slice(0, VISIBLE_THUMBNAILS).map((url, index) => (
                  <div key={index} className="w-16 h-16 rounded-lg border border-slate-200 bg-white p-1 shrink-0">
                    <img src={url} alt="" className="w-full h-full object-cover rounded" />
                  </div>
                ))}
                {tiles.length > VISIBLE_THUMBNAILS && (
                  <div className="w-16 h-16 rounded-lg border border-slate-200 bg-slate-100 flex items-center justify-center text-xs font-bold text-slate-500">
                    {`+${tiles.length - VISIBLE_THUMBNAILS}`}
                  </div>
                )}
              </div>
            )}
          </div>
          <div className="w-full md:w-1/2 flex flex-col justify-center p-8 md:p-12">
            <div className="flex items-center gap-3 text-xs font-bold tracking-wider uppercase text-slate-400 mb-3">
              <span className="bg-slate-100 px-2 py-1 rounded-md">{summary.sku ?? 'NO SKU'}</span>
              <span>{summary.category ?? 'Общее'}</span>
            </div>
            <h2 className="text-2xl md:text-3xl font-bold text-slate-900 leading-tight mb-6 break-words">
              {summary.name}
            </h2>
            <div className="mb-8 inline-flex flex-col">
              <span className="text-4xl md:text-5xl font-extrabold tracking-tight text-brand-500 break-words">
                {breakablePrice(formatPrice(summary.price ?? null, currency))}
              </span>
              <span className="text-sm font-medium text-slate-400 mt-1">Цена покупки</span>
            </div>
            {detailState.status === 'loading' && (
              <div className="mb-6 p-4 rounded-xl bg-blue-50 text-blue-700 text-sm font-medium flex items-center gap-2 animate-pulse">
                <Info className="w-4 h-4" />
                {' Загрузка подробностей...'}
              </div>
            )}
            {detailState.status === 'error' && (
              <div
                role="alert"
                className="mb-6 p-4 rounded-xl bg-rose-50 text-rose-700 text-sm font-medium flex items-center gap-2"
              >
                <Info className="w-4 h-4" /> {detailState.error}
              </div>
            )}
            <div>
              <h3 className="flex items-center gap-2 text-sm font-semibold text-slate-900 mb-2">
                <Info className="w-4 h-4 text-slate-400" />
                Описание
              </h3>
              <p className="text-slate-600 text-sm leading-relaxed line-clamp-4">{description}</p>
            </div>
            <div className="mt-6">
              <h3 className="flex items-center gap-2 text-sm font-semibold text-slate-900 mb-3">
                <Barcode className="w-4 h-4 text-slate-400" />
                Штрихкоды
              </h3>
              {codes.length > 0 ? (
                <div className="flex flex-wrap gap-2">
                  {codes.map((code, index) => (
                    <span
                      key={index}
                      className="px-3 py-1.5 bg-slate-100 text-slate-600 text-xs font-mono rounded-lg border border-slate-200"
                    >
                      {code}
                    </span>
                  ))}
                </div>
              ) : (
                <p className="text-slate-400 text-sm italic">Нет данных</p>
              )}
            </div>
          </div>
        </div>
      </div>
    </div>
  );
}
