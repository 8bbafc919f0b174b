// A phone's home screen: every page links the web app manifest and the icons;
// Chromium reads the manifest without a complaint and would install velmo from
// it, to open the start page in a window of its own; every icon loads at the
// size that the manifest or the link says, each with its own media type.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { launchBrowser, launchProfile, PHONE, startGame, startServer, turn } from './support.mjs';

let browser, server, id;
before(async () => {
  browser = await launchBrowser();
  server = await startServer({ env: { VELMO_HOST: '127.0.0.1' } });
  id = await startGame(server, ['Eva', 'Jan'], 500);
  for (const value of [300, 250, 300]) await turn(server, id, value);
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

const PAGES = ['/', () => `/game/${id}`, () => `/board/${id}`, '/board', '/stats', '/player/1'];

async function open(path) {
  const context = await browser.newContext(PHONE);
  const page = await context.newPage();
  await page.clock.install();  // no refresh while the head is read
  assert.equal((await page.goto(server.url + path)).status(), 200, path);
  return { page, close: () => context.close() };
}

// The head's links: the manifest, the SVG icon, the bitmap icons and the iPhone's.
const links = (page) => page.evaluate(() => Object.fromEntries(
  [...document.querySelectorAll('link[rel=manifest], link[rel=icon], link[rel=apple-touch-icon]')]
    .map((l) => [`${l.rel} ${l.type || '-'} ${l.sizes.value || '-'}`, l.href])));

test('every page links the manifest and the icons', async () => {
  const seen = new Map();
  for (const at of PAGES) {
    const path = typeof at === 'function' ? at() : at;
    const { page, close } = await open(path);
    try {
      const found = await links(page);
      assert.deepEqual(Object.keys(found).sort(), [
        'apple-touch-icon - -', 'icon image/png 192x192', 'icon image/svg+xml -', 'manifest - -'], path);
      seen.set(JSON.stringify(found), path);
    } finally {
      await close();
    }
  }
  assert.equal(seen.size, 1, 'the same links on every page');
});

test('Chromium reads the manifest, would install velmo from it, and every icon loads at its size', async () => {
  // A profile of its own: a private window installs nothing.
  const profile = await launchProfile(PHONE);
  try {
    const page = await profile.newPage();
    await page.clock.install();
    await page.goto(`${server.url}/`);
    const cdp = await page.context().newCDPSession(page);
    const { url, errors, data } = await cdp.send('Page.getAppManifest');
    assert.equal(url, `${server.url}/static/manifest.webmanifest`);
    assert.deepEqual(errors, []);
    const manifest = JSON.parse(data);
    assert.equal(manifest.name, 'velmo');
    assert.equal(manifest.short_name, 'velmo');
    assert.equal(new URL(manifest.start_url, url).href, `${server.url}/`, 'the start page');
    assert.equal(manifest.display, 'standalone', 'in a window of its own, without the browser\'s bars');
    for (const colour of ['theme_color', 'background_color']) assert.match(manifest[colour], /^#[0-9a-f]{6}$/, colour);
    assert.deepEqual((await cdp.send('Page.getInstallabilityErrors')).installabilityErrors, []);

    // Each icon as the phone fetches it: its media type, and its pixels at the size it claims.
    const icons = manifest.icons.map((icon) => ({ href: new URL(icon.src, url).href, sizes: icon.sizes, type: icon.type }));
    const head = await links(page);
    icons.push({ href: head['apple-touch-icon - -'], sizes: '180x180', type: 'image/png' });
    icons.push({ href: url, type: 'application/manifest+json' });
    for (const icon of icons) {
      const answer = await fetch(icon.href);
      assert.equal(answer.status, 200, icon.href);
      assert.equal(answer.headers.get('content-type'), icon.type, icon.href);
      if (!icon.type.startsWith('image/')) continue;
      const [width, height] = await page.evaluate(async (href) => {
        const image = new Image();
        image.src = href;
        await image.decode();
        return [image.naturalWidth, image.naturalHeight];
      }, icon.href);
      if (icon.sizes === 'any') assert.ok(width > 0 && width === height, `${icon.href}: square, ${width}×${height}`);
      else assert.equal(`${width}x${height}`, icon.sizes, icon.href);
    }
    assert.ok(icons.some((i) => i.sizes === '192x192') && icons.some((i) => i.sizes === '512x512'), 'the sizes phones ask for');
  } finally {
    await profile.close();
  }
});
