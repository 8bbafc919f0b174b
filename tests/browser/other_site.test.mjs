// A page of another site, open in the same browser on the home network (here
// served by the test on another loopback port), tries to act for the players:
// hidden forms and no-cors fetches that start a game, enter a turn and abandon
// the game, and a frame that shows the start page inside it. The server
// refuses every write and no page of it shows inside the other site.
import assert from 'node:assert/strict';
import http from 'node:http';
import { test } from 'node:test';

import { artifactPath, launchBrowser, startGame, startServer } from './support.mjs';

function otherSite(velmo, game) {
  const html = `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Another site</title></head><body>
<iframe name="sink" title="sink"></iframe>
<form id="start" method="post" action="${velmo}/game" target="sink">
  <input name="player" value="Mallory"><input name="player" value="Trudy">
</form>
<form id="turn" method="post" action="${velmo}/game/${game}/turn" target="sink"><input name="value" value="99999"></form>
<iframe id="framed" title="framed" src="${velmo}/"></iframe>
<script>
  window.fetchAll = async () => {
    const post = (path, fields) => fetch('${velmo}' + path, { method: 'POST', mode: 'no-cors', body: new URLSearchParams(fields) });
    await post('/game/${game}/turn', [['value', '99999']]);
    await post('/game', [['player', 'Mallory'], ['player', 'Trudy']]);
    await post('/game/${game}/abandon', []);
  };
</script>
</body></html>`;
  return http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(html);
  });
}

test('a page of another site can neither write nor frame the server', async (t) => {
  const server = await startServer({ env: { VELMO_HOST: '127.0.0.1' } });
  t.after(() => server.stop());
  const game = await startGame(server, ['Eva', 'Adam'], 500);

  const site = otherSite(server.url, game);
  await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve));
  const { port } = site.address();
  t.after(() => new Promise((resolve) => site.close(resolve)));

  const browser = await launchBrowser();
  t.after(() => browser.close());
  const page = await browser.newPage();
  const writes = [];
  page.on('response', (answer) => {
    if (answer.request().method() === 'POST' && answer.url().startsWith(server.url)) writes.push(answer.status());
  });
  await page.goto(`http://127.0.0.1:${port}/`);

  for (const form of ['start', 'turn']) {
    await Promise.all([
      page.waitForResponse((answer) => answer.request().method() === 'POST' && answer.url().startsWith(server.url)),
      page.evaluate((id) => document.getElementById(id).submit(), form),
    ]);
  }
  await page.evaluate(() => window.fetchAll());
  await page.screenshot({ path: artifactPath('other-site.png'), fullPage: true });

  // Every write reached the server and was refused there.
  assert.deepEqual(writes, [403, 403, 403, 403, 403]);
  for (const frame of page.frames()) {
    const shown = await frame.content().catch(() => '');
    assert.ok(!shown.includes('id="setup"'), `the start page shows inside ${frame.url()}`);
  }

  // Nothing changed: no new player, no turn, the game still running.
  const start = await (await fetch(`${server.url}/`)).text();
  assert.ok(!start.includes('Mallory'), 'a player of the other site was stored');
  const entry = await browser.newPage();
  await entry.goto(`${server.url}/game/${game}`);
  assert.equal(await entry.locator('.on-turn-label strong').textContent(), 'Eva', 'a turn of the other site was stored');
  const hall = await (await fetch(`${server.url}/stats`)).text();
  assert.ok(hall.includes('probíhá') && !hall.includes('opuštěno'), 'the game was abandoned');
});
