// A phone's flows in WebKit, the engine of every browser on an iPhone: a whole
// game entered on the entry page, each turn confirmed at the top, "Nula" and
// the undo, points typed for a turn that somebody else entered meanwhile
// refused, and a turn tapped while the line to the server is cut waiting on
// the page and reaching the server once when the line is back.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { post, startGame, startServer } from '../support.mjs';
import { By, Key, error, launchWebKit, line } from './support.mjs';

const STALE_TURN = 'Mezitím někdo zapsal jiný tah. Zkontroluj, kdo je na tahu, a zadej body znovu.';

let browser, server;
before(async () => {
  server = await startServer({ env: { VELMO_HOST: '127.0.0.1' } });
  browser = await launchWebKit();
});
after(async () => {
  await browser?.quit();
  await server?.stop();
});

// The text of what `selector` finds on the page, exactly; null when nothing shown does.
function shown(selector) {
  return browser.executeScript((css) => {
    const found = document.querySelector(css);
    return found && found.getClientRects().length ? found.textContent : null;
  }, selector);
}

function until(what, check, timeout = 5000) {
  return browser.wait(async () => {
    try { return await check(); } catch (e) { return false; }  // a page on its way in
  }, timeout, what);
}

const onTurn = () => shown('.on-turn-label strong');
const typed = () => browser.executeScript(() => document.getElementById('value').value);
const waitOnTurn = (name) => until(`${name} on turn`, async () => (await onTurn()) === name);
// The number of turns the server stores for the game, as its entry page says.
const stored = async (id) => Number(/data-turns="(\d+)"/.exec(await (await fetch(`${server.url}/game/${id}`)).text())[1]);

// Does `act` and resolves once the page shows the server's answer: its notes at
// the top are new, swapped in by the script or loaded with a new page.
async function answered(act) {
  await browser.executeScript(() => { window.toldBefore = document.querySelector('[data-told]'); });
  await act();
  await until('the answer on the page', () => browser.executeScript(() => {
    const told = document.querySelector('[data-told]');
    return told !== null && told !== window.toldBefore && document.readyState === 'complete';
  }), 10000);
}

// Types into the number field and sends it with Enter, as a phone's keyboard does.
const enter = (value) => answered(() => browser.findElement(By.id('value')).sendKeys(String(value), Key.ENTER));

// Taps the button that `selector` finds once it takes taps; a refresh that
// swapped it while it was found has it found again.
function tap(selector) {
  return answered(() => until(`${selector} tapped`, async () => {
    try {
      await browser.findElement(By.css(`${selector}:not([disabled])`)).click();
      return true;
    } catch (e) {
      if (e instanceof error.StaleElementReferenceError || e instanceof error.NoSuchElementError) return false;
      throw e;
    }
  }));
}

test('a whole game on the phone: every turn confirmed, "Nula", the undo and the winner', async () => {
  const id = await startGame(server, ['Eva', 'Jan'], 1000);
  await browser.get(`${server.url}/game/${id}`);
  assert.equal(await onTurn(), 'Eva');

  await enter(600);
  assert.equal(await shown('.zapsano span'), 'Zapsáno: Eva 600');
  assert.equal(await onTurn(), 'Jan');

  assert.equal(await shown('.zero button'), 'Nula: Jan');
  await tap('.zero button');
  assert.equal(await shown('.zapsano span'), 'Zapsáno: Jan 0');
  assert.equal(await onTurn(), 'Eva');

  await enter(300);
  assert.equal(await shown('.undo button'), '↶ Vrátit tah: Eva 300 (2. kolo)');
  await tap('.undo button');
  assert.equal(await shown('.vraceno'), 'Vrácen tah: Eva 300');
  assert.equal(await onTurn(), 'Eva');
  assert.equal(await stored(id), 2);

  // Eva reaches the target; the round ends with Jan's turn, and she wins.
  await enter(450);
  assert.equal(await shown('.zapsano span'), 'Zapsáno: Eva 450');
  await enter(100);
  await until('the winner', async () => (await shown('.winner')) === 'Vítězí Eva!');
  assert.equal(await shown('#value'), null, 'nothing more to enter');
  assert.equal(await stored(id), 4);
});

test('points typed for a turn that another phone entered meanwhile are refused', async () => {
  const id = await startGame(server, ['Eva', 'Jan', 'Petr']);
  await browser.get(`${server.url}/game/${id}`);
  await browser.findElement(By.id('value')).sendKeys('35');
  await post(server, `/game/${id}/turn`, [['value', '800']]);
  await waitOnTurn('Jan');
  assert.match(await shown('#moved'), /na tahu je teď Jan/);

  await enter('0');
  assert.equal(await shown('.chyba'), STALE_TURN);
  assert.equal(await onTurn(), 'Jan');
  assert.equal(await stored(id), 1);
});

test('a turn tapped while the line is cut waits on the page and reaches the server once', async (t) => {
  const id = await startGame(server, ['Eva', 'Jan']);
  const wifi = await line(server);
  t.after(() => wifi.close());
  await browser.get(`${wifi.url}/game/${id}`);
  await browser.findElement(By.id('value')).sendKeys('450');
  wifi.cut();
  await browser.findElement(By.id('value')).sendKeys(Key.ENTER);
  await until('the post waiting', async () => /Odešle se to samo, jakmile bude spojení zpět/.test(await shown('#pending')));
  assert.equal(await typed(), '450', 'the number stays');
  await browser.sleep(2500);  // a retry or two without the line
  assert.equal(await stored(id), 0);
  assert.equal(await shown('#offline'), null, 'one message of the lost line, by the form');

  await answered(() => wifi.mend());
  assert.equal(await shown('.zapsano span'), 'Zapsáno: Eva 450');
  assert.equal(await shown('#pending'), null);
  assert.equal(await typed(), '');
  assert.equal(await onTurn(), 'Jan');
  assert.equal(await stored(id), 1);
  assert.equal(wifi.posts(), 1, 'sent once');
});
