// Opens the web site in the installed Chromium (headless), served by a plain static server, and
// checks it against the headless runner: the canvas pixels at the menu, at each stage of the
// instructions, in the parameter entry and after a run's box is drawn; real key presses for the
// options, the entry, the end of a run and option 4 ("bye!!"); and, with sound on, the worklet's
// output through the same figures as the window's sound test.
// Usage: node site_test.mjs SITE_DIR HEADLESS_RUNNER CHROMIUM SPEAKER_FIGURES_SCRIPT
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const [site, runner, chromiumPath, speakerFigures] = process.argv.slice(2);
if (!speakerFigures) {
  console.error('usage: node site_test.mjs SITE_DIR HEADLESS_RUNNER CHROMIUM SPEAKER_FIGURES');
  process.exit(2);
}
const work = mkdtempSync(join(tmpdir(), 'spheratron-web-'));
// Long enough for a loaded machine; a picture that never comes is a failure, not a hang.
const PICTURE_TIMEOUT_MS = 15000;
// The run's box is drawn in about 0.6 s; the recording covers it and several wall bounces.
const RECORD_MS = 5000;
const WHITE = 0xffffff;
const YELLOW = 0xffff55;

let failures = 0;
function ok(name) {
  console.log(`ok: ${name}`);
}
function fail(name, why) {
  console.log(`FAIL: ${name}: ${why}`);
  failures += 1;
}

// The headless runner's screen for a key script, as 0xRRGGBB values.
function expectedScreen(name, script) {
  const keys = join(work, `${name}.keys`);
  const ppm = join(work, `${name}.ppm`);
  writeFileSync(keys, script);
  const r = spawnSync(runner, ['--keys', keys, '--screen', ppm]);
  if (r.status !== 3) throw new Error(`${name}: runner ended with ${r.status}: ${r.stderr}`);
  const data = readFileSync(ppm);
  const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(data.subarray(0, 32).toString('latin1'));
  const width = Number(header[1]);
  const height = Number(header[2]);
  const pixels = data.subarray(header[0].length);
  const rgb = new Array(width * height);
  for (let i = 0; i < width * height; i++) {
    rgb[i] = (pixels[3 * i] << 16) | (pixels[3 * i + 1] << 8) | pixels[3 * i + 2];
  }
  return { width, height, rgb };
}

// In the page: compares the canvas with a picture. 'exact': every pixel; 'box': the run's white
// pixels and the frame, where the balls' yellow trails may cover white but nothing else is
// white. Returns null when equal, else what differs.
function comparePicture([expected, mode]) {
  const canvas = document.getElementById('screen');
  if (canvas.width !== expected.width || canvas.height !== expected.height) {
    return `canvas ${canvas.width}x${canvas.height}, wanted ${expected.width}x${expected.height}`;
  }
  const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  let differing = 0;
  let first = -1;
  for (let i = 0; i < expected.rgb.length; i++) {
    const got = (data[4 * i] << 16) | (data[4 * i + 1] << 8) | data[4 * i + 2];
    const want = expected.rgb[i];
    let same = got === want;
    if (mode === 'box') {
      same = want === 0xffffff ? got === 0xffffff || got === 0xffff55 : got !== 0xffffff;
    }
    if (!same) {
      differing += 1;
      if (first < 0) first = i;
    }
  }
  if (differing === 0) return null;
  const x = first % expected.width;
  const y = Math.floor(first / expected.width);
  return `${differing} pixels differ, the first at (${x}, ${y})`;
}

async function expectPicture(page, name, expected, mode = 'exact') {
  try {
    await page.waitForFunction((args) => window.spheratronCompare(args) === null,
                               [expected, mode], { timeout: PICTURE_TIMEOUT_MS, polling: 100 });
    ok(`${name}: the canvas equals the headless runner's screen`);
  } catch (error) {
    const why = await page.evaluate((args) => window.spheratronCompare(args), [expected, mode]);
    fail(name, why || error.message);
  }
}

async function openPage(context, baseUrl) {
  const page = await context.newPage();
  page.on('pageerror', (error) => fail('page', error.message));
  page.on('requestfailed', (request) => fail('request', request.url()));
  page.on('request', (request) => {
    if (!request.url().startsWith(baseUrl)) fail('request to another host', request.url());
  });
  await page.addInitScript(`window.spheratronCompare = ${comparePicture.toString()};`);
  await page.goto(baseUrl);
  return page;
}

// --- the static server and the browser ---------------------------------------------------
const server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1',
                                 '--directory', site], { stdio: ['ignore', 'pipe', 'pipe'] });
