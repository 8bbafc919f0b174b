// Helpers for the browser tests, run by node's test runner: a velmo server as a
// child process on a free loopback port with its own database in a fresh
// temporary folder, Debian's chromium driven through playwright-core, and a
// folder for screenshots and other artifacts.
//
// Every server started here is stopped by its stop(), and any that a failing
// test leaves running is killed when the test process exits, so no child
// outlives a run.

import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { chromium } from 'playwright-core';

const READY_TIMEOUT_MS = 15000;
const STOP_TIMEOUT_MS = 15000;

const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-quic',
  '--no-first-run',
  '--disable-component-update',
  '--disable-sync',
];

const running = new Set();
process.on('exit', () => {
  for (const child of running) child.kill('SIGKILL');
});

/** A port that was free on 127.0.0.1 a moment ago, for a program that cannot be asked for port 0. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** The port in the line "Naslouchá na portu N." of a server's output, once that line is whole. */
export function listeningPort(stdout) {
  const told = /Naslouchá na portu (\d+)\.\r?\n/.exec(stdout);
  return told ? Number(told[1]) : null;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Starts process.env.VELMO_BIN on port 0, in a fresh temporary folder that
 * also holds its database (VELMO_DB), and waits until it tells the port the
 * system gave it (no port is probed and given up beforehand, so servers of
 * tests side by side never race for one). `env` is applied over that (a value of null or undefined removes
 * the variable). Returns {url, port, dbPath, folder, output(), stop()}; stop()
 * ends the server with SIGTERM (SIGKILL after 15 s), removes the folder and
 * resolves to {code, signal}.
 */
export async function startServer({ env = {}, args = [] } = {}) {
  const bin = process.env.VELMO_BIN;
  if (!bin) throw new Error('VELMO_BIN is not set: the path of the velmo executable');
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'velmo-browser-'));
  const dbPath = path.join(folder, 'velmo.db');

  const childEnv = { ...process.env, VELMO_PORT: '0', VELMO_DB: dbPath };
  for (const [name, value] of Object.entries(env)) {
    if (value === null || value === undefined) delete childEnv[name];
    else childEnv[name] = value;
  }
  const child = spawn(bin, args, { cwd: folder, env: childEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  running.add(child);
  // A server that a failing test never stopped must not keep the test process alive;
  // the exit handler above kills it.
  child.unref();
  child.stdout.unref();
  child.stderr.unref();
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (data) => (stdout += data));
  child.stderr.on('data', (data) => (stderr += data));
  const ended = new Promise((resolve) => {
    child.once('exit', (code, signal) => {
      running.delete(child);
      resolve({ code, signal });
    });
    child.once('error', (error) => {
      running.delete(child);
      stderr += String(error);
      resolve({ code: null, signal: null });
    });
  });
  let exited = null;
  ended.then((status) => (exited = status));

  const stop = async () => {
    if (!exited) {
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), STOP_TIMEOUT_MS);
      await ended;
      clearTimeout(timer);
    }
    fs.rmSync(folder, { recursive: true, force: true });
    return exited;
  };

  const deadline = Date.now() + READY_TIMEOUT_MS;
  let port;
  while (!(port = listeningPort(stdout))) {
    if (exited || Date.now() > deadline) {
      await stop();
      throw new Error(
        `velmo did not tell the port it listens on (${JSON.stringify(exited)})\n` +
          `--- stdout:\n${stdout}\n--- stderr:\n${stderr}`,
      );
    }
    await sleep(20);
  }
  return {
    url: `http://127.0.0.1:${port}`,
    port,
    dbPath,
    folder,
    output: () => ({ stdout, stderr }),
    stop,
  };
}

/** The phones the tests hold: a common one, and the narrowest the pages are made for. */
export const PHONE = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true, locale: 'cs-CZ' };
export const NARROW_PHONE = { viewport: { width: 360, height: 780 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true, locale: 'cs-CZ' };

/** A server for the test `t`, announcing 127.0.0.1, stopped when the test ends. */
export async function serverFor(t) {
  const server = await startServer({ env: { VELMO_HOST: '127.0.0.1' } });
  t.after(() => server.stop());
  return server;
}

/** Debian's chromium, headless, with playwright's own fresh profile; close() it when done. */
export function launchBrowser() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS });
}

/**
 * Debian's chromium, headless, with a profile in a fresh temporary folder that
 * it keeps as a browser keeps its user's (not a private window's): a browser
 * context with `options`; close() it when done, which also removes the folder.
 */
export async function launchProfile(options = {}) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'velmo-profile-'));
  const context = await chromium.launchPersistentContext(folder, { executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS, ...options });
  const close = context.close.bind(context);
  context.close = async () => {
    try { await close(); } finally { fs.rmSync(folder, { recursive: true, force: true }); }
  };
  return context;
}

/** A path for an artifact file (screenshot, page dump) inside VELMO_ARTIFACTS, which is created. */
export function artifactPath(name) {
  const folder = process.env.VELMO_ARTIFACTS || path.join(os.tmpdir(), 'velmo-artifacts');
  fs.mkdirSync(folder, { recursive: true });
  return path.join(folder, name);
}

/** Posts a form to the server without following the redirect; resolves to the Location. */
export async function post(server, path, fields) {
  const body = new URLSearchParams(fields);
  const r = await fetch(server.url + path, { method: 'POST', body, redirect: 'manual' });
  if (r.status !== 302) throw new Error(`${path} answered ${r.status}`);
  return r.headers.get('location');
}

/**
 * Does `act` (a tap that posts a turn, a zero or an undo from the entry page)
 * and resolves once the page shows the server's answer: its notes at the top
 * are new, whether the script swapped them in or the page was loaded anew.
 */
export async function answered(page, act) {
  await page.evaluate(() => { window.toldBefore = document.querySelector('[data-told]'); });
  await act();
  for (let tries = 0; ; tries += 1) {
    try {
      await page.waitForFunction(() => {
        const told = document.querySelector('[data-told]');
        return told !== null && told !== window.toldBefore && document.readyState === 'complete';
      }, null, { timeout: 10000 });
      return;
    } catch (error) {
      // The answer laid the page out anew (a win): wait for that page instead.
      if (tries > 2 || !/context was destroyed|navigat/i.test(String(error))) throw error;
      await page.waitForLoadState();
    }
  }
}

/** Starts a game of these players (in seat order) and resolves to its id. */
export async function startGame(server, players, finalScore = 10000) {
  const location = await post(server, '/game', [...players.map((p) => ['player', p]), ['final_score', String(finalScore)]]);
  return Number(location.split('/').pop());
}

/** Enters one turn's points into a game. */
export function turn(server, id, value) {
  return post(server, `/game/${id}/turn`, [['value', String(value)]]);
}

const AXE_SOURCE = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

/**
 * What axe-core finds wrong with the page as it stands (WCAG 2.1 A and AA and
 * the best practices), one line per rule: its id, impact and the elements.
 */
export async function axeViolations(page) {
  await page.evaluate(AXE_SOURCE);
  const violations = await page.evaluate(() =>
    window.axe.run(document, { runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'] } })
      .then((result) => result.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(' ')) }))));
  return violations.map((v) => `${v.impact} ${v.id}: ${v.nodes.slice(0, 5).join(', ')}${v.nodes.length > 5 ? ', …' : ''}`);
}

/** The text of the QR code in a PNG, as zbar reads it; the PNG is kept as the artifact `name`. */
export function decode(png, name) {
  const file = artifactPath(name);
  fs.writeFileSync(file, png);
  return execFileSync('zbarimg', ['--raw', '-q', file], { encoding: 'utf8' }).trim();
}
