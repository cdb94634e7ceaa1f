// Opens the web site in the installed Chromium on the X server that web.sh started, served by a
// plain static server, and checks it against the headless runner:
// - the screen's pixels at the menu, at each stage of the instructions, in the parameter entry
//   and after a run's box is drawn, for real key presses; option 4's ending and a run again;
// - the picture on the page even: every screen pixel the same weight at 1280x720 and 1920x1080
//   (the same sum of intensity per pixel of the screen in every text cell, whatever its phase
//   against the enlargement); the text cursor blinking at the menu;
// - the 2D path: the picture at 4:3 and centred as WebGL's at 1280x800 and 1920x1080; where WebGL
//   is a software rasteriser the page takes it, and draws nothing while the screen stands still;
// - a lost WebGL context: the 2D path meanwhile, and after the restore the WebGL picture equal to
//   the screen (pixel for pixel at twice its size);
// - the keyboard: the browser's own keys pressed on the X server (zoom works, F5 reaches the
//   program and does not reload, Ctrl+F5 saves the runner's --screen as a PNG and does not reach
//   the program), Tab to every control of the bar and each used with Enter or Space, Esc back to
//   the picture, a key after option 4 runs the program again;
// - a shared link: a three-ball run with custom start parameters at a chosen emulated time
//   equals the runner's screen for the same script; the share button's script replays in the
//   runner; a broken link says so in one line and the page starts as usual;
// - the finished page: icon, description, preview tags, the screen's text for screen readers,
//   the message alone and no page error when opened as a file, the compressed copies; the help
//   line on each screen; the focus ring outside the picture and only from the keyboard;
// - layouts: a phone upright (the picture the width, a line to turn it, 44 px targets, a negative
//   number typed on the touch row) and on its side; a 1600x500 desktop window keeps the title,
//   the help line and the key list;
// - a link made 4 s into a run closes with that wait and opens on the runner's screen for it;
//   one made after Ctrl+F12 in the run has the step as that key at its moment, and another
//   browser opening it steps there too and shows the runner's screen for it;
// - offline: after one visit the page reaches the menu with the server stopped, and a new
//   version of the site replaces the old cache at the next visit;
// - with sound on, the worklet's output through the same figures as the window's sound test.
// Usage: node site_test.mjs SITE_DIR HEADLESS_RUNNER CHROMIUM SPEAKER_FIGURES_SCRIPT MEDIA_DIR
// (WEB_TEST_SHOTS=1 writes the page's pictures at 1280x720 and on a phone into MEDIA_DIR.)
import { execFileSync, spawnSync } from 'node:child_process';
import { cpSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync, statSync,
         writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import { chromium } from 'playwright-core';
import { check, fail, failures, ok, readRgb } from './checks.mjs';
import { serveSite } from './static_server.mjs';

const [site, runner, chromiumPath, speakerFigures, mediaDir] = process.argv.slice(2);
if (!mediaDir) {
  console.error('usage: node site_test.mjs SITE_DIR HEADLESS_RUNNER CHROMIUM SPEAKER_FIGURES MEDIA_DIR');
  process.exit(2);
}
const work = mkdtempSync(join(tmpdir(), 'spheratron-web-'));
// Long enough for a loaded machine; a picture that never comes is a failure, not a hang.
const PICTURE_TIMEOUT_MS = 15000;
// The run's box is drawn in about 0.6 s; the recording covers it and several wall bounces.
const RECORD_MS = 5000;
// Every screen pixel's weight on the page within this of every other's.
const EVEN_SPREAD = 0.03;

// The headless runner's screen for a key script: 0xRRGGBB values, and the file.
function expectedScreen(name, script) {
  const keys = join(work, `${name}.keys`);
  const ppm = join(work, `${name}.ppm`);
  writeFileSync(keys, script);
  const r = spawnSync(runner, ['--keys', keys, '--screen', ppm]);
  if (r.status !== 3) throw new Error(`${name}: runner ended with ${r.status}: ${r.stderr}`);
  const { width, height, data } = readRgb(ppm);
  const rgb = new Array(width * height);
  for (let i = 0; i < width * height; i++) {
    rgb[i] = (data[3 * i] << 16) | (data[3 * i + 1] << 8) | data[3 * i + 2];
  }
  return { width, height, rgb, data };
}

// In the page: compares the screen as the page shows it with a picture. 'exact': every pixel;
// 'box': the run's white pixels and the frame, where the balls' yellow trails may cover white
// but nothing else is white. Returns null when equal, else what differs.
function comparePicture([expected, mode]) {
  const screen = window.spheratron && window.spheratron.screen();
  if (!screen) return 'no picture yet';
  if (screen.width !== expected.width || screen.height !== expected.height) {
    return `screen ${screen.width}x${screen.height}, wanted ${expected.width}x${expected.height}`;
  }
  const data = screen.rgba;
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
  const shown = { width: expected.width, height: expected.height, rgb: expected.rgb };
  try {
    await page.waitForFunction((args) => window.spheratronCompare(args) === null,
                               [shown, mode], { timeout: PICTURE_TIMEOUT_MS, polling: 100 });
    ok(`${name}: the page's screen equals the headless runner's`);
    return true;
  } catch (error) {
    const why = await page.evaluate((args) => window.spheratronCompare(args), [shown, mode]);
    fail(name, why || error.message);
    return false;
  }
}

async function waitFor(page, name, predicate, arg, timeoutMs = PICTURE_TIMEOUT_MS) {
  try {
    await page.waitForFunction(predicate, arg, { timeout: timeoutMs, polling: 50 });
    ok(name);
    return true;
  } catch (error) {
    fail(name, error.message.split('\n')[0]);
    return false;
  }
}

// --- the static server and the browser ---------------------------------------------------
const { server, port } = await serveSite(site);
const baseUrl = `http://127.0.0.1:${port}/`;

const profiles = [];
// The GPU's work in SwiftShader, composited as on a machine with a GPU.
const browserArgs = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--no-first-run', '--disable-background-networking',
                     '--disable-component-update', '--disable-sync', '--window-position=0,0',
                     '--password-store=basic'];
