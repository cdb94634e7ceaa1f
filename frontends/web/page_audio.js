// The page's speaker: a Web Audio context whose audio worklet (speaker-worklet.js) renders the
// speaker's changes with the same timeline and synthesis as the window's sound card. Audio may
// start only after a gesture (the first click or key); the "sound" button switches it on and off.
// After about a second of silence (the worklet says when) while the program waits for a key, the
// context is suspended, so that a page at the menu costs the browser no audio work, and the key
// or the next change resumes it. In a run (the program only tests the keyboard) it stays on: a
// resume takes the browser longer than a wall tone's lead, so a tone after a long silence there
// would come late. The worklet places every change by the page's clock, which runs on
// meanwhile, so a resume moves no tone; and a key that wakes the context waits in the page until
// the worklet knows when its output is heard again (holdsKeys), so that no tone falls due while
// it cannot be placed: through a sound server a resume takes some 100 ms, longer than the
// box's first chirp takes to come after the key. The changes go to the worklet in batches, at
// most one per render quantum's worth of time, not one message per change, and whatever waits
// goes as the program gives back the event loop, before the picture's paint can hold it up.
// page.js takes what the program calls (page) and what the tests read (tests) from here.
'use strict';

function createPageAudio({ soundButton, hint, canvas, keysReleased }) {
  const SAMPLE_RATE_HZ = 48000;  // the speaker synthesis's own rate
  // The worklet renders this many samples at a time; the page sends it at most one batch of
  // changes per this much time.
  const RENDER_QUANTUM_SAMPLES = 128;
  const BATCH_INTERVAL_MS = RENDER_QUANTUM_SAMPLES / SAMPLE_RATE_HZ * 1000;
  // A key that wakes the context waits at most this long for it (a browser that never resumes
  // it holds no key for good; the tones then come late, never lost).
  const KEY_HOLD_MAX_MS = 300;
  // A browser that gives no output timestamp at all is taken at its stated latencies after this
  // long; one that gives one is believed only once its stamp has moved past the resume.
  const STAMP_WAIT_MS = 250;
  // The synthesis module is fetched at once; the audio itself may start only after a gesture.
  const synthBytes = fetch('speaker-synth.wasm').then((r) => r.arrayBuffer());
  let audio = null;  // { context, node, ready, idle }
  let lastChangeMs = -Infinity;  // performance.now of the last change posted
  let soundWanted = true;
  let programReading = false;  // the program waits for a key (menu, prompts), not in a run
  let quietHeard = false;      // the worklet heard a second of silence since the last change
  let generation = 0;
  let recording = null;  // { samples, heardNs } chunks while the test hook records
  let recordingStartNs = 0;  // where the last recording's first sample was heard (page clock)
  let recordingDueNs = null;  // the due time of the first tone posted while recording
  const leads = [];      // samples from a change's posting to its sound, the latest ones
  let batch = [];        // changes not yet sent to the worklet, in order
  let batchTimer = null;  // the flush scheduled for them
  let batchAtYield = false;  // a flush queued for when the program gives back the event loop
  let lastBatchMs = -Infinity;  // performance.now of the last batch sent
  let messages = 0;      // posted to the worklet, for the tests' task count
  let holdSince = null;  // performance.now since which keys wait for the context to wake
  let latestMs = 0;      // how late the latest change came after its due time, at most, for the tests
  let sentLatestMs = 0;  // how long a change waited in its batch, at most, for the tests

  function showSound() {
    soundButton.textContent = soundWanted ? 'sound: on' : 'sound: off';
    hint.hidden = !(soundWanted && !(audio && audio.ready));
  }

  function startSound() {
    if (!soundWanted) return;
    if (audio) {
      if (audio.context.state !== 'running') audio.context.resume();
      return;
    }
    // The smallest buffer the browser allows: a tone must sound within 50 ms of its port
    // write, and the browser's "interactive" buffers alone took 42 ms of that on Linux.
    const context = new AudioContext({ sampleRate: SAMPLE_RATE_HZ, latencyHint: 0 });
    // idle: suspended through a silence; waking: resumed from there, the worklet not yet told
    // when its output is heard (sound counts as on meanwhile: the changes go on to the worklet);
    // clockPending: resumed, and the browser's output clock not yet moved on from where it stood.
    audio = { context, node: null, ready: false, idle: false, waking: false, clockPending: false };
    context.resume();
    Promise.all([context.audioWorklet.addModule('speaker-worklet.js'), synthBytes])
      .then(([, bytes]) => {
        const node = new AudioWorkletNode(context, 'speaker', {
          numberOfInputs: 0,
          numberOfOutputs: 1,
          outputChannelCount: [1],
          processorOptions: { wasm: bytes, sampleRate: context.sampleRate },
        });
        node.port.onmessage = (event) => {
          if (recording && event.data.recorded) {
            // When the chunk is heard, from the browser's output clock read now (not from the
            // worklet's own idea of it, which is what the recording checks).
            const [frame, heardNs] = readClock();
            const at = heardNs + (event.data.frame - frame) * 1e9 / context.sampleRate;
            recording.push({ samples: event.data.recorded, heardNs: at,
                             workletNs: event.data.heardNs });
          }
          if (event.data.quiet) {
            quietHeard = true;
            idle();
          }
          if (event.data.leads) {
            leads.push(...event.data.leads);
            if (leads.length > 1000) leads.splice(0, leads.length - 1000);
          }
        };
        node.connect(context.destination);
        audio.node = node;
        audio.ready = true;
        resumeWithClock();
        generation += 1;
        showSound();
      })
      .catch((error) => {
        console.error('no sound:', error);
      });
  }

  // Where the context's output is heard on the page's clock, for the worklet: the frame heard at
  // the output timestamp, that time in ns, and how long after its render a frame is heard.
  // Posted once the context runs (after a resume, once its output moved on from where it stood)
  // and again with every change, so that the worklet follows any drift between the two clocks.
  function readClock() {
    const context = audio.context;
    const stamp = context.getOutputTimestamp();
    const rate = context.sampleRate;
    if (!stamp.performanceTime) {
      // No output timestamp (the browser gives none): the frame being rendered is heard after
      // the browser's own latencies.
      const lagNs = ((context.baseLatency || 0) + (context.outputLatency || 0)) * 1e9;
      return [context.currentTime * rate, performance.now() * 1e6 + lagNs, lagNs];
    }
    const lagNs = Math.max(0, (context.currentTime - stamp.contextTime) * 1e9);
    return [stamp.contextTime * rate, stamp.performanceTime * 1e6, lagNs];
  }
  function post(message) {
    messages += 1;
    audio.node.port.postMessage(message);
  }
  function postClock() {
    if (audio && audio.node && audio.context.state === 'running') post({ clock: readClock() });
  }

  // The changes made since the last batch go to the worklet in one message, with the clock
  // read now (when the context runs and its clock is known).
  function flush() {
    if (batchTimer) clearTimeout(batchTimer);
    batchTimer = null;
    if (batch.length === 0 || !audio || !audio.node) return;
    lastBatchMs = performance.now();
    for (const change of batch) sentLatestMs = Math.max(sentLatestMs, lastBatchMs - change[3] / 1e6);
    const message = { changes: batch };
    if (!audio.idle && !audio.clockPending && audio.context.state === 'running') {
      message.clock = readClock();
    }
    batch = [];
    post(message);
  }
  // At once when the last batch went a render quantum's worth of time ago or more; otherwise
  // once that much time has passed: at the next change or keyboard test of the program after
  // it (pump), or when the page gets its event loop back, whichever comes first. The program
  // may compute for up to 16 ms without giving the page its event loop, so a change is never
  // left waiting for that. And whatever waits goes at the latest as the program gives the event
  // loop back (a microtask, run before any other task): what runs next may be the picture's
  // paint, and with every core busy a batch left for a timer behind it waited up to 20 ms,
  // past its lead, which moved the tones after it (and the first batch of the page's life
  // anchors the offset of every tone after it).
  function scheduleFlush() {
    const waitMs = lastBatchMs + BATCH_INTERVAL_MS - performance.now();
    if (waitMs <= 0) {
      if (batchTimer) clearTimeout(batchTimer);
      flush();
      return;
    }
    if (batchTimer === null) batchTimer = setTimeout(flush, waitMs);
    if (!batchAtYield) {
      batchAtYield = true;
      queueMicrotask(() => {
        batchAtYield = false;
        flush();
      });
    }
  }
  function pump() {
    if (batch.length > 0) scheduleFlush();
  }

  // The worklet heard a second of silence: suspend, unless a change came meanwhile.
  function idle() {
    if (!audio || audio.idle || !soundWanted || !programReading || !quietHeard ||
        audio.context.state !== 'running') return;
    if (performance.now() - lastChangeMs < 1000) return;
    audio.idle = true;
    flush();
    post({ clock: null });
    audio.context.suspend();
  }

  // A change while suspended for silence, or a key or click that may bring one: resume, and tell
  // the worklet when its output is heard once the context's output has moved on from where it
  // stood. A resume takes the browser 20 ms headless and some 100 ms through a sound server,
  // more than a change's lead: a key that wakes the context waits in the page until the worklet
  // has its clock again (holdsKeys), so that the program reads it only then, and its sound (the
  // box's first chirp comes 24 ms after the key) is placed in time, at the run's one offset.
  function wake(event) {
    if (!audio || !audio.idle) return;
    audio.idle = false;
    audio.waking = true;
    if (event && event.type === 'keydown' && holdSince === null) {
      holdSince = performance.now();
      setTimeout(releaseKeys, KEY_HOLD_MAX_MS);
    }
    resumeWithClock();
  }

  // Whether the program's keys wait for the context to wake (page.js's takeKey asks).
  function holdsKeys() {
    return holdSince !== null;
  }
  function releaseKeys() {
    if (holdSince === null) return;
    holdSince = null;
    if (keysReleased) keysReleased();
  }

  // Until the context's output has moved on from where it stood, the worklet has no clock and
  // places nothing: the changes wait for it. Right after a resume the browser's output
  // timestamp is missing (and its stated output latency 0), or still the one from before the
  // suspension: either would place the sound some 30 ms early. Only a stamp taken since the
  // resume says when the output is heard now; it comes before the frames rendered before the
  // suspension have played out (the context's frames run on from where they stood).
  function resumeWithClock() {
    audio.clockPending = true;
    const stood = audio.context.currentTime;
    const since = performance.now();
    audio.context.resume().then(() => {
      const poll = () => {
        if (audio.idle || !soundWanted) {
          releaseKeys();
          return;
        }
        const stamp = audio.context.getOutputTimestamp();
        const moved = audio.context.currentTime > stood;
        const stamped = stamp.performanceTime > since;
        if (moved && (stamped || performance.now() - since > STAMP_WAIT_MS)) {
          audio.waking = false;
          audio.clockPending = false;
          postClock();
          flush();
          releaseKeys();
        } else {
          setTimeout(poll, 1);
        }
      };
      poll();
    });
  }

  function setSound(on) {
    soundWanted = on;
    if (audio) {
      audio.idle = false;
      audio.waking = false;
      if (on) {
        resumeWithClock();
        generation += 1;  // the stream stood still while silent: the timeline starts afresh
      } else if (audio.node) {
        batch = [];
        post({ clock: null });
        audio.context.suspend();
        releaseKeys();
      }
    }
    if (on) startSound();
    showSound();
  }

  // The first click or key of the page turns sound on (the key still goes to the program).
  function gesture() {
    if (soundWanted && !audio) startSound();
  }
  window.addEventListener('pointerdown', gesture, true);
  window.addEventListener('pointerdown', wake, true);
  window.addEventListener('keydown', wake, true);

  soundButton.addEventListener('click', () => {
    // The first click that starts the sound is the gesture, not a switch off.
    if (soundWanted && (!audio || !audio.ready)) {
      startSound();
    } else {
      setSound(!soundWanted);
    }
    canvas.focus();
  });

  // What the program calls (library.js, through Module.page).
  const page = {
    audioGeneration() {
      return audio && audio.ready && soundWanted &&
        (audio.context.state === 'running' || audio.idle || audio.waking) ? generation : 0;
    },
    // The program starts or stops waiting for a key: only then may a silence suspend the context.
    audioReading(reading) {
      programReading = reading;
      if (reading) idle();
    },
    audioRestart() {
      if (!audio || !audio.node) return;
      flush();
      post({ restart: true });
    },
    // Posted with its due time and the time now on the page's clock (the program's host clock
    // is the same performance.now; read here again so that the two agree to the microsecond),
    // and the frame it leaves at, so that the worklet can tell how long until it sounds.
    audioChange(emulatedNs, frequencyHz, dueNs, postedNs) {
      if (!audio || !audio.node) return;
      const nowNs = performance.now() * 1e6;
      lastChangeMs = nowNs / 1e6;
      quietHeard = false;
      if (recording && recordingDueNs === null && frequencyHz > 0) {
        recordingDueNs = dueNs - postedNs + nowNs;
      }
      wake();
      latestMs = Math.max(latestMs, (postedNs - dueNs) / 1e6);
      const frame = Math.round(audio.context.currentTime * audio.context.sampleRate);
      batch.push([emulatedNs, frequencyHz, dueNs - postedNs + nowNs, nowNs, frame]);
      scheduleFlush();
    },
  };

  // For the tests: whether sound runs, and a recording of the worklet's output.
  const tests = {
    soundRunning: () => page.audioGeneration() !== 0,
    // The most a speaker change came after its due time since the last call (ms): how far the
    // page's thread (the program's and the picture's) fell behind the emulated clock.
    takeLateness() {
      const late = latestMs;
      latestMs = 0;
      return late;
    },
    // The most a speaker change waited in the page for its batch to go since the last call (ms).
    takeBatchWait() {
      const wait = sentLatestMs;
      sentLatestMs = 0;
      return wait;
    },
    // How many messages the page posted to the worklet so far.
    audioMessages: () => messages,
    // Whether the context stands suspended through a silence.
    soundIdle: () => Boolean(audio && audio.idle && audio.context.state === 'suspended'),
    // Whether the context runs and the worklet knows when its output is heard.
    soundClocked: () => Boolean(audio && audio.ready && !audio.idle && !audio.clockPending &&
                                audio.context.state === 'running'),
    startRecording() {
      recording = [];
      recordingDueNs = null;
      post({ record: true });
    },
    // The recording so far as base64 of 32-bit float samples, and stops it. The worklet's chunks
    // that follow each other without a gap stay together; each such stretch is put where the
    // browser's output clock says it was heard (the median over its chunks, read as they came),
    // from the first one's start: a suspension in between is the silence it was.
    stopRecording() {
      post({ record: false });
      return new Promise((resolve) => setTimeout(() => {
        const chunks = recording || [];
        recording = null;
        const rate = audio.context.sampleRate;
        const stretches = [];
        let last = null;
        for (const c of chunks) {
          const next = last && last.workletNs + last.samples.length * 1e9 / rate;
          if (!last || Math.abs(c.workletNs - next) > 1e9 / rate) {
            stretches.push({ chunks: [], length: 0, starts: [] });
          }
          const stretch = stretches[stretches.length - 1];
          stretch.starts.push(c.heardNs - stretch.length * 1e9 / rate);
          stretch.chunks.push(c);
          stretch.length += c.samples.length;
          last = c;
        }
        for (const stretch of stretches) {
          const sorted = stretch.starts.slice().sort((a, b) => a - b);
          stretch.startNs = sorted[Math.floor(sorted.length / 2)];
        }
        const first = stretches.length > 0 ? stretches[0].startNs : 0;
        recordingStartNs = first;
        let total = 0;
        for (const stretch of stretches) {
          stretch.at = Math.max(total, Math.round((stretch.startNs - first) * rate / 1e9));
          total = stretch.at + stretch.length;
        }
        const all = new Float32Array(total);
        for (const stretch of stretches) {
          let at = stretch.at;
          for (const c of stretch.chunks) {
            all.set(c.samples, at);
            at += c.samples.length;
          }
        }
        const bytes = new Uint8Array(all.buffer);
        let text = '';
        for (let i = 0; i < bytes.length; i += 0x8000) {
          text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        }
        resolve(btoa(text));
      }, 300));
    },
    // On the page's clock (ns): where the last recording starts to be heard, and when its first
    // tone was due; with the tone's onset in the recording, the offset of the sound from the
    // emulated clock, to be compared between recordings.
    recordingTimes: () => ({ startNs: recordingStartNs, firstDueNs: recordingDueNs }),
    // Port write to sound: the lead from posting to sound (median of the latest changes) and the
    // browser's own output latency, in ms.
    audioLatencyMs() {
      if (!audio || leads.length === 0) return null;
      const sorted = leads.slice().sort((a, b) => a - b);
      const lead = sorted[Math.floor(sorted.length / 2)] / audio.context.sampleRate * 1000;
      const base = (audio.context.baseLatency || 0) * 1000;
      const out = (audio.context.outputLatency || 0) * 1000;
      return { leadMs: lead, baseMs: base, outputMs: out, totalMs: lead + base + out };
    },
  };

  showSound();
  return { gesture, holdsKeys, pump, page, tests };
}
