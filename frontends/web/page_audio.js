// The page's speaker: a Web Audio context whose audio worklet (speaker-worklet.js) renders the
// speaker's changes with the same timeline and synthesis as the window's sound card. Audio may
// start only after a gesture (the first click or key); the "sound" button switches it on and off.
// page.js takes what the program calls (page) and what the tests read (tests) from here.
'use strict';

function createPageAudio({ soundButton, hint, canvas }) {
  const SAMPLE_RATE_HZ = 48000;  // the speaker synthesis's own rate
  // The synthesis module is fetched at once; the audio itself may start only after a gesture.
  const synthBytes = fetch('speaker-synth.wasm').then((r) => r.arrayBuffer());
  let audio = null;  // { context, node, ready }
  let soundWanted = true;
  let generation = 0;
  let recording = null;  // Float32Array chunks while the test hook records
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
    audio = { context, node: null, ready: false };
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
          if (recording && event.data.recorded) recording.push(event.data.recorded);
          if (event.data.leads) {
            leads.push(...event.data.leads);
            if (leads.length > 1000) leads.splice(0, leads.length - 1000);
          }
        };
        node.connect(context.destination);
        audio.node = node;
        audio.ready = true;
        generation += 1;
        showSound();
      })
      .catch((error) => {
        console.error('no sound:', error);
      });
  }

  function setSound(on) {
    soundWanted = on;
    if (audio) {
      if (on) {
        audio.context.resume();
        generation += 1;  // the stream stood still while silent: the timeline starts afresh
      } else {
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
      return audio && audio.ready && soundWanted && audio.context.state === 'running' ?
        generation : 0;
    },
    audioRestart() {
      if (audio && audio.node) audio.node.port.postMessage({ restart: true });
    },
    // Posted with the frame it leaves at, so that the worklet can tell how long until it sounds.
    audioChange(emulatedNs, frequencyHz) {
      if (!audio || !audio.node) return;
      const frame = Math.round(audio.context.currentTime * audio.context.sampleRate);
      audio.node.port.postMessage([emulatedNs, frequencyHz, frame]);
    },
  };

  // For the tests: whether sound runs, and a recording of the worklet's output.
  const tests = {
    soundRunning: () => page.audioGeneration() !== 0,
    startRecording() {
      recording = [];
      audio.node.port.postMessage({ record: true });
    },
    // The recording so far as base64 of 32-bit float samples, and stops it.
    stopRecording() {
      audio.node.port.postMessage({ record: false });
      return new Promise((resolve) => setTimeout(() => {
        const chunks = recording || [];
        recording = null;
        let total = 0;
        for (const c of chunks) total += c.length;
        const all = new Float32Array(total);
        let at = 0;
        for (const c of chunks) {
          all.set(c, at);
          at += c.length;
        }
        const bytes = new Uint8Array(all.buffer);
        let text = '';
        for (let i = 0; i < bytes.length; i += 0x8000) {
          text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        }
        resolve(btoa(text));
      }, 300));
    },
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
