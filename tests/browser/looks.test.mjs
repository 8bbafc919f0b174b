// The two looks, dark and light, as the phone or laptop is set. In each the
// race chart's lines, names and scale stand at 4.5:1 or more against the page,
// and no two of its eight colours look alike to a red-, green- or blue-blind
// eye. (axe-core checks every page's text in both looks: pages.test.mjs.)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { artifactPath, launchBrowser, startGame, startServer, turn } from './support.mjs';

const LAPTOP = { viewport: { width: 1366, height: 768 }, locale: 'cs-CZ' };
const NAMES = ['Eva', 'Adam', 'Bára', 'Cyril', 'Dana', 'Emil', 'Filoména', 'Hugo'];

let browser, server, id;
before(async () => {
  browser = await launchBrowser();
  server = await startServer({ env: { VELMO_HOST: '127.0.0.1' } });
  id = await startGame(server, NAMES, 10000);
  for (let round = 0; round < 4; round++) for (let seat = 0; seat < NAMES.length; seat++) await turn(server, id, ((round * 7 + seat * 13) % 9) * 50);
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

// Colour vision without one kind of cone, after Machado, Oliveira and Fernandes (2009), at full severity.
const BLIND = {
  red: [[0.152286, 1.052583, -0.204868], [0.114503, 0.786281, 0.099216], [-0.003882, -0.048116, 1.051998]],
  green: [[0.367322, 0.860646, -0.227968], [0.280085, 0.672501, 0.047413], [-0.011820, 0.042940, 0.968881]],
  blue: [[1.255528, -0.076749, -0.178779], [-0.078411, 0.930809, 0.147602], [0.004733, 0.691367, 0.303900]],
};
const linear = (rgb) => rgb.map((c) => (c /= 255) <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
const luminance = ([r, g, b]) => 0.2126 * r + 0.7152 * g + 0.0722 * b;
const contrast = (a, b) => {
  const [hi, lo] = [luminance(linear(a)), luminance(linear(b))].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
};
// CIE L*a*b* of linear sRGB (D65).
function lab([r, g, b]) {
  const f = (t) => (t > 0.008856 ? Math.cbrt(t) : 7.787 * t + 16 / 116);
  const x = f((0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047), y = f(0.2126 * r + 0.7152 * g + 0.0722 * b);
  const z = f((0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883);
  return [116 * y - 16, 500 * (x - y), 200 * (y - z)];
}
const seenBy = (matrix, rgb) => matrix.map((row) => Math.min(1, Math.max(0, row.reduce((sum, m, i) => sum + m * rgb[i], 0))));
const rgbOf = (css) => css.match(/[\d.]+/g).slice(0, 3).map(Number);

async function look(colorScheme) {
  const context = await browser.newContext({ ...LAPTOP, colorScheme });
  const page = await context.newPage();
  await page.clock.install();  // no refresh while the chart is read
  await page.goto(`${server.url}/board/${id}`);
  await page.screenshot({ path: artifactPath(`board-chart-${colorScheme}.png`) });
  const read = await page.evaluate(() => {
    const style = (e) => getComputedStyle(e);
    return {
      page: style(document.body).backgroundColor,
      lines: [...document.querySelectorAll('svg.chart g.line')].map((g) => ({
        name: g.querySelector('text').textContent, stroke: style(g).stroke, label: style(g.querySelector('text')).fill })),
      scale: [...document.querySelectorAll('svg.chart g.scale text')].map((t) => style(t).fill),
    };
  });
  await context.close();
  return read;
}

test('the look that the screen asks for, and in either the chart reads and its colours stay apart', async () => {
  const looks = { dark: await look('dark'), light: await look('light') };
  assert.ok(luminance(linear(rgbOf(looks.dark.page))) < 0.05, `a dark page: ${looks.dark.page}`);
  assert.ok(luminance(linear(rgbOf(looks.light.page))) > 0.8, `a light page: ${looks.light.page}`);

  const found = [];
  for (const [scheme, { page, lines, scale }] of Object.entries(looks)) {
    assert.equal(lines.length, 8, scheme);
    assert.ok(scale.length > 0, scheme);
    const back = rgbOf(page);
    for (const { name, stroke, label } of lines) {
      if (label !== stroke) found.push(`${scheme}: ${name}'s name in ${label}, its line in ${stroke}`);
      if (contrast(rgbOf(stroke), back) < 4.5) found.push(`${scheme}: ${name}'s ${stroke} at ${contrast(rgbOf(stroke), back).toFixed(2)}:1`);
    }
    for (const fill of new Set(scale)) if (contrast(rgbOf(fill), back) < 4.5) found.push(`${scheme}: the scale's ${fill}`);
    for (const [eye, matrix] of Object.entries(BLIND)) {
      const seen = lines.map((l) => ({ name: l.name, lab: lab(seenBy(matrix, linear(rgbOf(l.stroke)))) }));
      for (let i = 0; i < seen.length; i++) for (let j = i + 1; j < seen.length; j++) {
        const apart = Math.hypot(...seen[i].lab.map((v, k) => v - seen[j].lab[k]));
        // ΔE 8: plainly two colours side by side (2.3 is the least that an eye tells).
        if (apart < 8) found.push(`${scheme}, ${eye}-blind: ${seen[i].name} and ${seen[j].name} ΔE ${apart.toFixed(1)}`);
      }
    }
  }
  assert.deepEqual(found, []);
});
