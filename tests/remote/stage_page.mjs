// The stage page in headless Chromium against the whole window (stagepage_driver): log in,
// record and stop (with its confirmation), edit notes and select, a take recorded in the
// window shown within a second, and hostile notes and names shown as the text they are.
// With VESK_SCREENSHOT_DIR set, pictures of the page at tablet and phone sizes go there.
//   node stage_page.mjs <driver> <node_modules dir>
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { createRequire } from 'node:module';
import path from 'node:path';

const [driverPath, modulesDir] = process.argv.slice(2);
const require = createRequire(path.join(modulesDir, 'noop.js'));
const { chromium } = require('playwright-core');

let failures = 0;
function check(condition, what) {
  console.log((condition ? 'PASS   : ' : 'FAIL!  : ') + what);
  if (!condition) failures++;
}

// The driver: one JSON line per command.
const driver = spawn(driverPath, [], { stdio: ['pipe', 'pipe', 'inherit'] });
const lines = createInterface({ input: driver.stdout });
const waiting = [];
lines.on('line', (line) => {
  if (!line.startsWith('{')) return;
  const next = waiting.shift();
  if (next) next(JSON.parse(line));
});
const nextLine = () => new Promise((resolve, reject) => {
  const timer = setTimeout(() => reject(new Error('the driver did not answer')), 15000);
  waiting.push((value) => { clearTimeout(timer); resolve(value); });
});
const ask = (command) => { const answer = nextLine(); driver.stdin.write(command + '\n'); return answer; };

const hello = await nextLine();
if (!hello.port) { console.log('FAIL!  : driver: ' + JSON.stringify(hello)); process.exit(1); }
const base = `http://127.0.0.1:${hello.port}`;
const api = (method, p, body) => fetch(base + '/api/v1/' + p, {
  method, headers: { Authorization: 'Bearer ' + hello.token, 'Content-Type': 'application/json' },
  body: body === undefined ? undefined : JSON.stringify(body) });

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true,
                                        args: ['--no-sandbox', '--disable-gpu'] });
