// The page around the program: the canvas as its monitor, the keyboard and the touch row as its
// keyboard, Web Audio as its speaker, and the bar (sound, speed, full screen). The program
// (spheratron.js, built from web.cpp) calls Module.page; nothing here talks to any other host.
'use strict';

var Module = (function () {
  const SAMPLE_RATE_HZ = 48000;  // the speaker synthesis's own rate
  const canvas = document.getElementById('screen');
  const context2d = canvas.getContext('2d', { alpha: false });
  const monitor = document.getElementById('monitor');
  const soundButton = document.getElementById('sound');
  const hint = document.getElementById('hint');
  const speedLabel = document.getElementById('speed');
  const ending = document.getElementById('ending');
  const output = document.getElementById('output');
  const touchRow = document.getElementById('touch');
  const entryField = document.getElementById('entry-field');

  const keys = [];
  const speedChanges = [];
  let runAgain = false;
  let waiter = null;
  let lastOutput = '';
  let ended = false;
  // From the page's navigation start: the program's start, its first picture, the menu waiting.
  const stats = { startMs: 0, firstPictureMs: 0, menuMs: 0, pictures: 0 };

  function wake() {
    if (waiter) {
      const w = waiter;
      waiter = null;
      clearTimeout(w.timer);
      w.done();
    }
  }

  // The picture: 4:3 and as large as the page allows, whatever the mode's backing size.
  function fitPicture() {
    const w = monitor.clientWidth;
    const h = monitor.clientHeight;
    let width = w;
    let height = Math.floor(w * 3 / 4);
    if (height > h) {
      height = h;
      width = Math.floor(h * 4 / 3);
    }
    canvas.style.width = width + 'px';
    canvas.style.height = height + 'px';
  }
  window.addEventListener('resize', fitPicture);
  document.addEventListener('fullscreenchange', fitPicture);

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(() => {});
    }
  }

  // --- sound -------------------------------------------------------------------------------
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

  // --- keyboard ----------------------------------------------------------------------------
  // Browser key names as the virtual PC's key tables spell them.
  const NAMED_KEYS = {
    Enter: 'Enter', Escape: 'Esc', Backspace: 'Backspace', Tab: 'Tab',
    F1: 'F1', F2: 'F2', F3: 'F3', F4: 'F4', F5: 'F5', F6: 'F6', F7: 'F7', F8: 'F8', F9: 'F9',
    F10: 'F10', F11: 'F11', F12: 'F12', ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left',
    ArrowRight: 'Right', Home: 'Home', End: 'End', PageUp: 'PgUp', PageDown: 'PgDn',
    Insert: 'Ins', Delete: 'Del',
  };
  const MOD_SHIFT = 1, MOD_CTRL = 2, MOD_ALT = 4;

  function pushKey(key) {
    keys.push(key);
    wake();
  }

  // The key as the program receives it, or null for a key it does not get.
  function keyFor(event) {
    const mods = (event.shiftKey ? MOD_SHIFT : 0) | (event.ctrlKey ? MOD_CTRL : 0) |
                 (event.altKey ? MOD_ALT : 0);
    const chord = event.ctrlKey || event.altKey;
    if (NAMED_KEYS[event.key]) return { name: NAMED_KEYS[event.key], mods };
    if (event.key === ' ') return chord ? { name: 'Space', mods } : { ch: 32, mods: 0 };
    if (chord) {
      // Ctrl or Alt with a letter or digit: the key itself, whatever the layout made of it.
      let m = /^Key([A-Z])$/.exec(event.code);
      if (m) return { ch: m[1].toLowerCase().charCodeAt(0), mods };
      m = /^Digit([0-9])$/.exec(event.code);
      if (m) return { ch: m[1].charCodeAt(0), mods };
    }
    if (event.key.length === 1) {
      const ch = event.key.charCodeAt(0);
      // The character as typed (Shift already applied); beyond ASCII the PC's US keyboard has
      // no key.
      if (ch >= 32 && ch < 127) return { ch, mods: chord ? mods : 0 };
    }
    return null;
  }

  window.addEventListener('keydown', (event) => {
    if (event.target === entryField) return;
    gesture();
    if (event.altKey && !event.ctrlKey && event.key === 'Enter') {
      event.preventDefault();
      toggleFullscreen();
      return;
    }
    if (event.ctrlKey && !event.altKey && (event.key === 'F11' || event.key === 'F12')) {
      event.preventDefault();
      speedChanges.push(event.key === 'F12' ? 1 : -1);
      wake();
      return;
    }
    const key = keyFor(event);
    if (!key) return;
    event.preventDefault();
    pushKey(key);
  });

  // A touch device: the menu's keys, Enter and Esc, and a field for typed answers.
  function showTouchRow() {
    touchRow.hidden = false;
    fitPicture();
  }
  if (window.matchMedia && window.matchMedia('(pointer: coarse)').matches) showTouchRow();
  window.addEventListener('touchstart', showTouchRow, { once: true, passive: true });
  touchRow.addEventListener('click', (event) => {
    const button = event.target.closest('button');
    if (!button) return;
    gesture();
    if (button.dataset.name) pushKey({ name: button.dataset.name, mods: 0 });
    else if (button.dataset.char) pushKey({ ch: button.dataset.char.charCodeAt(0), mods: 0 });
  });
  entryField.addEventListener('input', () => {
    for (const c of entryField.value) {
      const ch = c.charCodeAt(0);
      if (ch >= 32 && ch < 127) pushKey({ ch, mods: 0 });
    }
    entryField.value = '';
  });
  entryField.addEventListener('keydown', (event) => {
    gesture();
    if (event.key === 'Enter' || event.key === 'Backspace' || event.key === 'Escape') {
      event.preventDefault();
      pushKey({ name: NAMED_KEYS[event.key], mods: 0 });
    }
  });

  // --- bar ---------------------------------------------------------------------------------
  document.getElementById('slower').addEventListener('click', () => {
    speedChanges.push(-1);
    wake();
  });
  document.getElementById('faster').addEventListener('click', () => {
    speedChanges.push(1);
    wake();
  });
  document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);
  document.getElementById('run-again').addEventListener('click', () => {
    runAgain = true;
    ending.hidden = true;
    lastOutput = '';
    ended = false;
    fitPicture();
    canvas.focus();
    wake();
  });

  // --- what the program calls (library.js) -------------------------------------------------
  const page = {
    waitForInput(timeoutMs, done) {
      if (stats.pictures > 0 && !stats.menuMs) stats.menuMs = performance.now();
      const w = { done };
      w.timer = setTimeout(() => {
        if (waiter === w) waiter = null;
        done();
      }, timeoutMs);
      waiter = w;
    },
    // The picture's pixels, of which the rectangle (x, y, w, h) changed.
    present(rgba, width, height, x, y, w, h) {
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
      }
      context2d.putImageData(new ImageData(rgba, width, height), 0, 0, x, y, w, h);
      stats.pictures += 1;
      if (!stats.firstPictureMs) stats.firstPictureMs = performance.now();
    },
    takeKey() {
      return keys.shift() || null;
    },
    takeSpeedChange() {
      return speedChanges.shift() || 0;
    },
    showSpeed(factor) {
      speedLabel.textContent = factor + '×';
    },
    takeRunAgain() {
      const r = runAgain;
      runAgain = false;
      return r;
    },
    output(text) {
      lastOutput += text;
      output.textContent = lastOutput;
    },
    ended() {
      ended = true;
      output.textContent = lastOutput;
      ending.hidden = false;
      fitPicture();
    },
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

  // For the tests: the state of the page, and a recording of the worklet's output.
  window.spheratron = {
    stats,
    ended: () => ended,
    lastOutput: () => lastOutput,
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
  fitPicture();
  canvas.focus();

  return {
    page,
    canvas,
    onRuntimeInitialized: () => {
      stats.startMs = performance.now();
    },
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
  };
})();
