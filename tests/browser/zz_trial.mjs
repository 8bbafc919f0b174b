import { launchBrowser, startServer, startGame, turn, PHONE, answered, post } from './support.mjs';
const out = '/tmp/trial/';
const NAMES = ['Anežka Šťastná-Nováková', 'Babička Věra Procházková', 'Vladimír Procházka st.', 'Kryštof Dvořáček',
  'Žofie Kratochvílová', 'Bohumil Hrabalovský', 'Jaroslava Černohorská', 'Přemysl Otakar Veselý'];
const server = await startServer({ env: { VELMO_HOST: '127.0.0.1' } });
const browser = await launchBrowser();
try {
  const id = await startGame(server, NAMES, 10000);
  for (let i = 0; i < 20; i++) await turn(server, id, 50 * (i % 9));
  const a = await (await browser.newContext(PHONE)).newPage();
  const bctx = await browser.newContext(PHONE);
  const b = await bctx.newPage();
  await a.goto(`${server.url}/game/${id}`); await b.goto(`${server.url}/game/${id}`);
  // B types, A books first: B is stale
  await b.fill('#value', '200');
  await answered(a, async () => { await a.fill('#value', '350'); await a.click('form.turn button[type=submit]'); });
  await b.click('form.turn button[type=submit]');
  await b.waitForTimeout(800);
  await b.screenshot({ path: out + '1-stale-phone.png', fullPage: true });
  console.log('B told:', (await b.locator('[data-told], .chyba, [role=alert]').allInnerTexts()).join(' | ').slice(0, 300));
  console.log('B field:', await b.inputValue('#value'));
  // tap right after the page changed: A books, B taps 50 ms after
  await b.reload(); await b.fill('#value', '500');
  const booking = a.fill('#value', '120').then(() => a.click('form.turn button[type=submit]'));
  await booking; await b.waitForTimeout(50); await b.click('form.turn button[type=submit]');
  await b.waitForTimeout(1000);
  await b.screenshot({ path: out + '2-tap-after-change.png', fullPage: true });
  await a.screenshot({ path: out + '2a-phone-a.png' });
  console.log('A field 2:', await a.inputValue('#value'), (await a.locator('[role=alert]').allInnerTexts()).join('|'));
  await a.getByRole('button', { name: 'Ano, zapsat' }).click(); await a.waitForTimeout(1000);
  await a.screenshot({ path: out + '2b-phone-a-confirmed.png' });
  console.log('A after confirm:', await a.inputValue('#value'), (await a.locator('[data-told]').allInnerTexts()).join('|'));
  console.log('A told 2:', (await a.locator('[data-told]').allInnerTexts()).join(' | ').slice(0, 300));
  console.log('B told 2:', (await b.locator('[data-told], [role=alert]').allInnerTexts()).join(' | ').slice(0, 300));
  // network cut
  await a.waitForTimeout(500); await a.reload();
  await a.context().setOffline(true);
  await a.fill('#value', '450'); await a.click('form.turn button[type=submit]');
  await a.waitForTimeout(1500);
  await a.screenshot({ path: out + '3-offline.png', fullPage: true });
  await a.context().setOffline(false);
  await a.waitForTimeout(4000);
  await a.screenshot({ path: out + '4-back-online.png', fullPage: true });
  console.log('A told:', (await a.locator('[data-told]').allInnerTexts()).join(' | ').slice(0, 200));
  const count = await (await fetch(`${server.url}/game/${id}`)).text();
  console.log('turns in page:', (count.match(/data-turns="(\d+)"/) || [])[1]);
  const { execSync } = await import('node:child_process');
  console.log(execSync(`python3 -c "import sqlite3;c=sqlite3.connect('file:${server.dbPath}?mode=ro',uri=True);print(c.execute('select p.name,t.value from turns t join players p on p.id=t.player_id order by t.id desc limit 5').fetchall())"`).toString());
  // board on laptop and TV
  for (const [name, w, h] of [['laptop', 1366, 768], ['tv', 1920, 1080]]) {
    const p = await (await browser.newContext({ viewport: { width: w, height: h } })).newPage();
    await p.goto(`${server.url}/board/${id}`); await p.waitForTimeout(1500);
    await p.screenshot({ path: out + `5-board-${name}.png` });
  }
  const idle = await (await browser.newContext({ viewport: { width: 1366, height: 768 } })).newPage();
  await idle.goto(`${server.url}/board?after=${id}`); await idle.waitForTimeout(800);
  await idle.screenshot({ path: out + '6-idle.png' });
  const hall = await (await browser.newContext(PHONE)).newPage();
  await hall.goto(`${server.url}/stats`); await hall.screenshot({ path: out + '7-hall.png', fullPage: true });
} finally { await browser.close(); await server.stop(); }
