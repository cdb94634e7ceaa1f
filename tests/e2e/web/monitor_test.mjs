// The monitor's two looks on the page, in the installed Chromium on the X server that
// web_monitor.sh started: the menu at 1280x960 on the WebGL path and on the 2D path, in each look,
// at one and at two device pixels a CSS pixel.
// - sharp: the default; on the WebGL path its area sampling pixel for pixel (the filter's rounding
//   aside); after crt and back, pixel-equal to what it was (and, with WEB_MONITOR_REFERENCE=DIR,
//   pixel-equal to that site's picture: an earlier build's, to show sharp unchanged);
// - crt: the scanline period, found in the brightness profile down the picture's columns, equal to
//   the enlarged line pitch (the picture's device height over the screen's lines); the text's
//   weight the same within 3% in every word of the menu, whatever its phase against the lines;
//   the mean brightness within 15% of sharp's;
// - the bar's "monitor" button: reached by Tab and used by Enter, by a click and by a tap; the
//   choice kept across a reload (the same picture again).
// Usage: node monitor_test.mjs SITE_DIR HEADLESS_RUNNER CHROMIUM
// (WEB_MONITOR_SHOTS=DIR keeps the pictures there, as PATH-LOOK.png, to look at.)
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { check, fail, failures, ok, readRgb } from './checks.mjs';
import { serveSite } from './static_server.mjs';

const [site, runner, chromiumPath] = process.argv.slice(2);
if (!chromiumPath) {
  console.error('usage: node monitor_test.mjs SITE_DIR HEADLESS_RUNNER CHROMIUM');
  process.exit(2);
}
const reference = process.env.WEB_MONITOR_REFERENCE || '';
const work = mkdtempSync(join(tmpdir(), 'spheratron-monitor-'));
const PICTURE_TIMEOUT_MS = 15000;
// The text cell of the start-up text mode, in screen pixels.
const CELL_W = 9;
const CELL_H = 16;
// Screen pixels round a word's ink that the crt look's light reaches (softening, glow, the
// neighbouring lines), counted with it, across and down; and round that, as many again where
// nothing else is lit, so that no other light reaches what is counted. (Down, the glow's last
// pixel, under 2% of its light, is left to the rows' gap.)
const WORD_MARGIN_X = 3;
const WORD_MARGIN_Y = 2;
const WORD_SPREAD = 0.03;
const MEAN_WITHIN = 0.15;
const PERIOD_WITHIN = 0.01;

// The headless runner's menu.
function menuScreen() {
  const keys = join(work, 'menu.keys');
  const ppm = join(work, 'menu.ppm');
  writeFileSync(keys, '');
  const r = spawnSync(runner, ['--keys', keys, '--screen', ppm]);
  if (r.status !== 3) throw new Error(`runner ended with ${r.status}: ${r.stderr}`);
  return readRgb(ppm);
}

const { server, port } = await serveSite(site);
const servers = [server];
const baseUrl = `http://127.0.0.1:${port}/`;
let referenceUrl = '';
if (reference) {
  const other = await serveSite(reference);
  servers.push(other.server);
  referenceUrl = `http://127.0.0.1:${other.port}/`;
}

const profiles = [];
const browserArgs = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--no-first-run',
                     '--disable-background-networking', '--disable-component-update',
                     '--disable-sync', '--window-position=0,0', '--password-store=basic'];
if (process.getuid && process.getuid() === 0) browserArgs.push('--no-sandbox');
async function browser(options = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'spheratron-chromium-'));
  profiles.push(profile);
  return chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath, headless: false, args: browserArgs,
    viewport: { width: 1280, height: 960 }, ...options,
  });
}

// Until the page shows the whole menu (the screen equal to the runner's) and has drawn it.
async function atMenu(page, menu, name) {
  try {
    await page.waitForFunction((want) => {
      const s = window.spheratron && window.spheratron.screen();
      if (!s || s.width !== want.width || s.height !== want.height) return false;
      for (let i = 0; i < want.width * want.height; i++) {
        if (s.rgba[4 * i] !== want.data[3 * i] || s.rgba[4 * i + 1] !== want.data[3 * i + 1] ||
            s.rgba[4 * i + 2] !== want.data[3 * i + 2]) return false;
      }
      return true;
    }, { width: menu.width, height: menu.height, data: [...menu.data] },
    { timeout: PICTURE_TIMEOUT_MS, polling: 100 });
  } catch (error) {
    fail(`${name}: the menu`, error.message.split('\n')[0]);
    return false;
  }
  await painted(page);
  return true;
}