if (process.getuid && process.getuid() === 0) browserArgs.push('--no-sandbox');
// A browser of its own on the X server (headed: its own keys work), with the page's size.
async function browser(options = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'spheratron-chromium-'));
  profiles.push(profile);
  return chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath, headless: false, args: browserArgs, acceptDownloads: true,
    viewport: { width: 1280, height: 720 }, ...options,
  });
}

async function openPage(context, url = baseUrl, init = '') {
  const page = context.pages()[0] || await context.newPage();
  page.on('pageerror', (error) => fail('page', error.message));
  page.on('requestfailed', (request) => fail('request', request.url()));
  page.on('request', (request) => {
    if (!request.url().startsWith(baseUrl) && !request.url().startsWith('file:')) {
      fail('request to another host', request.url());
    }
  });
  await page.addInitScript(`window.spheratronCompare = ${comparePicture.toString()};${init}`);
  await page.goto(url);
  return page;
}

// Keys as the X server gives them to the browser's window (its own shortcuts included).
function xkeys(...keys) {
  const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--name', 'Spheratron'])
    .toString().trim().split('\n');
  execFileSync('xdotool', ['windowfocus', '--sync', ids[ids.length - 1]]);
  execFileSync('xdotool', ['key', '--delay', '30', '--clearmodifiers', ...keys]);
}

// A click of the X server's mouse on the element: the browser's window and the page get the
// keyboard, as when a user clicks the picture.
async function xclick(page, selector) {
  const at = await page.evaluate((sel) => {
    const r = document.querySelector(sel).getBoundingClientRect();
    return { x: window.screenX + (window.outerWidth - window.innerWidth) / 2 + r.x + r.width / 2,
             y: window.screenY + window.outerHeight - window.innerHeight + r.y + r.height / 2 };
  }, selector);
  const x = String(Math.round(at.x));
  const y = String(Math.round(at.y));
  // (xdotool's --sync waits for a move that never comes when the pointer is there already.)
  const where = execFileSync('xdotool', ['getmouselocation', '--shell']).toString();
  const there = where.includes(`X=${x}\n`) && where.includes(`Y=${y}\n`);
  execFileSync('xdotool', [...(there ? [] : ['mousemove', '--sync', x, y]), 'click', '1']);
}

// The canvas as shown on the page (a screenshot of the browser's own output), as RGB.
async function shownCanvas(page, name) {
  const box = await page.locator('#screen').boundingBox();
  const path = join(work, `${name}.png`);
  await page.screenshot({ path, clip: box });
  return { box, ...readRgb(path) };
}

// Whether every screen pixel weighs the same on the page: for each text cell of the screen
// whose neighbouring pixels all round are background (so no neighbour bleeds into it), the page's summed
// intensity above the background over the cell's area, against the screen's, is the same
// within EVEN_SPREAD, across cells of every phase.
function evenness(screen, shown) {
  const grey = (d, i) => d[3 * i] + d[3 * i + 1] + d[3 * i + 2];
  // The background: the screen's commonest value.
  const counts = new Map();
  for (let i = 0; i < screen.width * screen.height; i++) {
    const v = grey(screen.data, i);
    counts.set(v, (counts.get(v) || 0) + 1);
  }
  const background = [...counts].sort((a, b) => b[1] - a[1])[0][0];
  const sx = shown.width / screen.width;
  const sy = shown.height / screen.height;
  const CELL_W = 8;
  const CELL_H = 16;
  const ratios = [];
  const phasesX = new Set();
  const phasesY = new Set();
  for (let cy = 0; cy < screen.height / CELL_H; cy++) {
    for (let cx = 0; cx < screen.width / CELL_W; cx++) {
      const x0 = cx * CELL_W;
      const y0 = cy * CELL_H;
      let sum = 0;
      let clean = true;
      for (let y = y0 - 1; y <= y0 + CELL_H && clean; y++) {
        for (let x = x0 - 1; x <= x0 + CELL_W; x++) {
          if (x < 0 || y < 0 || x >= screen.width || y >= screen.height) continue;
          const v = grey(screen.data, y * screen.width + x) - background;
          const ring = x < x0 || y < y0 || x >= x0 + CELL_W || y >= y0 + CELL_H;
          if (ring && v !== 0) {
            clean = false;
            break;
          }
          sum += v;
        }
      }
      if (!clean || sum < 3 * 255 * 8) continue;
      let shownSum = 0;
      const X0 = Math.floor(x0 * sx);
      const X1 = Math.ceil((x0 + CELL_W) * sx);
      const Y0 = Math.floor(y0 * sy);
      const Y1 = Math.ceil((y0 + CELL_H) * sy);
      for (let y = Y0; y < Y1; y++) {
        for (let x = X0; x < X1; x++) shownSum += grey(shown.data, y * shown.width + x) - background;
      }
      ratios.push(shownSum / (sum * sx * sy));
      phasesX.add(((x0 * sx) % 1).toFixed(2));
      phasesY.add(((y0 * sy) % 1).toFixed(2));
    }
  }
  const min = Math.min(...ratios);
  const max = Math.max(...ratios);
  return { cells: ratios.length, spread: max / min - 1, phasesX: phasesX.size, phasesY: phasesY.size,
           min, max };
}

async function checkEven(page, name, screen) {
  const shown = await shownCanvas(page, name);
  const e = evenness(screen, shown);
  const figures = `${e.cells} cells, ${e.phasesX} phases across and ${e.phasesY} down, weights ` +
                  `${e.min.toFixed(3)} to ${e.max.toFixed(3)}`;
  console.log(`${name}: picture ${shown.width}x${shown.height} for the screen's ` +
              `${screen.width}x${screen.height}: ${figures}`);
  check(`${name}: every screen pixel the same weight within 3%`,
        e.cells >= 10 && e.phasesX >= 3 && e.phasesY >= 3 && e.spread < EVEN_SPREAD,
        `spread ${(100 * e.spread).toFixed(1)}% (${figures})`);
}

// What the script's lines give the runner as its key script; the page's screen equals it.
const THREE_BALLS = ['key 2', 'line 3',
  // ball 1: x y z, vx vy vz, ax ay az, friction
  'line 4000', 'line', 'line 9000', 'line 420', 'line', 'line -150', 'line', 'line 3', 'line', 'line',
  // ball 2
  'line', 'line 12000', 'line', 'line -200', 'line 260', 'line', 'line', 'line', 'line 2', 'line 0.999',
  // ball 3
  'line 15000', 'line', 'line', 'line', 'line', 'line 300', 'line 1', 'line', 'line', 'line',
  'key 3', 'wait 2500'].join('\n') + '\n';