const port = await new Promise((resolve, reject) => {
  let text = '';
  server.stdout.on('data', (chunk) => {
    text += chunk;
    const m = /port (\d+)/.exec(text);
    if (m) resolve(Number(m[1]));
  });
  server.on('exit', (code) => reject(new Error(`http.server ended with ${code}`)));
});
const baseUrl = `http://127.0.0.1:${port}/`;

const profile = mkdtempSync(join(tmpdir(), 'spheratron-chromium-'));
const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
              '--disable-component-update', '--disable-sync'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const context = await chromium.launchPersistentContext(profile, {
  executablePath: chromiumPath, headless: true, args, viewport: { width: 1280, height: 900 },
});

try {
  // The whole site, fonts included, travels in under 2 MB.
  const SITE_MAX_BYTES = 2 * 1024 * 1024;
  const siteBytes = readdirSync(site).reduce((sum, f) => sum + statSync(join(site, f)).size, 0);
  console.log(`site: ${siteBytes} bytes`);
  if (siteBytes < SITE_MAX_BYTES) ok('the site is under 2 MB');
  else fail('site size', `${siteBytes} bytes`);

  const menu = expectedScreen('menu', '');
  const page = await openPage(context, baseUrl);
  await expectPicture(page, 'menu', menu);
  const title = await page.title();
  if (title === 'Spheratron') ok('title'); else fail('title', title);

  // The bar's speed buttons step the emulated machine's speed and show it.
  await page.click('#faster');
  await page.waitForFunction(() => document.getElementById('speed').textContent === '2×', null,
                             { timeout: PICTURE_TIMEOUT_MS }).then(() => ok('faster shows 2×'),
                                                                   (e) => fail('faster', e.message));
  await page.click('#slower');
  await page.waitForFunction(() => document.getElementById('speed').textContent === '1×', null,
                             { timeout: PICTURE_TIMEOUT_MS }).then(() => ok('slower shows 1×'),
                                                                   (e) => fail('slower', e.message));

  // A key the program receives does not do the browser's own thing (F5 would reload the page).
  await page.evaluate(() => { window.notReloaded = true; });
  await page.keyboard.press('F5');
  await page.waitForTimeout(300);
  if (await page.evaluate(() => window.notReloaded === true)) ok('F5 goes to the program only');
  else fail('F5', 'the page reloaded');
  await expectPicture(page, 'menu after F5', menu);

  // Option 1: the instructions, stage by stage, then the menu again.
  await page.keyboard.press('1');
  for (let stage = 0; stage < 6; stage++) {
    const expected = expectedScreen(`instructions${stage}`, 'key 1\n' + 'key Space\n'.repeat(stage));
    await expectPicture(page, `instructions, stage ${stage + 1}`, expected);
    await page.keyboard.press('Space');
  }
  await expectPicture(page, 'menu after the instructions', menu);

  // Option 2: a start parameter typed shows in the entry; Enter keeps the other values.
  await page.keyboard.press('2');
  await page.keyboard.type('1');
  await page.keyboard.press('Enter');
  await page.keyboard.type('500');
  await expectPicture(page, 'parameter entry with a typed value',
                      expectedScreen('entry', 'key 2\nline 1\ntype 500\n'));
  for (let i = 0; i < 10; i++) await page.keyboard.press('Enter');
  await expectPicture(page, 'menu after the entry', menu);

  // Option 3: the box, then any key ends the run.
  await page.keyboard.press('3');
  await expectPicture(page, 'run: the box and the frame', expectedScreen('box', 'key 3\n'), 'box');
  await page.keyboard.press('x');
  await expectPicture(page, 'menu after a run', menu);

  // Option 4: the last output, and run again.
  await page.keyboard.press('4');
  try {
    await page.waitForFunction(() => window.spheratron.ended(), null, { timeout: PICTURE_TIMEOUT_MS });
    const shown = await page.textContent('#output');
    if (shown.trim() === 'bye!!' && await page.isVisible('#output')) ok('option 4 shows "bye!!"');
    else fail('option 4', `shows ${JSON.stringify(shown)}`);
    await page.click('#run-again');
    await expectPicture(page, 'menu after run again', menu);
  } catch (error) {
    fail('option 4', error.message);
  }
  const stats = await page.evaluate(() => window.spheratron.stats);
  console.log(`load to menu: ${stats.menuMs.toFixed(0)} ms (program started at ` +
              `${stats.startMs.toFixed(0)} ms, first picture ${stats.firstPictureMs.toFixed(0)} ms)`);
  await page.close();

  // The first key of a page turns sound on and still reaches the program.
  const keyPage = await openPage(context, baseUrl);
  await expectPicture(keyPage, 'menu before the first key', menu);
  await keyPage.keyboard.press('1');
  await expectPicture(keyPage, 'instructions after the first key', expectedScreen('instructions0', 'key 1\n'));
  await keyPage.waitForFunction(() => window.spheratron.soundRunning(), null, { timeout: PICTURE_TIMEOUT_MS })
    .then(() => ok('the first key turns sound on'), (e) => fail('first key', e.message));
  await keyPage.close();

  // A touch screen: the row of keys and the text field answer the entry as the keyboard does.
  const touchPage = await openPage(context, baseUrl);
  await expectPicture(touchPage, 'menu before a touch', menu);
  if (await touchPage.isHidden('#touch')) ok('no touch row before a touch');
  else fail('touch row', 'shown without a touch');
  await touchPage.evaluate(() => window.dispatchEvent(new Event('touchstart')));
  if (await touchPage.isVisible('#touch')) ok('a touch shows the touch row');
  else fail('touch row', 'not shown after a touch');
  await touchPage.click('#touch button[data-char="2"]');
  await touchPage.click('#entry-field');
  await touchPage.keyboard.type('1');
  await touchPage.keyboard.press('Enter');
  await touchPage.keyboard.type('500');
  await expectPicture(touchPage, 'parameter entry from the touch row and the text field',
                      expectedScreen('entry', 'key 2\nline 1\ntype 500\n'));
  await touchPage.close();

  // The speaker: sound on, one run recorded at the worklet's output.
  const soundPage = await openPage(context, baseUrl);
  await expectPicture(soundPage, 'menu of the sound run', menu);
  if (await soundPage.isVisible('#hint')) ok('the hint for sound is shown');
  else fail('hint', 'not shown before a gesture');
  await soundPage.click('#sound');
  await soundPage.waitForFunction(() => window.spheratron.soundRunning(), null, { timeout: PICTURE_TIMEOUT_MS });
  if (await soundPage.isHidden('#hint')) ok('the hint goes once sound is on');
  else fail('hint', 'still shown with sound on');
  await soundPage.evaluate(() => window.spheratron.startRecording());
  const cdp = await context.newCDPSession(soundPage);
  await cdp.send('Performance.enable');
  const metric = async (name) => (await cdp.send('Performance.getMetrics')).metrics
    .find((m) => m.name === name).value;
  await soundPage.keyboard.press('3');
  await soundPage.waitForTimeout(1000);
  const busyBefore = await metric('TaskDuration');
  const clockBefore = Date.now();
  await soundPage.waitForTimeout(RECORD_MS - 1000);
  const busy = (await metric('TaskDuration')) - busyBefore;
  const elapsed = (Date.now() - clockBefore) / 1000;
  console.log(`tab main thread busy while paced: ${(100 * busy / elapsed).toFixed(1)} %`);
  await soundPage.keyboard.press('Space');
  const latency = await soundPage.evaluate(() => window.spheratron.audioLatencyMs());
  console.log(`audio latency: scheduling ${latency.leadMs.toFixed(1)} ms + browser base ` +
              `${latency.baseMs.toFixed(1)} ms + output ${latency.outputMs.toFixed(1)} ms = ` +
              `${latency.totalMs.toFixed(1)} ms`);
  const recorded = Buffer.from(await soundPage.evaluate(() => window.spheratron.stopRecording()), 'base64');
  const raw = join(work, 'speaker.raw');
  writeFileSync(raw, recorded);
  console.log(`recorded ${(recorded.length / 4 / 48000).toFixed(2)} s of the worklet's output`);
  const figures = spawnSync('bash', [speakerFigures, raw], { encoding: 'utf8' });
  process.stdout.write(figures.stdout + figures.stderr);
  if (figures.status === 0) ok('the worklet played the run\'s tones');
  else fail('speaker', 'the recording\'s figures are off');
  // From the port write to the sound: the page's scheduling lead and the browser's own buffers
  // and output latency, as it reports them.
  if (latency.totalMs < 50) ok(`port write to sound in ${latency.totalMs.toFixed(1)} ms`);
  else fail('audio latency', `${latency.totalMs.toFixed(1)} ms from port write to sound`);
  if (process.env.WEB_TEST_KEEP) writeFileSync(process.env.WEB_TEST_KEEP, recorded);
} catch (error) {
  fail('web test', error.stack || error.message);
} finally {
  await context.close();
  server.kill();
  rmSync(profile, { recursive: true, force: true });
  rmSync(work, { recursive: true, force: true });
}

if (failures > 0) {
  console.log(`web test: ${failures} check(s) failed`);
  process.exit(1);
}
console.log('web test: all checks passed');
