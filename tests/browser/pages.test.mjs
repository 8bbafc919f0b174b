// Every page at the table's screens: two phones, a laptop and a television,
// in the dark look and in the light one that a phone set to it gets.
// Each page is checked by axe-core (WCAG 2.1 A and AA and the best practices)
// and must not pan sideways; a screenshot of each is kept as an artifact. With
// eight players of 30-character names, the phone sees every total and zero
// streak without panning, and the laptop's board shows all eight columns and
// at least five rounds.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { artifactPath, axeViolations, launchBrowser, post, startGame, startServer, turn } from './support.mjs';

const SCREENS = {
  phone360: { viewport: { width: 360, height: 780 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true },
  phone412: { viewport: { width: 412, height: 915 }, deviceScaleFactor: 2.6, isMobile: true, hasTouch: true },
  laptop: { viewport: { width: 1366, height: 768 } },
  tv: { viewport: { width: 1920, height: 1080 } },
};

// Eight unbroken names of 30 characters each, of wide letters.
const LONG = ['Eva', 'Jan', 'Petr', 'Anna', 'Ota', 'Ivo', 'Lea', 'Max'].map((n) => (n + 'maxmiliánmomwšembermmwmwámmwmwmmwm').slice(0, 30));

// Seven rounds: the first player's zeros in rounds 2 to 4 wipe the total, the
// second ends on two zeros in a row and the third on one.
function points(round, seat) {
  if (seat === 0 && round >= 2 && round <= 4) return 0;
  if (seat === 1 && round >= 6) return 0;
  if (seat === 2 && round === 7) return 0;
  return ((round * 7 + seat * 3) % 9) * 150 + 50;
}

let browser, empty, full, tonight, ids;
before(async () => {
  browser = await launchBrowser();
  empty = await startServer({ env: { VELMO_HOST: '192.0.2.7' } });
  full = await startServer({ env: { VELMO_HOST: '192.0.2.7' } });
  const finished = await startGame(full, ['Eva', 'Jan', 'Petr'], 500);
  for (const value of [300, 250, 0, 250, 100, 0]) await turn(full, finished, value);
  const abandoned = await startGame(full, ['Ota', 'Eva']);
  await post(full, `/game/${abandoned}/abandon`, []);
  const running = await startGame(full, LONG);
  for (let round = 1; round <= 7; ++round) for (let seat = 0; seat < LONG.length; ++seat) await turn(full, running, points(round, seat));
  ids = { finished, running };
  // An evening of finished games among four long names, and nothing running: the idle board shows it.
  tonight = await startServer({ env: { VELMO_HOST: '192.0.2.7' } });
  for (const seats of [LONG.slice(0, 3), LONG.slice(1, 4), [LONG[3], LONG[0]]]) {
    const game = await startGame(tonight, seats, 100);
    for (const value of [40, 1250, 60].slice(0, seats.length)) await turn(tonight, game, value);
  }
});
after(async () => {
  await browser?.close();
  await empty?.stop();
  await full?.stop();
  await tonight?.stop();
});

const PAGES = [
  ['start-empty', () => `${empty.url}/`],
  ['halloffame-empty', () => `${empty.url}/stats`],
  ['board-idle', () => `${empty.url}/board`],
  ['start', () => `${full.url}/`],
  ['entry', () => `${full.url}/game/${ids.running}`],
  ['entry-won', () => `${full.url}/game/${ids.finished}`],
  ['board', () => `${full.url}/board/${ids.running}`],
  ['board-won', () => `${full.url}/board/${ids.finished}`],
  ['halloffame', () => `${full.url}/stats`],
  ['player', () => `${full.url}/player/1`],
  ['board-evening', () => `${tonight.url}/board`],
  ['player-rivals', () => `${tonight.url}/player/1`],
  ['not-found', () => `${full.url}/game/999`, 404],
];

async function open(screen, url, status = 200, colorScheme = 'dark') {
  const context = await browser.newContext({ ...SCREENS[screen], locale: 'cs-CZ', colorScheme });
  const page = await context.newPage();
  // The clock stands still, so the pages' refreshes never swap a part while it is checked.
  await page.clock.install();
  const answer = await page.goto(url);
  assert.equal(answer.status(), status, url);
  return { page, close: () => context.close() };
}

// Dark, and light for a phone or laptop set to the light look.
for (const colorScheme of ['dark', 'light']) for (const screen of Object.keys(SCREENS)) {
  test(`every page at ${screen}, ${colorScheme}: no axe violation, no sideways panning`, async () => {
    const found = [];
    for (const [name, url, status] of PAGES) {
      const { page, close } = await open(screen, url(), status, colorScheme);
      try {
        await page.screenshot({ path: artifactPath(`${name}-${screen}${colorScheme === 'dark' ? '' : `-${colorScheme}`}.png`), fullPage: true });
        for (const v of await axeViolations(page)) found.push(`${name}: ${v}`);
        const [wide, width] = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
        if (wide > width) found.push(`${name}: the page is ${wide} px wide on a ${width} px screen`);
        assert.equal(await page.locator('h1').count(), 1, `${name}: one h1`);
      } finally {
        await close();
      }
    }
    assert.deepEqual(found, []);
  });
}

test('a phone of 360 px shows every total and zero streak of eight long names without panning', async () => {
  const { page, close } = await open('phone360', `${full.url}/game/${ids.running}`);
  try {
    // Read at one moment: the page swaps its standings in every two seconds.
    const totals = await page.locator('.standings .total').evaluateAll((all) => all.map((t) => [t.getBoundingClientRect().left, t.getBoundingClientRect().right]));
    assert.equal(totals.length, 8);
    for (const [left, right] of totals) assert.ok(left >= 0 && right <= 360, `a total from ${left} to ${right}`);
    // The second player ends on two zeros, the third on one: their marks stand in their own rows.
    const marks = await page.locator('.standings .streak').evaluateAll((nodes) =>
      nodes.map((n) => [n.closest('li').querySelector('.name').textContent.slice(0, 3), n.querySelector('[aria-hidden]').textContent, n.getBoundingClientRect().right]));
    assert.deepEqual(Object.fromEntries(marks.map(([who, mark]) => [who, mark])), { Jan: 'xx', Pet: 'x' });
    for (const [, , right] of marks) assert.ok(right <= 360, `a mark ends at ${right}`);
    assert.match(await page.locator('.standings').textContent(), /2 nuly v řadě/, 'the mark is said in words too');
    // The sheet scrolls in its own box, which the keyboard reaches, the round's number staying put.
    const box = page.locator('.sheet-box');
    assert.equal(await box.getAttribute('tabindex'), '0');
    const [scrolls, fits] = await box.evaluate((b) => [b.scrollWidth, b.clientWidth]);
    assert.ok(scrolls > fits, 'eight long names make the sheet wider than a phone');
    await box.evaluate((b) => { b.scrollLeft = b.scrollWidth; });
    const round = await page.locator('.sheet tbody th.round').first().boundingBox();
    assert.ok(round.x >= 0 && round.x < 30, `the round column moved to ${round.x}`);
    await page.screenshot({ path: artifactPath('entry-phone360-scrolled.png') });
  } finally {
    await close();
  }
});

for (const screen of ['laptop', 'tv']) test(`the ${screen} board shows all eight columns of long names, what each still needs and at least five rounds`, async () => {
  const { page, close } = await open(screen, `${full.url}/board/${ids.running}`);
  try {
    const seen = await page.evaluate(() => {
      const inside = (r) => r.left >= 0 && r.right <= innerWidth && r.top >= 0 && r.bottom <= innerHeight;
      const heads = [...document.querySelectorAll('.sheet thead tr:first-child th:not(.round)')];
      const rounds = [...document.querySelectorAll('.sheet tbody tr')].filter((r) => inside(r.getBoundingClientRect()));
      const box = document.querySelector('.sheet-box');
      // Under each total, inside its own column: how many points that player still needs.
      const needed = [...document.querySelectorAll('.sheet .totals td')].filter((cell) => {
        const text = cell.querySelector('.needed'), r = text?.getBoundingClientRect(), c = cell.getBoundingClientRect();
        return text && /^chybí \d/.test(text.textContent) && inside(r) && r.left >= c.left - 0.5 && r.right <= c.right + 0.5;
      });
      return { heads: heads.filter((h) => inside(h.getBoundingClientRect())).length, rounds: rounds.length, needed: needed.length,
        scrolls: box.scrollWidth > box.clientWidth };
    });
    assert.equal(seen.heads, 8, 'every column in view');
    assert.equal(seen.needed, 8, 'what each still needs, in view under the totals');
    assert.equal(seen.scrolls, false, 'the sheet does not scroll sideways');
    assert.ok(seen.rounds >= 5, `${seen.rounds} rounds in view`);
    assert.ok(await page.locator('#board').evaluate((b) => b.classList.contains('compact')), 'the code keeps to its corner');
  } finally {
    await close();
  }
});
