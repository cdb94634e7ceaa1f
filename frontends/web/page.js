// The page around the program: the canvas as its monitor (monitor.js), the keyboard and the
// touch row as its keyboard, Web Audio as its speaker (page_audio.js), and the bar (sound, speed,
// full screen, share). The program (spheratron.js, built from web.cpp) calls Module.page; nothing here talks
// to any other host.
'use strict';

var Module = (function () {
  // The monitor's look, 'sharp' or 'crt', as the user last chose it on this site (none kept
  // where the browser keeps nothing: sharp).
  const LOOK_KEY = 'spheratron.monitor';
  function keptLook() {
    try {
      return localStorage.getItem(LOOK_KEY) === 'crt' ? 'crt' : 'sharp';
    } catch (error) {
      return 'sharp';
    }
  }

  // The picture's box: it has the keyboard's focus and holds the monitor's canvas. (The tests
  // may ask for one painter: window.spheratronPainter, 'webgl' or '2d'.)
  const canvas = document.getElementById('screen');
  const picture = SpheratronMonitor.create(canvas, window.spheratronPainter || 'auto', keptLook());
  const monitor = document.getElementById('monitor');
  const soundButton = document.getElementById('sound');
  const hint = document.getElementById('hint');
  const message = document.getElementById('message');
  const loading = document.getElementById('loading');
  const screenText = document.getElementById('screen-text');
  const speedLabel = document.getElementById('speed');
  const ending = document.getElementById('ending');
  const output = document.getElementById('output');
  const touchRow = document.getElementById('touch');
  const entryField = document.getElementById('entry-field');

  const keys = [];
  const speedChanges = [];
  let screenshotsAsked = 0;
  const TEXT_SETTLE_MS = 300;
  let textTimer = null;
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

  function say(text) {
    message.textContent = text;
  }

  // Opened as a file, the browser fetches nothing beside it: the program cannot load.
  const fromFile = location.protocol === 'file:';
  if (fromFile) {
    loading.textContent = 'This page cannot run from a file: serve this folder, for example ' +
                          'with `python3 -m http.server`, and open it from there.';
    // The message alone: no empty picture, sound hint or controls that would do nothing.
    document.body.classList.add('from-file');
  }

  // Round the picture, the margin that its focus ring takes (none where a finger points: no ring).
  const RING_MARGIN_PX = 4;
  const coarsePointer = window.matchMedia && window.matchMedia('(pointer: coarse)').matches;

  // The picture: 4:3 and as large as the page allows, placed at whole device pixels.
  function fitPicture() {
    const margin = coarsePointer ? 0 : RING_MARGIN_PX;
    const w = Math.max(1, monitor.clientWidth - 2 * margin);
    const h = Math.max(1, monitor.clientHeight - 2 * margin);
    let width = w;
    let height = Math.floor(w * 3 / 4);
    if (height > h) {
      height = h;
      width = Math.floor(h * 4 / 3);
    }
    const ratio = window.devicePixelRatio || 1;
    const box = monitor.getBoundingClientRect();
    const left = Math.round((box.left + margin + (w - width) / 2) * ratio) / ratio - box.left;
    const top = Math.round((box.top + margin + (h - height) / 2) * ratio) / ratio - box.top;
    canvas.style.margin = '0';
    canvas.style.left = left + 'px';
    canvas.style.top = top + 'px';
    canvas.style.right = 'auto';
    canvas.style.bottom = 'auto';
    picture.place(width, height, ratio);
  }
  window.addEventListener('resize', fitPicture);
  document.addEventListener('fullscreenchange', fitPicture);
  if (window.matchMedia) {
    // A change of zoom changes the device pixels per CSS pixel.
    const watchRatio = () => {
      window.matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`)
        .addEventListener('change', () => { fitPicture(); watchRatio(); }, { once: true });
    };
    watchRatio();
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(() => {});
    }
  }

  // After a click on a control the picture has the keyboard again; after the keyboard used the
  // control (Enter or Space: a click of detail 0), focus stays where the user put it.
  function backToPicture(event) {
    if (!event || event.detail > 0) canvas.focus();
  }

  // --- sound (page_audio.js) ---------------------------------------------------------------
  // (Opened as a file, no sound: the browser would refuse to fetch the worklet's module.) A key
  // that wakes the sound waits for it; the program looks again once it is let go.
  const sound = fromFile
    ? { gesture() {}, page: {}, tests: {}, pump() {}, holdsKeys: () => false }
    : createPageAudio({ soundButton, hint, canvas, keysReleased: () => wake() });
  const gesture = sound.gesture;
  // The sound button used from the keyboard keeps the focus, as the other controls do.
  soundButton.addEventListener('click', (event) => {
    if (event.detail === 0) soundButton.focus();
  });

  // --- keyboard ----------------------------------------------------------------------------
  // Browser key names as the virtual PC's key tables spell them.
  const NAMED_KEYS = {
    Enter: 'Enter', Escape: 'Esc', Backspace: 'Backspace',
    F1: 'F1', F2: 'F2', F3: 'F3', F4: 'F4', F5: 'F5', F6: 'F6', F7: 'F7', F8: 'F8', F9: 'F9',
    F10: 'F10', ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left',
    ArrowRight: 'Right', Home: 'Home', End: 'End', PageUp: 'PgUp', PageDown: 'PgDn',
    Insert: 'Ins', Delete: 'Del',
  };
  const MOD_SHIFT = 1, MOD_CTRL = 2, MOD_ALT = 4;

  function pushKey(key) {
    keys.push(key);
    wake();
  }

  // The browser's own keys, which the page neither takes nor cancels: Tab moves the focus, F11
  // and F12 are full screen and the developer tools, and Ctrl or the system key with a character
  // are zoom, find, print, reload and the rest.
  function browserKey(event) {
    if (event.metaKey || event.key === 'Tab' || event.key === 'F11' || event.key === 'F12') {
      return true;
    }
    return event.ctrlKey && !event.altKey && event.key.length === 1;
  }

  // The key as the program receives it, or null for a key it does not get.
  function keyFor(event) {
    const mods = (event.shiftKey ? MOD_SHIFT : 0) | (event.ctrlKey ? MOD_CTRL : 0) |
                 (event.altKey ? MOD_ALT : 0);
    const chord = event.ctrlKey || event.altKey;
    if (NAMED_KEYS[event.key]) return { name: NAMED_KEYS[event.key], mods };
    if (event.key === ' ') return chord ? { name: 'Space', mods } : { ch: 32, mods: 0 };
    if (chord) {
      // Alt with a letter or digit: the key itself, whatever the layout made of it.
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

  const MODIFIER_KEYS = new Set(['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock']);

  // Keys reach the program only while the picture has the focus.
  canvas.addEventListener('keydown', (event) => {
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
    // The screenshot key, as in the window: never the program's.
    if (event.ctrlKey && !event.altKey && !event.shiftKey && event.key === 'F5') {
      event.preventDefault();
      if (ended) saveScreen(picture.screen());
      else {
        screenshotsAsked += 1;
        wake();
      }
      return;
    }
    if (browserKey(event) || MODIFIER_KEYS.has(event.key)) return;
    if (ended) {
      // The program ended: a key runs it again.
      event.preventDefault();
      startAgain();
      return;
    }
    const key = keyFor(event);
    if (!key) return;
    event.preventDefault();
    pushKey(key);
  });

  // Esc on a control of the page gives the keyboard back to the picture.
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && event.target !== canvas && event.target !== entryField) {
      event.preventDefault();
      canvas.focus();
    }
  });

  // The screen as a PNG among the downloads, named as the window names its screenshots.
  function saveScreen(screen) {
    if (!screen) return;
    const sheet = document.createElement('canvas');
    sheet.width = screen.width;
    sheet.height = screen.height;
    sheet.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(screen.rgba),
                                                      screen.width, screen.height), 0, 0);
    const t = new Date();
    const two = (n) => String(n).padStart(2, '0');
    const name = `spheratron-${t.getFullYear()}${two(t.getMonth() + 1)}${two(t.getDate())}-` +
                 `${two(t.getHours())}${two(t.getMinutes())}${two(t.getSeconds())}.png`;
    sheet.toBlob((blob) => {
      if (!blob) {
        say('no screenshot: the browser made no PNG');
        return;
      }
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = name;
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
      say(`screenshot saved as ${name}`);
    }, 'image/png');
  }

  // A touch device: the menu's keys, Enter, Esc and Backspace, and a field for typed answers.
  // (Shown from the first layout where a finger points, by the style sheet; elsewhere from the
  // first touch.)
  function showTouchRow() {
    document.body.classList.add('touched');
    fitPicture();
  }
  window.addEventListener('touchstart', showTouchRow, { once: true, passive: true });
  touchRow.addEventListener('click', (event) => {
    const button = event.target.closest('button');
    if (!button) return;
    gesture();
    if (ended) {
      startAgain();
      return;
    }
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

  // --- a link that types the keys again -----------------------------------------------------
  // The keys the program took, each with the emulated time at which it came, written as the
  // headless runner's key script: "wait MS" before a key that came MS ms after the one before.
  let taken = [];
  let lastKeyMs = 0;
  let replayText = '';  // the opened link's script, once the page has typed all of it
  let replaying = false;
  let linkHeld = false;  // the program stands still at the link's end until the test lets go

  function keyLine(key) {
    const prefix = (key.mods & MOD_SHIFT && key.name ? 'Shift+' : '') +
                   (key.mods & MOD_CTRL ? 'Ctrl+' : '') + (key.mods & MOD_ALT ? 'Alt+' : '');
    if (key.name) return `key ${prefix}${key.name}`;
    if (key.ch === 32) return `key ${prefix}Space`;
    return `key ${prefix}${String.fromCharCode(key.ch)}`;
  }

  function noteKey(key, emulatedMs) {
    const waitMs = Math.floor(emulatedMs - lastKeyMs);
    lastKeyMs = emulatedMs;
    taken.push((waitMs >= 1 ? `wait ${waitMs}\n` : '') + keyLine(key) + '\n');
  }

  // A link's script without what follows its last key (a last wait or polls says where a run
  // stops; the keys typed after it count their waits from that key themselves).
  function scriptKeysOnly(text) {
    const lines = text.split('\n');
    while (lines.length && /^\s*((wait|polls)(\s.*)?|#.*)?$/.test(lines[lines.length - 1])) lines.pop();
    return lines.length ? lines.join('\n') + '\n' : '';
  }

  // The keys so far; with nowMs (the emulated time now), closed by the wait since the last key,
  // so that the script ends at this very moment.
  function sharedScript(nowMs) {
    const keysSoFar = (replaying ? linkText : replayText) + taken.join('');
    const waitMs = nowMs === undefined ? 0 : Math.floor(nowMs - lastKeyMs);
    return keysSoFar + (waitMs >= 1 ? `wait ${waitMs}\n` : '');
  }

  // The script of the opened link (#keys=...), or '' for none.
  let linkScript = '';
  let linkText = '';
  (function readLink() {
    const m = /^#keys=(.*)$/s.exec(location.hash);
    if (!m) return;
    try {
      linkScript = decodeURIComponent(m[1]);
    } catch (error) {
      say('This link\'s keys are not a key script (bad URL encoding); the program starts as usual.');
    }
  })();

  // Another link pasted into this page's address: the page opens it afresh.
  window.addEventListener('hashchange', () => {
    if (location.hash.startsWith('#keys=')) location.reload();
  });

  // The share button asks the program for the emulated time now (read at its next look at the
  // keyboard), then makes the link: the keys so far and a closing wait to this moment.
  let shareAsked = false;
  function makeLink(nowMs) {
    const script = sharedScript(nowMs);
    const url = location.href.replace(/#.*$/s, '') + '#keys=' + encodeURIComponent(script);
    history.replaceState(null, '', url);
    const count = script.split('\n').filter((l) => l.startsWith('key ')).length;
    const copied = navigator.clipboard ? navigator.clipboard.writeText(url) : Promise.reject();
    copied.then(() => say(`the link with your ${count} keys is in the address bar and copied`),
                () => say(`the link with your ${count} keys is in the address bar`));
  }
  document.getElementById('share').addEventListener('click', (event) => {
    if (ended) makeLink();
    else {
      shareAsked = true;
      wake();
    }
    backToPicture(event);
  });

  // --- bar ---------------------------------------------------------------------------------
  document.getElementById('slower').addEventListener('click', (event) => {
    speedChanges.push(-1);
    wake();
    backToPicture(event);
  });
  document.getElementById('faster').addEventListener('click', (event) => {
    speedChanges.push(1);
    wake();
    backToPicture(event);
  });
  document.getElementById('fullscreen').addEventListener('click', (event) => {
    toggleFullscreen();
    backToPicture(event);
  });
  // The monitor's look: the exact pixels, or a period monitor's scanlines and glow.
  const lookButton = document.getElementById('look');
  function showLook() {
    lookButton.querySelector('span').textContent = picture.look;
    // (Its name whole, where a narrow window shows the look alone.)
    lookButton.setAttribute('aria-label', `monitor: ${picture.look}`);
  }
  lookButton.addEventListener('click', (event) => {
    picture.setLook(picture.look === 'crt' ? 'sharp' : 'crt');
    try {
      localStorage.setItem(LOOK_KEY, picture.look);
    } catch (error) {
      // Kept for this visit only.
    }
    showLook();
    backToPicture(event);
  });
  showLook();
  function startAgain() {
    runAgain = true;
    ending.hidden = true;
    canvas.style.opacity = '';
    lastOutput = '';
    ended = false;
    fitPicture();
    canvas.focus();
    wake();
  }
  document.getElementById('run-again').addEventListener('click', startAgain);

  // --- the line of help under the picture: the keys of the screen shown ---------------------
  // The program's screens stay the original's; what they never said is said here. The menu
  // needs none (the key list below names its keys).
  const HELP_TEXT_SCREEN = 0, HELP_WAITING_PICTURE = 1, HELP_RUN = 2;
  const MENU_PROMPT = 'INPUT YOUR OPTION:';
  const helpLine = document.getElementById('help');
  let helpScreen = -1;
  let shownText = '';
  function showHelp() {
    let text = '';
    if (helpScreen === HELP_WAITING_PICTURE) text = 'any key: next page';
    // The key that ends a run stays unread and the menu takes it as its choice (the program's
    // own behaviour, kept).
    else if (helpScreen === HELP_RUN) text = 'any key ends the run and is also your menu choice';
    else if (helpScreen === HELP_TEXT_SCREEN && shownText && !shownText.includes(MENU_PROMPT)) {
      text = 'Enter keeps the value shown; Backspace edits';
    }
    if (helpLine.textContent !== text) helpLine.textContent = text;
  }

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
      picture.show(rgba, width, height, x, y, w, h);
      stats.pictures += 1;
      if (!stats.firstPictureMs) {
        stats.firstPictureMs = performance.now();
        loading.hidden = true;
        fitPicture();
      }
    },
    // The text cursor's underline in the picture's pixels (on: whether it is on the screen).
    cursor(on, x, y, w, h, rgb, halfPeriodMs) {
      picture.cursor(on ? { x, y, w, h, rgb, halfPeriodMs } : null);
    },
    // The screen's text, for screen readers: read out once it has stood still a moment, not at
    // every key typed.
    screenText(text) {
      shownText = text;
      showHelp();
      clearTimeout(textTimer);
      textTimer = setTimeout(() => {
        if (screenText.textContent !== text) screenText.textContent = text;
      }, TEXT_SETTLE_MS);
    },
    // The screen whose keys the help line names (library.js: web_help).
    help(screen) {
      helpScreen = screen;
      showHelp();
    },
    // The program tests the keyboard at every step: changes of the speaker waiting for their
    // batch go to the sound from here too.
    takeKey() {
      sound.pump();
      if (sound.holdsKeys()) return null;
      return keys.shift() || null;
    },
    // The key last taken came at this emulated time.
    keyTaken(key, emulatedMs) {
      noteKey(key, emulatedMs);
    },
    takeSpeedChange() {
      return speedChanges.shift() || 0;
    },
    // A speed step taken at this emulated time: in a link, the key that does it (the runner
    // steps its speed at Ctrl+F11 and Ctrl+F12 as the keyboard does).
    speedTaken(faster, emulatedMs) {
      noteKey({ name: faster ? 'F12' : 'F11', mods: MOD_CTRL }, emulatedMs);
    },
    takeShare() {
      const asked = shareAsked;
      shareAsked = false;
      return asked;
    },
    share(emulatedMs) {
      makeLink(emulatedMs);
    },
    takeScreenshot() {
      const asked = screenshotsAsked > 0;
      if (asked) screenshotsAsked -= 1;
      return asked;
    },
    saveScreenshot(rgba, width, height) {
      saveScreen({ width, height, rgba });
    },
    showSpeed(factor) {
      speedLabel.textContent = factor + '×';
    },
    // The opened link's key script for the program to type ('' for none).
    linkScript() {
      const script = linkScript;
      linkScript = '';
      replaying = script !== '';
      if (replaying) linkText = script;
      return script;
    },
    linkBroken(why) {
      replaying = false;
      say(`This link's keys are not a key script (${why}); the program starts as usual.`);
    },
    // A key of the link typed at this emulated time; done: the last one.
    linkKeyTyped(emulatedMs, done) {
      lastKeyMs = emulatedMs;
      if (done) {
        replaying = false;
        replayText = scriptKeysOnly(linkText);
      }
    },
    // The link's script is typed and its last wait is over: whether the program is to stand
    // still here (the test asks for it, to look at that moment's picture).
    holdAtLinkEnd() {
      window.spheratron.linkEnded = true;
      linkHeld = window.spheratronHoldAtLinkEnd === true;
      return linkHeld;
    },
    linkHeld() {
      return linkHeld;
    },
    takeRunAgain() {
      const r = runAgain;
      runAgain = false;
      if (r) {
        taken = [];
        lastKeyMs = 0;
      }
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
      canvas.style.opacity = '0.4';
      picture.cursor(null);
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
    // The screen as last shown (without the cursor), and how the page shows it.
    screen: () => picture.screen(),
    redraw: () => picture.redraw(),
    painter: () => picture.kind,
    look: () => picture.look,
    frames: () => picture.frames(),
    script: sharedScript,
    linkEnded: false,
    letGo() {
      linkHeld = false;
      wake();
    },
    ...sound.tests,
  };

  // Offline once opened: the service worker keeps the site's files (registered once the page
  // has loaded, so that it takes nothing from the first load).
  if (!fromFile && 'serviceWorker' in navigator) {
    window.addEventListener('load', () => {
      navigator.serviceWorker.register('service-worker.js')
        .catch((error) => console.warn('no offline copy:', error.message));
    });
  }

  fitPicture();
  // The keyboard goes to the picture at once; its ring shows only once the keyboard moves focus.
  if (!fromFile) canvas.focus({ focusVisible: false });

  return {
    page,
    canvas,
    onRuntimeInitialized: () => {
      stats.startMs = performance.now();
    },
    // Opened as a file: the program is not fetched at all (the browser would refuse it).
    instantiateWasm: fromFile ? () => ({}) : undefined,
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
  };
})();
