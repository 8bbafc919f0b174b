// Phones at one table, each a browser context of its own on the same game: the
// entry page keeps itself current without touching the number being typed, a
// phone that missed a turn has its points refused instead of booked to the
// next player, a double tap stores one turn, the undo button names the turn
// that it takes back, a one-tap button whose label just changed takes no tap,
// every stored turn is confirmed at the top, and a tap without network waits
// on the page for the connection.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { answered, artifactPath, launchBrowser, PHONE, post, serverFor, startGame } from './support.mjs';

const STALE_TURN = 'Mezitím někdo zapsal jiný tah. Zkontroluj, kdo je na tahu, a zadej body znovu.';
const STALE_UNDO = 'Poslední tah se mezitím změnil. Zkontroluj list a vrať tah znovu, jestli je to pořád potřeba.';

let browser;
before(async () => { browser = await launchBrowser(); });
after(() => browser?.close());

// A phone of its own (cookies, cache, history) with the page open at `url`.
async function phone(t, url, options = {}) {
  const context = await browser.newContext({ ...PHONE, ...options });
  t.after(() => context.close());
  const page = await context.newPage();
  await page.goto(url);
  return page;
}

const onTurn = (page) => page.locator('.on-turn-label strong').textContent();
const undoLabel = (page) => page.locator('.undo button').textContent();
// The number of turns the server stores for the game, as its entry page says.
const stored = async (server, id) => /data-turns="(\d+)"/.exec(await (await fetch(`${server.url}/game/${id}`)).text())[1];

function waitOnTurn(page, name, timeout) {
  return page.waitForFunction((n) => document.querySelector('.on-turn-label strong').textContent === n, name, { timeout });
}

async function send(page, key = 'Enter') {
  await answered(page, () => page.keyboard.press(key));
}

test('a phone that did not enter catches up, keeps its half-typed number, and its stale points are refused', async (t) => {
  const server = await serverFor(t);
  const id = await startGame(server, ['Eva', 'Jan', 'Petr']);
  const entry = `${server.url}/game/${id}`;
  const a = await phone(t, entry);
  const b = await phone(t, entry);
  await b.evaluate(() => { window.renderedOnce = true; });

  // B starts typing Eva's points while A enters hers.
  await b.keyboard.type('35');
  await a.keyboard.type('800');
  await send(a);
  assert.equal(await onTurn(a), 'Jan');

  await waitOnTurn(b, 'Jan', 3000);
  assert.equal(await b.evaluate(() => window.renderedOnce), true, 'swapped in, not reloaded');
  assert.equal(await b.locator('#value').inputValue(), '35');
  assert.equal(await b.evaluate(() => document.activeElement.id), 'value', 'the field keeps the focus');
  assert.ok(await b.locator('#moved').isVisible());
  assert.match(await b.locator('#moved').textContent(), /na tahu je teď Jan/);
  assert.equal(await undoLabel(b), '↶ Vrátit tah: Eva 800 (1. kolo)');
  await b.screenshot({ path: artifactPath('phone-moved.png'), fullPage: true });

  // B sends the number it began for Eva: refused, nothing booked to Jan.
  await b.keyboard.type('0');
  await send(b);
  assert.equal(await b.locator('.chyba').textContent(), STALE_TURN);
  assert.equal(await onTurn(b), 'Jan');
  assert.equal(await stored(server, id), '1');

  assert.equal(await b.locator('#value').inputValue(), '350', 'the refused number stays, for a look and another tap');

  // A number cleared catches up at once: the next one is Petr's.
  await b.locator('#value').fill('12');
  await post(server, `/game/${id}/turn`, [['value', '350']]);
  await waitOnTurn(b, 'Petr', 3000);
  assert.ok(await b.locator('#moved').isVisible());
  await b.locator('#value').fill('');
  assert.equal(await b.locator('#moved').isVisible(), false);
  await b.keyboard.type('200');
  await send(b);
  assert.equal(await b.locator('.chyba').count(), 0);
  assert.equal(await undoLabel(b), '↶ Vrátit tah: Petr 200 (1. kolo)');
  assert.equal(await stored(server, id), '3');
});

test('a double tap on Zapsat stores one turn, with the script and without it', async (t) => {
  const server = await serverFor(t);
  for (const javaScriptEnabled of [true, false]) {
    const id = await startGame(server, ['Eva', 'Jan']);
    const page = await phone(t, `${server.url}/game/${id}`, { javaScriptEnabled });
    let posts = 0;
    page.on('request', (request) => { if (request.method() === 'POST') posts += 1; });
    await page.locator('#value').fill('500');
    await page.getByRole('button', { name: 'Zapsat' }).dblclick();
    await waitOnTurn(page, 'Jan', 5000);
    await page.waitForLoadState();
    assert.equal(await stored(server, id), '1', `script ${javaScriptEnabled}`);
    if (javaScriptEnabled) assert.equal(posts, 1, 'the second tap sends nothing');
  }
});

