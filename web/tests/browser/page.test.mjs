// The built page in Debian's Chromium: served from loopback, with a stand-in bridge, through the
// station's main journeys; screenshots go to ../build/screenshots.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, statSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startServer } from './server.mjs';
import { bridgeScript, LONG_RECORD, MILK, SEARCH_FAILURE } from './stand-in-bridge.mjs';

const WEB = fileURLToPath(new URL('../..', import.meta.url));
const DIST = path.resolve(WEB, '../dist');
const SCREENSHOTS = path.resolve(WEB, '../build/screenshots');
const CHROMIUM = '/usr/bin/chromium';
const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];
const VIEWPORT = { width: 800, height: 600 };
// The station's default window, and a smaller one below the page's 768 px breakpoint (one column).
const VIEWPORTS = [VIEWPORT, { width: 640, height: 480 }];
const STEP_TIMEOUT_MS = 10_000;
// A bound on one whole journey, so a browser that stops answering fails its scenario instead of hanging the run.
const SCENARIO_TIMEOUT_MS = 120_000;

function newestChange(entry) {
  const info = statSync(entry);
  if (!info.isDirectory()) return info.mtimeMs;
  return Math.max(info.mtimeMs, ...readdirSync(entry).map((name) => newestChange(path.join(entry, name))));
}

function buildIfNeeded() {
  const built = path.join(DIST, 'index.html');
  const sources = ['src', 'public', 'index.html', 'package.json', 'vite.config.ts', 'tailwind.config.ts'];
  if (
    existsSync(built) &&
    statSync(built).mtimeMs >= Math.max(...sources.map((s) => newestChange(path.join(WEB, s))))
  ) {
    return;
  }
  // The build's report goes to standard error: standard output belongs to the test runner.
  const build = spawnSync('npm', ['run', 'build'], { cwd: WEB, stdio: ['ignore', 2, 2] });
  if (build.status !== 0) throw new Error('npm run build failed');
}

async function launch(userDataDir) {
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: VIEWPORT,
    locale: 'ru-RU',
  });
  context.setDefaultTimeout(STEP_TIMEOUT_MS);
  await context.addInitScript({ content: bridgeScript });
  const page = context.pages()[0] ?? (await context.newPage());
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(error.message));
  return { context, page, pageErrors };
}

async function scan(page, code) {
  // A click on the heading takes the focus out of the search field, as a shopper's tap would.
  await page.getByRole('heading', { name: 'Проверка цены' }).click();
  await page.keyboard.type(code, { delay: 15 });
  await page.keyboard.press('Enter');
}

function priceOf(page) {
  return page.getByText('Цена покупки').locator('xpath=preceding-sibling::span[1]');
}

async function priceText(page) {
  return priceOf(page).textContent();
}

// The white card inside the popup: the close button's parent.
function panelOf(popup) {
  return popup.getByRole('button', { name: 'Закрыть' }).locator('xpath=..');
}

async function overlayScroll(popup) {
  return popup.evaluate((element) => ({
    top: element.scrollTop,
    scrollHeight: element.scrollHeight,
    clientHeight: element.clientHeight,
  }));
}

// The union of the boxes of an element's lines of text, which may run past the element's own box.
async function textExtent(locator) {
  return locator.evaluate((element) => {
    const range = document.createRange();
    range.selectNodeContents(element);
    const { left, top, right, bottom } = range.getBoundingClientRect();
    return { left, top, right, bottom };
  });
}

function assertInWindow(page, box, what) {
  const { width, height } = page.viewportSize();
  const inside = box.x >= 0 && box.y >= 0 && box.x + box.width <= width && box.y + box.height <= height;
  assert.ok(inside, `${what} lies at ${JSON.stringify(box)}, outside the ${width} x ${height} window`);
}

async function hitsAtCentre(locator, box) {
  const centre = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  return locator.evaluate((element, { x, y }) => element.contains(document.elementFromPoint(x, y)), centre);
}

// Brought into view the way a browser scrolls to it, the part lies inside the window and is what a tap there hits.
async function assertReachable(page, locator, what) {
  await locator.scrollIntoViewIfNeeded();
  const box = await locator.boundingBox();
  assertInWindow(page, box, what);
  assert.ok(await hitsAtCentre(locator, box), `${what} is covered by something else`);
}

// Lets transitions finish so a screenshot shows the settled screen.
const settle = (page) => page.waitForTimeout(600);

// The start document as served, before the page renders into it: the head's elements in their order,
// one empty root in the body, nothing inline.
async function startDocumentShape(page) {
  return page.evaluate(async () => {
    const text = await (await fetch('/index.html')).text();
    const doc = new DOMParser().parseFromString(text, 'text/html');
    const describe = (element) =>
      [element.tagName.toLowerCase(), ...[...element.attributes].map((a) => `${a.name}=${a.value}`).sort()].join(' ');
    return {
      doctype: doc.doctype?.name,
      lang: doc.documentElement.lang,
      head: [...doc.head.children].map(describe),
      body: [...doc.body.children].map((element) => `${describe(element)} (${element.childNodes.length})`),
    };
  });
}

