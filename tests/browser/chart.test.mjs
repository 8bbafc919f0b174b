// The race chart where people look at it: on the board at a laptop's and a
// television's size, beside the standings and above a sheet that keeps its
// width; folded under the standings on a phone and opened with one tap; open
// in a finished game's view. Screenshots are kept.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { artifactPath, launchBrowser, NARROW_PHONE, startGame, startServer, turn } from './support.mjs';

const NAMES = ['Eva', 'Adam', 'Bára', 'Cyril', 'Dana', 'Emil', 'Filoména', 'Hugo'];

// Twenty rounds of eight players: Bára's three zeros in a row wipe her total,
// Emil goes below zero.
async function playedGame(server) {
  const id = await startGame(server, NAMES, 10000);
  for (let round = 0; round < 20; round++) {
    for (let seat = 0; seat < NAMES.length; seat++) {
      let value = ((round * 7 + seat * 13) % 9) * 50;
      if (seat === 2 && round >= 5 && round <= 7) value = 0;
      if (seat === 5 && round === 3) value = -800;
      await turn(server, id, value);
    }
  }
  return id;
}

// Where the chart lies and how large its smallest name label reads, in CSS
// pixels, with the standings and the sheet: read in one go, as the page swaps
// in fresh parts every two seconds.
function measure(page) {
  return page.evaluate(() => {
    const rect = (element) => element && element.getBoundingClientRect().toJSON();
    const svg = document.querySelector('svg.chart');
    const box = document.querySelector('.sheet-box');
    return {
      ...rect(svg),
      label: Math.min(...[...svg.querySelectorAll('g.line text')].map((t) => t.getBoundingClientRect().height)),
      lines: svg.querySelectorAll('g.line').length,
      role: svg.getAttribute('role'), name: svg.getAttribute('aria-label'),
      standings: rect(document.querySelector('.standings')),
      sheet: { ...rect(box), scrolls: box.scrollWidth > box.clientWidth },
    };
  });
}

test('the chart on the board, readable at a laptop and a television size', async () => {
  const server = await startServer({ env: { VELMO_HOST: '127.0.0.1' } });
  const browser = await launchBrowser();
  try {
    const id = await playedGame(server);
    for (const [width, height] of [[1366, 768], [1920, 1080]]) {
      const page = await (await browser.newContext({ viewport: { width, height } })).newPage();
      await page.goto(`${server.url}/board/${id}`);
      const chart = await measure(page);
      assert.equal(chart.role, 'img');
      assert.match(chart.name, /^Průběh hry, 20 kol: vede Dana s náskokem 100 bodů\./);
      assert.equal(chart.lines, 8);
      assert.ok(chart.left >= 0 && chart.right <= width && chart.top >= 0 && chart.bottom <= height,
        `the chart is in view at ${width}×${height}: ${JSON.stringify(chart)}`);
      assert.ok(chart.left >= chart.standings.right, 'the chart stands beside the standings');
      assert.ok(chart.sheet.top >= chart.bottom, 'the sheet starts below the chart');
      assert.equal(chart.sheet.scrolls, false, 'every column of the sheet stays in view');
      assert.ok(chart.width >= 300, `the chart is ${chart.width} px wide at ${width}×${height}`);
      assert.ok(chart.label >= 16, `names at the lines' ends are ${chart.label} px high at ${width}×${height}`);
      await page.screenshot({ path: artifactPath(`chart-board-${width}x${height}.png`) });
      await page.context().close();
    }
  } finally {
    await browser.close();
    await server.stop();
  }
});

