// How soon a booked turn shows on the other screens at a table, in Debian's
// chromium: 4 phones on the game's entry page and 2 boards. One phone books
// each turn (a post, as its page sends it); from the moment its answer is in,
// every other screen's page notes when the turn's points first stand in its
// live part. Prints one JSON line: the latencies in ms, for phones and boards.
//
// Usage: VELMO_BIN=build-bench/release/velmo node scripts/bench_push.mjs [bookings]
import { launchBrowser, startGame, startServer } from '../tests/browser/support.mjs';

const BOOKINGS = Number(process.argv[2] || 30);
const PHONE = { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true };
const LAPTOP = { viewport: { width: 1366, height: 768 } };

// Notes, in every page of the screen, the time at which the awaited text
// (sessionStorage "want") first stands in the part; kept for the tab, since a
// page may load itself anew to show a turn.
function watcher(selector) {
  return `window.addEventListener('DOMContentLoaded', () => {
    const look = () => {
      const want = sessionStorage.getItem('want'), part = document.querySelector(${JSON.stringify(selector)});
      if (!want || !part || sessionStorage.getItem('seen ' + want) || !part.textContent.includes(want)) return;
      sessionStorage.setItem('seen ' + want, String(Date.now()));
    };
    new MutationObserver(look).observe(document.body, { childList: true, subtree: true, characterData: true });
    look();
  });`;
}

const server = await startServer({ env: { VELMO_HOST: '127.0.0.1' } });
const browser = await launchBrowser();
try {
  const id = await startGame(server, ['Eva', 'Adam', 'Bára', 'Cyril'], 10 ** 12);
  const screens = [];
  for (let i = 0; i < 4; i += 1) screens.push({ kind: 'phone', url: `/game/${id}`, part: '[data-live="sheet"]', options: PHONE });
  for (let i = 0; i < 2; i += 1) screens.push({ kind: 'board', url: `/board/${id}`, part: '#panel', options: LAPTOP });
  for (const screen of screens) {
    screen.context = await browser.newContext(screen.options);
    await screen.context.addInitScript({ content: watcher(screen.part) });
    screen.page = await screen.context.newPage();
    await screen.page.goto(server.url + screen.url);
  }
  const tapping = screens[0], others = screens.slice(1);
  const took = { phone: [], board: [] };
  for (let booking = 1; booking <= BOOKINGS; booking += 1) {
    const value = String(7000 + booking * 13);  // a number that no screen shows yet
    const text = value.replace(/(\d)(\d{3})$/, '$1\u00a0$2');  // as the pages write it
    for (const screen of others) await screen.page.evaluate((t) => sessionStorage.setItem('want', t), text);
    // The screens settle (their asks wait at the server), as at a table between two turns.
    await tapping.page.waitForTimeout(400 + (booking % 5) * 170);
    const answered = await tapping.page.evaluate(async ([url, points]) => {
      const form = document.querySelector('form.turn');
      const body = new URLSearchParams(new FormData(form));
      body.set('value', points);
      await fetch(url, { method: 'POST', body });
      return Date.now();
    }, [`${server.url}/game/${id}/turn`, value]);
    for (const screen of others) {
      const at = await screen.page.waitForFunction((t) => Number(sessionStorage.getItem('seen ' + t)), text, { timeout: 10000 });
      took[screen.kind].push((await at.jsonValue()) - answered);
    }
    await tapping.page.reload();  // its own form's count, as after its answer
  }
  console.log(JSON.stringify(took));
} finally {
  await browser.close();
  await server.stop();
}