async function firstScreen({ page }, base) {
  await page.goto(base);
  await page.getByRole('heading', { name: 'Проверка цены' }).waitFor();
  const shape = await startDocumentShape(page);
  const head = shape.head.map((entry) => entry.replace(/index-[\w-]+\.(js|css)/, 'index-TAG.$1'));
  const expected = {
    doctype: 'html',
    lang: 'en',
    head: [
      'meta charset=UTF-8',
      'link href=/favicon.svg rel=icon type=image/svg+xml',
      'meta content=width=device-width, initial-scale=1.0 name=viewport',
      'title',
      'script crossorigin= src=/assets/index-TAG.js type=module',
      'link crossorigin= href=/assets/index-TAG.css rel=stylesheet',
    ],
    body: ['div id=root (0)'],
  };
  assert.deepEqual({ ...shape, head }, expected, 'the start document');
  assert.ok(await page.getByText('Версия 0.1.0').isVisible(), 'the version line is not visible');
  const focused = await page.evaluate(() => document.activeElement?.getAttribute('placeholder'));
  assert.equal(focused, 'Поиск по штрихкоду...', 'the focused element');
  assert.equal(await page.getByRole('dialog').count(), 0, 'a popup shows at start');
  assert.equal(await page.getByText('Нет соединения').count(), 0, 'the offline banner shows at start');
  await settle(page);
  await page.screenshot({ path: path.join(SCREENSHOTS, 'first-screen.png') });
  // The page's one breakpoint sits at 768 px: the heading is 3rem (line height 1) from there, 2.25rem below.
  const heading = page.getByRole('heading', { name: 'Проверка цены' });
  const size = () =>
    heading.evaluate((element) => [getComputedStyle(element).fontSize, getComputedStyle(element).lineHeight]);
  for (const [width, expected] of [
    [768, ['48px', '48px']],
    [767, ['36px', '40px']],
  ]) {
    await page.setViewportSize({ width, height: VIEWPORT.height });
    assert.deepEqual(await size(), expected, `the heading's font size and line height at ${width} px`);
  }
}

async function scanOpensPopup({ page }, base) {
  await page.goto(base);
  await scan(page, MILK.summary.barcode);
  const popup = page.getByRole('dialog', { name: MILK.summary.name });
  await popup.waitFor();
  assert.equal(await popup.getByRole('heading', { level: 2 }).textContent(), MILK.summary.name, 'the name');
  assert.equal(await priceText(page), '129,90\u00a0₽', 'the price');
  for (const code of [MILK.summary.barcode, ...MILK.additionalBarcodes]) {
    assert.ok(await popup.getByText(code, { exact: true }).isVisible(), `barcode ${code} is not shown`);
  }
  const picture = popup.getByRole('img', { name: MILK.summary.name });
  await page.waitForFunction((img) => img.complete && img.naturalWidth > 0, await picture.elementHandle());
  // A record that fits sits centred with nothing to scroll: its card's measured place and size in this window.
  const { x, y, width, height } = await panelOf(popup).boundingBox();
  assert.deepEqual({ x, y, width, height }, { x: 32, y: 31.5, width: 736, height: 537 }, "the panel's box");
  const scroll = await overlayScroll(popup);
  assert.equal(scroll.scrollHeight, scroll.clientHeight, 'the popup scrolls');
  const calls = await page.evaluate(() => window.__bridgeCalls);
  assert.deepEqual(
    calls,
    [
      { cmd: 'plugin:event|emit', args: { event: 'deskshell://keys-ready' } },
      { cmd: 'get_product_by_barcode', args: { barcode: MILK.summary.barcode } },
    ],
    'the calls the bridge saw',
  );
  await settle(page);
  await page.screenshot({ path: path.join(SCREENSHOTS, 'popup.png') });
}

async function failedSearchToastOverPopup({ page }, base) {
  await page.goto(base);
  await page.getByPlaceholder('Поиск по штрихкоду...').fill('кефир');
  await page.keyboard.press('Enter');
  const toast = page.getByRole('alert').filter({ hasText: SEARCH_FAILURE.message.message });
  await toast.waitFor();
  await scan(page, MILK.summary.barcode);
  await page.getByRole('dialog').waitFor();
  await settle(page);
  const box = await toast.boundingBox();
  assert.notEqual(box, null, 'the toast has no box');
  const onTop = await page.evaluate(({ x, y }) => Boolean(document.elementFromPoint(x, y)?.closest('[role="alert"]')), {
    x: box.x + box.width / 2,
    y: box.y + box.height / 2,
  });
  assert.ok(onTop, 'the error toast is hidden under the popup');
  await page.screenshot({ path: path.join(SCREENSHOTS, 'error-toast-over-popup.png') });
}

