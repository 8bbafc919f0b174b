// Readable by everyone at the table. Eight players with long names of several
// words (two of them "Jana …") on the laptop: no name is cut or broken inside a
// word on the board or the entry page. On a television across the room every
// number and name of the board is at least 24 px. A finished game's chart says
// who won. The error pages look like the rest, dark or light. A reader whose browser asks
// for 32 px type still gets every page within a 360 px phone. axe-core finds
// nothing on any of these pages at their screens. Screenshots are kept.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { artifactPath, axeViolations, launchBrowser, startGame, startServer, turn } from './support.mjs';

const LAPTOP = { viewport: { width: 1366, height: 768 } };
const TV = { viewport: { width: 1920, height: 1080 } };
const PHONE = { viewport: { width: 360, height: 780 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true };

// Thirty characters each, in words as people are named; the first two alike at the start.
const NAMES = [
  'Jana Nováková z Horních Dubů M', 'Jana Novotná z Dolních Lhot Wo', 'Ctirad Řehoř Úlehla z Úlehle M',
  'Bohumila Přemyslová z Kočičkov', 'Tomáš Marek Čermák Vondráček M', 'Přemysl Otakar Šťastný Malý Wo',
  'Šárka Wolfová Maxmiliánová Mim', 'Ludmila Zdeňka Bartošová Nováw',
];

// Twenty at one table, and four through a long evening.
const TWENTY = ['Babička Věra', 'Jaroslav Novák', 'Eva', 'Adam', 'Bára Horáková', 'Cyril', 'Dana', 'Emil Zátopek', 'Filoména',
  'Hugo', 'Ivana', 'Jiří Kratochvíl', 'Karel', 'Lenka', 'Milan Baroš', 'Naděžda', 'Oldřich', 'Pavla', 'Radek', 'Soňa'];

let browser, server, long, won, twenty, four, big, evening;
before(async () => {
  for (const name of NAMES) assert.equal([...name].length, 30, name);
  browser = await launchBrowser();
  server = await startServer({ env: { VELMO_HOST: '192.0.2.7' } });
  long = await startGame(server, NAMES, 10000);
  for (let round = 1; round <= 7; ++round)
    for (let seat = 0; seat < NAMES.length; ++seat) await turn(server, long, seat === 0 && round >= 2 && round <= 4 ? 0 : ((round * 7 + seat * 3) % 9) * 150 + 50);
  // Each at a server of its own, so that no board follows another table's game.
  big = await startServer({ env: { VELMO_HOST: '192.0.2.7' } });
  twenty = await startGame(big, TWENTY, 100000);
  for (let round = 0; round < 18; ++round)
    for (let seat = 0; seat < TWENTY.length; ++seat) await turn(big, twenty, ((round * 7 + seat * 13) % 9) * 150 + (seat % 3) * 50);
  evening = await startServer({ env: { VELMO_HOST: '192.0.2.7' } });
  four = await startGame(evening, TWENTY.slice(0, 4));
  for (let round = 0; round < 30; ++round) for (let seat = 0; seat < 4; ++seat) await turn(evening, four, ((round * 7 + seat * 13) % 9) * 20 + 10);
  won = await startGame(server, ['Šárka', 'Marek'], 1000);
  for (const value of [600, 500, 450, 400]) await turn(server, won, value);  // Šárka wins with 1 050 against 900
});
after(async () => {
  await browser?.close();
  await server?.stop();
  await big?.stop();
  await evening?.stop();
});

// A page at a screen with the clock standing still, so no refresh swaps a part while it is read.
async function open(screen, path, { status = 200, fontSize, at = server } = {}) {
  const context = await browser.newContext({ ...screen, locale: 'cs-CZ' });
  const page = await context.newPage();
  if (fontSize) {
    // The reader's own default type size, as set in the browser's settings.
    const cdp = await context.newCDPSession(page);
    await cdp.send('Page.enable');
    await cdp.send('Page.setFontSizes', { fontSizes: { standard: fontSize, fixed: fontSize } });
  }
  await page.clock.install();
  const answer = await page.goto(at.url + path);
  assert.equal(answer.status(), status, path);
  return { page, close: () => context.close() };
}

// Every shown name that is cut (its box hides part of it) or has a word broken
// over two lines, with what went wrong.
function damagedNames(page) {
  return page.evaluate(() => {
    const found = [];
    const names = document.querySelectorAll('.standings .who, .sheet .who, .now strong, .on-turn-label strong');
    for (const element of names) {
      if (!element.getClientRects().length) continue;  // not shown here
      const node = [...element.childNodes].find((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim());
      const name = node.textContent.trim();
      if (element.scrollHeight > element.clientHeight + 1 || element.scrollWidth > element.clientWidth + 1)
        found.push(`${name}: cut (${element.scrollWidth}×${element.scrollHeight} in ${element.clientWidth}×${element.clientHeight})`);
      for (const word of node.textContent.matchAll(/\S+/g)) {
        const range = document.createRange();
        range.setStart(node, word.index);
        range.setEnd(node, word.index + word[0].length);
        const tops = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
        if (tops.size > 1) found.push(`${name}: "${word[0]}" broken over ${tops.size} lines`);
      }
    }
    return found;
  });
}

test('eight long names on the laptop: whole on the board and the entry page, never broken inside a word', async () => {
  for (const [name, path] of [['board', `/board/${long}`], ['entry', `/game/${long}`]]) {
    const { page, close } = await open(LAPTOP, path);
    try {
      await page.screenshot({ path: artifactPath(`names-${name}-laptop.png`), fullPage: true });
      const shown = await page.locator('.standings .who').count();
      assert.equal(shown, 8, `${name}: eight standings`);
      assert.deepEqual(await damagedNames(page), [], name);
      assert.deepEqual(await axeViolations(page), [], name);
    } finally {
      await close();
    }
  }
});

test('the board on a television: every number and name at least 24 px, the on-turn line and the totals larger, the names whole', async () => {
  const { page, close } = await open(TV, `/board/${long}`);
  try {
    await page.screenshot({ path: artifactPath('board-tv-sizes.png') });
    const sizes = await page.evaluate(() => {
      const size = (element) => parseFloat(getComputedStyle(element).fontSize);
      const all = (selector) => [...document.querySelectorAll(selector)].filter((e) => e.getClientRects().length).map(size);
      return {
        needed: all('.sheet .totals .needed'),
        sheet: all('.sheet tbody td, .sheet tbody th'),
        totals: all('.sheet .totals td'),
        heads: all('.sheet thead .who'),
        standings: all('.standings .rank, .standings .name, .standings .total'),
        now: all('.now strong'),
        chart: [...document.querySelectorAll('svg.chart text')].map((t) => t.getBoundingClientRect().height),
      };
    });
    assert.equal(sizes.needed.length, 8, '"chybí" under every total');
    for (const [what, list] of Object.entries(sizes)) {
      assert.ok(list.length > 0, what);
      for (const px of list) assert.ok(px >= 24, `${what}: ${px} px`);
    }
    const biggest = Math.max(...sizes.sheet);
    assert.ok(Math.min(...sizes.totals) > biggest, 'the totals larger than the rounds');
    assert.ok(Math.min(...sizes.now) > biggest, 'who is on turn larger than the rounds');
    assert.deepEqual(await damagedNames(page), [], 'the larger type keeps the names whole');
    assert.deepEqual(await axeViolations(page), []);
  } finally {
    await close();
  }
});

test('twenty players on a television: every number and "chybí" of the sheet at least 24 px, each inside its own column', async () => {
  const { page, close } = await open(TV, `/board/${twenty}`, { at: big });
  try {
    await page.screenshot({ path: artifactPath('board-tv-twenty.png') });
    const found = await page.evaluate(() => {
      const wrong = [];
      const cells = [...document.querySelectorAll('.sheet .totals td, .sheet tbody tr:not([hidden]) td')];
      for (const cell of cells) {
        const c = cell.getBoundingClientRect();
        const texts = [...cell.querySelectorAll('*'), cell].flatMap((e) => [...e.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim()));
        for (const text of texts) {
          const range = document.createRange();
          range.selectNodeContents(text);
          const r = range.getBoundingClientRect(), px = parseFloat(getComputedStyle(text.parentElement).fontSize);
          if (px < 24) wrong.push(`"${text.textContent}" at ${px} px`);
          if (r.left < c.left - 0.5 || r.right > c.right + 0.5) wrong.push(`"${text.textContent}" runs out of its column (${r.left}–${r.right} in ${c.left}–${c.right})`);
          if (r.bottom > innerHeight || r.right > innerWidth) wrong.push(`"${text.textContent}" off the screen`);
        }
      }
      if (document.querySelectorAll('.sheet .totals td').length !== 20) wrong.push('not twenty totals');
      return wrong;
    });
    assert.deepEqual(found, []);
  } finally {
    await close();
  }
});

test('four players on a television fill the screen: as many rounds as fit, the count of the others, the foot one line at the bottom', async () => {
  for (const screen of [TV, LAPTOP]) {
    const { page, close } = await open(screen, `/board/${four}`, { at: evening });
    try {
      await page.screenshot({ path: artifactPath(`board-four-${screen.viewport.width}.png`) });
      const seen = await page.evaluate(() => {
        const rows = [...document.querySelectorAll('.sheet tbody tr[data-older]:not([hidden])')];
        const older = document.querySelector('.sheet .hidden-rounds');
        const foot = document.querySelector('.foot'), tops = [...foot.querySelectorAll('a, p')].map((e) => Math.round(e.getBoundingClientRect().top + e.getBoundingClientRect().height / 2));
        return { tall: document.documentElement.scrollHeight, height: innerHeight, rows: rows.length,
          rowHeight: rows[0].getBoundingClientRect().height, last: (older.hidden ? rows.at(-1) : older).getBoundingClientRect().bottom,
          older: older.hidden ? '' : older.textContent, foot: foot.getBoundingClientRect().toJSON(), lines: new Set(tops).size };
      });
      const size = `${screen.viewport.width}×${screen.viewport.height}`;
      assert.ok(seen.tall <= seen.height, `${size}: the board is ${seen.tall} px tall on a ${seen.height} px screen`);
      assert.ok(seen.rows >= 4, `${size}: ${seen.rows} rounds`);
      assert.equal(seen.older, `… a ${30 - seen.rows} kol dříve`, `${size}: the rounds left out are counted`);
      assert.ok(seen.last >= seen.foot.top - 2 * seen.rowHeight, `${size}: the rounds reach down to the foot (${seen.last} of ${seen.foot.top})`);
      assert.equal(seen.lines, 1, `${size}: the foot is one line`);
      assert.ok(seen.foot.bottom <= seen.height && seen.foot.bottom >= seen.height - 60, `${size}: the foot at the bottom: ${JSON.stringify(seen.foot)}`);
    } finally {
      await close();
    }
  }
});

test("a finished game's chart names the winner and the points; a running one's the leader", async () => {
  for (const [path, said] of [
    [`/board/${won}`, /^Průběh hry, 2 kola: vítězí Šárka s 1\u00a0050 body, náskok 150 bodů\./],
    [`/game/${won}`, /vítězí Šárka s 1\u00a0050 body/],
    [`/board/${long}`, /^Průběh hry, 7 kol: v čele se stejným součtem Bohumila Přemyslová z Kočičkov a Šárka /],
  ]) {
    const { page, close } = await open(LAPTOP, path);
    try {
      assert.match(await page.locator('svg.chart').getAttribute('aria-label'), said, path);
    } finally {
      await close();
    }
  }
});

test('the error pages take the look of the others, dark or light as the phone is set', async () => {
  const colours = () => [getComputedStyle(document.body).backgroundColor, getComputedStyle(document.body).color];
  const looks = new Set();
  for (const colorScheme of ['dark', 'light']) {
    const start = await open({ ...PHONE, colorScheme }, '/');
    const [background, text] = await start.page.evaluate(colours);
    await start.close();
    looks.add(background);
    for (const [path, status] of [['/game/999', 404], ['/game', 405]]) {
      const { page, close } = await open({ ...PHONE, colorScheme }, path, { status });
      try {
        await page.screenshot({ path: artifactPath(`error-${status}-${colorScheme}-phone360.png`) });
        assert.deepEqual(await page.evaluate(colours), [background, text], `${status} ${colorScheme}: the start page's colours`);
        assert.deepEqual(await axeViolations(page), [], path);
      } finally {
        await close();
      }
    }
  }
  assert.equal(looks.size, 2, 'two looks');
});

test("a browser set to 32 px type: every page within a 360 px phone, the number field showing six digits", async () => {
  const pages = [['start', '/'], ['entry', `/game/${long}`], ['entry-won', `/game/${won}`], ['board', `/board/${long}`],
    ['halloffame', '/stats'], ['player', '/player/1'], ['not-found', '/game/999', 404]];
  const found = [];
  for (const [name, path, status] of pages) {
    const { page, close } = await open(PHONE, path, { status, fontSize: 32 });
    try {
      // Against the screen: a phone's innerWidth grows with a page wider than the screen.
      const [rootSize, wide, width] = await page.evaluate(() =>
        [parseFloat(getComputedStyle(document.documentElement).fontSize), document.documentElement.scrollWidth, screen.width]);
      if (rootSize < 32) found.push(`${name}: type of ${rootSize} px, not the reader's`);
      if (wide > width) found.push(`${name}: ${wide} px wide on a ${width} px screen`);
      for (const v of await axeViolations(page)) found.push(`${name}: ${v}`);
      if (name === 'entry') {
        // Six digits fit into the field, and it lies whole on the screen.
        const fit = await page.locator('#value').evaluate((input) => {
          const r = input.getBoundingClientRect(), style = getComputedStyle(input);
          const probe = document.createElement('span');
          probe.style.font = style.font;
          probe.textContent = '999999';
          document.body.append(probe);
          const digits = probe.getBoundingClientRect().width;
          probe.remove();
          return { room: input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight), digits, left: r.left, right: r.right };
        });
        if (fit.room < fit.digits) found.push(`entry: the number field holds ${fit.room} px of the ${fit.digits} px of six digits`);
        if (fit.left < 0 || fit.right > 360) found.push(`entry: the number field lies from ${fit.left} to ${fit.right}`);
      }
      // The screen only: a whole-page screenshot resizes the screen and with it drops the type setting.
      await page.screenshot({ path: artifactPath(`bigtype-${name}-phone360.png`) });
    } finally {
      await close();
    }
  }
  assert.deepEqual(found, []);
});
