// Quick entry on a phone: the buttons of the usual scores add up in the number
// field, which stays editable; the post stores the sum, and the server still
// refuses what is not a number. Without script the buttons are absent and the
// field works alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { answered, artifactPath, axeViolations, launchBrowser, NARROW_PHONE, startGame, startServer } from './support.mjs';

test('taps on the quick buttons add up, the field stays editable and the post stores the sum; without script there are none', async () => {
  const server = await startServer({ env: { VELMO_HOST: '127.0.0.1' } });
  const browser = await launchBrowser();
  try {
    const id = await startGame(server, ['Eva', 'Adam'], 5000);
    const page = await (await browser.newContext(NARROW_PHONE)).newPage();
    await page.goto(`${server.url}/game/${id}`);
    const field = page.locator('#value');
    const tap = (label) => page.getByRole('button', { name: label, exact: true }).tap();

    assert.deepEqual(await page.locator('#quick button').allTextContents(),
      ['+50', '+100', '+150', '+200', '+250', '+300', '+500', '+1\u00a0000', 'Smazat']);
    assert.deepEqual(await axeViolations(page), []);
    for (const label of ['+1\u00a0000', '+300', '+50']) await tap(label);
    assert.equal(await field.inputValue(), '1350', 'a turn of 1 350 is three taps');
    await page.screenshot({ path: artifactPath('quick-entry-phone.png') });
    await tap('Smazat');
    assert.equal(await field.inputValue(), '');
    await field.fill('20');
    await tap('+100');
    await tap('+100');
    assert.equal(await field.inputValue(), '220', 'a typed number is added to');
    await field.press('End');
    await field.press('Backspace');
    assert.equal(await field.inputValue(), '22', 'the field stays editable');
    await tap('+500');
    // 522 is no usual score: the phone asks before it is sent.
    await page.getByRole('button', { name: 'Zapsat' }).tap();
    await answered(page, () => page.getByRole('button', { name: 'Ano, zapsat' }).tap());
    assert.equal(await page.locator('.sheet tbody tr').first().locator('td').first().textContent(), '522');
    assert.match(await page.locator('.on-turn-label').textContent(), /Na tahu Adam/);

    // Text that is no number gives way to the button; what is typed after it is still the server's to judge.
    await field.fill('abc');
    await tap('+150');
    assert.equal(await field.inputValue(), '150');
    await field.fill('1,5');
    await answered(page, () => page.getByRole('button', { name: 'Zapsat' }).tap());
    assert.match(await page.locator('.chyba').textContent(), /Zadej skóre jako číslo\./);

    const bare = await (await browser.newContext({ ...NARROW_PHONE, javaScriptEnabled: false })).newPage();
    await bare.goto(`${server.url}/game/${id}`);
    assert.equal(await bare.locator('#quick').isVisible(), false, 'no buttons without script');
    assert.equal(await bare.getByRole('button', { name: '+50' }).count(), 0);
    await bare.locator('#value').fill('300');
    await Promise.all([bare.waitForNavigation(), bare.getByRole('button', { name: 'Zapsat' }).tap()]);
    assert.equal(await bare.locator('.sheet tbody tr').first().locator('td').nth(1).textContent(), '300');
  } finally {
    await browser.close();
    await server.stop();
  }
});
