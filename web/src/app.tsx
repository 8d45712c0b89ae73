// The provider chain around the one screen: settings outermost, then products, then toasts.
import { MainLayout } from './components/main-layout';
import { ToastProvider } from './components/toast';
import { SettingsProvider } from './settings/user-settings';
import { ProductStoreProvider } from './store/product-store';

export function App() {
  return (
    <SettingsProvider>
      <ProductStoreProvider>
        <ToastProvider>
          <MainLayout />
        </ToastProvider>
      </ProductStoreProvider>
    </SettingsProvider>
  );
}
