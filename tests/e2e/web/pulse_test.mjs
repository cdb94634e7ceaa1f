// The page's speaker as a user hears it: Chromium headed (on the X server of DISPLAY) playing
// through the PulseAudio server of PULSE_SERVER, whose null sink's monitor parec records in real
// time. Each run starts at the menu, from a context suspended through the menu's silence or
// from one a click woke just before, alternately: a 12 kHz marker goes to the sink and "3" is
// pressed with xdotool at once, the run flies a few seconds, and a key ends it. Every recording
// must have the figures of speaker_figures.bash (all 63 box chirps), and every tone must be the
// headless runner's for the same keys, in order, its onset within ONSET_LIMIT_MS of the run's
// median offset (audio_compare); the first chirp must follow the marker within the limit of the
// context's state. A run that failed while the recorder or the browser was starved says so and
// is tried once more: the recording is short of the time it ran (the server dropped what parec
// did not take in time), the server's own log (PULSE_LOG, at debug level with times) shows a
// stream's underrun ending after the marker began (the browser's stream ran dry and resumed
// late: the marker's own ends it for good), or the page made a speaker change more than
// PAGE_STARVED_MS after its due time (its thread did not run that long). Prints one "figures" line per run for the
// caller's summary.
// Usage: node pulse_test.mjs SITE CHROMIUM RUNNER AUDIO_COMPARE AUDIO_ANALYSIS MARKER_RAW LABEL
// PULSE_RUNS runs (default 2), PULSE_ONSET_LIMIT_MS (default 5), PULSE_FIRST_CHIRP_CHECKED=0
// shows the first chirp's time without checking it, PULSE_RECORDER_PREFIX a
// command for parec to run under (chrt -r 5), PULSE_LOG the server's log, WEB_AUDIO_KEEP=prefix
// keeps the recordings.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { fail as countFail, failures, ok as countOk } from './checks.mjs';
import { serveSite } from './static_server.mjs';

const [site, chromiumPath, runner, audioCompare, audioAnalysis, marker, label] =
  process.argv.slice(2);
if (!label) {
  console.error('usage: node pulse_test.mjs SITE CHROMIUM RUNNER AUDIO_COMPARE AUDIO_ANALYSIS ' +
                'MARKER_RAW LABEL');
  process.exit(2);
}
const E2E = join(dirname(fileURLToPath(import.meta.url)), '..');
const RUNS = Number(process.env.PULSE_RUNS || 2);
const ONSET_LIMIT_MS = Number(process.env.PULSE_ONSET_LIMIT_MS || 5);
// Key to the first chirp (due 24 ms after the key on the emulated clock), from the marker
// played at the key: from a context suspended at the menu; and from a running one, beyond the
// browser's own output latency as the context states it (base and output: 35 to 43 ms through
// PulseAudio, which with the chirp's 24 ms leaves no page a first chirp within 50 ms).
const FIRST_CHIRP_RUNNING_MS = 50;
const FIRST_CHIRP_SUSPENDED_MS = 120;
// With every core busy the browser's main thread runs late, and the key's first chirp with it
// (130 ms from a suspended context has been seen): shown there, not checked.
const FIRST_CHIRP_CHECKED = process.env.PULSE_FIRST_CHIRP_CHECKED !== '0';
// The run: the box and a few wall tones; the offline WAV covers more than the recording.
const FLIGHT_MS = 4000;
const OFFLINE_KEYS = 'key 3\nwait 6000\n';
const RATE_HZ = 48000;
const BYTES_PER_SAMPLE = 4;
// A recording this much shorter than the time it ran lost samples: the recorder was starved.
const STARVED_MS = 1;
// A speaker change made this much after its due time: the page's thread (the program's, which
// the picture shares) did not run for that long, beyond what the sound's margin absorbs.
const PAGE_STARVED_MS = 10;
// Long enough for a loaded machine; what never comes is a failure, not a hang.
const WAIT_MS = 15000;
// The click that wakes the context comes this long before the key.
const WAKE_LEAD_MS = 500;