async function painted(page) {
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}

async function openPage(context, url, painter) {
  const page = context.pages()[0] || await context.newPage();
  page.on('pageerror', (error) => fail('page', error.message));
  if (painter) await page.addInitScript(`window.spheratronPainter = '${painter}';`);
  await page.goto(url);
  return page;
}

// The picture as the browser shows it (a screenshot of its box), RGB.
let shots = 0;
async function picture(page, keepAs = '') {
  // Without the text cursor, which blinks over the picture (the style sheet's, not the monitor's).
  await page.addStyleTag({ content: '#screen > div[aria-hidden] { visibility: hidden !important; }' });
  // The page at its device pixels, cut at the picture's box (placed at whole device pixels).
  const { box, ratio } = await page.evaluate(() => {
    const r = document.getElementById('screen').getBoundingClientRect();
    return { box: { x: r.x, y: r.y, width: r.width, height: r.height }, ratio: devicePixelRatio };
  });
  const whole = join(work, `page${shots}.png`);
  const path = join(work, `shot${shots++}.png`);
  await page.screenshot({ path: whole, scale: 'device' });
  const d = (v) => Math.round(v * ratio);
  execFileSync('convert', [whole, '-crop', `${d(box.width)}x${d(box.height)}+${d(box.x)}+${d(box.y)}`,
                           '+repage', path]);
  if (keepAs && process.env.WEB_MONITOR_SHOTS) {
    copyFileSync(path, join(process.env.WEB_MONITOR_SHOTS, `${keepAs}.png`));
  }
  return readRgb(path);
}

function sameBytes(a, b) {
  if (a.width !== b.width || a.height !== b.height) return `${a.width}x${a.height} against ${b.width}x${b.height}`;
  let differing = 0;
  for (let i = 0; i < a.data.length; i += 3) {
    if (a.data[i] !== b.data[i] || a.data[i + 1] !== b.data[i + 1] || a.data[i + 2] !== b.data[i + 2]) differing += 1;
  }
  return differing === 0 ? null : `${differing} pixels differ`;
}

const grey = (d, i) => d[3 * i] + d[3 * i + 1] + d[3 * i + 2];

function mean(shot) {
  let sum = 0;
  for (let i = 0; i < shot.width * shot.height; i++) sum += grey(shot.data, i);
  return sum / (shot.width * shot.height);
}

// The WebGL path's sharp look as its shader computes it: on each axis the footprint of an output
// pixel, in at most two screen pixels, mixed in the share each covers by the linear filter.
function areaSampled(screen, width, height) {
  const at = (o, outputs, pixels) => {
    const scale = pixels / outputs;
    const a = o * scale;
    const b = a + scale;
    if (scale >= 1) return (a + b) / 2;
    const edge = Math.floor(b);
    if (edge > a && edge < b) return edge - 0.5 + (b - edge) / scale;
    return Math.floor(a) + 0.5;
  };
  const data = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y++) {
    const v = at(y, height, screen.height) - 0.5;
    const y0 = Math.max(0, Math.floor(v));
    const y1 = Math.min(screen.height - 1, y0 + 1);
    const fy = v - Math.floor(v);
    for (let x = 0; x < width; x++) {
      const u = at(x, width, screen.width) - 0.5;
      const x0 = Math.max(0, Math.floor(u));
      const x1 = Math.min(screen.width - 1, x0 + 1);
      const fx = u - Math.floor(u);
      for (let c = 0; c < 3; c++) {
        const p = (xx, yy) => screen.data[3 * (yy * screen.width + xx) + c];
        const top = p(x0, y0) * (1 - fx) + p(x1, y0) * fx;
        const bottom = p(x0, y1) * (1 - fx) + p(x1, y1) * fx;
        data[3 * (y * width + x) + c] = Math.round(top * (1 - fy) + bottom * fy);
      }
    }
  }
  return { width, height, data };
}

// The largest difference of a channel between a picture and a model of it, how many pixels
// differ by more than 2 and the first, inside a border of one pixel, with the model moved by the
// one of (-1..1, -1..1) pixels where it fits best (where the browser's compositor puts a box at
// half a device pixel is its own choice).
function largestDifference(a, b) {
  let best = null;
  for (let dy = -1; dy <= 1; dy++) {
    for (let dx = -1; dx <= 1; dx++) {
      let most = 0;
      let over = 0;
      let first = '';
      for (let y = 1; y < a.height - 1; y++) {
        for (let x = 1; x < a.width - 1; x++) {
          const i = 3 * (y * a.width + x);
          const j = 3 * ((y + dy) * a.width + x + dx);
          const d = Math.max(Math.abs(a.data[i] - b.data[j]), Math.abs(a.data[i + 1] - b.data[j + 1]),
                             Math.abs(a.data[i + 2] - b.data[j + 2]));
          most = Math.max(most, d);
          if (d > 2 && !over++) first = `(${x}, ${y})`;
        }
      }
      if (!best || most < best.most) best = { most, over, at: first, dx, dy };
    }
  }
  return best;
}

