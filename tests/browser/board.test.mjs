// The board in a real browser against the real server: its codes scan to the
// addresses it promises, its panel shows the turns posted from elsewhere at
// once, it reloads itself whole when the server's addresses change, it says so
// when the server is gone and recovers when it is back, and it moves on to a
// newer game when it should: a board keeps its table, follows the table's next
// game, never another table's, and goes idle a while after its game was abandoned.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { artifactPath, decode, launchBrowser, post, startGame, startServer, turn } from './support.mjs';

const HOST = '192.0.2.7';
const LAPTOP = { width: 1366, height: 768 };

let browser;
before(async () => { browser = await launchBrowser(); });
after(() => browser?.close());

function serve(host = HOST, env = {}) {
  return startServer({ env: { VELMO_HOST: host, ...env } });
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

test('the one code leads to the game, keeps to a corner while it is played and comes back on a click', async (t) => {
  const server = await serve();
  t.after(() => server.stop());
  const id = await startGame(server, ['Eva', 'Jan'], 500);
  const { page, close } = await openPage(`${server.url}/board/${id}`);
  t.after(close);
  const board = page.locator('#board'), code = page.locator('svg.qr'), toggle = page.locator('#qr-size');
  const promised = `http://${HOST}:${server.port}/game/${id}`;
  const compact = () => board.evaluate((b) => b.classList.contains('compact'));
  const width = async () => (await code.boundingBox()).width;

  assert.equal(await page.locator('.choice').count(), 1);
  assert.equal(await page.locator('.choice-tab, input[type=radio]').count(), 0, 'one address needs no tabs');
  assert.equal((await page.locator('figcaption a').textContent()).trim(), promised);
  assert.equal(await compact(), false, 'full size before the first turn');
  assert.ok((await width()) >= 260 && (await width()) <= 340, `code is ${await width()} px`);
  assert.equal(await toggle.isVisible(), false);
  assert.equal(decode(await code.screenshot(), 'board-code.png'), promised);

  await turn(server, id, 300);
  await page.waitForFunction(() => document.getElementById('board').classList.contains('compact'), null, { timeout: 3000 });
  assert.ok((await width()) < 200, `the corner's code is ${await width()} px`);
  assert.equal(decode(await code.screenshot(), 'board-code-corner.png'), promised, 'the corner still scans');
  await page.screenshot({ path: artifactPath('board-corner.png') });

  await toggle.click();
  assert.equal(await compact(), false);
  assert.equal(await toggle.getAttribute('aria-expanded'), 'true');
  await turn(server, id, 100);
  await panelText(page, 'Na tahu Eva', 3000);
  assert.equal(await compact(), false, 'the click holds while the game goes on');
  await toggle.click();
  assert.equal(await compact(), true);
  await code.click();
  assert.equal(await compact(), false, 'a click on the small code enlarges it');

  for (const value of [250, 0]) await turn(server, id, value);  // Eva wins with 550
  await panelText(page, 'Vítězí Eva', 3000);
  assert.equal(await compact(), false, 'full size once the game is over');
  assert.equal(await toggle.isVisible(), false);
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
  assert.match(await page.locator('#panel').textContent(), /Na tahu Jan/, 'in the same panel');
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
  // One refresh brings the new key; the reloaded board asks the server itself.
  await page.route(`**/board/${id}/panel*`, (route) => route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: moved }), { times: 1 });
  const reloaded = page.waitForEvent('load', { timeout: 5000 });
  await reloaded;
  await page.unroute(`**/board/${id}/panel*`);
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
  await page.unrouteAll({ behavior: 'ignoreErrors' });  // a refresh waits at the server right now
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
  await page.route(`${server.url}/board*`, (route) => route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: moved }));
  await page.waitForEvent('load', { timeout: 6000 });
  assert.equal(await page.evaluate(() => window.renderedOnce), undefined, 'a new document');
});

// Long enough for two refreshes of the panel.
const TWO_REFRESHES = 4500;

test('a board opened for a finished game stays on it while another game runs', async (t) => {
  const server = await serve();
  t.after(() => server.stop());
  const finished = await startGame(server, ['Eva', 'Jan'], 500);
  for (const value of [600, 100]) await turn(server, finished, value);
  await startGame(server, ['Ola', 'Petr']);
  const { page, close } = await openPage(`${server.url}/board/${finished}`);
  t.after(close);
  await page.waitForTimeout(TWO_REFRESHES);
  assert.equal(page.url(), `${server.url}/board/${finished}`);
  assert.match(await page.locator('#panel').textContent(), /Vítězí Eva/);
});

test('a board opened for a running game stays on it while another table plays, and follows its own table\'s next game', async (t) => {
  const server = await serve();
  t.after(() => server.stop());
  const first = await startGame(server, ['Eva', 'Jan']);
  const { page, close } = await openPage(`${server.url}/board/${first}`);
  t.after(close);
  await startGame(server, ['Ola']);
  await page.waitForTimeout(TWO_REFRESHES);
  assert.equal(page.url(), `${server.url}/board/${first}`, 'another table\'s newer game moves nothing');

  // A reload for new addresses does not forget that its game was running.
  await page.reload();
  const third = await startGame(server, ['Jan', 'Petr']);
  await page.waitForURL(`${server.url}/board/${third}`, { timeout: 5000 });
});

