// WebKit for the browser tests, the engine of every browser on an iPhone:
// Debian's WebKitGTK MiniBrowser, driven by WebKitWebDriver through
// selenium-webdriver, on the X display that xvfb-run gives the test. And a
// line between that browser and the server that the test can cut, which is
// what a phone's lost WiFi looks like to a page.
//
// The driver started here is ended by quit(), and killed when the test process
// exits if a failing test left it running.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { freePort } from '../support.mjs';

// selenium-webdriver, with a word on how to get it where a checkout has not installed it yet.
let selenium;
try {
  selenium = await import('selenium-webdriver');
} catch (cause) {
  throw new Error('selenium-webdriver is missing in tests/browser: run ./scripts/install-deps (or npm install there)', { cause });
}
export const { Builder, By, Key, error } = selenium;

// WebKitGTK's own small browser, in the machine's library folder (x86_64-linux-gnu, aarch64-linux-gnu, …).
function miniBrowser() {
  for (const folder of fs.readdirSync('/usr/lib')) {
    const binary = path.join('/usr/lib', folder, 'webkit2gtk-4.1', 'MiniBrowser');
    if (fs.existsSync(binary)) return binary;
  }
  throw new Error('no MiniBrowser of WebKitGTK 4.1: install webkit2gtk-driver (scripts/install-deps)');
}
const READY_TIMEOUT_MS = 15000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function accepts(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

/**
 * A MiniBrowser window of `width`×`height` driven through WebKitWebDriver,
 * as a selenium WebDriver; its quit() also ends the driver.
 */
export async function launchWebKit({ width = 390, height = 844 } = {}) {
  if (!process.env.DISPLAY) throw new Error('no X display: run this test under xvfb-run');
  const port = await freePort();
  const server = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { stdio: ['ignore', 'ignore', 'pipe'] });
  let said = '';
  server.stderr.on('data', (data) => (said += data));
  const kill = () => server.kill('SIGKILL');
  process.on('exit', kill);
  for (const deadline = Date.now() + READY_TIMEOUT_MS; !(await accepts(port));) {
    if (server.exitCode !== null || Date.now() > deadline) {
      kill();
      throw new Error(`WebKitWebDriver did not listen on ${port}: ${said}`);
    }
    await sleep(50);
  }
  const driver = await new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({ browserName: 'MiniBrowser', 'webkitgtk:browserOptions': { binary: miniBrowser(), args: ['--automation'] } })
    .build();
  await driver.manage().window().setRect({ width, height });
  const quit = driver.quit.bind(driver);
  driver.quit = async () => {
    try { await quit(); } finally { kill(); process.off('exit', kill); }
  };
  return driver;
}

/**
 * A line from a port of its own to `server`'s: {url, posts(), cut(), mend(),
 * close()}. While it is cut, every connection is dropped the moment it is
 * made, and those open are dropped at once: the page cannot reach the server
 * at all. posts() counts the turn, zero and undo posts that reached the server.
 */
export async function line(server) {
  const open = new Set();
  let cut = false, posts = 0;
  const proxy = net.createServer((client) => {
    if (cut) { client.destroy(); return; }
    const upstream = net.connect(server.port, '127.0.0.1');
    for (const socket of [client, upstream]) {
      open.add(socket);
      socket.on('close', () => open.delete(socket));
      socket.on('error', () => {});
    }
    client.on('data', (data) => { posts += (String(data).match(/^POST \/game\/\d+\/(turn|undo) /gm) || []).length; });
    client.pipe(upstream).pipe(client);
    client.on('close', () => upstream.destroy());
    upstream.on('close', () => client.destroy());
  });
  await new Promise((resolve) => proxy.listen(0, '127.0.0.1', resolve));
  const { port } = proxy.address();
  return {
    url: `http://127.0.0.1:${port}`,
    posts: () => posts,
    cut() {
      cut = true;
      for (const socket of open) socket.destroy();
    },
    mend() { cut = false; },
    close() {
      for (const socket of open) socket.destroy();
      return new Promise((resolve) => proxy.close(resolve));
    },
  };
}