// The scanlines' period in device pixels, from the brightness profile down the columns through
// the text: in each vertical stroke of the screen (a column lit on STROKE_LINES lines or more in a
// row), the picture's device column through its middle, over the stroke's inner lines (its first
// and last left out: the edges are the text's, not the lines'), less its mean. Every stroke adds
// to each period's sum in phase, the lines being the same for all; the strongest period from 2
// pixels (the shortest that device pixels resolve: below, a period and its alias look alike) to
// 8, and how much stronger it is there than in the sharp picture's same profiles.
const STROKE_LINES = 5;
function scanlinePeriod(screen, crt, sharp) {
  const sx = crt.width / screen.width;
  const sy = crt.height / screen.height;
  const segments = [];
  for (let x = 0; x < screen.width; x++) {
    let y = 0;
    while (y < screen.height) {
      if (!grey(screen.data, y * screen.width + x)) { y++; continue; }
      let end = y;
      const colour = grey(screen.data, y * screen.width + x);
      while (end < screen.height && grey(screen.data, end * screen.width + x) === colour) end++;
      if (end - y >= STROKE_LINES) {
        segments.push({ column: Math.floor((x + 0.5) * sx), from: Math.ceil((y + 1) * sy),
                        to: Math.floor((end - 1) * sy) });
      }
      y = end;
    }
  }
  const sums = (shot, period) => {
    const w = 2 * Math.PI / period;
    let re = 0;
    let im = 0;
    for (const { column, from, to } of segments) {
      let mean = 0;
      for (let y = from; y < to; y++) mean += grey(shot.data, y * shot.width + column);
      mean /= to - from;
      for (let y = from; y < to; y++) {
        const v = grey(shot.data, y * shot.width + column) - mean;
        re += v * Math.cos(w * y);
        im += v * Math.sin(w * y);
      }
    }
    return re * re + im * im;
  };
  let best = 0;
  let bestPower = -1;
  for (let period = 2; period <= 8; period += 0.002) {
    const p = sums(crt, period);
    if (p > bestPower) {
      bestPower = p;
      best = period;
    }
  }
  return { period: best, strokes: segments.length,
           contrast: bestPower / Math.max(1e-9, sums(sharp, best)) };
}

// The words of the menu (runs of lit text cells on a row) whose margin holds nothing else, and
// each one's weight on the page: the light in its box and margin over the screen's, per pixel of
// enlargement. Returns the words' count, the spread of the weights and the phases seen.
function wordWeights(screen, shot) {
  const lit = (x, y) => grey(screen.data, y * screen.width + x) > 0;
  const sx = shot.width / screen.width;
  const sy = shot.height / screen.height;
  const weights = [];
  const phases = new Set();
  for (let row = 0; row < screen.height / CELL_H; row++) {
    const cellLit = [];
    for (let cx = 0; cx < screen.width / CELL_W; cx++) {
      let any = false;
      for (let y = row * CELL_H; y < (row + 1) * CELL_H && !any; y++) {
        for (let x = cx * CELL_W; x < (cx + 1) * CELL_W; x++) if (lit(x, y)) { any = true; break; }
      }
      cellLit.push(any);
    }
    for (let cx = 0; cx < cellLit.length;) {
      if (!cellLit[cx]) { cx++; continue; }
      let end = cx;
      while (end < cellLit.length && cellLit[end]) end++;
      // The word's ink.
      let left = screen.width;
      let right = -1;
      let top = screen.height;
      let bottom = -1;
      for (let y = row * CELL_H; y < (row + 1) * CELL_H; y++) {
        for (let x = cx * CELL_W; x < end * CELL_W; x++) {
          if (!lit(x, y)) continue;
          left = Math.min(left, x);
          right = Math.max(right, x + 1);
          top = Math.min(top, y);
          bottom = Math.max(bottom, y + 1);
        }
      }
      cx = end;
      const x0 = left - WORD_MARGIN_X;
      const x1 = right + WORD_MARGIN_X;
      const y0 = top - WORD_MARGIN_Y;
      const y1 = bottom + WORD_MARGIN_Y;
      if (x0 < WORD_MARGIN_X || y0 < WORD_MARGIN_Y || x1 + WORD_MARGIN_X > screen.width ||
          y1 + WORD_MARGIN_Y > screen.height) continue;
      let sum = 0;
      let clean = true;
      for (let y = y0 - WORD_MARGIN_Y; y < y1 + WORD_MARGIN_Y; y++) {
        for (let x = x0 - WORD_MARGIN_X; x < x1 + WORD_MARGIN_X; x++) {
          const v = grey(screen.data, y * screen.width + x);
          const ink = x >= left && x < right && y >= top && y < bottom;
          if (!ink && v) clean = false;
          if (ink) sum += v;
        }
      }
      if (!clean) continue;
      let shown = 0;
      for (let y = Math.round(y0 * sy); y < Math.round(y1 * sy); y++) {
        for (let x = Math.round(x0 * sx); x < Math.round(x1 * sx); x++) shown += grey(shot.data, y * shot.width + x);
      }
      weights.push(shown / (sum * sx * sy));
      phases.add(`${((x0 * sx) % 1).toFixed(1)},${((y0 * sy) % 1).toFixed(1)}`);
    }
  }
  const min = Math.min(...weights);
  const max = Math.max(...weights);
  return { words: weights.length, spread: max / min - 1, min, max, phases: phases.size };
}

