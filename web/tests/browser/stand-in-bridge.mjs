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

// Taller than an 800 x 600 window in both layouts, with a price and a word of its name wider than their column.
export const LONG_RECORD = {
  summary: {
    id: 'e4f2a9c1-milk-crate',
    name:
      'Молоко ультрапастеризованное «Луговое приволье» 3,2 % в картонной упаковке с винтовой крышкой, ' +
      '950 г, для детского питания с трёх лет, поддон из ста двадцати упаковок по шесть штук',
    sku: 'MLK-UHT-0950-PLT',
    barcode: '4601234567906',
    price: { currency: 'RUB', amountMinorUnits: 1234567890 },
    category: 'Молочное',
    primaryImage: front,
  },
  description:
    'Ультрапастеризованное коровье молоко из хозяйств Алтайского края, нагретое до 137 °C на четыре секунды ' +
    'и сразу охлаждённое. Без консервантов и сухого молока. До вскрытия хранить при температуре от 0 до +25 °C ' +
    'не более шести месяцев, после вскрытия — при температуре от +2 до +6 °C не более четырёх суток. ' +
    'Поддон поставляется в транспортной плёнке, упаковки не отпускаются поштучно.',
  images: [front, side],
  additionalBarcodes: Array.from({ length: 13 }, (_, index) => String(4601234567907 + index)),
};

// As the HTTP layer words a failed send: three lines in a toast, with an address too long to wrap at a space.
export const SEARCH_FAILURE = {
  kind: 'network',
  message: {
    message: 'error sending request for url (https://prices.backend.example/api/products/by-barcode/4601234567899)',
  },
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
  products: [MILK, LONG_RECORD],
  searchFailure: SEARCH_FAILURE,
})});`;
