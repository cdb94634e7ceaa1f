// The page's speaker against the emulated clock, in headless Chromium: with sound on, the page
// at the menu must suspend its audio context after about a second of silence; then a run ("3")
// starts on a resumed context, and the worklet's output of the run, each piece put where it was
// heard on the page's clock, must hold the headless runner's tones for the same keys, every
// onset within ONSET_LIMIT_MS of the run's median offset (audio_compare). After the run, back at
// the menu, the context suspends again, and a second run checks the same across that resume.
// Usage: node audio_test.mjs SITE_DIR HEADLESS_RUNNER CHROMIUM AUDIO_COMPARE
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { fail, failures, ok } from './checks.mjs';
import { serveSite } from './static_server.mjs';

const [site, runner, chromiumPath, audioCompare] = process.argv.slice(2);
if (!audioCompare) {
  console.error('usage: node audio_test.mjs SITE_DIR HEADLESS_RUNNER CHROMIUM AUDIO_COMPARE');
  process.exit(2);
}
const ONSET_LIMIT_MS = 5;
// The first run straight after sound starts; the others after the context was suspended.
const RUNS = 3;
// The sound's offset from the emulated clock on the page's clock: the same, run after run.
const OFFSET_SPREAD_MS = 5;
// The run's box and several wall bounces; the offline WAV covers more than the recording.
const RECORD_MS = 5000;
const OFFLINE_KEYS = 'key 3\nwait 6000\n';
// Long enough for a loaded machine; what never comes is a failure, not a hang.
const WAIT_MS = 15000;

const work = mkdtempSync(join(tmpdir(), 'spheratron-web-audio-'));

writeFileSync(join(work, 'keys'), OFFLINE_KEYS);
// The key script runs out with the program still flying: status 3.
const offline = spawnSync(runner, ['--keys', join(work, 'keys'), '--audio', join(work, 'off.wav'), '-q'],
                          { encoding: 'utf8' });
if (offline.status !== 3) {
  console.log(`FAIL: headless runner: status ${offline.status}: ${offline.stderr}`);
  process.exit(1);
}

const { server, port } = await serveSite(site);

const args = ['--headless', '--no-first-run', '--disable-background-networking',
              '--disable-component-update', '--autoplay-policy=no-user-gesture-required'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const profile = mkdtempSync(join(tmpdir(), 'spheratron-chromium-'));
let context = null;
try {
  context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath, headless: true, args, viewport: { width: 1280, height: 720 },
  });
  const page = context.pages()[0] || await context.newPage();
  page.on('pageerror', (error) => fail('page', error.message));
  await page.goto(`http://127.0.0.1:${port}/`);
  await page.click('#sound');
  await page.waitForFunction(() => window.spheratron.soundRunning(), null, { timeout: WAIT_MS });
  const offsets = [];
  for (let run = 1; run <= RUNS; run++) {
    if (run > 1) {
      // At the menu, silent: the context stands suspended, and sound still counts as on.
      const idle = await page.waitForFunction(() => window.spheratron.soundIdle(), null,
                                              { timeout: WAIT_MS }).then(() => true, () => false);
      if (idle) ok(`run ${run}: suspended through the silence at the menu`);
      else fail(`run ${run}: suspend`, 'the context still runs after a silence at the menu');
    } else if (await page.evaluate(() => window.spheratron.soundIdle())) {
      console.log('note: the context was suspended already before the first run');
    }
    await page.evaluate(() => window.spheratron.startRecording());
    await page.keyboard.press('3');
    await page.waitForTimeout(RECORD_MS);
    const recorded = Buffer.from(await page.evaluate(() => window.spheratron.stopRecording()),
                                 'base64');
    const raw = join(work, `run${run}.raw`);
    writeFileSync(raw, recorded);
    if (process.env.WEB_AUDIO_KEEP) writeFileSync(`${process.env.WEB_AUDIO_KEEP}.${run}.raw`, recorded);
    const compared = spawnSync(audioCompare, [raw, join(work, 'off.wav')],
                               { encoding: 'utf8', env: { ...process.env, AUDIO_COMPARE_ALL: '1' } });
    process.stdout.write(compared.stdout.split('\n').filter((l) => !/ off_ms /.test(l)).join('\n') +
                         compared.stderr);
    const m = /compared (\d+) median_offset_ms (\S+) worst_ms (\S+)/.exec(compared.stdout);
    const firstDue = / due_ms (\S+) /.exec(compared.stdout);
    const times = await page.evaluate(() => window.spheratron.recordingTimes());
    if (m && firstDue && times.firstDueNs !== null) {
      // The first tone heard on the page's clock minus its due time there: the run's offset.
      const offsetMs = (times.startNs - times.firstDueNs) / 1e6 + Number(firstDue[1]) + Number(m[2]);
      console.log(`run ${run}: sound ${offsetMs.toFixed(1)} ms after the emulated clock`);
      offsets.push(offsetMs);
    }
    if (compared.status !== 0 || !m) {
      fail(`run ${run}: tones`, 'the recording\'s tones are not the runner\'s');
    } else if (Math.abs(Number(m[3])) <= ONSET_LIMIT_MS) {
      ok(`run ${run}: ${m[1]} tones, worst onset ${m[3]} ms from the median offset`);
    } else {
      fail(`run ${run}: onsets`, `worst onset ${m[3]} ms from the median offset over ${m[1]} tones`);
    }
    // A key ends the flight; then back to the menu for the next run.
    await page.keyboard.press('Space');
  }
  // In a run the context stays on through a silence: three balls at rest never bounce, so after
  // the box the run is silent, and a resume there would come later than a wall tone's lead.
  await page.keyboard.press('2');
  // As bench/at_rest.keys: three balls, each keeping its position, with no speed and no
  // acceleration, and its friction kept.
  const lines = ['3', '', '', '', '0', '0', '0', '0', '0', '0', '', '', '', '', '0', '0', '0', '0',
                 '0', '0', '', '', '', '', '0', '0', '0', '0', '0', '0', ''];
  for (const line of lines) {
    if (line) await page.keyboard.type(line);
    await page.keyboard.press('Enter');
  }
  await page.keyboard.press('3');
  await page.waitForTimeout(3000);
  if (await page.evaluate(() => window.spheratron.soundIdle())) {
    fail('silent run', 'the context was suspended in a run, 2.5 s after the box');
  } else {
    ok('a silent run keeps the context on');
  }
  await page.keyboard.press('Space');
  const rested = await page.waitForFunction(() => window.spheratron.soundIdle(), null,
                                            { timeout: WAIT_MS }).then(() => true, () => false);
  if (rested) ok('suspended again at the menu after the silent run');
  else fail('suspend after the silent run', 'the context still runs at the menu');
  if (offsets.length === RUNS) {
    const spread = Math.max(...offsets) - Math.min(...offsets);
    if (spread <= OFFSET_SPREAD_MS) ok(`every run at one offset from the emulated clock (within ${spread.toFixed(1)} ms)`);
    else fail('offset', `the runs' offsets spread over ${spread.toFixed(1)} ms: ${offsets.map((o) => o.toFixed(1))}`);
  } else {
    fail('offset', 'a run without its times');
  }
} catch (error) {
  fail('web audio test', error.stack || error.message);
} finally {
  if (context) await context.close();
  server.kill();
  rmSync(profile, { recursive: true, force: true });
  rmSync(work, { recursive: true, force: true });
}
if (failures() > 0) {
  console.log(`${failures()} failure(s)`);
  process.exit(1);
}
console.log('all web audio checks passed');
