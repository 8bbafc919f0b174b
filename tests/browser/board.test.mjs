// The board in a real browser against the real server: its codes scan to the
// addresses it promises, its panel follows the turns posted from elsewhere, it
// reloads itself whole when the server's addresses change, it says so when the
// server is gone and recovers when it is back, and it moves on to a new game.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { artifactPath, launchBrowser, post, startGame, startServer } from './support.mjs';

const HOST = '192.0.2.7';
const LAPTOP = { width: 1366, height: 768 };

let browser;
before(async () => { browser = await launchBrowser(); });
after(() => browser?.close());

function serve(host = HOST, env = {}) {
  return startServer({ env: { VELMO_HOST: host, ...env } });
}

function turn(server, id, value) {
  return post(server, `/game/${id}/turn`, [['value', String(value)]]);
}

async function openPage(url) {
  const context = await browser.newContext({ viewport: LAPTOP });
  const page = await context.newPage();
  await page.goto(url);
  return { page, close: () => context.close() };
}

function panelText(page, text, timeout) {
  return page.waitForFunction((t) => document.getElementById('panel').textContent.includes(t), text, { timeout });
}

// The text of the QR code in a PNG, as zbar reads it.
function decode(png, name) {
  const file = artifactPath(name);
  writeFileSync(file, png);
  return execFileSync('zbarimg', ['--raw', '-q', file], { encoding: 'utf8' }).trim();
}

test('every code on the board scans to the address it promises', async (t) => {
  const server = await serve();
  t.after(() => server.stop());
  const id = await startGame(server, ['Eva', 'Jan', 'Ola']);
  for (const value of [350, 0, 1200, 500, 0]) await turn(server, id, value);
  const { page, close } = await openPage(`${server.url}/board/${id}`);
  t.after(close);
  await page.screenshot({ path: artifactPath('board.png') });

  const promised = [`http://${HOST}:${server.port}/game/${id}`];
  assert.equal(await page.locator('.choice').count(), 1);
  assert.equal(await page.locator('.choice-tab').first().isVisible(), false, 'one address needs no tabs');

  // With VELMO_HOST the server knows one address. The choice of another
  // server's idle board (a code for its start page) is added as a second one,
  // so that switching between codes is exercised too.
  const other = await serve('198.51.100.9');
  t.after(() => other.stop());
  const idle = await (await fetch(`${other.url}/board`)).text();
  await page.evaluate((html) => {
    const nodes = new DOMParser().parseFromString(html, 'text/html').querySelector('.choices').children;
    for (const node of [...nodes]) {
      if (node.id) node.id = 'choice-2';
      if (node.htmlFor) node.htmlFor = 'choice-2';
      if (node.type === 'radio') node.checked = false;
      document.querySelector('.choices').append(document.adoptNode(node));
    }
  }, idle);
  promised.push(`http://198.51.100.9:${other.port}/`);

  const choices = page.locator('.choice');
  assert.equal(await choices.count(), 2);
  for (let i = 0; i < promised.length; ++i) {
    await page.locator('.choice-tab').nth(i).click();
    assert.equal(await page.locator('.choice:visible').count(), 1, 'one code at a time');
    const shown = choices.nth(i);
    assert.ok(await shown.isVisible());
    assert.equal((await shown.locator('figcaption a').textContent()).trim(), promised[i]);
    const box = await shown.locator('svg.qr').boundingBox();
    assert.ok(box.width >= 260 && box.width <= 340 && Math.abs(box.width - box.height) < 1, `code is ${box.width}×${box.height}`);
    assert.equal(decode(await shown.locator('svg.qr').screenshot(), `board-code-${i + 1}.png`), promised[i]);
  }
});

test('the panel shows a turn posted from another client within three seconds', async (t) => {
  const server = await serve();
  t.after(() => server.stop());
  const id = await startGame(server, ['Eva', 'Jan']);
  const { page, close } = await openPage(`${server.url}/board/${id}`);
  t.after(close);
  await panelText(page, 'Na tahu Eva', 1000);

  await turn(server, id, 4321);
  await panelText(page, '4\u00a0321', 3000);
  await panelText(page, 'Na tahu Jan', 100);
  assert.equal(page.url(), `${server.url}/board/${id}`);
});

