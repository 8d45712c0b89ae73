// The page's one screen: header with the settings, the search view, the footer, and the overlays.
import { ScanBarcode, ShieldCheck } from 'lucide-react';
import { version } from '../../package.json';
import { BarcodeScannerListener } from './barcode-scanner-listener';
import { ProductPopup } from './product-popup';
import { SearchBar } from './search-bar';
import { SettingsMenu } from './settings-menu';
import { StatusBanners } from './status-banners';

// Taken once: the notice shows the year the page was loaded in, like the rest of a long-lived kiosk page.
const START_YEAR = new Date().getFullYear();

export function MainLayout() {
  return (
    <div className="min-h-screen bg-slate-50/50 text-slate-900 font-sans selection:bg-brand-100 selection:text-brand-900 relative overflow-hidden">
      <div className="absolute top-0 left-0 w-full h-96 bg-gradient-to-b from-brand-50/50 to-transparent -z-10" />
      <div className="absolute top-[-10%] right-[-5%] w-[500px] h-[500px] bg-brand-100/40 rounded-full blur-3xl -z-10" />
      <div className="absolute bottom-[-10%] left-[-5%] w-[500px] h-[500px] bg-blue-100/40 rounded-full blur-3xl -z-10" />
      <div className="mx-auto flex min-h-screen max-w-6xl flex-col px-6 py-8 gap-8">
        <header className="flex items-center justify-between">
          <div className="flex items-center gap-3">
            <div className="flex h-10 w-10 items-center justify-center rounded-xl bg-brand-500 text-white shadow-lg shadow-brand-200">
              <ScanBarcode className="w-6 h-6" />
            </div>
            <div>
              <h1 className="text-xl font-bold tracking-tight text-slate-900">Tag Scope</h1>
              <p className="text-xs font-medium text-slate-500 uppercase tracking-wider">Terminal</p>
            </div>
          </div>
          <SettingsMenu />
        </header>
        <BarcodeScannerListener />
        <StatusBanners />
        <main className="flex-1 flex flex-col justify-center min-h-[60vh] transition-all duration-500 ease-in-out">
          <div className="w-full max-w-3xl mx-auto space-y-8">
            <div className="text-center space-y-4">
              <h2 className="text-4xl md:text-5xl font-bold text-slate-900 tracking-tight">Проверка цены</h2>
              <p className="text-lg text-slate-500 max-w-lg mx-auto">
                Сканируйте штрихкод товара или введите артикул вручную для поиска в каталоге.
              </p>
            </div>
            <div className="relative z-10">
              <div className="absolute -inset-1 bg-gradient-to-r from-brand-500 to-blue-500 rounded-[32px] blur opacity-20" />
              <SearchBar />
            </div>
          </div>
        </main>
        <ProductPopup />
        <footer className="mt-auto py-6 border-t border-slate-200/60 flex items-center justify-between text-xs text-slate-400 font-medium">
          <div className="flex items-center gap-2">
            <ShieldCheck className="w-4 h-4 text-green-500" />
            <span>{`Версия ${version}`}</span>
          </div>
          <div>{`© ${START_YEAR} Tag Scope. Все права защищены.`}</div>
        </footer>
      </div>
    </div>
  );
}
