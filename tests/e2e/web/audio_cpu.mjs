// Measures the whole browser's CPU (every Chromium process of one browser, from /proc/PID/stat)
// while the page sits at the menu or flies a run, with sound on or off, beside a baseline page
// (a 640x480 canvas that changes a 2x2 dot each frame and puts only that rectangle), so that the
// page's audio work can be compared side by side; and the messages the page posts to the
// worklet each second (the worklet's tasks beyond its renders). A measurement, not a test: the
// figures depend on the machine. Several sites (NAME=DIR) are measured in turn in each round,
// beside one baseline per round, so that two versions of the page's sound compare side by side.
// Prints one line per case and round: "<round> <site> <case> <percent of one core> <messages per
// second>", then the median of the rounds for each: "median <site> <case> <percent> <ratio to
// the baseline's median>".
// Usage: node audio_cpu.mjs CHROMIUM SECONDS ROUNDS NAME=SITE_DIR... (AUDIO_CPU_HEADED=1: headed,
// on the X server of DISPLAY, through the sound server of PULSE_SERVER)
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { browserProcess, treeTicks } from './process_cpu.mjs';
import { serveSite } from './static_server.mjs';

const [chromiumPath, secondsArg, roundsArg, ...siteArgs] = process.argv.slice(2);
const sites = siteArgs.map((arg) => {
  const at = arg.indexOf('=');
  return at > 0 ? { name: arg.slice(0, at), dir: arg.slice(at + 1) } : null;
});
if (!sites.length || sites.includes(null)) {
  console.error('usage: node audio_cpu.mjs CHROMIUM SECONDS ROUNDS NAME=SITE_DIR...');
  process.exit(2);
}
const SECONDS = Number(secondsArg || 10);
const ROUNDS = Number(roundsArg || 3);
const TICKS_PER_S = 100;  // Linux's USER_HZ, the unit of utime and stime
const HEADED = process.env.AUDIO_CPU_HEADED === '1';
// The baseline: the least a page that animates does each frame.
const BASELINE = `<!doctype html><canvas width="640" height="480"></canvas><script>
const c = document.querySelector('canvas').getContext('2d');
c.fillRect(0, 0, 640, 480);
const dot = c.createImageData(2, 2);
let n = 0;
function frame() {
  n += 1;
  for (let i = 0; i < 16; i += 4) { dot.data[i] = n & 255; dot.data[i + 3] = 255; }
  c.putImageData(dot, (n * 2) % 640, 240);
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
</script>`;
// Counts the messages posted to the worklet (any MessagePort's, which is the worklet's alone).
const COUNT_MESSAGES = `(() => {
  const post = MessagePort.prototype.postMessage;
  window.workletMessages = 0;
  MessagePort.prototype.postMessage = function (...args) {
    window.workletMessages += 1;
    return post.apply(this, args);
  };
})();`;

const servers = [];
for (const site of sites) {
  const served = await serveSite(site.dir);
  servers.push(served.server);
  site.port = served.port;
}

// Returns the case's percent of one core.
async function measure(round, site, name, sound, run) {
  const profile = mkdtempSync(join(tmpdir(), 'spheratron-cpu-'));
  const args = ['--no-first-run', '--disable-background-networking',
                '--disable-component-update'];
  if (!HEADED) args.push('--headless');
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath, headless: !HEADED, args, viewport: { width: 1280, height: 720 },
  });
  const browserPid = browserProcess(profile);
  const page = context.pages()[0] || await context.newPage();
  await page.addInitScript(COUNT_MESSAGES);
  if (name === 'baseline') {
    await page.setContent(BASELINE);
  } else {
    await page.goto(`http://127.0.0.1:${site.port}/`);
    await page.click('#sound');  // the gesture: sound on
    await page.waitForFunction(() => window.spheratron.soundRunning(), null, { timeout: 15000 });
    if (!sound) await page.click('#sound');
    if (run) await page.keyboard.press('3');
  }
  await page.waitForTimeout(3000);  // past the start, the box, and the first second of silence
  const before = treeTicks(browserPid);
  const messagesBefore = await page.evaluate(() => window.workletMessages);
  const started = Date.now();
  await page.waitForTimeout(SECONDS * 1000);
  const used = treeTicks(browserPid) - before;
  const elapsed = (Date.now() - started) / 1000;
  const messages = await page.evaluate(() => window.workletMessages) - messagesBefore;
  const percent = 100 * used / TICKS_PER_S / elapsed;
  console.log(`${round} ${site ? site.name : '-'} ${name} ${percent.toFixed(2)} ` +
              `${((messages || 0) / elapsed).toFixed(1)}`);
  await context.close();
  rmSync(profile, { recursive: true, force: true });
  return percent;
}

const CASES = [['menu-sound-on', true, false], ['menu-sound-off', false, false],
               ['run-sound-on', true, true], ['run-sound-off', false, true]];
const median = (values) => {
  const sorted = values.slice().sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const figures = new Map();  // "site case" -> percents of the rounds
const keep = (key, percent) => figures.set(key, [...(figures.get(key) || []), percent]);
try {
  for (let round = 1; round <= ROUNDS; round++) {
    keep('- baseline', await measure(round, null, 'baseline', false, false));
    for (const site of sites) {
      for (const [name, sound, run] of CASES) {
        keep(`${site.name} ${name}`, await measure(round, site, name, sound, run));
      }
    }
  }
  const base = median(figures.get('- baseline'));
  for (const [key, values] of figures) {
    console.log(`median ${key} ${median(values).toFixed(2)} ${(median(values) / base).toFixed(2)}x`);
  }
} finally {
  for (const server of servers) server.kill();
}
