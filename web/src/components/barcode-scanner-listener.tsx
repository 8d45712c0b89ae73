// Turns a keyboard-wedge scanner's key strokes outside text fields into barcode look-ups, with a status pill.
import { useEffect, useRef, useState } from 'react';
import { answerTurn, newTurns, startTurn } from '../lib/turns';
import { useProductStore } from '../store/product-store';

export const SCAN_KEY_INTERVAL_MS = 80;
export const MIN_BARCODE_LENGTH = 6;
export const RESULT_DISPLAY_MS = 2500;
// A scanner types far faster than this; a longer pause means a person, whose partial code is dropped.
const PARTIAL_CODE_RESET_MS = 4 * SCAN_KEY_INTERVAL_MS;

export type ScanStatus = 'idle' | 'waiting' | 'success' | 'error';

const PILL_BACKGROUND: Record<Exclude<ScanStatus, 'idle'>, string> = {
  waiting: 'bg-blue-600',
  success: 'bg-emerald-600',
  error: 'bg-rose-600',
};

type Timer = ReturnType<typeof setTimeout>;

// A disabled field takes no text: strokes aimed at it (the search field while its search runs, until
// the web view moves the focus off it) are a scan's.
function isTextField(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if ((target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) && target.disabled) return false;
  return (
    target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.getAttribute('contenteditable') === 'true'
  );
}

// Counted by code point, the same way for a key stroke and for the code's minimum length, so a
// character outside the Basic Multilingual Plane is one character in both.
function characterCount(text: string): number {
  return Array.from(text).length;
}

export function BarcodeScannerListener() {
  const { selectByBarcode } = useProductStore();
  const [status, setStatus] = useState<ScanStatus>('idle');
  const [text, setText] = useState('');
  const resultReset = useRef<Timer | null>(null);

  useEffect(() => {
    let buffer = '';
    let partialReset: Timer | null = null;
    let installed = true;
    // The pill belongs to the latest code, by the store's rule: an answer for an older code shows
    // only while no newer code has answered, and a late one leaves the pill and its reset alone.
    const lookUps = newTurns();

    const cancelPartialReset = () => {
      if (partialReset !== null) clearTimeout(partialReset);
      partialReset = null;
    };
    const cancelResultReset = () => {
      if (resultReset.current !== null) clearTimeout(resultReset.current);
      resultReset.current = null;
    };

    const lookUp = async (code: string) => {
      const turn = startTurn(lookUps);
      // While the look-up runs only its own answer ends the "waiting" pill.
      cancelPartialReset();
      cancelResultReset();
      setStatus('waiting');
      setText(`Сканируем ${code}`);
      let outcome: ScanStatus;
      let shown: string;
      try {
        await selectByBarcode(code);
        outcome = 'success';
        shown = `Товар найден (${code})`;
      } catch (caught) {
        outcome = 'error';
        shown = caught instanceof Error ? caught.message : 'Товар не найден';
      }
      if (!installed || !answerTurn(lookUps, turn)) return;
      setStatus(outcome);
      setText(shown);
      cancelResultReset();
      resultReset.current = setTimeout(() => {
        resultReset.current = null;
        setStatus('idle');
        setText('');
      }, RESULT_DISPLAY_MS);
    };

    const endCode = () => {
      const code = buffer;
      buffer = '';
      if (characterCount(code) < MIN_BARCODE_LENGTH) return;
      void lookUp(code);
    };

    const onKeyDown = (event: KeyboardEvent) => {
      // A code that began outside the text fields stays one code when a field takes the focus
      // in the middle of it (the search field gets it back when a search ends): its remaining
      // strokes are collected here instead of going into the field.
      const inTextField = isTextField(event.target);
      if (inTextField && buffer === '') return;
      if (event.key === 'Enter') {
        // Also with a button focused: the scanner's Enter must never press it.
        event.preventDefault();
        endCode();
        return;
      }
      if (characterCount(event.key) !== 1 || event.ctrlKey || event.metaKey) return;
      if (inTextField) event.preventDefault();
      buffer += event.key;
      cancelResultReset();
      setStatus('waiting');
      setText('Считываем штрихкод…');
      cancelPartialReset();
      partialReset = setTimeout(() => {
        partialReset = null;
        buffer = '';
        setStatus((current) => (current === 'waiting' ? 'idle' : current));
      }, PARTIAL_CODE_RESET_MS);
    };

    window.addEventListener('keydown', onKeyDown);
    return () => {
      installed = false;
      window.removeEventListener('keydown', onKeyDown);
      cancelPartialReset();
      cancelResultReset();
    };
  }, [selectByBarcode]);

  if (status === 'idle') return null;
  return (
    <div
      role="status"
      className={`${PILL_BACKGROUND[status]} fixed bottom-10 left-1/2 z-50 flex -translate-x-1/2 items-center gap-2 rounded-full px-5 py-3 text-sm font-semibold text-white shadow-xl`}
    >
      {text}
    </div>
  );
}
