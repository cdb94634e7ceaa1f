// What the web front-end (web.cpp) calls in the page. The page's own code (page.js) sets
// Module.page before the program starts; these functions only pass values across.
mergeInto(LibraryManager.library, {
  web_now_ms: function() {
    return performance.now();
  },
  // Blocks the program (through Asyncify) until the page has input for it or timeout_ms passed.
  web_wait: function(timeout_ms) {
    return Asyncify.handleSleep(function(wakeUp) {
      Module.page.waitForInput(timeout_ms, function() { wakeUp(0); });
    });
  },
  web_present: function(rgba, width, height, x, y, w, h) {
    Module.page.present(new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4), width,
                        height, x, y, w, h);
  },
  // 0: no key; 1: a named key, its name written to name (at most name_size bytes); 2: a
  // character key, its code in info[0]. info[1]: modifiers, 1 Shift, 2 Ctrl, 4 Alt.
  web_take_key: function(name, name_size, info) {
    var key = Module.page.takeKey();
    if (!key) return 0;
    HEAP32[(info >> 2) + 1] = key.mods;
    if (key.name) {
      stringToUTF8(key.name, name, name_size);
      return 1;
    }
    HEAP32[info >> 2] = key.ch;
    return 2;
  },
  web_take_speed_change: function() {
    return Module.page.takeSpeedChange();
  },
  web_show_speed: function(factor) {
    Module.page.showSpeed(factor);
  },
  web_take_run_again: function() {
    return Module.page.takeRunAgain() ? 1 : 0;
  },
  web_stdout: function(data, size) {
    Module.page.output(UTF8ArrayToString(HEAPU8, data, size));
  },
  web_ended: function() {
    Module.page.ended();
  },
  // The sound: 0 while there is none (no gesture yet, or turned off); a new number each time
  // a new audio stream starts.
  web_audio_generation: function() {
    return Module.page.audioGeneration();
  },
  // A new audio stream: the worklet's timeline places the next change afresh.
  web_audio_restart: function() {
    Module.page.audioRestart();
  },
  // From emulated_ns on (the emulated clock), the speaker sounds frequency_hz (0: silent).
  web_audio_change: function(emulated_ns, frequency_hz) {
    Module.page.audioChange(emulated_ns, frequency_hz);
  },
});