test('the undo button names the last turn, follows the game, and confirms what it took back', async (t) => {
  const server = await serverFor(t);
  const id = await startGame(server, ['Eva', 'Jan']);
  const entry = `${server.url}/game/${id}`;
  await post(server, `/game/${id}/turn`, [['value', '1500']]);
  const a = await phone(t, entry);
  const b = await phone(t, entry);
  assert.equal(await undoLabel(a), '↶ Vrátit tah: Eva 1\u00a0500 (1. kolo)');

  await post(server, `/game/${id}/turn`, [['value', '350']]);
  for (const page of [a, b]) {
    await page.waitForFunction(() => document.querySelector('.undo button').textContent.includes('Jan 350'), null, { timeout: 3000 });
    assert.equal(await undoLabel(page), '↶ Vrátit tah: Jan 350 (1. kolo)');
  }

  // B loses the server: it says so and keeps its last undo button, now stale.
  await b.route('**/panel*', (route) => route.abort());
  await b.locator('#offline').waitFor({ state: 'visible', timeout: 5000 });
  assert.match(await b.locator('#offline').textContent(), /Spojení se serverem ztraceno/);

  await answered(a, () => a.locator('.undo button').tap());
  assert.equal(await a.locator('.vraceno').textContent(), 'Vrácen tah: Jan 350');
  assert.equal(await undoLabel(a), '↶ Vrátit tah: Eva 1\u00a0500 (1. kolo)');
  assert.equal(await onTurn(a), 'Jan');

  // B's button still names Jan's turn, which is gone: its undo removes nothing.
  assert.equal(await undoLabel(b), '↶ Vrátit tah: Jan 350 (1. kolo)');
  await answered(b, () => b.locator('.undo button').tap());
  assert.equal(await b.locator('.chyba').textContent(), STALE_UNDO);
  assert.equal(await stored(server, id), '1');

  // The server reached again, the note goes away by itself.
  await b.locator('#offline').waitFor({ state: 'visible', timeout: 5000 });
  await b.unroute('**/panel*');
  await b.locator('#offline').waitFor({ state: 'hidden', timeout: 5000 });
});

// Where the locator's element lies. Every refresh of the page puts its parts in
// anew, so an element measured just as it is swapped has no box: it is measured
// again, then the one that took its place.
async function boxOf(locator) {
  for (let tries = 0; tries < 20; tries += 1) {
    const box = await locator.boundingBox();
    if (box) return box;
  }
  throw new Error(`no box for ${locator}`);
}

// The posts a page sends, counted as they leave.
function countPosts(page) {
  const sent = { count: 0 };
  page.on('request', (request) => { if (request.method() === 'POST') sent.count += 1; });
  return sent;
}

test('a one-tap button that changed under the finger does nothing, and one tapped before the change is refused', async (t) => {
  const server = await serverFor(t);
  const id = await startGame(server, ['Eva', 'Jan', 'Petr']);
  const entry = `${server.url}/game/${id}`;
  await post(server, `/game/${id}/turn`, [['value', '300']]);
  const b = await phone(t, entry);
  const a = await phone(t, entry);
  assert.equal(await b.locator('.zero button').textContent(), 'Nula: Jan', '"Nula" names the player it books for');
  const posts = countPosts(b);

  // B's finger waits over both buttons; the page notes when it changes under them and when the finger lands.
  const zero = await boxOf(b.locator('.zero button')), undo = await boxOf(b.locator('.undo button'));
  await b.evaluate(() => {
    window.taps = [];
    document.addEventListener('touchstart', () => window.taps.push(performance.now()), true);
    new MutationObserver(() => {
      const button = document.querySelector('.zero button');
      if (window.changed || button.textContent !== 'Nula: Petr') return;
      window.changed = { at: performance.now(), disabled: button.disabled, dimmed: button.classList.contains('settling') };
    }).observe(document.getElementById('entry'), { childList: true, subtree: true });
  });

  // A books Jan's 100; B's page changes under the finger and B taps at once.
  await a.keyboard.type('100');
  await send(a);
  await b.waitForFunction(() => window.changed !== undefined, null, { timeout: 5000, polling: 10 });
  for (const box of [zero, undo]) await b.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
  const { changed, taps } = await b.evaluate(() => ({ changed: window.changed, taps: window.taps }));
  assert.equal(taps.length, 2);
  for (const at of taps) assert.ok(at - changed.at < 1000, `tapped ${at - changed.at} ms after the change: too late to tell`);
  assert.equal(changed.disabled, true, 'the new "Nula" takes no tap');
  assert.equal(changed.dimmed, true, 'and looks so');
  assert.equal(await b.locator('.undo button').textContent(), '↶ Vrátit tah: Jan 100 (1. kolo)');
  await b.waitForTimeout(300);
  assert.equal(posts.count, 0, 'the taps sent nothing');
  assert.equal(await stored(server, id), '2');
  // A second later the buttons take taps again.
  await b.locator('.zero button:not([disabled])').waitFor({ timeout: 5000 });
  await b.locator('.undo button:not([disabled])').waitFor({ timeout: 5000 });

  // B stops hearing from the server while Petr's 50 is booked elsewhere: its
  // undo still reads Jan 100 and takes back nothing.
  await b.route('**/panel*', (route) => route.abort());
  await b.locator('#offline').waitFor({ state: 'visible', timeout: 5000 });
  await post(server, `/game/${id}/turn`, [['value', '50']]);
  await answered(b, () => b.locator('.undo button').tap());
  assert.equal(await b.locator('.chyba').textContent(), STALE_UNDO);
  assert.equal(await undoLabel(b), '↶ Vrátit tah: Petr 50 (1. kolo)', 'the answer brought the page up to date');
  // Eva's 200 is booked elsewhere; B's "Nula: Eva" was meant for the turn before it.
  await post(server, `/game/${id}/turn`, [['value', '200']]);
  await answered(b, () => b.locator('.zero button').tap());
  assert.equal(await b.locator('.chyba').textContent(), STALE_TURN);
  assert.equal(await stored(server, id), '4');
  assert.equal(await undoLabel(b), '↶ Vrátit tah: Eva 200 (2. kolo)');
});