let context = null;
try {
  const menu = menuScreen();
  // Each path at 1280x960 CSS pixels, one device pixel each (about two a line: the scanlines
  // partly faded) and two (about four: at full strength).
  for (const [painter, scale] of [['webgl', 1], ['2d', 1], ['webgl', 2], ['2d', 2]]) {
    const name = scale === 1 ? painter : `${painter} at ${scale} device pixels a CSS pixel`;
    const file = `${painter}-x${scale}`;
    context = await browser({ deviceScaleFactor: scale });
    const page = await openPage(context, baseUrl, painter);
    if (!await atMenu(page, menu, name)) {
      await context.close();
      context = null;
      continue;
    }
    const how = await page.evaluate(() => ({ painter: window.spheratron.painter(),
                                             look: window.spheratron.look(),
                                             button: document.getElementById('look').textContent }));
    check(`${name}: the page draws on that path, sharp by default`,
          how.painter === painter && how.look === 'sharp' && how.button === 'monitor: sharp',
          JSON.stringify(how));
    const sharp = await picture(page, `${file}-sharp`);
    const expectedPitch = sharp.height / menu.height;
    console.log(`${name}: picture ${sharp.width}x${sharp.height} for the menu's ` +
                `${menu.width}x${menu.height}: ${expectedPitch.toFixed(3)} device pixels a line`);
    if (painter === 'webgl') {
      const off = largestDifference(sharp, areaSampled(menu, sharp.width, sharp.height));
      check(`${name}: sharp is the area-sampled screen, within the filter's rounding`,
            off.most <= 2, `${off.over} pixels off by more than 2, the first at ${off.at}, at most ` +
            `${off.most} (moved by ${off.dx}, ${off.dy})`);
    }
    if (referenceUrl) {
      const other = await browser({ deviceScaleFactor: scale });
      const before = await openPage(other, referenceUrl, painter);
      if (await atMenu(before, menu, `${name} reference`)) {
        const why = sameBytes(sharp, await picture(before));
        check(`${name}: sharp pixel-equal to the reference site's picture`, !why, why);
      }
      await other.close();
    }

    // The button from the keyboard: after "share", Tab; Enter turns crt on, the focus stays.
    await page.focus('#share');
    await page.keyboard.press('Tab');
    const focused = await page.evaluate(() => document.activeElement.id);
    check(`${name}: Tab from "share" reaches the monitor's button`, focused === 'look', focused);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.spheratron.look() === 'crt', null,
                               { timeout: PICTURE_TIMEOUT_MS }).catch(() => {});
    const after = await page.evaluate(() => ({ look: window.spheratron.look(), focus: document.activeElement.id,
                                               button: document.getElementById('look').textContent,
                                               kept: localStorage.getItem('spheratron.monitor') }));
    check(`${name}: Enter on the button: crt, kept, the focus stays`,
          after.look === 'crt' && after.focus === 'look' && after.button === 'monitor: crt' &&
          after.kept === 'crt', JSON.stringify(after));
    await painted(page);
    const crt = await picture(page, `${file}-crt`);
    if (scale === 1) {
      // Still presented only when the screen changed.
      const before = await page.evaluate(() => window.spheratron.frames());
      await page.waitForTimeout(1000);
      const drawn = await page.evaluate(() => window.spheratron.frames()) - before;
      check(`${name}: crt at the menu: the picture not drawn again`, drawn === 0, `${drawn} frames drawn`);
    }

    const ratio = mean(crt) / mean(sharp);
    check(`${name}: crt's mean brightness within 15% of sharp's`, Math.abs(ratio - 1) <= MEAN_WITHIN,
          `${ratio.toFixed(3)} of sharp's`);
    const found = scanlinePeriod(menu, crt, sharp);
    console.log(`${name}: crt's mean brightness ${ratio.toFixed(3)} of sharp's; scanline period ` +
                `${found.period.toFixed(3)} px (pitch ${expectedPitch.toFixed(3)}) down ${found.strokes} strokes, ` +
                `${found.contrast.toFixed(0)} times sharp's power there`);
    check(`${name}: crt's scanline period is the line pitch`,
          Math.abs(found.period / expectedPitch - 1) <= PERIOD_WITHIN && found.contrast >= 10,
          `period ${found.period.toFixed(3)}, pitch ${expectedPitch.toFixed(3)}, ` +
          `${found.contrast.toFixed(1)} times sharp's power`);
    const words = wordWeights(menu, crt);
    const sharpWords = wordWeights(menu, sharp);
    const figures = `${words.words} words at ${words.phases} phases, weights ${words.min.toFixed(3)} ` +
                    `to ${words.max.toFixed(3)} (sharp ${sharpWords.min.toFixed(3)} to ${sharpWords.max.toFixed(3)})`;
    console.log(`${name}: crt: ${figures}`);
    check(`${name}: crt's text the same weight in every word within 3%`,
          words.words >= 8 && words.phases >= 4 && words.spread <= WORD_SPREAD,
          `spread ${(100 * words.spread).toFixed(1)}% (${figures})`);

    // Kept across a reload: crt again, the same picture.
    await page.reload();
    if (await atMenu(page, menu, `${name} after a reload`)) {
      const again = await page.evaluate(() => window.spheratron.look());
      const why = again === 'crt' ? sameBytes(crt, await picture(page)) : `the look is ${again}`;
      check(`${name}: after a reload the look is still crt, the same picture`, !why, why);
    }
    // A click back to sharp: the picture as it was.
    await page.click('#look');
    await page.waitForFunction(() => window.spheratron.look() === 'sharp', null,
                               { timeout: PICTURE_TIMEOUT_MS }).catch(() => {});
    await painted(page);
    const back = sameBytes(sharp, await picture(page));
    check(`${name}: a click back to sharp gives the sharp picture again, pixel for pixel`,
          !back && await page.evaluate(() => localStorage.getItem('spheratron.monitor')) === 'sharp', back);
    await context.close();
    context = null;
  }

  // A phone: the button a finger's target in a bar of one row, a tap chooses crt.
  context = await browser({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 3,
                            isMobile: true, hasTouch: true });
  const phone = await openPage(context, baseUrl, '');
  if (await atMenu(phone, menu, 'phone')) {
    await phone.tap('#look');
    await phone.waitForFunction(() => window.spheratron.look() === 'crt', null,
                                { timeout: PICTURE_TIMEOUT_MS }).catch(() => {});
    const got = await phone.evaluate(() => {
      const r = document.getElementById('look').getBoundingClientRect();
      const tops = [...document.querySelectorAll('#bar > *')].map((e) => {
        const b = e.getBoundingClientRect();
        return (b.top + b.bottom) / 2;
      });
      return { look: window.spheratron.look(), width: r.width, height: r.height,
               rows: Math.max(...tops) - Math.min(...tops) < 12 ? 1 : 2,
               right: document.getElementById('bar').scrollWidth <= innerWidth,
               widths: [...document.querySelectorAll('#bar > *')].map((e) => Math.round(e.getBoundingClientRect().width)) };
    });
    check('a phone: a tap on the monitor\'s button chooses crt; 44 px at least, the bar one row',
          got.look === 'crt' && got.width >= 44 && got.height >= 44 && got.rows === 1 && got.right,
          JSON.stringify(got));
  }
  await context.close();
  context = null;
} catch (error) {
  fail('monitor test', error.stack || error.message);
} finally {
  if (context) await context.close();
  for (const s of servers) s.kill();
  for (const profile of profiles) rmSync(profile, { recursive: true, force: true });
  rmSync(work, { recursive: true, force: true });
}

if (failures() > 0) {
  console.log(`monitor test: ${failures()} check(s) failed`);
  process.exit(1);
}
console.log('monitor test: all checks passed');
