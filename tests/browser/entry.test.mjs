// A game played from a phone: set up on the start page, every turn typed into
// the entry page (which keeps the number field focused), until a winner shows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { answered, artifactPath, launchBrowser, PHONE, startServer } from './support.mjs';

test('a game entered on a phone, turn by turn, to its winner', async () => {
  const server = await startServer({ env: { VELMO_HOST: '127.0.0.1' } });
  const browser = await launchBrowser();
  try {
    const page = await (await browser.newContext(PHONE)).newPage();
    // What the browser found wrong with the pages. Failed loads are taken from the
    // answers, which name the address: a missing favicon.ico is no fault of the pages.
    const problems = [];
    page.on('console', (message) => {
      if (message.type() === 'error' && !message.text().startsWith('Failed to load resource')) problems.push(message.text());
    });
    page.on('response', (answer) => {
      if (answer.status() >= 400 && !answer.url().endsWith('/favicon.ico')) problems.push(`${answer.status()} ${answer.url()}`);
    });
    page.on('pageerror', (error) => problems.push(String(error)));
    await page.goto(`${server.url}/`);
    // A field for the next name appears once the last one is filled.
    for (const name of ['Eva', 'Adam']) await page.locator('input[type=text][name=player]').last().fill(name);
    await page.locator('input[name=final_score]').fill('300');
    await Promise.all([page.waitForURL(/\/game\/\d+$/), page.getByRole('button', { name: 'Začít hru' }).tap()]);
    const entry = page.url();

    const onTurn = () => page.locator('.on-turn-label strong').textContent();
    const focused = () => page.evaluate(() => document.activeElement && document.activeElement.getAttribute('name'));
    const enter = async (value) => {
      assert.equal(await focused(), 'value', 'the number field has the focus');
      await page.keyboard.type(value);
      await answered(page, () => page.keyboard.press('Enter'));
      assert.ok(page.url().startsWith(entry), page.url());
    };

    // Eva 150, Adam 50; Eva nothing (the zero button), Adam 100; Eva 200 wins the third round at 350.
    const turns = [['Eva', '150'], ['Adam', '50'], ['Eva', null], ['Adam', '100']];
    for (const [player, value] of turns) {
      assert.equal(await onTurn(), player);
      if (value === null) {
        await answered(page, () => page.getByRole('button', { name: `Nula: ${player}` }).tap());
      } else {
        await enter(value);
      }
    }
    assert.equal(await onTurn(), 'Eva');
    await page.screenshot({ path: artifactPath('entry-turn.png'), fullPage: true });
    // Letters: refused by the server with its message, unless the field itself already refuses them.
    await page.keyboard.type('abc');
    const field = page.locator('input[type=text][name=value]');
    if (await field.evaluate((field) => field.checkValidity())) {
      await answered(page, () => page.keyboard.press('Enter'));
      assert.equal(await page.locator('.chyba').textContent(), 'Zadej skóre jako číslo.');
      assert.equal(await field.inputValue(), 'abc', 'the refused text stays, to be mended');
    }
    await field.fill('');
    await enter('200');
    assert.equal(await onTurn(), 'Adam');
    assert.equal(await page.locator('.winner').count(), 0, 'no winner before the round is complete');
    await enter('50');

    assert.match(await page.locator('.winner').textContent(), /Eva/);
    assert.equal(await page.locator('input[name=value]').count(), 0, 'a won game takes no more turns');
    const sheetRounds = await page.locator('table.sheet tbody tr th.round').allTextContents();
    assert.deepEqual(sheetRounds, ['3', '2', '1']);
    const width = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
    assert.ok(width[0] <= width[1], `the page scrolls sideways on a phone: ${width}`);
    await page.screenshot({ path: artifactPath('entry.png'), fullPage: true });
    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
    await server.stop();
  }
});
