// The page's banner row under the header; today its one banner says the device is offline.
import { useOnlineStatus } from './use-online-status';

export interface Banner {
  id: string;
  tone: 'danger' | 'warning' | string;
  message: string;
  actionLabel?: string;
  onAction?: () => void;
}

const OFFLINE_BANNER: Banner = { id: 'offline', tone: 'warning', message: 'Нет соединения' };

function toneClasses(tone: string): string {
  switch (tone) {
    case 'danger':
      return 'border-rose-200 bg-rose-50 text-rose-700';
    case 'warning':
      return 'border-amber-200 bg-amber-50 text-amber-800';
    default:
      return 'border-blue-200 bg-blue-50 text-blue-700';
  }
}

export function StatusBanners() {
  const online = useOnlineStatus();
  return <BannerList banners={online ? [] : [OFFLINE_BANNER]} />;
}

export function BannerList({ banners }: { banners: Banner[] }) {
  if (banners.length === 0) return null;
  return (
    <div className="space-y-3">
      {banners.map((banner) => (
        <div
          key={banner.id}
          className={`flex items-center justify-between rounded-2xl border px-4 py-3 text-sm font-medium shadow-sm ${toneClasses(banner.tone)}`}
        >
          <span>{banner.message}</span>
          {banner.actionLabel && banner.onAction && (
            <button
              type="button"
              onClick={banner.onAction}
              className="rounded-full border border-white/40 px-4 py-1 text-xs font-semibold text-inherit transition hover:bg-white/20"
            >
              {banner.actionLabel}
            </button>
          )}
        </div>
      ))}
    </div>
  );
}
