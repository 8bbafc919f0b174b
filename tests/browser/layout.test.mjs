// The pages hold still and take a finger. On a phone whose network is slow, so
// that the scripts arrive after the page is first drawn, the start page and the
// entry page keep their shape: their cumulative layout shift, summed as
// Lighthouse sums it from the browser's layout-shift entries, stays below 0.05.
// Every link, button, field and box that takes a tap is at least 24 × 24 px on
// every page, on a phone and on a laptop. A box that scrolls sideways shows
// its bar in the page's colours.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { launchBrowser, NARROW_PHONE, post, startGame, startServer, turn } from './support.mjs';

const LAPTOP = { viewport: { width: 1366, height: 768 }, locale: 'cs-CZ' };

let browser, server, running, won;
before(async () => {
  browser = await launchBrowser();
  server = await startServer({ env: { VELMO_HOST: '192.0.2.7' } });
  await post(server, `/game/${await startGame(server, ['Eva', 'Jan', 'Petr'])}/abandon`, []);
  won = await startGame(server, ['Šárka', 'Marek'], 1000);
  for (const value of [600, 500, 450, 400]) await turn(server, won, value);
  running = await startGame(server, ['Eva', 'Adam', 'Bára']);
  for (const value of [300, 0, 450]) await turn(server, running, value);
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

test('on a slow phone network the start and entry pages do not shift when their scripts arrive', async () => {
  const found = [];
  for (const path of ['/', `/game/${running}`]) {
    const context = await browser.newContext(NARROW_PHONE);
    try {
      const page = await context.newPage();
      // The scripts come half a second after the page, as on a phone's network.
      await page.route(/\/static\/.*\.js$/, async (route) => {
        await new Promise((resolve) => setTimeout(resolve, 500));
        await route.continue();
      });
      await page.addInitScript(() => {
        window.shifted = 0;
        new PerformanceObserver((list) => {
          for (const entry of list.getEntries()) if (!entry.hadRecentInput) window.shifted += entry.value;
        }).observe({ type: 'layout-shift', buffered: true });
      });
      await page.goto(server.url + path);
      await page.waitForLoadState('load');
      await page.waitForTimeout(800);
      const shifted = await page.evaluate(() => window.shifted);
      if (!(shifted < 0.05)) found.push(`${path}: layout shift ${shifted.toFixed(3)}`);
      // The script did its work: the quick buttons show, the seats are numbered.
      const ready = await page.evaluate(() => Boolean(document.querySelector('.quick:not([hidden])') || document.querySelector('.setup.live')));
      if (!ready) found.push(`${path}: the script never ran`);
    } finally {
      await context.close();
    }
  }
  assert.deepEqual(found, []);
});

test('every tap target on every page is at least 24 × 24 px and every box that scrolls has the page\'s bar, on a phone and on a laptop', async () => {
  const pages = ['/', `/game/${running}`, `/game/${won}`, `/board/${running}`, `/board/${won}`, '/stats', '/player/1', '/game/999'];
  const found = [];
  for (const [screenName, screen] of [['phone', NARROW_PHONE], ['laptop', LAPTOP]]) {
    const context = await browser.newContext(screen);
    try {
      const page = await context.newPage();
      await page.clock.install();
      for (const path of pages) {
        await page.goto(server.url + path);
        const small = await page.evaluate(() =>
          [...document.querySelectorAll('a[href], button, input:not([type=hidden]), select, textarea, summary, [tabindex="0"]')]
            .filter((e) => e.getClientRects().length && getComputedStyle(e).visibility !== 'hidden' && getComputedStyle(e).opacity !== '0')
            .map((e) => {
              const r = e.getBoundingClientRect();
              return { what: `${e.tagName.toLowerCase()} "${(e.textContent || e.getAttribute('aria-label') || '').trim().slice(0, 24)}"`, width: r.width, height: r.height };
            })
            .filter((t) => t.width < 24 || t.height < 24)
            .map((t) => `${t.what} ${t.width.toFixed(1)} × ${t.height.toFixed(1)}`));
        for (const s of small) found.push(`${screenName} ${path}: ${s}`);
        const bars = await page.evaluate(() => [...document.querySelectorAll('body *')]
          .filter((e) => getComputedStyle(e).overflowX === 'auto' && e.scrollWidth > e.clientWidth && getComputedStyle(e).scrollbarColor === 'auto')
          .map((e) => `${e.tagName.toLowerCase()}.${e.className}`));
        for (const b of bars) found.push(`${screenName} ${path}: ${b} scrolls with the browser's own bar`);
      }
    } finally {
      await context.close();
    }
  }
  assert.deepEqual(found, []);
});