const shots = process.env.VESK_SCREENSHOT_DIR;
try {
  const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
  const page = await context.newPage();
  const blocked = [];
  page.on('request', (request) => { if (!request.url().startsWith(base + '/')) blocked.push(request.url()); });
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(base + '/');
  check(await page.isVisible('#login'), 'the page asks for the token first');

  await page.fill('#token', 'wrong-token');
  await page.click('#login-button');
  await page.waitForFunction(() => document.querySelector('#login-error').textContent.length > 0, null, { timeout: 5000 });
  check(await page.isVisible('#login') && !(await page.isVisible('#stage')), 'a wrong token is refused');

  await page.fill('#token', hello.token);
  await page.click('#login-button');
  await page.waitForSelector('#stage', { state: 'visible', timeout: 5000 });
  await page.waitForFunction(() => document.querySelector('#connection').textContent === 'Live', null, { timeout: 5000 });
  check(true, 'logged in, the event stream is live');
  // Kept by the browser: a reload goes straight to the stage.
  await page.reload();
  await page.waitForFunction(() => document.querySelector('#connection').textContent === 'Live', null, { timeout: 5000 });
  check(await page.isVisible('#stage'), 'the token is kept by the browser');

  // Record and stop from the page.
  await page.click('#record');
  await page.waitForFunction(() => document.querySelector('#rec-state').textContent === 'RECORDING', null, { timeout: 3000 });
  await page.waitForSelector('#takes li', { timeout: 3000 });
  const first = await ask('take 0');
  check(first.takeName && (await page.textContent('#takes li .name')) === first.takeName,
        'record from the page made the take in the window: ' + first.takeName);
  await page.click('#stop');
  check(await page.isVisible('#confirm'), 'stop asks to confirm');
  await page.click('#confirm-no');
  check((await page.textContent('#rec-state')) === 'RECORDING', 'keeping on recording does not stop');
  await page.click('#stop');
  await page.click('#confirm-yes');
  await page.waitForFunction(() => document.querySelector('#rec-state').textContent === 'STOPPED', null, { timeout: 3000 });
  check(true, 'stop after the confirmation');

  // Notes and select edited on the page reach the window.
  const item0 = page.locator('#takes li').last();
  await item0.locator('.notes').fill('Great take, "keep" <b>it</b>');
  await item0.locator('.description').click();
  await item0.locator('.select').selectOption('A');
  let take0 = null;
  for (let i = 0; i < 50; i++) {
    take0 = await ask('take 0');
    if (take0.notes === 'Great take, "keep" <b>it</b>' && take0.select === 'A') break;
    await page.waitForTimeout(50);
  }
  check(take0.notes === 'Great take, "keep" <b>it</b>', 'notes edited on the page are the take\'s in the window');
  check(take0.select === 'A', 'select chosen on the page is the take\'s in the window');

  // A take recorded in the window appears within a second.
  const started = Date.now();
  await ask('record');
  await page.waitForFunction(() => document.querySelectorAll('#takes li').length === 2, null, { timeout: 1000 });
  const elapsed = Date.now() - started;
  check(elapsed < 1000, `a take recorded in the window appeared on the page after ${elapsed} ms`);
  await ask('stop');

  // The window edits after the page: the page shows the window's text.
  await ask('notes 0 ' + JSON.stringify('changed in the window'));
  await page.waitForFunction(() => [...document.querySelectorAll('#takes li .notes')].some((e) => e.value === 'changed in the window'),
                             null, { timeout: 2000 });
  check(true, 'an edit in the window after the page\'s is shown on the page');

  // Hostile notes and names are shown as typed.
  const hostile = ['<script>window.__pwned = 1</script>', '"><img src=x onerror="window.__pwned=2">',
                   '</textarea><img src=x onerror=window.__pwned=3>'];
  for (const text of hostile) {
    await ask('notes 1 ' + JSON.stringify(text));
    await page.waitForFunction((t) => document.querySelector('#takes li .notes').value === t, text, { timeout: 2000 })
      .then(() => check(true, 'notes shown as typed: ' + text), () => check(false, 'notes shown as typed: ' + text));
  }
  await ask('notes-repeat 1 100000 x');
  await page.waitForFunction(() => document.querySelector('#takes li .notes').value.length === 100000, null, { timeout: 3000 })
    .then(() => check(true, '100,000 characters of notes shown whole'), () => check(false, '100,000 characters of notes shown whole'));
  const hostileShot = '<img src=x onerror="window.__pwned=4">';
  check((await api('POST', 'shot', { shot: hostileShot })).status === 200, 'a hostile shot name set through the API');
  await page.click('#record');
  await page.waitForFunction(() => document.querySelectorAll('#takes li').length === 3, null, { timeout: 3000 });
  const shownName = await page.textContent('#takes li .name');
  check(shownName.startsWith('<img'), 'a hostile take name is shown as text: ' + shownName);
  check(await page.evaluate(() => document.querySelectorAll('#takes img, header img').length === 0),
        'no element was made from take text');
  await page.click('#stop');
  await page.click('#confirm-yes');
  await page.waitForFunction(() => document.querySelector('#rec-state').textContent === 'STOPPED', null, { timeout: 3000 });
  check(await page.evaluate(() => window.__pwned === undefined), 'no script from take text ran');
  check(errors.length === 0, 'no script errors on the page ' + errors.join('; '));
  check(blocked.length === 0, 'the page loads nothing from elsewhere ' + blocked.join(' '));

  if (shots) {
    // A day as it looks: a few takes of an ordinary scene.
    await api('POST', 'shot', { shot: 'Scene12A' });
    for (let i = 0; i < 3; i++) {
      await api('POST', 'record');
      await api('POST', 'mark', { name: i === 1 ? 'clap' : 'action' });
      await api('POST', 'stop');
    }
    const notes = ['Boom in frame at the end', 'Pick-up from "we go now"; clean', 'Stunt double, best so far'];
    for (let i = 0; i < 3; i++) await ask(`notes ${3 + i} ` + JSON.stringify(notes[i]));
    const { takes } = await (await api('GET', 'takes?since=0')).json();
    await api('PATCH', 'takes/' + takes[takes.length - 1].id, { select: 'A', description: 'Wide, handheld' });
    await api('POST', 'record');
    await page.waitForTimeout(1200);
    await page.screenshot({ path: path.join(shots, 'stage-page-tablet.png') });
    await page.setViewportSize({ width: 390, height: 844 });
    await page.waitForTimeout(300);
    await page.screenshot({ path: path.join(shots, 'stage-page-phone.png') });
    await page.click('#stop');
    await page.waitForTimeout(200);
    await page.screenshot({ path: path.join(shots, 'stage-page-phone-stop.png') });
    await page.click('#confirm-yes');
    await page.evaluate(() => { localStorage.clear(); });
    await page.reload();
    await page.setViewportSize({ width: 1024, height: 768 });
    await page.screenshot({ path: path.join(shots, 'stage-page-login.png') });
    await ask('grab-settings ' + path.join(shots, 'settings-remote-control.png'));
  }
} catch (error) {
  check(false, 'browser test: ' + error.message);
} finally {
  await browser.close();
  await ask('quit').catch(() => {});
  driver.kill();
}
console.log(`Totals: ${failures} failed`);
process.exit(failures ? 1 : 0);
