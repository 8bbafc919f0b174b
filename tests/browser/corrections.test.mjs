// Mending a mistake at the table, with phones and the board each in a browser
// context of its own: a tapped cell of the sheet corrects that turn for every
// screen, a slip of the finger is asked about before it is sent, a phone that
// missed the end of the game books nothing, a refused or cancelled number
// stays in its field, and an old confirmation's address tells nothing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { answered, artifactPath, axeViolations, launchBrowser, PHONE, post, serverFor, startGame } from './support.mjs';

const TV = { viewport: { width: 1920, height: 1080 }, locale: 'cs-CZ' };
const ENDED = 'Hra byla mezitím ukončena. Nic se nezměnilo; chceš-li v ní přesto pokračovat, pošli to znovu.';
const STALE_TURN = 'Mezitím někdo zapsal jiný tah. Zkontroluj, kdo je na tahu, a zadej body znovu.';

let browser;
before(async () => { browser = await launchBrowser(); });
after(() => browser?.close());

async function open(t, url, options = PHONE) {
  const context = await browser.newContext(options);
  t.after(() => context.close());
  const page = await context.newPage();
  await page.goto(url);
  return page;
}

// The number of turns the server stores for the game, and their values.
const stored = async (server, id) => /data-turns="(\d+)"/.exec(await (await fetch(`${server.url}/game/${id}`)).text())[1];
// The first seat's total as the sheet of the page shows it.
const firstTotal = (page) => page.locator('.sheet tr.totals td').first().evaluate((cell) => cell.firstChild.textContent);

// What axe-core finds wrong, in the dark look and in the light one.
async function violations(page) {
  const found = [];
  for (const colorScheme of ['dark', 'light']) {
    await page.emulateMedia({ colorScheme });
    for (const v of await axeViolations(page)) found.push(`${colorScheme}: ${v}`);
  }
  return found;
}

function countPosts(page) {
  const sent = { count: 0 };
  page.on('request', (request) => { if (request.method() === 'POST') sent.count += 1; });
  return sent;
}

test('a cell three turns back is corrected with a tap, and both phones and the board show the new total', async (t) => {
  const server = await serverFor(t);
  const id = await startGame(server, ['Eva', 'Jan', 'Petr']);
  for (const value of [300, 200, 100, 400]) await post(server, `/game/${id}/turn`, [['value', String(value)]]);
  const entry = `${server.url}/game/${id}`;
  const a = await open(t, entry), b = await open(t, entry), board = await open(t, `${server.url}/board/${id}`, TV);
  assert.equal(await firstTotal(b), '700');

  // Eva's 300 of round 1, three turns before the newest.
  await Promise.all([a.waitForURL(/oprava=/), a.locator('.sheet tbody tr').last().locator('a.fix').first().tap()]);
  const field = a.locator('form.fix input[name=value]');
  assert.equal(await field.inputValue(), '300');
  assert.equal(await a.evaluate(() => document.activeElement.name), 'value', 'the correction has the focus');
  assert.match(await a.locator('form.fix label').textContent(), /Oprava: Eva, 1\. kolo, zapsáno 300/);
  assert.deepEqual(await violations(a), []);
  await a.screenshot({ path: artifactPath('phone-correction.png'), fullPage: true });
  await field.fill('350');
  await answered(a, () => a.getByRole('button', { name: 'Opravit' }).tap());
  assert.equal(await a.locator('.opraveno').textContent(), 'Opraveno: Eva, 1. kolo: 300 → 350');
  assert.equal(await a.locator('form.fix').count(), 0);
  assert.equal(await firstTotal(a), '750');
  assert.equal(await a.locator('.on-turn-label strong').textContent(), 'Jan', 'whose turn stays');
  assert.equal(await stored(server, id), '4', 'no turn taken back');

  for (const page of [b, board]) {
    await page.waitForFunction(() => document.querySelector('.sheet tr.totals td').firstChild.textContent === '750', null, { timeout: 5000 });
    assert.equal(await page.locator('.sheet .fixed').count(), 1, 'the corrected value is marked');
    assert.match(await page.locator('.sheet .fixed + .vh').textContent(), /opraveno, původně 300/);
  }
  assert.equal(await board.locator('.sheet a').count(), 0, 'the board takes no corrections');
});

