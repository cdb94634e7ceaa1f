// The page's speaker: a Web Audio context whose audio worklet (speaker-worklet.js) renders the
// speaker's changes with the same timeline and synthesis as the window's sound card. Audio may
// start only after a gesture (the first click or key); the "sound" button switches it on and off.
// After about a second of silence (the worklet says when) while the program waits for a key, the
// context is suspended, so that a page at the menu costs the browser no audio work, and the key
// or the next change resumes it. In a run (the program only tests the keyboard) it stays on: a
// resume takes the browser longer than a wall tone's lead, so a tone after a long silence there
// would come late. The worklet
// places every change by the page's clock, which runs on meanwhile, so a resume moves no tone.
// page.js takes what the program calls (page) and what the tests read (tests) from here.
'use strict';

function createPageAudio({ soundButton, hint, canvas }) {
  const SAMPLE_RATE_HZ = 48000;  // the speaker synthesis's own rate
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
  function postClock() {
    if (audio && audio.node && audio.context.state === 'running') {
      audio.node.port.postMessage({ clock: readClock() });
    }
  }

  // The worklet heard a second of silence: suspend, unless a change came meanwhile.
  function idle() {
    if (!audio || audio.idle || !soundWanted || !programReading || !quietHeard ||
        audio.context.state !== 'running') return;
    if (performance.now() - lastChangeMs < 1000) return;
    audio.idle = true;
    audio.node.port.postMessage({ clock: null });
    audio.context.suspend();
  }

  // A change while suspended for silence, or a key or click that may bring one: resume, and tell
  // the worklet when its output is heard once the context's output has moved on from where it
  // stood. A resume takes the browser some 20 ms, more than a change's lead; a key's sound (the
  // box's first chirp comes 24 ms after the key) is placed in time because the key itself wakes
  // the context, before the program has even read it.
  function wake() {
    if (!audio || !audio.idle) return;
    audio.idle = false;
    audio.waking = true;
    resumeWithClock();
  }

  // Until the context's output has moved on from where it stood, the worklet has no clock and
  // places nothing: the changes wait for it.
  function resumeWithClock() {
    audio.clockPending = true;
    const stood = audio.context.currentTime;
    audio.context.resume().then(() => {
      const poll = () => {
        if (audio.idle || !soundWanted) return;
        const stamp = audio.context.getOutputTimestamp();
        if (audio.context.currentTime > stood && (!stamp.performanceTime || stamp.contextTime > stood)) {
          audio.waking = false;
          audio.clockPending = false;
          postClock();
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
        audio.node.port.postMessage({ clock: null });
        audio.context.suspend();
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
      if (audio && audio.node) audio.node.port.postMessage({ restart: true });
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
      const frame = Math.round(audio.context.currentTime * audio.context.sampleRate);
      audio.node.port.postMessage([emulatedNs, frequencyHz, dueNs - postedNs + nowNs, nowNs, frame]);
      if (!audio.idle && !audio.clockPending && audio.context.state === 'running') postClock();
    },
  };

  // For the tests: whether sound runs, and a recording of the worklet's output.
  const tests = {
    soundRunning: () => page.audioGeneration() !== 0,
    // Whether the context stands suspended through a silence.
    soundIdle: () => Boolean(audio && audio.idle && audio.context.state === 'suspended'),
    startRecording() {
      recording = [];
      recordingDueNs = null;
      audio.node.port.postMessage({ record: true });
    },
    // The recording so far as base64 of 32-bit float samples, and stops it. The worklet's chunks
    // that follow each other without a gap stay together; each such stretch is put where the
    // browser's output clock says it was heard (the median over its chunks, read as they came),
    // from the first one's start: a suspension in between is the silence it was.
    stopRecording() {
      audio.node.port.postMessage({ record: false });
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
  return { gesture, page, tests };
}
