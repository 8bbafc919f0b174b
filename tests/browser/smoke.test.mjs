// The browser harness end to end: the real server, Debian's chromium, the index page.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { artifactPath, launchBrowser, startServer } from './support.mjs';

test('chromium opens the index page without a server error', async (t) => {
  const server = await startServer({ env: { VELMO_HOST: '127.0.0.1' } });
  t.after(() => server.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());

  const page = await browser.newPage();
  const response = await page.goto(`${server.url}/`);
  await page.screenshot({ path: artifactPath('smoke-index.png'), fullPage: true });
  assert.ok(response.status() < 500, `GET / answered ${response.status()}:\n${server.output().stderr}`);
});