test('a number a turn rarely has is asked about before it is sent, with a way back to the number', async (t) => {
  const server = await serverFor(t);
  const id = await startGame(server, ['Eva', 'Jan']);
  const page = await open(t, `${server.url}/game/${id}`);
  const posts = countPosts(page);
  const field = page.locator('#value');

  await page.keyboard.type('35');
  await page.keyboard.press('Enter');
  assert.equal(await page.locator('.ask p').textContent(), 'Opravdu zapsat 35 bodů?');
  assert.equal(await page.locator('.turn-row').isVisible(), false, 'the question stands in place of the number');
  assert.deepEqual(await violations(page), []);
  await page.screenshot({ path: artifactPath('phone-slip.png') });
  await page.getByRole('button', { name: 'Zpět k číslu' }).tap();
  assert.equal(await page.locator('.ask').count(), 0);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'value');
  assert.equal(await field.inputValue(), '35');
  assert.equal(posts.count, 0, 'nothing was sent');

  await field.fill('3500');
  await page.getByRole('button', { name: 'Zapsat' }).tap();
  assert.equal(await page.locator('.ask p').textContent(), 'Opravdu zapsat 3\u00a0500 bodů?');
  await answered(page, () => page.getByRole('button', { name: 'Ano, zapsat' }).tap());
  assert.equal(await page.locator('.zapsano span').textContent(), 'Zapsáno: Eva 3\u00a0500');
  assert.equal(posts.count, 1);

  // A usual score goes at once.
  await answered(page, async () => { await field.fill('350'); await page.keyboard.press('Enter'); });
  assert.equal(await page.locator('.zapsano span').textContent(), 'Zapsáno: Jan 350');
  assert.equal(await stored(server, id), '2');
});

test('a phone that missed the abandon books nothing, keeps its number, and goes on only when asked', async (t) => {
  const server = await serverFor(t);
  const id = await startGame(server, ['Eva', 'Jan']);
  await post(server, `/game/${id}/turn`, [['value', '300']]);
  const entry = `${server.url}/game/${id}`;
  const a = await open(t, entry), b = await open(t, entry);
  await b.keyboard.type('300');

  await a.locator('details.danger summary').tap();
  await Promise.all([a.waitForURL(`${server.url}/`), a.getByRole('button', { name: 'Opustit hru bez vítěze' }).tap()]);
  await answered(b, () => b.keyboard.press('Enter'));
  assert.equal(await b.locator('.chyba').textContent(), ENDED);
  assert.equal(await b.locator('#value').inputValue(), '300', 'the number stays');
  assert.match(await b.locator('.state.ended').textContent(), /Hra byla ukončena/);
  assert.equal(await stored(server, id), '1', 'nothing booked');

  // The next tap asks first; going back sends nothing.
  const posts = countPosts(b);
  await b.getByRole('button', { name: 'Zapsat' }).tap();
  assert.equal(await b.locator('.ask p').textContent(), 'Hra je ukončená. Opravdu v ní pokračovat?');
  await b.getByRole('button', { name: 'Zpět k číslu' }).tap();
  assert.equal(posts.count, 0);
  await b.getByRole('button', { name: 'Zapsat' }).tap();
  await answered(b, () => b.getByRole('button', { name: 'Ano, pokračovat' }).tap());
  assert.equal(await b.locator('.zapsano span').textContent(), 'Zapsáno: Jan 300');
  assert.equal(await stored(server, id), '2');
});

test('a number that lost the race while offline stays in the field, and a waiting post can be cancelled', async (t) => {
  const server = await serverFor(t);
  const id = await startGame(server, ['Eva', 'Jan']);
  const page = await open(t, `${server.url}/game/${id}`);
  const field = page.locator('#value');

  // Offline, Eva's 450 waits; another phone books her 200 meanwhile.
  await page.keyboard.type('450');
  await page.context().setOffline(true);
  await page.keyboard.press('Enter');
  await page.locator('#pending').waitFor({ state: 'visible', timeout: 5000 });
  await post(server, `/game/${id}/turn`, [['value', '200']]);
  await answered(page, () => page.context().setOffline(false));
  assert.equal(await page.locator('.chyba').textContent(), STALE_TURN);
  assert.equal(await field.inputValue(), '450', 'the refused number stays');
  assert.equal(await stored(server, id), '1');

  // Offline again: the waiting post is cancelled and its number is back to edit.
  await page.context().setOffline(true);
  await page.keyboard.press('Enter');
  await page.locator('#pending .cancel').waitFor({ state: 'visible', timeout: 5000 });
  await page.locator('#pending .cancel').tap();
  assert.equal(await page.locator('#pending').isVisible(), false);
  assert.equal(await field.inputValue(), '450');
  assert.equal(await field.evaluate((input) => input.readOnly), false);
  await page.context().setOffline(false);
  await page.waitForTimeout(2500);  // no retry of the cancelled post
  assert.equal(await stored(server, id), '1');
  await answered(page, () => page.getByRole('button', { name: 'Zapsat' }).tap());
  assert.equal(await page.locator('.zapsano span').textContent(), 'Zapsáno: Jan 450');
});

test('an old confirmation address tells nothing once its turn was taken back and another entered', async (t) => {
  const server = await serverFor(t);
  const id = await startGame(server, ['Honza', 'Eva']);
  const booked = await post(server, `/game/${id}/turn`, [['value', '300'], ['turns', '0']]);
  const page = await open(t, server.url + booked);
  assert.equal(await page.locator('.zapsano span').textContent(), 'Zapsáno: Honza 300');
  assert.equal(new URL(page.url()).search, '', 'a reload tells it no more');

  await post(server, `/game/${id}/undo`, [['turns', '1']]);
  await post(server, `/game/${id}/turn`, [['value', '5000'], ['turns', '0']]);
  await page.goto(server.url + booked);
  assert.equal(await page.locator('.zapsano').count(), 0);
});