test('on a phone the chart waits folded under the standings and opens with one tap', async () => {
  const server = await startServer({ env: { VELMO_HOST: '127.0.0.1' } });
  const browser = await launchBrowser();
  try {
    const id = await playedGame(server);
    const page = await (await browser.newContext(NARROW_PHONE)).newPage();
    await page.goto(`${server.url}/game/${id}`);
    const folded = page.locator('details.race');
    assert.equal(await folded.evaluate((d) => d.open), false);
    assert.equal(await page.locator('svg.chart').isVisible(), false);
    const below = await page.evaluate(() =>
      document.querySelector('details.race').getBoundingClientRect().top >= document.querySelector('.standings').getBoundingClientRect().bottom);
    assert.ok(below, 'below the standings');

    await page.getByText('Průběh hry v grafu').tap();
    assert.equal(await page.locator('svg.chart').isVisible(), true);
    const chart = await measure(page);
    assert.ok(chart.left >= 0 && chart.right <= NARROW_PHONE.viewport.width, JSON.stringify(chart));
    assert.ok(chart.label >= 14, `names at the lines' ends are ${chart.label} px high`);
    const width = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
    assert.ok(width[0] <= width[1], `the page scrolls sideways: ${width}`);
    await page.locator('details.race').scrollIntoViewIfNeeded();
    await page.screenshot({ path: artifactPath('chart-phone.png') });

    // A finished game shows its race unfolded.
    const won = await startGame(server, ['Eva', 'Adam'], 300);
    for (const value of [350, 100]) await turn(server, won, value);
    await page.goto(`${server.url}/game/${won}`);
    assert.equal(await page.locator('details.race').evaluate((d) => d.open), true);
    assert.equal(await page.locator('svg.chart').isVisible(), true);
    await page.screenshot({ path: artifactPath('chart-phone-finished.png'), fullPage: true });
  } finally {
    await browser.close();
    await server.stop();
  }
});

test('twenty players on a television: ten distinct lines, every name inside the screen, the others named', async () => {
  const server = await startServer({ env: { VELMO_HOST: '127.0.0.1' } });
  const browser = await launchBrowser();
  try {
    const names = ['Babička Věra', 'Jaroslav Novák', 'Eva', 'Adam', 'Bára Horáková', 'Cyril', 'Dana', 'Emil Zátopek', 'Filoména',
      'Hugo', 'Ivana', 'Jiří Kratochvíl', 'Karel', 'Lenka', 'Milan Baroš', 'Naděžda', 'Oldřich', 'Pavla', 'Radek', 'Soňa'];
    const id = await startGame(server, names);
    for (let round = 0; round < 9; round++)
      for (let seat = 0; seat < names.length; seat++) await turn(server, id, ((round * 7 + seat * 13) % 9) * 150 + (seat % 3) * 50);
    const page = await (await browser.newContext({ viewport: { width: 1920, height: 1080 } })).newPage();
    await page.clock.install();
    await page.goto(`${server.url}/board/${id}`);
    await page.screenshot({ path: artifactPath('chart-board-20-tv.png') });
    const seen = await page.evaluate(() => {
      const svg = document.querySelector('svg.chart'), frame = svg.getBoundingClientRect();
      const lines = [...svg.querySelectorAll('g.line')].map((g) => {
        const r = g.querySelector('text').getBoundingClientRect();
        return { name: g.querySelector('text').textContent, look: [g.getAttribute('stroke'), g.querySelector('polyline').getAttribute('stroke-dasharray'), g.querySelector('.mark').getAttribute('d').replace(/^M[\d.]+ [\d.]+/, '')].join(' '),
          inside: r.top >= frame.top && r.bottom <= frame.bottom && r.left >= frame.left && r.right <= frame.right && r.bottom <= innerHeight && r.right <= innerWidth };
      });
      return { lines, note: document.querySelector('.race .left-out')?.textContent, onTurn: document.querySelector('.now strong').textContent, frame: frame.toJSON() };
    });
    assert.equal(seen.lines.length, 10, 'ten lines');
    assert.deepEqual(seen.lines.filter((l) => !l.inside).map((l) => l.name), [], 'every name inside the picture and the screen');
    assert.equal(new Set(seen.lines.map((l) => l.look)).size, 10, `no two lines alike: ${seen.lines.map((l) => l.look).join('; ')}`);
    assert.ok(seen.lines.some((l) => l.name === seen.onTurn), `the player on turn, ${seen.onTurn}, has a line`);
    const left = seen.note.replace(/^Bez čáry v grafu: /, '').replace(/\.$/, '').split(', ');
    assert.equal(left.length, 10, seen.note);
    assert.deepEqual([...left, ...seen.lines.map((l) => l.name)].sort(), [...names].sort(), 'everybody either drawn or named');
  } finally {
    await browser.close();
    await server.stop();
  }
});
