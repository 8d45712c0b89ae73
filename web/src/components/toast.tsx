// Short notices at the top centre of the window: they slide in, stay their lifetime and fade out.
import { CircleCheck, CircleX, Info, TriangleAlert, type LucideIcon } from 'lucide-react';
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { cn } from '../lib/cn';

export const TOAST_DURATION_MS = 4000;
export const TOAST_EXIT_MS = 300;

export type ToastTone = 'info' | 'success' | 'warning' | 'error';

export interface Toast {
  id: string;
  message: string;
  tone: ToastTone | string;
  duration: number;
  exiting: boolean;
}

export interface ToastApi {
  showToast: (message: string, tone?: ToastTone, duration?: number) => void;
  info: (message: string, duration?: number) => void;
  success: (message: string, duration?: number) => void;
  warning: (message: string, duration?: number) => void;
  error: (message: string, duration?: number) => void;
}

export const ToastContext = createContext<ToastApi | undefined>(undefined);

export function ToastProvider({ children }: { children: ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const counter = useRef(0);

  // The timers are never cancelled: one whose toast is already gone simply finds nothing to change.
  const showToast = useCallback((message: string, tone: ToastTone = 'info', duration = TOAST_DURATION_MS) => {
    const id = String(counter.current);
    counter.current += 1;
    const exitDelay = duration - TOAST_EXIT_MS;
    // A lifetime shorter than the fade is exiting from the start, so it never slides in.
    setToasts((list) => [...list, { id, message, tone, duration, exiting: exitDelay <= 0 }]);
    if (exitDelay > 0) {
      setTimeout(() => {
        setToasts((list) => list.map((toast) => (toast.id === id ? { ...toast, exiting: true } : toast)));
      }, exitDelay);
    }
    setTimeout(() => setToasts((list) => list.filter((toast) => toast.id !== id)), duration);
  }, []);

  const api = useMemo<ToastApi>(
    () => ({
      showToast,
      info: (message, duration) => showToast(message, 'info', duration),
      success: (message, duration) => showToast(message, 'success', duration),
      warning: (message, duration) => showToast(message, 'warning', duration),
      error: (message, duration) => showToast(message, 'error', duration),
    }),
    [showToast],
  );

  return (
    <ToastContext.Provider value={api}>
      {children}
      <ToastViewport toasts={toasts} />
    </ToastContext.Provider>
  );
}

export function useToast(): ToastApi {
  const api = useContext(ToastContext);
  if (api === undefined) throw new Error('useToast must be used within a ToastProvider');
  return api;
}

// Placed at the end of the body so that it lies over the product popup, which shares its stacking level.
export function ToastViewport({ toasts }: { toasts: Toast[] }) {
  return createPortal(
    <div className="fixed top-4 left-1/2 -translate-x-1/2 z-50 pointer-events-none w-full max-w-sm">
      <div className="flex flex-col items-center space-y-2">
        {toasts.map((toast) => (
          <ToastItem key={toast.id} toast={toast} />
        ))}
      </div>
    </div>,
    document.body,
  );
}

function toneLook(tone: string): { background: string; Icon: LucideIcon } {
  switch (tone) {
    case 'success':
      return { background: 'bg-emerald-500', Icon: CircleCheck };
    case 'warning':
      return { background: 'bg-amber-500', Icon: TriangleAlert };
    case 'error':
      return { background: 'bg-rose-500', Icon: CircleX };
    default:
      return { background: 'bg-blue-500', Icon: Info };
  }
}

export function ToastItem({ toast }: { toast: Toast }) {
  // Rendered hidden first and revealed a frame later, so the transition has a start to run from.
  const [visible, setVisible] = useState(false);
  useEffect(() => {
    const frame = requestAnimationFrame(() => setVisible(true));
    return () => cancelAnimationFrame(frame);
  }, []);
  const shown = visible && !toast.exiting;
  const { background, Icon } = toneLook(toast.tone);
  return (
    <div
      role="alert"
      className={cn(
        'flex items-center gap-3 p-4 rounded-xl shadow-lg text-white font-medium pointer-events-auto transition-all duration-300 ease-in-out transform',
        background,
        shown ? 'translate-y-0 opacity-100' : '-translate-y-4 opacity-0',
      )}
    >
      <Icon className="w-5 h-5 shrink-0" />
      {/* An address in an error has no spaces to wrap at; it breaks where it must, inside the toast's width. */}
      <span className="[overflow-wrap:anywhere]">{toast.message}</span>
    </div>
  );
}
