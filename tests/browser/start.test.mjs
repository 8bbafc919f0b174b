// Setting up a game on the start page of a phone: new names get as many fields
// as the table needs, ticked and typed players sit in one list whose order the
// arrows change, and that order is the seating; without script the page still
// seats the ticked players and then the typed ones, in the order of the page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { artifactPath, axeViolations, launchBrowser, NARROW_PHONE, post, startGame, startServer } from './support.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(() => browser?.close());

async function phone(t, server, options = {}) {
  const context = await browser.newContext({ ...NARROW_PHONE, ...options });
  t.after(() => context.close());
  const page = await context.newPage();
  await page.goto(`${server.url}/`);
  return page;
}

// A server that knows Eva, Jan and Petr from an earlier game.
async function knownPlayers(t) {
  const server = await startServer({ env: { VELMO_HOST: '192.0.2.7' } });
  t.after(() => server.stop());
  await post(server, `/game/${await startGame(server, ['Eva', 'Jan', 'Petr'])}/abandon`, []);
  return server;
}

const seated = (page) => page.locator('#seats li').evaluateAll((seats) =>
  seats.map((li) => (li.querySelector('input[type=text]') || {}).value ?? li.querySelector('.who').textContent).filter(Boolean));
const typeNew = (page, name) => page.locator('#seats input[type=text]').last().fill(name);

async function start(page) {
  await Promise.all([page.waitForURL(/\/game\/\d+$/), page.getByRole('button', { name: 'Začít hru' }).tap()]);
  return page.locator('.sheet thead .who').allTextContents();
}

test('a first evening of five new players starts from the start page alone, seated as typed', async (t) => {
  const server = await startServer({ env: { VELMO_HOST: '192.0.2.7' } });
  t.after(() => server.stop());
  const page = await phone(t, server);
  const fields = page.locator('#seats input[type=text]');
  assert.equal(await fields.count(), 1, 'one empty field to begin with');
  const names = ['Eva', 'Jan', 'Petr', 'Anna', 'Ota'];
  for (const name of names) await typeNew(page, name);
  assert.equal(await fields.count(), 6, 'a fresh field after each filled one');
  assert.equal(await fields.last().inputValue(), '');
  assert.deepEqual(await fields.evaluateAll((all) => all.map((f) => f.maxLength)), [60, 60, 60, 60, 60, 60]);
  await page.screenshot({ path: artifactPath('start-five-new.png'), fullPage: true });
  assert.deepEqual(await axeViolations(page), []);
  assert.deepEqual(await start(page), names);
});

test('ticked and typed players sit in one list, in the order the arrows give it', async (t) => {
  const server = await knownPlayers(t);
  const page = await phone(t, server);
  const tick = (name) => page.getByRole('checkbox', { name }).tap();
  const arrow = (way, name) => page.getByRole('button', { name: `Posunout ${way}: ${name}` }).tap();

  await tick('Jan');
  await typeNew(page, 'Ota');
  await tick('Eva');
  assert.deepEqual(await seated(page), ['Jan', 'Ota', 'Eva'], 'in the order they came');
  await arrow('výš', 'Ota');
  assert.deepEqual(await seated(page), ['Ota', 'Jan', 'Eva'], 'a new player can sit first');
  assert.match(await page.locator('#seating-news').textContent(), /Ota sedí na 1\. místě/);
  await arrow('výš', 'Eva');
  await arrow('níž', 'Ota');
  assert.deepEqual(await seated(page), ['Eva', 'Ota', 'Jan']);
  assert.equal(await page.getByRole('button', { name: 'Posunout výš: Eva' }).isDisabled(), true, 'the first seat goes no higher');
  await tick('Jan');
  await tick('Petr');
  assert.deepEqual(await seated(page), ['Eva', 'Ota', 'Petr'], 'an unticked player leaves the table');
  assert.equal(await page.getByRole('checkbox', { name: 'Jan' }).isChecked(), false);
  await page.screenshot({ path: artifactPath('start-seating.png'), fullPage: true });
  assert.deepEqual(await axeViolations(page), []);
  assert.deepEqual(await start(page), ['Eva', 'Ota', 'Petr']);
});

test('without script the ticked players sit first and the typed ones after them', async (t) => {
  const server = await knownPlayers(t);
  const page = await phone(t, server, { javaScriptEnabled: false });
  const fields = page.locator('#seats input[type=text]');
  assert.ok((await fields.count()) >= 8, 'a generous number of fields for new names');
  await page.getByRole('checkbox', { name: 'Petr' }).tap();
  await fields.nth(0).fill('Ota');
  await fields.nth(3).fill('Lea');
  await page.getByRole('checkbox', { name: 'Eva' }).tap();
  assert.deepEqual(await start(page), ['Eva', 'Petr', 'Ota', 'Lea']);
});

test('the seating takes twenty players and no more', async (t) => {
  const server = await knownPlayers(t);
  const page = await phone(t, server);
  await page.getByRole('checkbox', { name: 'Jan' }).tap();
  for (let i = 1; i <= 19; ++i) await typeNew(page, `Hráč ${i}`);
  assert.equal((await seated(page)).length, 20);
  assert.equal(await page.locator('#seats input[type=text]').count(), 19, 'no field for a 21st player');
  assert.equal(await page.getByRole('checkbox', { name: 'Eva' }).isDisabled(), true);
  await page.getByRole('checkbox', { name: 'Jan' }).tap();
  assert.equal(await page.getByRole('checkbox', { name: 'Eva' }).isDisabled(), false, 'a seat is free again');
  assert.equal(await page.locator('#seats input[type=text]').last().inputValue(), '');
});

test('a double tap on Začít hru sends one post and leads to one game', async (t) => {
  const server = await startServer({ env: { VELMO_HOST: '192.0.2.7' } });
  t.after(() => server.stop());
  const page = await phone(t, server);
  await typeNew(page, 'Eva');
  await typeNew(page, 'Jan');
  let posts = 0;
  // The post takes its time on the way, as on a slow network.
  await page.route('**/game', async (route) => {
    posts += 1;
    await new Promise((resolve) => setTimeout(resolve, 400));
    await route.continue();
  });
  const button = page.getByRole('button', { name: 'Začít hru' });
  await Promise.all([page.waitForURL(/\/game\/\d+$/), button.dblclick()]);
  assert.equal(posts, 1, 'the second tap sends nothing');
  await page.goBack();
  assert.equal(await page.getByRole('button', { name: 'Začít hru' }).isDisabled(), false, 'back on the page, it takes taps again');
});
