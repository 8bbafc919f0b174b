// The board of a laptop reached at several addresses, two of them on local
// networks: each code's tab names its address, each code scans to the game at
// that address, and the pages with their tabs pass axe-core.
//
// The addresses are real interfaces in a network namespace of its own, where
// this file runs itself again with the server and the browser (it needs root,
// as in CI, and is skipped where namespaces cannot be made).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

import { artifactPath, axeViolations, decode, launchBrowser, startGame, startServer } from './support.mjs';

const INTERFACES = [['eth0', '192.168.77.5/24'], ['wlan0', '10.20.0.3/24'], ['tun0', '100.101.1.2/32']];
// The shared `add NAME ADDRESS/BITS` makes each interface, up, with its address.
const SHELL_HELPERS = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'support', 'interfaces.sh');
const SETUP = `set -e
. '${SHELL_HELPERS}'
ip link set lo up
${INTERFACES.map(([name, address]) => `add ${name} ${address}`).join('\n')}
ip route add default via 192.168.77.1 dev eth0
`;

if (process.env.VELMO_IN_NETNS !== '1') {
  test('the board with several addresses, in a network namespace of its own', (t) => {
    if (spawnSync('unshare', ['--net', 'true']).status !== 0) return t.skip('no network namespace can be made here (root is needed)');
    const env = { ...process.env, VELMO_IN_NETNS: '1' };
    delete env.NODE_TEST_CONTEXT;  // the run inside reports for itself
    const run = spawnSync('unshare', ['--net', 'sh', '-c', `${SETUP}exec "$@"`, 'sh', process.execPath, '--test-reporter=tap', fileURLToPath(import.meta.url)], {
      env,
      encoding: 'utf8',
      timeout: 300000,
    });
    const report = `${run.stdout}${run.stderr}`;
    for (const line of report.split("\n")) if (line.trim()) t.diagnostic(line);
    assert.equal(run.status, 0, report);
    assert.match(report, /^# pass 2$/m, 'both tests ran inside the namespace');
  });
} else {
  const ADDRESSES = INTERFACES.map(([, address]) => address.split('/')[0]);

  test('each tab names its address and each code scans to the game there', async (t) => {
    const server = await startServer({ env: { VELMO_HOST: null } });
    t.after(() => server.stop());
    const browser = await launchBrowser();
    t.after(() => browser.close());
    const id = await startGame(server, ['Eva', 'Jan']);
    const page = await browser.newPage({ viewport: { width: 1366, height: 768 } });
    await page.goto(`${server.url}/board/${id}`);

    const tabs = await page.locator('.choice-tab').allTextContents();
    assert.equal(tabs.length, 3, tabs.join(' | '));
    assert.deepEqual(tabs.map((tab) => ADDRESSES.find((ip) => tab.includes(ip))).sort(), [...ADDRESSES].sort(), 'every tab names its address');
    assert.equal(tabs.filter((tab) => tab.includes('místní síť')).length, 2);
    for (let i = 0; i < tabs.length; ++i) {
      await page.locator('.choice-tab').nth(i).click();
      const shown = page.locator('.choice:visible');
      assert.equal(await shown.count(), 1, 'one code at a time');
      const ip = ADDRESSES.find((address) => tabs[i].includes(address));
      const promised = `http://${ip}:${server.port}/game/${id}`;
      assert.equal((await shown.locator('figcaption a').textContent()).trim(), promised);
      assert.equal(decode(await shown.locator('svg.qr').screenshot(), `board-code-${ip}.png`), promised);
    }
  });

  test('the boards with their tabs pass axe-core on a phone and a laptop', async (t) => {
    const server = await startServer({ env: { VELMO_HOST: null } });
    t.after(() => server.stop());
    const browser = await launchBrowser();
    t.after(() => browser.close());
    const found = [];
    const boards = [['board-idle-addresses', async () => '/board'], ['board-addresses', async () => `/board/${await startGame(server, ['Eva'])}`]];
    for (const [name, where] of boards) {
      const path = await where();
      for (const [screen, viewport] of [['phone360', { width: 360, height: 780 }], ['laptop', { width: 1366, height: 768 }]]) {
        const page = await browser.newPage({ viewport });
        await page.clock.install();  // no refresh swaps a part while axe-core reads the page
        await page.goto(`${server.url}${path}`);
        await page.screenshot({ path: artifactPath(`${name}-${screen}.png`), fullPage: true });
        for (const v of await axeViolations(page)) found.push(`${name} ${screen}: ${v}`);
        await page.close();
      }
    }
    assert.deepEqual(found, []);
  });
}
