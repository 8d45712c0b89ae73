// The shell's command bridge as the page sees it, played by a script that runs before the page's own.
import { readFileSync } from 'node:fs';

function svgDataUrl(name) {
  const markup = readFileSync(new URL(`./fixtures/${name}`, import.meta.url), 'utf8');
  return `data:image/svg+xml,${encodeURIComponent(markup)}`;
}

const front = { url: svgDataUrl('milk.svg'), isPrimary: true };
const side = { url: svgDataUrl('milk-side.svg'), isPrimary: false };

export const MILK = {
  summary: {
    id: 'b6a1c7f0-milk',
    name: 'Молоко 3,2%, 930 мл',
    sku: 'MLK-0930',
    barcode: '4601234567890',
    price: { currency: 'RUB', amountMinorUnits: 12990 },
    category: 'Молочное',
    primaryImage: front,
  },
  description: 'Натуральное коровье молоко, пастеризованное при 76 °C. Хранить при температуре от +2 до +6 °C.',
  images: [front, side],
  additionalBarcodes: ['4601234567891'],
};

export const SEARCH_FAILURE = {
  kind: 'network',
  message: { message: 'error sending request for url (https://backend.example/api/products/search)' },
};

// Runs inside the page: it may use nothing from this module but its arguments.
function installBridge({ products, searchFailure }) {
  const calls = [];
  const invoke = (cmd, args) => {
    calls.push({ cmd, args });
    if (cmd === 'get_product_by_barcode') {
      const found = products.find((record) => record.summary.barcode === args.barcode);
      return found
        ? Promise.resolve(structuredClone(found))
        : Promise.reject({ kind: 'notFound', message: { message: `Товар со штрихкодом ${args.barcode} не найден` } });
    }
    if (cmd === 'search_products') return Promise.reject(searchFailure);
    return Promise.reject(`Command ${cmd} not found`);
  };
  const metadata = { currentWindow: { label: 'main' }, currentWebview: { label: 'main' } };
  window.__DESKSHELL__ = { invoke };
  window.__DESKSHELL_INTERNALS__ = { invoke, metadata };
  window.__DESKSHELL_METADATA__ = metadata;
  window.__bridgeCalls = calls;
}

export const bridgeScript = `(${installBridge.toString()})(${JSON.stringify({
  products: [MILK],
  searchFailure: SEARCH_FAILURE,
})});`;