test('a stored turn is confirmed in the first screen, with the undo of that turn', async (t) => {
  const server = await serverFor(t);
  const id = await startGame(server, ['Marie', 'Jan']);
  const small = { viewport: { width: 360, height: 780 } };
  const page = await phone(t, `${server.url}/game/${id}`, small);
  await page.keyboard.type('300');
  await send(page);
  const told = page.locator('.zapsano');
  assert.equal(await told.locator('span').textContent(), 'Zapsáno: Marie 300');
  for (const part of [told, told.locator('button')]) {
    const box = await boxOf(part);
    assert.ok(box.y >= 0 && box.y + box.height <= 780, `in the first screen: ${JSON.stringify(box)}`);
  }
  await page.screenshot({ path: artifactPath('phone-booked.png') });
  assert.equal(await onTurn(page), 'Jan');

  // Its undo takes back Marie's 300 and says so.
  await answered(page, () => told.locator('button').tap());
  assert.equal(await page.locator('.vraceno').textContent(), 'Vrácen tah: Marie 300');
  assert.equal(await stored(server, id), '0');
  assert.equal(await onTurn(page), 'Marie');

  // Once another phone books the next turn, the confirmation's undo goes away.
  await page.keyboard.type('50');
  await send(page);
  await post(server, `/game/${id}/turn`, [['value', '80']]);
  await page.locator('.zapsano form').waitFor({ state: 'hidden', timeout: 5000 });
  assert.equal(await page.locator('.zapsano span').textContent(), 'Zapsáno: Marie 50');
});

test('a turn tapped without network stays on the page and is stored once the network is back', async (t) => {
  const server = await serverFor(t);
  const id = await startGame(server, ['Eva', 'Jan']);
  const entry = `${server.url}/game/${id}`;
  const page = await phone(t, entry);
  // A refused post first: its message goes once the next post is on its way.
  await page.keyboard.type('abc');
  await send(page);
  assert.equal(await page.locator('.chyba').textContent(), 'Zadej skóre jako číslo.');
  await page.locator('#value').fill('450');
  await page.context().setOffline(true);
  await page.keyboard.press('Enter');
  await page.locator('#pending').waitFor({ state: 'visible', timeout: 5000 });
  assert.match(await page.locator('#pending').textContent(), /Odešle se to samo, jakmile bude spojení zpět/);
  assert.equal(await page.locator('.chyba').count(), 0, 'the old refusal no longer stands above the note');
  assert.equal(page.url(), entry, 'still velmo\'s page');
  assert.equal(await page.locator('#value').inputValue(), '450', 'the value stays');
  await page.waitForTimeout(2500);  // a retry or two while offline
  assert.equal(await stored(server, id), '0');
  assert.equal(await page.locator('#offline').isVisible(), false, 'one message of the lost connection, by the form');

  await answered(page, () => page.context().setOffline(false));
  assert.equal(await page.locator('.zapsano span').textContent(), 'Zapsáno: Eva 450');
  assert.equal(await page.locator('#pending').isVisible(), false);
  assert.equal(await page.locator('#value').inputValue(), '');
  assert.equal(await stored(server, id), '1');
  assert.equal(await onTurn(page), 'Jan');
});