test('the board reloads itself whole when the address key changes', async (t) => {
  const server = await serve();
  t.after(() => server.stop());
  const id = await startGame(server, ['Eva']);
  const { page, close } = await openPage(`${server.url}/board/${id}`);
  t.after(close);
  await page.evaluate(() => { window.renderedOnce = true; });

  const fragment = await (await fetch(`${server.url}/board/${id}/panel`)).text();
  assert.ok(fragment.includes(`data-address-key="${HOST}"`));
  const moved = fragment.replace(`data-address-key="${HOST}"`, 'data-address-key="10.0.0.5,192.0.2.7"');
  await page.route(`**/board/${id}/panel`, (route) => route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: moved }));
  const reloaded = page.waitForEvent('load', { timeout: 5000 });
  await reloaded;
  await page.unroute(`**/board/${id}/panel`);
  assert.equal(await page.evaluate(() => window.renderedOnce), undefined, 'a new document, not a swapped panel');
  assert.equal(page.url(), `${server.url}/board/${id}`);
});

test('a lost server is shown, and the board recovers when it is back', async (t) => {
  // The database outlives the first server, so it lies in a folder of its own.
  const folder = mkdtempSync(join(tmpdir(), 'velmo-board-'));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  const env = { VELMO_DB: join(folder, 'velmo.db') };
  const first = await serve(HOST, env);
  t.after(() => first.stop());
  const id = await startGame(first, ['Eva', 'Jan']);
  await turn(first, id, 250);
  const { page, close } = await openPage(`${first.url}/board/${id}`);
  t.after(close);
  const note = page.locator('#offline');
  assert.equal(await note.isVisible(), false);

  await first.stop();
  await note.waitFor({ state: 'visible', timeout: 5000 });
  assert.match(await note.textContent(), /Spojení se serverem ztraceno/);
  assert.match(await page.locator('#panel').textContent(), /250/, 'the last panel stays');
  await page.screenshot({ path: artifactPath('board-offline.png') });

  // A new server on the same database. The shared helper picks its port, so
  // the board's requests to the old address are carried over to it.
  const second = await serve(HOST, env);
  t.after(() => second.stop());
  await page.route(`${first.url}/**`, async (route) => {
    const moved = new URL(route.request().url());
    moved.port = String(second.port);
    await route.fulfill({ response: await route.fetch({ url: moved.href }) });
  });
  await turn(second, id, 600);
  await note.waitFor({ state: 'hidden', timeout: 5000 });
  await panelText(page, '600', 3000);
});

test('the idle board opens a game as soon as one starts, and the board of a finished game moves on to a newer one', async (t) => {
  const server = await serve();
  t.after(() => server.stop());
  const { page, close } = await openPage(`${server.url}/board`);
  t.after(close);
  assert.equal(page.url(), `${server.url}/board`);
  await page.screenshot({ path: artifactPath('board-idle.png') });

  const first = await startGame(server, ['Eva', 'Jan'], '500');
  await page.waitForURL(`${server.url}/board/${first}`, { timeout: 5000 });

  for (const value of [600, 100]) await turn(server, first, value);
  await panelText(page, 'Vítězí Eva', 3000);
  await page.screenshot({ path: artifactPath('board-winner.png') });
  const second = await startGame(server, ['Ola']);
  await page.waitForURL(`${server.url}/board/${second}`, { timeout: 5000 });
});

test('the idle board reloads itself when the server is reached at other addresses', async (t) => {
  const server = await serve();
  t.after(() => server.stop());
  const { page, close } = await openPage(`${server.url}/board`);
  t.after(close);
  await page.evaluate(() => { window.renderedOnce = true; });

  const idle = await (await fetch(`${server.url}/board`)).text();
  const moved = idle.replace(`data-addresses="${HOST},"`, `data-addresses="10.0.0.5,${HOST},"`);
  assert.notEqual(moved, idle);
  await page.route(`${server.url}/board`, (route) => route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: moved }));
  await page.waitForEvent('load', { timeout: 6000 });
  assert.equal(await page.evaluate(() => window.renderedOnce), undefined, 'a new document');
});