test('two tables in one home: each TV keeps its table, is one tap from the other, and a rematch moves only its own', async (t) => {
  const server = await serve();
  t.after(() => server.stop());
  const tv1 = await openPage(`${server.url}/board`), tv2 = await openPage(`${server.url}/board`);
  t.after(tv1.close);
  t.after(tv2.close);
  const table1 = await startGame(server, ['Eva', 'Jan'], 500);
  for (const tv of [tv1, tv2]) await tv.page.waitForURL(`${server.url}/board/${table1}`, { timeout: 5000 });

  const table2 = await startGame(server, ['Ola', 'Petr']);
  await tv2.page.getByRole('link', { name: `Hra č. ${table2}` }).click({ timeout: 5000 });
  await tv2.page.waitForURL(`${server.url}/board/${table2}`, { timeout: 5000 });
  await tv1.page.waitForTimeout(TWO_REFRESHES);
  assert.equal(tv1.page.url(), `${server.url}/board/${table1}`, 'TV 1 stays with table 1');
  const promised = `http://${HOST}:${server.port}/game/${table1}`;
  assert.equal((await tv1.page.locator('figcaption a').textContent()).trim(), promised);
  assert.equal(decode(await tv1.page.locator('svg.qr').screenshot(), 'board-table-1-code.png'), promised);

  for (const value of [600, 100]) await turn(server, table1, value);
  const rematch = Number((await post(server, `/game/${table1}/rematch`, [])).split('/').pop());
  await tv1.page.waitForURL(`${server.url}/board/${rematch}`, { timeout: 5000 });
  await tv2.page.waitForTimeout(TWO_REFRESHES);
  assert.equal(tv2.page.url(), `${server.url}/board/${table2}`, 'TV 2 stays with table 2');
  assert.match(await tv2.page.locator('#panel').textContent(), new RegExp(`Hra č. ${rematch}`), 'and names the rematch');
});

test('an abandoned game\'s board goes idle after a while, unless the table starts its next game first', async (t) => {
  const server = await serve();
  t.after(() => server.stop());
  const other = await startGame(server, ['Ola']);
  const first = await startGame(server, ['Eva', 'Jan']);
  const { page, close } = await openPage(`${server.url}/board/${first}`);
  t.after(close);
  await post(server, `/game/${first}/abandon`, []);
  await panelText(page, 'Hra byla ukončena', 3000);
  const next = await startGame(server, ['Jan', 'Eva']);
  await page.waitForURL(`${server.url}/board/${next}`, { timeout: 3000 });

  await post(server, `/game/${next}/abandon`, []);
  await page.waitForURL(`${server.url}/board?after=${next}`, { timeout: 10000 });
  assert.match(await page.locator('.waiting').textContent(), /Žádná hra neprobíhá/);
  assert.equal(await page.locator(`a[href="/board/${other}"]`).count(), 1, 'another table\'s game is named');
  const later = await startGame(server, ['Petr']);
  await page.waitForURL(`${server.url}/board/${later}`, { timeout: 5000 });
});

test('a turn posted from outside shows on an open phone and an open board at once, not at the next poll', async (t) => {
  const server = await serve();
  t.after(() => server.stop());
  const id = await startGame(server, ['Eva', 'Jan']);
  const board = await openPage(`${server.url}/board/${id}`), phone = await openPage(`${server.url}/game/${id}`);
  t.after(board.close);
  t.after(phone.close);
  const shown = (page, selector, text) =>
    page.waitForFunction(([s, x]) => document.querySelector(s).textContent.includes(x), [selector, text], { timeout: 3000 });
  const took = [];
  for (const value of [1110, 2220, 3330, 4440]) {
    await phone.page.waitForTimeout(300);  // both wait at the server again
    const start = Date.now();
    await turn(server, id, value);
    const text = (value / 1000).toFixed(3).replace('.', '\u00a0');
    await Promise.all([shown(board.page, '#panel', text), shown(phone.page, '#entry [data-live="sheet"]', text)]);
    took.push(Date.now() - start);
  }
  // A poll every two seconds would take a second on average; the figure itself is in scripts/bench.
  assert.ok(Math.max(...took) < 1000, `shown after ${took.join(', ')} ms`);
});

test('the boards of a finished game follow its rematch, one opened after it started stays, and the board\'s own button leads to the new board', async (t) => {
  const server = await serve();
  t.after(() => server.stop());
  const finished = await startGame(server, ['Eva', 'Jan', 'Ola'], 500);
  for (const value of [600, 100, 50]) await turn(server, finished, value);
  const { page, close } = await openPage(`${server.url}/board/${finished}`);
  t.after(close);
  await page.waitForTimeout(TWO_REFRESHES);
  assert.equal(page.url(), `${server.url}/board/${finished}`, 'no rematch yet: the board stays');

  const rematch = Number((await post(server, `/game/${finished}/rematch`, [])).split('/').pop());
  await page.waitForURL(`${server.url}/board/${rematch}`, { timeout: 5000 });
  assert.match(await page.locator('#panel').textContent(), /Na tahu Jan/);

  // The old game's board opened now shows the old game: it is a result someone wants to see.
  const late = await openPage(`${server.url}/board/${finished}`);
  t.after(late.close);
  await late.page.waitForTimeout(TWO_REFRESHES);
  assert.equal(late.page.url(), `${server.url}/board/${finished}`);

  // Tapped on the board, the button leads to the board of the rematch, which it already has.
  await late.page.getByRole('button', { name: 'Odveta' }).click();
  await late.page.waitForURL(`${server.url}/board/${rematch}`, { timeout: 5000 });
});
