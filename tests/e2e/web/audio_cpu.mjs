// Measures the whole browser's CPU (every Chromium process of one headless browser, from
// /proc/PID/stat) while the page sits at the menu or flies a run, with sound on or off, so that
// the page's audio work can be compared side by side. A measurement, not a test: the figures
// depend on the machine. Prints one line per case: "<case> <percent of one core>".
// Usage: node audio_cpu.mjs SITE_DIR CHROMIUM [SECONDS]
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { serveSite } from './static_server.mjs';

const [site, chromiumPath, secondsArg] = process.argv.slice(2);
if (!chromiumPath) {
  console.error('usage: node audio_cpu.mjs SITE_DIR CHROMIUM [SECONDS]');
  process.exit(2);
}
const SECONDS = Number(secondsArg || 20);
const TICKS_PER_S = 100;  // Linux's USER_HZ, the unit of utime and stime

const { server, port } = await serveSite(site);

// Every process (pid, ppid, utime + stime in ticks).
function processes() {
  const all = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      all.push({ pid: Number(name), ppid: Number(fields[1]),
                 ticks: Number(fields[11]) + Number(fields[12]) });
    } catch {
      // gone meanwhile
    }
  }
  return all;
}
// The CPU ticks of root and all its descendants.
function treeTicks(root) {
  const all = processes();
  const inTree = new Set([root]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const p of all) {
      if (!inTree.has(p.pid) && inTree.has(p.ppid)) {
        inTree.add(p.pid);
        grew = true;
      }
    }
  }
  return all.filter((p) => inTree.has(p.pid)).reduce((sum, p) => sum + p.ticks, 0);
}

async function measure(name, sound, run) {
  const profile = mkdtempSync(join(tmpdir(), 'spheratron-cpu-'));
  const args = ['--headless', '--no-first-run', '--disable-background-networking',
                '--disable-component-update'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath, headless: true, args, viewport: { width: 1280, height: 720 },
  });
  // The browser's own process: the one whose command line names this profile and no type.
  const browserPid = processes().map((p) => p.pid).find((pid) => {
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      return cmd.includes(profile) && !cmd.includes('--type=');
    } catch {
      return false;
    }
  });
  const page = context.pages()[0] || await context.newPage();
  await page.goto(`http://127.0.0.1:${port}/`);
  await page.click('#sound');  // the gesture: sound on
  await page.waitForFunction(() => window.spheratron.soundRunning(), null, { timeout: 15000 });
  if (!sound) await page.click('#sound');
  if (run) await page.keyboard.press('3');
  await page.waitForTimeout(3000);  // past the start, the box, and the first second of silence
  const before = treeTicks(browserPid);
  const started = Date.now();
  await page.waitForTimeout(SECONDS * 1000);
  const used = treeTicks(browserPid) - before;
  const elapsed = (Date.now() - started) / 1000;
  console.log(`${name} ${(100 * used / TICKS_PER_S / elapsed).toFixed(2)}`);
  await context.close();
  rmSync(profile, { recursive: true, force: true });
}

try {
  await measure('menu-sound-on', true, false);
  await measure('menu-sound-off', false, false);
  await measure('run-sound-on', true, true);
  await measure('run-sound-off', false, true);
} finally {
  server.kill();
}