// A record taller than the window scrolls inside it: every part can be brought into view, by the
// browser and by the wheel, the name and the price stay inside the card, and the backdrop still covers the window.
async function longRecordScrolls({ page }, base) {
  for (const viewport of VIEWPORTS) {
    const size = `${viewport.width} x ${viewport.height}`;
    await page.setViewportSize(viewport);
    await page.goto(base);
    await scan(page, LONG_RECORD.summary.barcode);
    const popup = page.getByRole('dialog', { name: LONG_RECORD.summary.name });
    await popup.waitFor();
    await settle(page);
    await page.screenshot({ path: path.join(SCREENSHOTS, `long-record-${viewport.width}x${viewport.height}.png`) });
    const panel = panelOf(popup);
    const close = popup.getByRole('button', { name: 'Закрыть' });
    const lastBarcode = popup.getByText(LONG_RECORD.additionalBarcodes.at(-1), { exact: true });
    const parts = [
      ['the close button', close],
      ['the code chip', popup.getByText(LONG_RECORD.summary.sku, { exact: true })],
      ['the price', priceOf(page)],
      ['the last barcode', lastBarcode],
    ];
    for (const [what, part] of parts) await assertReachable(page, part, `at ${size} ${what}`);
    // Only the overlay may have moved: a card scrolled within its own clipped box is no view a shopper can reach.
    const panelScroll = await panel.evaluate((element) => [element.scrollTop, element.scrollLeft]);
    assert.deepEqual(panelScroll, [0, 0], `at ${size} the card's own scroll offsets`);

    // Both have words wider than their column: a word of the name and the price's unbroken run of digits.
    const card = await panel.boundingBox();
    for (const [what, text] of [
      ['the name', popup.getByRole('heading', { level: 2 })],
      ['the price', priceOf(page)],
    ]) {
      const extent = await textExtent(text);
      assert.ok(
        extent.left >= card.x && extent.right <= card.x + card.width,
        `at ${size} ${what} spans ${extent.left}..${extent.right}, the card ${card.x}..${card.x + card.width}`,
      );
    }

    await page.mouse.move(viewport.width / 2, viewport.height / 2);
    await page.mouse.wheel(0, 10_000);
    await page.waitForFunction(
      (element) => element.scrollTop + element.clientHeight >= element.scrollHeight - 1,
      await popup.elementHandle(),
    );
    assertInWindow(page, await lastBarcode.boundingBox(), `at ${size} after the wheel down, the last barcode`);
    // Scrolled to the end, the window's corner is still the backdrop, and a tap there closes.
    const corner = { x: 4, y: viewport.height - 4 };
    const onBackdrop = await popup.evaluate(
      (element, { x, y }) =>
        document.elementFromPoint(x, y)?.classList.contains('backdrop-blur-md') === true &&
        element.contains(document.elementFromPoint(x, y)),
      corner,
    );
    assert.ok(onBackdrop, `at ${size} the bottom left corner is not the backdrop`);
    await page.mouse.wheel(0, -10_000);
    await page.waitForFunction((element) => element.scrollTop === 0, await popup.elementHandle());
    assertInWindow(page, await close.boundingBox(), `at ${size} after the wheel up, the close button`);
    await page.mouse.click(corner.x, corner.y);
    await popup.waitFor({ state: 'detached' });
  }
}

// A product scanned while the shopper has scrolled down the last one shows from its top, close button and all.
async function nextScanStartsAtTheTop({ page }, base) {
  await page.setViewportSize(VIEWPORTS[1]);
  await page.goto(base);
  await scan(page, LONG_RECORD.summary.barcode);
  const long = page.getByRole('dialog', { name: LONG_RECORD.summary.name });
  await long.waitFor();
  await long.evaluate((element) => element.scrollTo(0, element.scrollHeight));
  assert.ok((await overlayScroll(long)).top > 0, 'the long record did not scroll');
  await page.keyboard.type(MILK.summary.barcode, { delay: 15 });
  await page.keyboard.press('Enter');
  const popup = page.getByRole('dialog', { name: MILK.summary.name });
  await popup.waitFor();
  assert.equal((await overlayScroll(popup)).top, 0, 'the scroll offset of the next record');
  assertInWindow(page, await popup.getByRole('button', { name: 'Закрыть' }).boundingBox(), 'the close button');
}

