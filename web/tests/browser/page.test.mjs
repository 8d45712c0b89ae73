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
import { bridgeScript, MILK, SEARCH_FAILURE } from './stand-in-bridge.mjs';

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

async function priceText(page) {
  return page.getByText('Цена покупки').locator('xpath=preceding-sibling::span[1]').textContent();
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
