// The page around the program: the canvas as its monitor, the keyboard and the touch row as its
// keyboard, Web Audio as its speaker (page_audio.js), and the bar (sound, speed, full screen).
// The program (spheratron.js, built from web.cpp) calls Module.page; nothing here talks to any
// other host.
'use strict';

var Module = (function () {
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

  // --- sound (page_audio.js) ---------------------------------------------------------------
  const sound = createPageAudio({ soundButton, hint, canvas });
  const gesture = sound.gesture;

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
    ...sound.page,
  };

  // For the tests: the state of the page, and the sound's own hooks (a recording of the
  // worklet's output).
  window.spheratron = {
    stats,
    ended: () => ended,
    lastOutput: () => lastOutput,
    ...sound.tests,
  };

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
