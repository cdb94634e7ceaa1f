// Measures the whole browser's CPU (every Chromium process of one browser, from /proc/PID/stat)
// for the page against a baseline page in the same run: a 640x480 canvas that changes a 2x2 dot
// each display frame and puts only that rectangle, the least a page can do that shows a changing
// picture. Cases: the baseline, the menu, a run with sound and a run muted, for each site given;
// in a headed browser on the X server (DISPLAY) and a headless one with software WebGL. A
// measurement, not a test: the figures depend on the machine. Prints one line per case and
// round: "<mode> <site> <case> <percent of one core> <painter> <pictures presented a second>".
// PAGE_CPU_CASES=run-muted,... measures only those cases. PAGE_CPU_LOOKS=sharp,crt measures
// each site in each of the monitor's looks (named SITE/LOOK), side by side in every round;
// PAGE_CPU_PAINTER=webgl or 2d has the pages draw on that path.
// Usage: node page_cpu.mjs CHROMIUM SECONDS ROUNDS NAME=SITE_DIR...
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { browserProcess, treeTicks } from './process_cpu.mjs';
import { serveSite } from './static_server.mjs';

const [chromiumPath, secondsArg, roundsArg, ...sites] = process.argv.slice(2);
if (!sites.length) {
  console.error('usage: node page_cpu.mjs CHROMIUM SECONDS ROUNDS NAME=SITE_DIR...');
  process.exit(2);
}
const SECONDS = Number(secondsArg);
const ROUNDS = Number(roundsArg);
const TICKS_PER_S = 100;  // Linux's USER_HZ, the unit of utime and stime

const BASELINE = `<!doctype html><html><head><meta charset="utf-8"><title>baseline</title></head>
<body style="margin:0;background:#000"><canvas id="c" width="640" height="480"></canvas><script>
const c = document.getElementById('c').getContext('2d', { alpha: false });
const dot = new ImageData(2, 2);
let n = 0;
function frame() {
  n += 1;
  dot.data.fill(0);
  for (let i = 0; i < 16; i += 4) { dot.data[i] = n & 255; dot.data[i + 1] = 255; dot.data[i + 3] = 255; }
  c.putImageData(dot, (n * 2) % 640, (Math.floor(n / 320) * 2) % 480);
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
window.spheratron = { painter: () => 'baseline' };
</script></body></html>`;
const baselineDir = mkdtempSync(join(tmpdir(), 'spheratron-baseline-'));
writeFileSync(join(baselineDir, 'index.html'), BASELINE);

const servers = [];
const urls = [];
for (const site of [baselineDir, ...sites.map((s) => s.slice(s.indexOf('=') + 1))]) {
  const { server, port } = await serveSite(site);
  servers.push(server);
  urls.push(`http://127.0.0.1:${port}/`);
}


function siteName(site) {
  return site.slice(0, site.indexOf('='));
}

const LOOKS = process.env.PAGE_CPU_LOOKS ? process.env.PAGE_CPU_LOOKS.split(',') : [''];
const PAINTER = process.env.PAGE_CPU_PAINTER || '';

async function measure(mode, url, site, name, { sound, run }, look = '') {
  const profile = mkdtempSync(join(tmpdir(), 'spheratron-cpu-'));
  const args = ['--no-first-run', '--disable-background-networking', '--disable-component-update',
                '--window-position=0,0'];
  if (mode === 'headless') args.push('--headless', '--use-angle=swiftshader', '--enable-unsafe-swiftshader');
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath, headless: mode === 'headless', args,
    viewport: { width: 1280, height: 720 },
  });
  const browserPid = browserProcess(profile);
  const page = context.pages()[0] || await context.newPage();
  if (look) await page.addInitScript(`localStorage.setItem('spheratron.monitor', '${look}');`);
  if (PAINTER) await page.addInitScript(`window.spheratronPainter = '${PAINTER}';`);
  await page.goto(url);
  if (site !== 'baseline') {
    await page.click('#sound');  // the gesture: sound on
    await page.waitForFunction(() => window.spheratron.soundRunning(), null, { timeout: 15000 })
      .catch(() => console.log(`# ${mode} ${site}: no sound here`));
    if (!sound) await page.click('#sound');
    if (run) {
      await page.focus('#screen');
      await page.keyboard.press('3');
    }
  }
  await page.waitForTimeout(3000);  // past the start, the box, and the first second of silence
  const pictures = () => page.evaluate(() => (window.spheratron && window.spheratron.stats ?
                                               window.spheratron.stats.pictures : 0));
  const picturesBefore = await pictures();
  const before = treeTicks(browserPid);
  const started = Date.now();
  await page.waitForTimeout(SECONDS * 1000);
  const used = treeTicks(browserPid) - before;
  const elapsed = (Date.now() - started) / 1000;
  const rate = ((await pictures()) - picturesBefore) / elapsed;
  const painter = await page.evaluate(() => {
    const p = window.spheratron && window.spheratron.painter;
    return typeof p === 'function' ? p() : String(p);
  });
  const label = look ? `${site}/${look}` : site;
  console.log(`${mode} ${label} ${name} ${(100 * used / TICKS_PER_S / elapsed).toFixed(2)} ${painter} ` +
              `${rate.toFixed(1)}`);
  await context.close();
  rmSync(profile, { recursive: true, force: true });
}

const CASES = [['menu', { sound: true, run: false }], ['run-sound', { sound: true, run: true }],
               ['run-muted', { sound: false, run: true }]]
  .filter(([name]) => !process.env.PAGE_CPU_CASES || process.env.PAGE_CPU_CASES.split(',').includes(name));
try {
  for (let round = 0; round < ROUNDS; round++) {
    for (const mode of process.env.DISPLAY ? ['headed', 'headless'] : ['headless']) {
      await measure(mode, urls[0], 'baseline', 'baseline', {});
      for (let i = 0; i < sites.length; i++) {
        for (const [name, how] of CASES) {
          for (const look of LOOKS) await measure(mode, urls[i + 1], siteName(sites[i]), name, how, look);
        }
      }
    }
  }
} finally {
  for (const server of servers) server.kill();
  rmSync(baselineDir, { recursive: true, force: true });
}