const shots = process.env.WEB_TEST_SHOTS === '1';
// A picture of the page for the README, written whole (under a temporary name, then renamed).
async function keepShot(page, name) {
  if (!shots) return;
  const part = join(mediaDir, `.${name}.part.png`);
  await page.screenshot({ path: part });
  renameSync(part, join(mediaDir, name));
  console.log(`wrote ${join(mediaDir, name)}`);
}

const PAINTER_WEBGL = "window.spheratronPainter = 'webgl';";
const PAINTER_2D = "window.spheratronPainter = '2d';";

// Until the page has drawn what it holds: two display frames.
async function painted(page) {
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}

// The box of the run's blue background in a screenshot of the whole page: the picture as shown.
async function blueBox(page, name) {
  const path = join(work, `${name}.png`);
  await page.screenshot({ path });
  const { width, height, data } = readRgb(path);
  let left = width;
  let right = -1;
  let top = height;
  let bottom = -1;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = 3 * (y * width + x);
      if (data[i + 2] > 100 && data[i] < 80 && data[i + 1] < 80) {
        left = Math.min(left, x);
        right = Math.max(right, x);
        top = Math.min(top, y);
        bottom = Math.max(bottom, y);
      }
    }
  }
  const w = right - left + 1;
  const h = bottom - top + 1;
  return { w, h, aspect: w / h, cx: left + w / 2, cy: top + h / 2 };
}

// The page's picture of the canvas, against the screen enlarged twice (the WebGL path's area
// sampling and the 2D path's whole scale are both pixel for pixel there): null when equal.
async function pictureAtTwice(page, name, expected) {
  const shown = await shownCanvas(page, name);
  if (shown.width !== 2 * expected.width || shown.height !== 2 * expected.height) {
    return `picture ${shown.width}x${shown.height}, wanted ${2 * expected.width}x${2 * expected.height}`;
  }
  let differing = 0;
  for (let y = 0; y < shown.height; y++) {
    for (let x = 0; x < shown.width; x++) {
      const want = expected.data.subarray(3 * ((y >> 1) * expected.width + (x >> 1)));
      const i = 3 * (y * shown.width + x);
      for (let c = 0; c < 3; c++) {
        if (Math.abs(shown.data[i + c] - want[c]) > 2) {
          differing += 1;
          break;
        }
      }
    }
  }
  return differing === 0 ? null : `${differing} of the picture's pixels differ`;
}

async function expectAtTwice(page, name, expected) {
  const deadline = Date.now() + PICTURE_TIMEOUT_MS;
  let why = null;
  do {
    await painted(page);
    why = await pictureAtTwice(page, name, expected);
  } while (why && Date.now() < deadline);
  check(`${name}: the picture equals the screen, pixel for pixel at twice its size`, !why, why);
}