// A failure long enough to wrap to three lines keeps its icon whole and its text inside the toast and the window.
async function longToastFits({ page }, base) {
  for (const viewport of VIEWPORTS) {
    const size = `${viewport.width} x ${viewport.height}`;
    await page.setViewportSize(viewport);
    await page.goto(base);
    await page.getByPlaceholder('Поиск по штрихкоду...').fill('4601234567899');
    await page.keyboard.press('Enter');
    const toast = page.getByRole('alert').filter({ hasText: SEARCH_FAILURE.message.message });
    await toast.waitFor();
    await settle(page);
    await page.screenshot({ path: path.join(SCREENSHOTS, `long-toast-${viewport.width}x${viewport.height}.png`) });
    const text = toast.locator('span');
    const lines = await text.evaluate((element) =>
      Math.round(element.getBoundingClientRect().height / parseFloat(getComputedStyle(element).lineHeight)),
    );
    assert.equal(lines, 3, `at ${size} the lines of the message`);
    const icon = await toast.locator('svg').boundingBox();
    assert.deepEqual([icon.width, icon.height], [20, 20], `at ${size} the icon's size`);
    const card = await toast.boundingBox();
    assertInWindow(page, card, `at ${size} the toast`);
    // The column the toasts stack in is as wide as they may grow: an address wider than it would take
    // a toast past the window's edges in a narrower window.
    const column = await toast.locator('xpath=../..').boundingBox();
    assert.ok(
      card.x >= column.x && card.x + card.width <= column.x + column.width,
      `at ${size} the toast spans ${card.x}..${card.x + card.width}, its column ${column.x}..${column.x + column.width}`,
    );
    const extent = await textExtent(text);
    assert.ok(
      extent.right <= card.x + card.width,
      `at ${size} the message ends at ${extent.right}, the toast at ${card.x + card.width}`,
    );
  }
}

async function currencySurvivesReload(session, base, userDataDir) {
  const { page } = session;
  await page.goto(base);
  await page.getByRole('button', { name: 'Настройки' }).click();
  await page.getByRole('combobox', { name: 'Валюта' }).selectOption('USD');
  await page.screenshot({ path: path.join(SCREENSHOTS, 'settings.png') });
  await page.getByRole('button', { name: 'Закрыть' }).click();
  await page.reload();
  await page.getByRole('button', { name: 'Настройки' }).click();
  assert.equal(await page.getByRole('combobox', { name: 'Валюта' }).inputValue(), 'USD', 'the currency after a reload');
  await page.getByRole('button', { name: 'Закрыть' }).click();
  await scan(page, MILK.summary.barcode);
  await page.getByRole('dialog').waitFor();
  assert.equal(await priceText(page), '129,90\u00a0$', 'the price');
  await session.context.close();

  // The same profile in a new browser: what a restart of the station does.
  const again = await launch(userDataDir);
  try {
    await again.page.goto(base);
    await again.page.getByRole('button', { name: 'Настройки' }).click();
    const kept = await again.page.getByRole('combobox', { name: 'Валюта' }).inputValue();
    assert.equal(kept, 'USD', 'the currency after a restart');
  } finally {
    await again.context.close();
  }
}

async function offlineBanner({ page, context }, base) {
  await page.goto(base);
  await page.getByRole('heading', { name: 'Проверка цены' }).waitFor();
  await context.setOffline(true);
  await page.getByText('Нет соединения').waitFor();
  await settle(page);
  await page.screenshot({ path: path.join(SCREENSHOTS, 'offline.png') });
  await context.setOffline(false);
  await page.getByText('Нет соединения').waitFor({ state: 'detached' });
}

const SCENARIOS = [
  ['first screen', firstScreen],
  ['a scan outside the field opens the popup', scanOpensPopup],
  ['a failed search shows its toast above the popup', failedSearchToastOverPopup],
  ['a record taller than the window scrolls inside it', longRecordScrolls],
  ['the next scan shows its record from the top', nextScanStartsAtTheTop],
  ['a three-line toast fits with its full-size icon', longToastFits],
  ['the display currency survives a reload', currencySurvivesReload],
  ['offline shows the banner', offlineBanner],
];

let server;

before(async () => {
  buildIfNeeded();
  mkdirSync(SCREENSHOTS, { recursive: true });
  server = await startServer(DIST);
});

after(async () => {
  await server?.close();
});

// One after the other, each in a browser of its own on a fresh profile.
for (const [name, scenario] of SCENARIOS) {
  test(name, { timeout: SCENARIO_TIMEOUT_MS }, async () => {
    const userDataDir = mkdtempSync(path.join(tmpdir(), 'tagscope-chromium-'));
    let session;
    try {
      session = await launch(userDataDir);
      await scenario(session, server.url, userDataDir);
      assert.deepEqual(session.pageErrors, [], 'errors thrown in the page');
    } finally {
      await session?.context.close().catch(() => {});
      rmSync(userDataDir, { recursive: true, force: true });
    }
  });
}