const work = mkdtempSync(join(tmpdir(), 'spheratron-web-pulse-'));
writeFileSync(join(work, 'keys'), OFFLINE_KEYS);
const offline = spawnSync(runner, ['--keys', join(work, 'keys'), '--audio', join(work, 'due.wav'),
                                   '-q'], { encoding: 'utf8' });
if (offline.status !== 3) {
  console.log(`FAIL: headless runner: status ${offline.status}: ${offline.stderr}`);
  process.exit(1);
}

// The server's log since the last look: how many underruns of a stream ended well after the
// marker's stream began (its times are seconds from the server's start), once a context that
// the key resumed has long run again (its resume ends an underrun of its own).
const RESUMED_S = 0.3;
let logSeen = 0;
function serverUnderruns() {
  if (!process.env.PULSE_LOG) return 0;
  let text = '';
  try {
    text = readFileSync(process.env.PULSE_LOG, 'latin1');
  } catch {
    return 0;
  }
  const lines = text.slice(logSeen).split('\n');
  logSeen = text.length;
  const time = (line) => Number((/^\(\s*([\d.]+)\|/.exec(line) || [])[1]);
  let markerAt = null;
  let count = 0;
  for (const line of lines) {
    if (/Created input .*marker\.raw/.test(line)) markerAt = time(line);
    else if (markerAt !== null && /end of underrun/.test(line) && time(line) > markerAt + RESUMED_S) count++;
  }
  return count;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
function xdotool(...args) {
  const done = spawnSync('xdotool', args, { encoding: 'utf8' });
  if (done.status !== 0) throw new Error(`xdotool ${args.join(' ')}: ${done.stderr}`);
  return done.stdout.trim();
}

// Waits until the sink plays new sound at once: an idle null sink renders two seconds ahead,
// and a stream that starts meanwhile is heard that much late (audio.sh says more).
async function settleSink() {
  for (let i = 0; i < 50; i++) {
    const out = spawnSync('pactl', ['list', 'sinks'], { encoding: 'utf8' }).stdout || '';
    const m = /Latency: (\d+) usec/.exec(out);
    if (m && Number(m[1]) < 50000) return true;
    await sleep(100);
  }
  return false;
}

const { server, port } = await serveSite(site);
const args = ['--no-first-run', '--disable-background-networking', '--disable-component-update',
              '--window-position=0,0', '--window-size=1280,900'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const profile = mkdtempSync(join(tmpdir(), 'spheratron-chromium-'));
let context = null;
let recorder = null;
// A run's checks, kept until it is known whether they count (a starved recorder's do not).
let pending = [];
const ok = (name) => pending.push([true, name]);
const fail = (name, why) => pending.push([false, name, why]);
function report(counted) {
  for (const [passed, name, why] of pending) {
    if (passed) countOk(name);
    else if (counted) countFail(name, why);
    else console.log(`missed, starved (tried again): ${name}: ${why}`);
  }
  pending = [];
}

// One run: returns { starved } and prints its checks.
async function oneRun(page, run, fromRunning) {
  const state = fromRunning ? 'running' : 'suspended';
  const name = `${label} run ${run} (from a ${state} context)`;
  pending = [];
  serverUnderruns();
  await page.evaluate(() => [window.spheratron.takeLateness(), window.spheratron.takeBatchWait()]);
  const idle = await page.waitForFunction(() => window.spheratron.soundIdle(), null,
                                          { timeout: WAIT_MS }).then(() => true, () => false);
  if (!idle) fail(`${name}: suspend`, 'the context still runs after a silence at the menu');
  const raw = join(work, `run${run}.raw`);
  // PULSE_RECORDER_PREFIX: a command the recorder runs under (chrt -r 5: in real time).
  const prefix = (process.env.PULSE_RECORDER_PREFIX || '').split(' ').filter(Boolean);
  recorder = spawn(prefix[0] || 'parec', [...prefix.slice(1), ...(prefix.length ? ['parec'] : []), '-d', 'rec.monitor', '--raw', '--format=float32le',
                             `--rate=${RATE_HZ}`, '--channels=1', '--latency-msec=5'],
                   { stdio: ['ignore', 'pipe', 'inherit'] });
  const chunks = [];
  recorder.stdout.on('data', (c) => chunks.push(c));
  const started = performance.now();
  if (!await settleSink()) fail(`${name}: sink`, 'the sink\'s latency did not come down');
  if (fromRunning) {
    // A click on the picture wakes the context (as any click or key of the page does).
    xdotool('mousemove', '640', '400', 'click', '1');
    await page.waitForFunction(() => window.spheratron.soundClocked(), null, { timeout: WAIT_MS });
    await sleep(WAKE_LEAD_MS);
  }
  spawn('pacat', ['--raw', '--format=float32le', `--rate=${RATE_HZ}`, '--channels=1',
                  '--latency-msec=5', marker], { stdio: 'ignore' });
  xdotool('key', '--clearmodifiers', '3');
  await sleep(FLIGHT_MS);
  xdotool('key', '--clearmodifiers', 'space');
  // The sink hands its monitor what it played in blocks: the recording is whole once it covers
  // the time since it started.
  let elapsed = 0;
  let size = 0;
  for (let i = 0; i < 50; i++) {
    elapsed = Math.floor((performance.now() - started - 100) / 1000 * RATE_HZ) * BYTES_PER_SAMPLE;
    size = chunks.reduce((sum, c) => sum + c.length, 0);
    if (size >= elapsed) break;
    await sleep(100);
  }
  recorder.kill();
  await new Promise((resolve) => recorder.on('exit', resolve));
  recorder = null;
  writeFileSync(raw, Buffer.concat(chunks));
  if (process.env.WEB_AUDIO_KEEP) writeFileSync(`${process.env.WEB_AUDIO_KEEP}.${label}.${run}.raw`,
                                                Buffer.concat(chunks));
  const shortMs = Math.max(0, (elapsed - size) / BYTES_PER_SAMPLE / RATE_HZ * 1000);
  const underruns = serverUnderruns();

  const figures = spawnSync('bash', [join(E2E, 'speaker_figures.bash'), raw],
                            { encoding: 'utf8', env: { ...process.env, SPEAKER_ANALYSE: audioAnalysis } });
  for (const line of figures.stdout.split('\n')) {
    if (line.startsWith('FAIL: ')) fail(`${name}: ${line.slice(6)}`, 'as speaker_figures says');
  }
  if (figures.status !== 0 && !/FAIL: /.test(figures.stdout)) fail(`${name}: figures`, figures.stdout);
  const chirps = ['1000', '2000', '3000'].map((f) => {
    const m = new RegExp(`chirps_${f} (\\d+)`).exec(figures.stdout);
    return m ? Number(m[1]) : 0;
  }).reduce((a, b) => a + b, 0);
  const latency = await page.evaluate(() => window.spheratron.audioLatencyMs());
  const lateMs = await page.evaluate(() => window.spheratron.takeLateness());
  const batchWaitMs = await page.evaluate(() => window.spheratron.takeBatchWait());
  const compared = spawnSync(audioCompare, [raw, join(work, 'due.wav')], { encoding: 'utf8' });
  const m = /compared (\d+) median_offset_ms (\S+) worst_ms (\S+)/.exec(compared.stdout);
  const first = /first_chirp_after_marker_ms (\S+)/.exec(compared.stdout);
  const worst = m ? Math.abs(Number(m[3])) : NaN;
  if (compared.status !== 0 || !m) {
    fail(`${name}: tones`, `not the runner's tones: ${compared.stdout.trim()}`);
  } else if (worst <= ONSET_LIMIT_MS && Number(m[1]) > 63) {
    ok(`${name}: ${m[1]} tones, worst onset ${worst.toFixed(2)} ms from the median offset`);
  } else {
    fail(`${name}: onsets`, `worst onset ${worst.toFixed(2)} ms from the median offset over ${m[1]} tones`);
  }
  const browserMs = latency ? latency.baseMs + latency.outputMs : 0;
  const limit = fromRunning ? FIRST_CHIRP_RUNNING_MS + browserMs : FIRST_CHIRP_SUSPENDED_MS;
  const why = fromRunning ? ` (${FIRST_CHIRP_RUNNING_MS} ms beyond the browser's ${browserMs.toFixed(1)})` : '';
  if (!first) {
    console.log(`${name}: the marker was not recorded: the first chirp's time not measured`);
  } else if (!FIRST_CHIRP_CHECKED) {
    console.log(`${name}: first chirp ${Number(first[1]).toFixed(1)} ms after the key's marker ` +
                `(shown, not checked, with every core busy)`);
  } else if (Number(first[1]) <= limit) {
    ok(`${name}: first chirp ${Number(first[1]).toFixed(1)} ms after the key's marker${why}`);
  } else {
    fail(`${name}: first chirp`, `${Number(first[1]).toFixed(1)} ms after the key's marker, ` +
         `wanted <= ${limit.toFixed(1)}${why}`);
  }
  console.log(`figures: ${label} ${state} run ${run}: chirps ${chirps}, ` +
              `worst ${Number.isNaN(worst) ? 'none' : worst.toFixed(2)} ms, ` +
              `first chirp ${first ? Number(first[1]).toFixed(1) : 'none'} ms` +
              (latency ? `, lead ${latency.leadMs.toFixed(1)} + base ${latency.baseMs.toFixed(1)} + ` +
                         `output ${latency.outputMs.toFixed(1)} ms` : '') +
              (shortMs > STARVED_MS ? `, recorder ${shortMs.toFixed(0)} ms short` : '') +
              `, changes up to ${lateMs.toFixed(1)} ms late` +
              `, up to ${batchWaitMs.toFixed(1)} ms in a batch` +
              (underruns > 0 ? `, ${underruns} underrun(s) in the server` : ''));
  const starved = [];
  if (shortMs > STARVED_MS) starved.push(`the recording ${shortMs.toFixed(0)} ms short of the time it ran`);
  if (underruns > 0) starved.push(`${underruns} underrun(s) of a stream in the server's log`);
  if (lateMs > PAGE_STARVED_MS) {
    starved.push(`the page's thread ${lateMs.toFixed(1)} ms behind the emulated clock`);
  }
  return { failed: pending.some(([passed]) => !passed), starved: starved.join(', ') };
}

let retried = 0;
try {
  context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath, headless: false, args, viewport: null,
  });
  const page = context.pages()[0] || await context.newPage();
  page.on('pageerror', (error) => countFail('page', error.message));
  await page.goto(`http://127.0.0.1:${port}/`);
  await page.waitForFunction(() => window.spheratron && window.spheratron.soundRunning !== undefined,
                             null, { timeout: WAIT_MS });
  // The X server's focus on the browser's window, the page's on the picture; a click on the
  // sound button is the gesture that starts the sound.
  const wid = xdotool('search', '--sync', '--onlyvisible', '--class', 'chromium').split('\n')[0];
  xdotool('windowfocus', '--sync', wid);
  const box = await page.locator('#sound').boundingBox();
  const offset = await page.evaluate(() => [window.screenX + (window.outerWidth - window.innerWidth),
                                            window.screenY + (window.outerHeight - window.innerHeight)]);
  xdotool('mousemove', String(Math.round(offset[0] + box.x + box.width / 2)),
          String(Math.round(offset[1] + box.y + box.height / 2)), 'click', '1');
  await page.waitForFunction(() => window.spheratron.soundRunning(), null, { timeout: WAIT_MS });
  for (let run = 1; run <= RUNS; run++) {
    const fromRunning = run % 2 === 0;
    const result = await oneRun(page, run, fromRunning);
    if (result.failed && result.starved) {
      // What failed was a starved recorder's or browser's loss: shown, and the run tried once
      // more.
      console.log(`${label} run ${run}: starved (${result.starved}): tried again`);
      report(false);
      retried += 1;
      await oneRun(page, run, fromRunning);
    }
    report(true);
  }
} catch (error) {
  report(true);
  countFail('web pulse test', error.stack || error.message);
} finally {
  if (recorder) recorder.kill();
  if (context) await context.close();
  server.kill();
  rmSync(profile, { recursive: true, force: true });
  rmSync(work, { recursive: true, force: true });
}
if (failures() > 0) {
  console.log(`${failures()} failure(s)`);
  process.exit(1);
}
console.log(`all web pulse checks passed${retried ? ` (${retried} run(s) tried again)` : ''}`);