let context = null;
try {
  // The whole site, fonts and compressed copies included, travels in under 2 MB; each .gz holds
  // exactly its file.
  const SITE_MAX_BYTES = 2 * 1024 * 1024;
  const files = readdirSync(site);
  const siteBytes = files.reduce((sum, f) => sum + statSync(join(site, f)).size, 0);
  console.log(`site: ${siteBytes} bytes`);
  check('the site is under 2 MB', siteBytes < SITE_MAX_BYTES, `${siteBytes} bytes`);
  const plain = ['index.html', 'page.js', 'monitor.js', 'spheratron.js', 'spheratron.wasm'];
  check('each text and program file has its .gz copy beside it',
        plain.every((f) => files.includes(`${f}.gz`) &&
                           gunzipSync(readFileSync(join(site, `${f}.gz`))).equals(readFileSync(join(site, f)))),
        files.join(' '));

  const menu = expectedScreen('menu', '');
  // The main walk-through on the WebGL path (its area sampling is what the even checks
  // measure); the pages further on take the path the page picks itself.
  context = await browser();
  const page = await openPage(context, baseUrl, PAINTER_WEBGL);
  await expectPicture(page, 'menu', menu);

  // --- the finished page ---
  check('title', await page.title() === 'Spheratron', await page.title());
  await page.waitForFunction(() => document.getElementById('screen-text').textContent !== '',
                             null, { timeout: PICTURE_TIMEOUT_MS }).catch(() => {});
  const head = await page.evaluate(() => ({
    description: document.querySelector('meta[name=description]')?.content || '',
    ogTitle: document.querySelector('meta[property="og:title"]')?.content || '',
    ogImage: document.querySelector('meta[property="og:image"]')?.content || '',
    icon: document.querySelector('link[rel=icon]')?.href || '',
    loading: !document.getElementById('loading').hidden,
    text: document.getElementById('screen-text').textContent,
    described: document.getElementById('screen').getAttribute('aria-describedby'),
    live: document.getElementById('screen-text').getAttribute('aria-live'),
    keys: document.getElementById('keys').textContent,
  }));
  check('a one-line description and preview tags', head.description.length > 20 &&
        head.ogTitle === 'Spheratron' && head.ogImage !== '', JSON.stringify(head));
  const icon = await page.request.get(head.icon);
  check('the favicon is the project\'s icon', icon.ok() &&
        (await icon.body()).equals(readFileSync(join(site, 'spheratron-32.png'))), head.icon);
  check('the loading line goes with the first picture', !head.loading, 'still shown');
  check('the screen\'s text is the picture\'s description, read out as it changes',
        head.text.includes('INPUT YOUR OPTION:') && head.text.includes('4. EXIT') &&
        head.described === 'screen-text' && head.live === 'polite', JSON.stringify(head.text));
  check('the keys are listed', /Ctrl.*F5/.test(head.keys) && /Alt.*Enter/.test(head.keys), head.keys);
  check('at load the picture has the keyboard and no focus ring',
        await page.evaluate(() => document.activeElement.id === 'screen' &&
                                  !document.activeElement.matches(':focus-visible')), 'a ring at load');
  check('at the menu no line of help (the key list names its keys)',
        await page.textContent('#help') === '', await page.textContent('#help'));

  // --- the cursor: at the menu's input cell (row 19, column 22 of 80 x 25), blinking ---
  {
    const box = await page.locator('#screen').boundingBox();
    const cell = { x: box.x + 21 * box.width / 80, y: box.y + 18 * box.height / 25,
                   width: box.width / 80, height: box.height / 25 };
    const looks = new Set();
    const lit = new Set();
    const deadline = Date.now() + 3000;
    while (Date.now() < deadline && looks.size < 2) {
      const path = join(work, 'cursor.png');
      await page.screenshot({ path, clip: cell });
      const { data } = readRgb(path);
      looks.add(data.toString('base64'));
      lit.add(data.some((v) => v > 0));
    }
    check('the cursor blinks at the menu\'s input cell (two looks, one of them dark)',
          looks.size === 2 && lit.has(true) && lit.has(false), `${looks.size} looks`);
  }
  await keepShot(page, 'web-1280x720.png');

  // --- the browser's own keys stay the browser's; F5 reaches the program, Ctrl+F5 does not ---

  await page.evaluate(() => { window.notReloaded = true; });
  await xclick(page, '#screen');
  await waitFor(page, 'a click on the picture gives it the keyboard',
                () => document.activeElement.id === 'screen' && document.hasFocus());
  xkeys('1');
  await expectPicture(page, 'instructions, stage 1', expectedScreen('instructions0', 'key 1\n'));
  await waitFor(page, 'the instructions\' help line: "any key: next page"',
                () => document.getElementById('help').textContent === 'any key: next page');
  xkeys('F5');
  const stage2 = expectedScreen('instructions1', 'key 1\nkey F5\n');
  await expectPicture(page, 'F5 reaches the program (the next stage)', stage2);
  check('F5 did not reload the page', await page.evaluate(() => window.notReloaded === true),
        'the page reloaded');

  // The screenshot key: a PNG download of the screen as the runner's --screen has it.
  {
    const download = page.waitForEvent('download', { timeout: PICTURE_TIMEOUT_MS });
    xkeys('ctrl+F5');
    const file = await download;
    const path = join(work, 'download.png');
    await file.saveAs(path);
    const got = readRgb(path);
    check(`Ctrl+F5 saves ${file.suggestedFilename()} equal to the runner's --screen`,
          /^spheratron-\d{8}-\d{6}\.png$/.test(file.suggestedFilename()) &&
          got.width === stage2.width && got.data.equals(stage2.data),
          `${got.width}x${got.height}`);
    check('F5 and Ctrl+F5 did not reload the page',
          await page.evaluate(() => window.notReloaded === true), 'the page reloaded');
  }
  // Had Ctrl+F5 reached the program, this key would show stage 4.
  xkeys('space');
  const stage3 = expectedScreen('instructions2', 'key 1\nkey F5\nkey Space\n');
  await expectPicture(page, 'Ctrl+F5 never reached the program (stage 3 after one more key)', stage3);

  // --- the even picture: at 1280x720 and at 1920x1080 ---
  await checkEven(page, 'even picture at 1280x720', stage3);
  await page.setViewportSize({ width: 1920, height: 1080 });
  await page.waitForFunction(() => document.getElementById('screen').getBoundingClientRect()
    .height > 800, null, { timeout: PICTURE_TIMEOUT_MS });
  await checkEven(page, 'even picture at 1920x1080', stage3);
  await page.setViewportSize({ width: 1280, height: 720 });
  await page.waitForFunction(() => document.getElementById('screen').getBoundingClientRect()
    .height < 720, null, { timeout: PICTURE_TIMEOUT_MS });

  for (let stage = 3; stage < 6; stage++) {
    await page.keyboard.press('Space');
    await expectPicture(page, `instructions, stage ${stage + 1}`,
                        expectedScreen(`instructions${stage}`,
                                       'key 1\nkey F5\n' + 'key Space\n'.repeat(stage - 1)));
  }
  await page.keyboard.press('Space');
  await expectPicture(page, 'menu after the instructions', menu);

  // --- the bar from the keyboard: Tab to each control, Enter or Space uses it ---
  {
    const focused = () => page.evaluate(() => document.activeElement && document.activeElement.id);
    const ring = () => page.evaluate(() => {
      const s = getComputedStyle(document.activeElement);
      return s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 1;
    });
    await page.focus('#screen');
    const seen = [];
    const soundLabel = await page.textContent('#sound');
    const uses = {
      sound: ['Return', (was) => document.getElementById('sound').textContent !== was, soundLabel],
      slower: ['space', () => document.getElementById('speed').textContent === '0.5×'],
      faster: ['Return', () => document.getElementById('speed').textContent === '1×'],
      fullscreen: ['space', () => document.fullscreenElement !== null],
      share: ['Return', () => location.hash.startsWith('#keys=')],
    };
    for (const id of Object.keys(uses)) {
      xkeys('Tab');
      const at = await focused();
      seen.push(at);
      check(`Tab reaches "${id}" with a visible focus ring`, at === id && await ring(), `focus on ${at}`);
      xkeys(uses[id][0]);
      await waitFor(page, `${uses[id][0] === 'space' ? 'Space' : 'Enter'} on "${id}" uses it`,
                    uses[id][1], uses[id][2]);
      check(`focus stays on "${id}" after the keyboard used it`, await focused() === id, await focused());
      if (id === 'fullscreen') {
        xkeys('space');
        await waitFor(page, 'full screen again leaves it', () => document.fullscreenElement === null);
      }
    }
    xkeys('Escape');
    await waitFor(page, 'Esc on a control gives the keyboard back to the picture',
                  () => document.activeElement.id === 'screen');
    const ringAt = await page.evaluate(() => {
      const e = document.activeElement;
      const s = getComputedStyle(e);
      return { visible: e.matches(':focus-visible'), style: s.outlineStyle,
               offset: parseFloat(s.outlineOffset) };
    });
    check('back by the keyboard, the picture\'s ring shows, outside the picture',
          ringAt.visible && ringAt.style !== 'none' && ringAt.offset >= 0, JSON.stringify(ringAt));
    // What the share button wrote is a key script the runner plays to the same screen.
    const script = await page.evaluate(() => decodeURIComponent(location.hash.slice('#keys='.length)));
    const replayed = expectedScreen('shared', script);
    check('the share link\'s script replays in the runner to the page\'s screen',
          replayed.rgb.every((v, i) => v === menu.rgb[i]) && /key F5/.test(script), script);
  }

  // --- option 2: a start parameter typed shows in the entry; Enter keeps the other values ---
  await page.keyboard.press('2');
  await page.keyboard.type('1');
  await page.keyboard.press('Enter');
  await page.keyboard.type('500');
  await expectPicture(page, 'parameter entry with a typed value',
                      expectedScreen('entry', 'key 2\nline 1\ntype 500\n'));
  await waitFor(page, 'the entry\'s help line: "Enter keeps the value shown; Backspace edits"',
                () => document.getElementById('help').textContent ===
                      'Enter keeps the value shown; Backspace edits');
  await page.keyboard.press('Backspace');
  await expectPicture(page, 'Backspace in the entry',
                      expectedScreen('entry-bs', 'key 2\nline 1\ntype 500\nkey Backspace\n'));
  for (let i = 0; i < 10; i++) await page.keyboard.press('Enter');
  await expectPicture(page, 'menu after the entry', menu);

  // --- option 3: the box, then any key ends the run ---
  await page.keyboard.press('3');
  await expectPicture(page, 'run: the box and the frame', expectedScreen('box', 'key 3\n'), 'box');
  await waitFor(page, 'the run\'s help line: "any key ends the run and is also your menu choice"',
                () => document.getElementById('help').textContent ===
                      'any key ends the run and is also your menu choice');
  await page.keyboard.press('x');
  await expectPicture(page, 'menu after a run', menu);
  await waitFor(page, 'back at the menu, no line of help',
                () => document.getElementById('help').textContent === '');

  // --- option 4: the ending, then a key runs the program again; then "run again" by keyboard ---
  xkeys('4');
  if (await waitFor(page, 'option 4 ends the program', () => window.spheratron.ended())) {
    const shown = await page.textContent('#output');
    check('the ending shows "bye!!" and says the program ended',
          shown.trim() === 'bye!!' && await page.isVisible('#ending') &&
          /program ended/.test(await page.textContent('#ending')), JSON.stringify(shown));
    xkeys('x');
    await expectPicture(page, 'a key after the ending runs the program again', menu);
  }
  xkeys('4');
  if (await waitFor(page, 'option 4 ends it again', () => window.spheratron.ended())) {
    xkeys('Tab');
    check('Tab from the picture reaches "run again"',
          await page.evaluate(() => document.activeElement.id) === 'run-again',
          await page.evaluate(() => document.activeElement.id));
    xkeys('Return');
    await expectPicture(page, 'Enter on "run again" runs the program again', menu);
  }
  // Zoom is the browser's: Ctrl+= on the picture zooms the page and the picture follows.
  await page.focus('#screen');
  xkeys('ctrl+equal');
  await waitFor(page, 'Ctrl+= zooms the page (the browser\'s key, not taken)',
                () => window.devicePixelRatio > 1.05);
  xkeys('ctrl+0');
  await waitFor(page, 'Ctrl+0 zooms back', () => Math.abs(window.devicePixelRatio - 1) < 0.01);
  await expectPicture(page, 'menu after zooming', menu);
  const stats = await page.evaluate(() => window.spheratron.stats);
  console.log(`load to menu: ${stats.menuMs.toFixed(0)} ms (program started at ` +
              `${stats.startMs.toFixed(0)} ms, first picture ${stats.firstPictureMs.toFixed(0)} ms)`);
  await context.close();
  context = null;

  // --- the 2D path: one whole scale for both axes, the same box and centre as WebGL's ---
  {
    const SIZES = [[1280, 800], [1920, 1080]];
    const boxes = {};
    for (const [painter, init] of [['webgl', PAINTER_WEBGL], ['2d', PAINTER_2D]]) {
      context = await browser({ viewport: { width: SIZES[0][0], height: SIZES[0][1] } });
      const p = await openPage(context, baseUrl, init);
      await expectPicture(p, `${painter}: menu`, menu);
      check(`${painter}: the page draws on that path`,
            await p.evaluate(() => window.spheratron.painter()) === painter,
            await p.evaluate(() => window.spheratron.painter()));
      for (const [w, h] of SIZES) {
        await p.setViewportSize({ width: w, height: h });
        await p.waitForFunction((width) => innerWidth === width, w, { timeout: PICTURE_TIMEOUT_MS });
        await painted(p);
        // The menu's text screen (720 x 400) fills the canvas, shown at 4:3.
        const text = await p.evaluate(() => {
          const c = document.querySelector('#screen canvas');
          const r = c.getBoundingClientRect();
          return { aspect: r.width / r.height, backing: c.width / c.height };
        });
        check(`${painter} at ${w}x${h}: the menu's picture at 4:3 within 1%, one scale for both axes`,
              Math.abs(text.aspect / (4 / 3) - 1) < 0.01 &&
              (painter === 'webgl' || Math.abs(text.backing / (720 / 400) - 1) < 1e-9),
              JSON.stringify(text));
      }
      await p.keyboard.press('3');
      await expectPicture(p, `${painter}: the run's box`, expectedScreen('box', 'key 3\n'), 'box');
      for (const [w, h] of SIZES) {
        await p.setViewportSize({ width: w, height: h });
        await p.waitForFunction((width) => innerWidth === width, w, { timeout: PICTURE_TIMEOUT_MS });
        await painted(p);
        boxes[`${painter}${w}`] = await blueBox(p, `box-${painter}-${w}`);
      }
      await context.close();
      context = null;
    }
    for (const [w, h] of SIZES) {
      const [g, d] = [boxes[`webgl${w}`], boxes[`2d${w}`]];
      console.log(`at ${w}x${h}: the run's picture ${g.w}x${g.h} centred at (${g.cx}, ${g.cy}) ` +
                  `on WebGL, ${d.w}x${d.h} at (${d.cx}, ${d.cy}) on the 2D path`);
      check(`at ${w}x${h}: the 2D path's picture at 4:3 within 1%, as WebGL's`,
            Math.abs(d.aspect / (4 / 3) - 1) < 0.01 && Math.abs(g.aspect / (4 / 3) - 1) < 0.01,
            `aspects ${d.aspect.toFixed(4)} and ${g.aspect.toFixed(4)}`);
      check(`at ${w}x${h}: the 2D path's picture centred as WebGL's within 2 px`,
            Math.abs(d.cx - g.cx) <= 2 && Math.abs(d.cy - g.cy) <= 2,
            `centres (${d.cx}, ${d.cy}) and (${g.cx}, ${g.cy})`);
    }
  }

  // --- a lost WebGL context: the 2D path meanwhile, the WebGL picture again once restored ---
  {
    // The screen at exactly twice its size (and the focus ring's margin round it).
    context = await browser({ viewport: { width: 1288, height: 1200 } });
    const lost = await openPage(context, baseUrl, PAINTER_WEBGL);
    await expectPicture(lost, 'lost context: menu', menu);
    await lost.keyboard.press('1');
    const first = expectedScreen('instructions0', 'key 1\n');
    await expectPicture(lost, 'lost context: instructions', first);
    await expectAtTwice(lost, 'WebGL before the context is lost', first);
    await lost.evaluate(() => {
      const gl = document.querySelector('#screen canvas').getContext('webgl2');
      window.loseContext = gl.getExtension('WEBGL_lose_context');
      window.loseContext.loseContext();
    });
    await waitFor(lost, 'a lost context: the page draws on the 2D path',
                  () => window.spheratron.painter() === '2d');
    // The screen changes while the context is lost.
    await lost.keyboard.press('Space');
    const second = expectedScreen('instructions1', 'key 1\nkey Space\n');
    await expectPicture(lost, 'lost context: the next stage', second);
    await expectAtTwice(lost, 'the 2D path while the context is lost', second);
    await lost.evaluate(() => window.loseContext.restoreContext());
    await waitFor(lost, 'the context restored: the page draws with WebGL again',
                  () => window.spheratron.painter() === 'webgl' &&
                        !!document.querySelector('#screen canvas').getContext('webgl2'));
    await expectAtTwice(lost, 'WebGL after the context is restored', second);
    await context.close();
    context = null;
  }

  // --- a shared link: the run at 2.5 s of emulated time after START, as the runner has it ---
  {
    const expected = expectedScreen('three-balls', THREE_BALLS);
    context = await browser();
    const linkPage = await openPage(context, `${baseUrl}#keys=${encodeURIComponent(THREE_BALLS)}`,
                                    'window.spheratronHoldAtLinkEnd = true;');
    await waitFor(linkPage, 'the link\'s keys are typed and its last wait is over',
                  () => window.spheratron.linkEnded);
    await expectPicture(linkPage, 'a three-ball run with custom parameters from a link, at 2.5 s',
                        expected);
    // The picture, drawn piece by piece as the run went, is the one drawn whole.
    const pieces = await shownCanvas(linkPage, 'pieces');
    await linkPage.evaluate(() => window.spheratron.redraw());
    const whole = await shownCanvas(linkPage, 'whole');
    check('the run\'s picture drawn in pieces equals it drawn whole', pieces.data.equals(whole.data),
          'the canvas differs');
    await linkPage.evaluate(() => window.spheratron.letGo());
    await linkPage.keyboard.press('x');
    await expectPicture(linkPage, 'the user has the keyboard after the link', menu);
    // Shared again: the link's keys, then the user's, a script the runner plays to the menu.
    const again = await linkPage.evaluate(() => window.spheratron.script());
    const replayed = expectedScreen('shared-again', again);
    check('sharing after a link: its keys and the user\'s replay in the runner',
          again.startsWith(THREE_BALLS.replace(/wait 2500\n$/, '')) && /\nwait \d+\nkey x\n$/.test(again) &&
          replayed.rgb.every((v, i) => v === menu.rgb[i]), again.slice(-80));
    await linkPage.goto('about:blank');
    await linkPage.goto(`${baseUrl}#keys=${encodeURIComponent('key 1\nbounce twice\n')}`);
    await waitFor(linkPage, 'a broken link says so in one line',
                  () => /not a key script \(line 2: unknown command/.test(
                    document.getElementById('message').textContent));
    const lines = await linkPage.evaluate(() => {
      const hint = document.getElementById('hint').getBoundingClientRect();
      const message = document.getElementById('message').getBoundingClientRect();
      return { hintBottom: hint.bottom, messageTop: message.top,
               colour: getComputedStyle(document.getElementById('message')).color,
               hintColour: getComputedStyle(document.getElementById('hint')).color };
    });
    check('the message on a line of its own, not in the sound hint\'s colour',
          lines.messageTop >= lines.hintBottom - 0.5 && lines.colour !== lines.hintColour,
          JSON.stringify(lines));
    await expectPicture(linkPage, 'a broken link: the page starts as usual', menu);
    await context.close();
    context = null;
  }

  // --- a link to this moment: made 4 s into a run, it ends there ---
  {
    context = await browser();
    const sharer = await openPage(context);
    await expectPicture(sharer, 'a link to this moment: menu', menu);
    await sharer.keyboard.press('3');
    await sharer.waitForTimeout(4000);  // the run's length before the link is made
    await sharer.click('#share');
    await waitFor(sharer, 'a link made in a run', () => location.hash.startsWith('#keys='));
    const url = await sharer.evaluate(() => location.href);
    const script = decodeURIComponent(url.slice(url.indexOf('keys=') + 'keys='.length));
    const m = /^(wait \d+\n)?key 3\nwait (\d+)\n$/.exec(script);
    check('the link made 4 s into the run closes with the wait to that moment',
          m && Number(m[2]) >= 3500 && Number(m[2]) < 15000, JSON.stringify(script));
    await sharer.addInitScript('window.spheratronHoldAtLinkEnd = true;');
    await sharer.goto('about:blank');
    await sharer.goto(url);
    await waitFor(sharer, 'the link to this moment is typed and its wait is over',
                  () => window.spheratron.linkEnded);
    await expectPicture(sharer, 'the link to this moment shows the runner\'s screen for its script',
                        expectedScreen('moment', script));
    await context.close();
    context = null;
  }

  // --- a link to this moment after a speed step: Ctrl+F12 about 2 s into a run, the link about
  // 2 s later, opened in another browser ---
  {
    context = await browser();
    const sharer = await openPage(context);
    await expectPicture(sharer, 'a link after a speed step: menu', menu);
    // The keys from the X server, the browser's own handling included: the window takes them
    // once clicked.
    await xclick(sharer, '#screen');
    await waitFor(sharer, 'a click on the picture gives it the keyboard for the speed step',
                  () => document.activeElement.id === 'screen' && document.hasFocus());
    xkeys('3');
    await sharer.waitForTimeout(2000);  // the run before the step
    xkeys('ctrl+F12');
    await waitFor(sharer, 'Ctrl+F12 on the picture steps the speed to 2×',
                  () => document.getElementById('speed').textContent === '2×');
    await sharer.waitForTimeout(2000);  // and after it, before the link is made
    await sharer.click('#share');
    await waitFor(sharer, 'a link made after a speed step', () => location.hash.startsWith('#keys='));
    const url = await sharer.evaluate(() => location.href);
    await context.close();
    const script = decodeURIComponent(url.slice(url.indexOf('keys=') + 'keys='.length));
    const m = /^(wait \d+\n)?key 3\nwait (\d+)\nkey Ctrl\+F12\nwait (\d+)\n$/.exec(script);
    check(`the link has the speed step as Ctrl+F12 at its moment and closes with the wait to the share: ${JSON.stringify(script)}`,
          m && Number(m[2]) >= 1500 && Number(m[3]) >= 1500 && Number(m[2]) + Number(m[3]) < 15000,
          JSON.stringify(script));
    // The step is what makes this screen: without it the runner shows another moment of the run.
    const stepped = expectedScreen('moment-stepped', script);
    const unstepped = expectedScreen('moment-unstepped', script.replace('key Ctrl+F12\n', ''));
    check('the runner\'s screen for the link differs from the same waits without the step',
          stepped.rgb.some((v, i) => v !== unstepped.rgb[i]), 'the same screen');
    // Another browser (a profile of its own) opens the link: the same step at the same moment.
    context = await browser();
    const opener = await openPage(context, url, 'window.spheratronHoldAtLinkEnd = true;');
    // (The link plays in real time: its waits, and the page's start.)
    const linkMs = m ? Number(m[2]) + Number(m[3]) + Number((m[1] || 'wait 0').slice(5)) : 0;
    await waitFor(opener, `the link with a speed step is typed and its wait is over (${linkMs} ms)`,
                  () => window.spheratron.linkEnded, undefined, PICTURE_TIMEOUT_MS + linkMs);
    await expectPicture(opener, 'the link with a speed step shows the runner\'s screen for its script',
                        stepped);
    check('the link\'s speed step is the page\'s speed at its end',
          await opener.textContent('#speed') === '2×', await opener.textContent('#speed'));
    await context.close();
    context = null;
  }

  // --- offline once opened: the server stopped, the page still reaches the menu; a new version
  // of the site replaces the old cache at the next visit ---
  {
    const copy = mkdtempSync(join(tmpdir(), 'spheratron-site-'));
    profiles.push(copy);
    cpSync(site, copy, { recursive: true });
    let own = await serveSite(copy);
    const ownUrl = `http://127.0.0.1:${own.port}/`;
    context = await browser();
    const visitor = context.pages()[0];
    await visitor.addInitScript(`window.spheratronCompare = ${comparePicture.toString()};`);
    await visitor.goto(ownUrl);
    await expectPicture(visitor, 'offline: the first visit', menu);
    const cacheNames = () => visitor.evaluate(() => caches.keys());
    await waitFor(visitor, 'offline: the service worker has kept the site',
                  () => navigator.serviceWorker.ready.then(() => caches.keys())
                    .then((names) => names.length === 1));
    const first = await cacheNames();
    own.server.kill();
    await new Promise((done) => own.server.once('exit', done));
    await visitor.reload();
    await expectPicture(visitor, 'offline: the server stopped, the page reaches the menu', menu);
    // A new version: another worker (its hash) on the same address.
    const worker = join(copy, 'service-worker.js');
    writeFileSync(worker, readFileSync(worker, 'utf8').replace(/SITE_HASH = '[0-9a-f]+'/,
                                                               "SITE_HASH = 'feedfacefeedface'"));
    own = await serveSite(copy, own.port);
    await visitor.goto(ownUrl);
    await expectPicture(visitor, 'offline: the visit that finds a new version', menu);
    await waitFor(visitor, 'offline: the new version is ready',
                  () => navigator.serviceWorker.getRegistration().then((r) => !!(r && r.waiting)));
    // A blank tab first (no page of the site), so that the browser's window stays open.
    const next = await context.newPage();
    await visitor.close();
    await next.addInitScript(`window.spheratronCompare = ${comparePicture.toString()};`);
    await next.goto(ownUrl);
    await expectPicture(next, 'offline: the next visit', menu);
    await waitFor(next, 'offline: the next visit has the new version\'s cache alone',
                  () => caches.keys().then((names) => names.length === 1 &&
                                                      names[0] === 'spheratron-feedfacefeedface'));
    console.log(`offline: cache ${first.join(' ')} replaced by spheratron-feedfacefeedface`);
    own.server.kill();
    await context.close();
    context = null;
  }

  // --- opened as a file: a clear message, nothing fetched ---
  {
    context = await browser();
    // (The browser refuses the page's fetches from a file, as it would for a user.)
    const filePage = context.pages()[0];
    const errors = [];
    filePage.on('pageerror', (error) => errors.push(error.message));
    await filePage.goto(`file://${join(site, 'index.html')}`);
    await waitFor(filePage, 'opened as a file, the page says to serve the folder',
                  () => document.getElementById('loading').textContent
                    .includes('serve this folder, for example with `python3 -m http.server`'));
    // Whatever shows besides the message (and what holds it), and what could take the focus.
    const others = await filePage.evaluate(() => {
      const message = document.getElementById('loading');
      return [...document.body.querySelectorAll('*')].filter((e) => {
        if (e.contains(message) || message.contains(e)) return false;
        const r = e.getBoundingClientRect();
        return r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== 'hidden';
      }).map((e) => e.id || e.tagName);
    });
    check('opened as a file, the message alone on the page', others.length === 0, others.join(' '));
    await filePage.waitForTimeout(500);  // a late rejection of a fetch would come by now
    check('opened as a file, no page error', errors.length === 0, errors.join('; '));
    await context.close();
    context = null;
  }

  // --- a phone: 390 x 844 CSS pixels, three device pixels each, touch ---
  {
    context = await browser({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 3,
                              isMobile: true, hasTouch: true });
    const phone = await openPage(context);
    await expectPicture(phone, 'menu on a phone', menu);
    const layout = () => phone.evaluate(() => {
      // Rows: the children's vertical centres, apart by more than half a child's height.
      const rows = (id) => {
        const centres = [...document.getElementById(id).children].filter((e) => e.offsetParent)
          .map((e) => { const r = e.getBoundingClientRect(); return (r.top + r.bottom) / 2; })
          .sort((a, b) => a - b);
        return centres.filter((c, i) => i === 0 || c - centres[i - 1] > 12).length;
      };
      const r = document.getElementById('screen').getBoundingClientRect();
      return { bar: rows('bar'), touch: rows('touch'), width: r.width, height: r.height,
               touchShown: document.getElementById('touch').offsetParent !== null,
               backspace: !!document.querySelector('#touch [data-name=Backspace]'),
               innerWidth, innerHeight };
    });
    let l = await layout();
    check('portrait: the picture takes the width, the bar and the touch row one row each',
          l.touchShown && l.backspace && l.bar === 1 && l.touch === 1 && l.width >= l.innerWidth - 1,
          JSON.stringify(l));
    const upright = await phone.evaluate(() => {
      const small = [...document.querySelectorAll('#bar button, #touch button, #entry-field')]
        .map((e) => e.getBoundingClientRect())
        .filter((r) => r.width < 44 || r.height < 44).map((r) => `${r.width}x${r.height}`);
      const field = document.getElementById('entry-field');
      return { small, turn: document.getElementById('turn').offsetParent !== null,
               turnText: document.getElementById('turn').textContent,
               title: document.querySelector('h1').offsetParent !== null,
               inputmode: field.getAttribute('inputmode') };
    });
    check('portrait: a line says to turn the phone, the title shows',
          upright.turn && /on its side/.test(upright.turnText) && upright.title, JSON.stringify(upright));
    check('portrait: the bar\'s and the touch row\'s targets 44 CSS px at least',
          upright.small.length === 0, upright.small.join(' '));
    check('the touch row\'s field asks for a keyboard with a minus',
          upright.inputmode === 'text', upright.inputmode);
    await keepShot(phone, 'web-phone.png');
    await phone.tap('#touch button[data-char="2"]');
    await phone.tap('#entry-field');
    await phone.keyboard.type('1');
    await phone.keyboard.press('Enter');
    await phone.keyboard.type('-5000');
    await phone.tap('#touch button[data-name="Backspace"]');
    await expectPicture(phone, 'a negative number and Backspace from the touch row and its field',
                        expectedScreen('entry-phone', 'key 2\nline 1\ntype -5000\nkey Backspace\n'));
    await phone.setViewportSize({ width: 844, height: 390 });
    await phone.waitForFunction(() => document.getElementById('screen').getBoundingClientRect()
      .height >= innerHeight - 1, null, { timeout: PICTURE_TIMEOUT_MS }).catch(() => {});
    l = await layout();
    check('landscape: the picture takes the height', l.height >= l.innerHeight - 1, JSON.stringify(l));
    await context.close();
    context = null;
  }

  // --- a short desktop window: the usual layout, title and key list kept ---
  {
    context = await browser({ viewport: { width: 1600, height: 500 } });
    const short = await openPage(context);
    await expectPicture(short, 'menu in a 1600x500 window', menu);
    const got = await short.evaluate(() => {
      const shown = (id) => document.getElementById(id).offsetParent !== null;
      const picture = document.getElementById('screen').getBoundingClientRect();
      const bar = document.getElementById('bar').getBoundingClientRect();
      return { title: document.querySelector('h1').offsetParent !== null, about: shown('about'),
               keys: shown('keys'), help: shown('help'), touch: shown('touch'),
               gap: bar.top - picture.bottom, height: picture.height };
    });
    check('a 1600x500 window: title, description, key list and help line shown, the bar under the picture',
          got.title && got.about && got.keys && got.help && !got.touch && got.gap < 100 &&
          got.height > 250, JSON.stringify(got));
    await context.close();
    context = null;
  }

  // --- sound: the first key turns it on and still reaches the program ---
  context = await browser();
  const keyPage = await openPage(context);
  await expectPicture(keyPage, 'menu before the first key', menu);
  // This browser's WebGL is SwiftShader, a software rasteriser: the page takes the 2D path, and
  // draws nothing while the screen stands still (the cursor blinks by the style sheet).
  check('software WebGL: the page draws on the 2D path',
        await keyPage.evaluate(() => window.spheratron.painter()) === '2d',
        await keyPage.evaluate(() => window.spheratron.painter()));
  {
    await painted(keyPage);
    const before = await keyPage.evaluate(() => window.spheratron.frames());
    await keyPage.waitForTimeout(1000);
    const after = await keyPage.evaluate(() => window.spheratron.frames());
    check('at the menu the picture is not drawn again', after === before, `${after - before} frames drawn`);
  }
  await keyPage.keyboard.press('1');
  await expectPicture(keyPage, 'instructions after the first key', expectedScreen('instructions0', 'key 1\n'));
  await keyPage.waitForFunction(() => window.spheratron.soundRunning(), null, { timeout: PICTURE_TIMEOUT_MS })
    .then(() => ok('the first key turns sound on'), (e) => fail('first key', e.message));
  await context.close();
  context = null;

  // The sound in a headless browser: its own audio output, where the X server has none.
  context = await browser({ headless: true, args: [...browserArgs, '--headless'] });
  // The speaker: sound on, one run recorded at the worklet's output.
  const soundPage = await openPage(context);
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
  const latency = await soundPage.evaluate(() => window.spheratron.audioLatencyMs()) ||
                  { leadMs: NaN, baseMs: NaN, outputMs: NaN, totalMs: NaN };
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
  await context.close();
  context = null;
} catch (error) {
  fail('web test', error.stack || error.message);
} finally {
  if (context) await context.close();
  server.kill();
  for (const profile of profiles) rmSync(profile, { recursive: true, force: true });
  rmSync(work, { recursive: true, force: true });
}

if (failures() > 0) {
  console.log(`web test: ${failures()} check(s) failed`);
  process.exit(1);
}
console.log('web test: all checks passed');
