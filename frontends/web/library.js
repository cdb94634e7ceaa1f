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
    Module.page.lastTaken = key;
    if (!key) return 0;
    HEAP32[(info >> 2) + 1] = key.mods;
    if (key.name) {
      stringToUTF8(key.name, name, name_size);
      return 1;
    }
    HEAP32[info >> 2] = key.ch;
    return 2;
  },
  // The key last taken came at this time of the emulated clock.
  web_key_taken: function(emulated_ms) {
    Module.page.keyTaken(Module.page.lastTaken, emulated_ms);
  },
  // Whether the share button asked for a link; web_share answers it with the emulated time now.
  web_take_share: function() {
    return Module.page.takeShare() ? 1 : 0;
  },
  web_share: function(emulated_ms) {
    Module.page.share(emulated_ms);
  },
  web_take_screenshot: function() {
    return Module.page.takeScreenshot() ? 1 : 0;
  },
  web_save_screenshot: function(rgba, width, height) {
    Module.page.saveScreenshot(new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4)
                                 .slice(), width, height);
  },
  // The text cursor's underline in the picture's pixels; on 0: none.
  web_cursor: function(on, x, y, w, h, rgb, half_period_ms) {
    Module.page.cursor(on !== 0, x, y, w, h, rgb >>> 0, half_period_ms);
  },
  // The program starts (on 1) or stops (on 0) waiting for a key.
  web_reading: function(on) {
    Module.page.audioReading(on !== 0);
  },
  // The screen whose keys the help line under the picture names: 0 a text screen, 1 a picture
  // waiting for a key, 2 a run.
  web_help: function(screen) {
    Module.page.help(screen);
  },
  web_screen_text: function(text, size) {
    Module.page.screenText(UTF8ArrayToString(HEAPU8, text, size));
  },
  // The link's key script: its size in bytes, then the text itself (with a closing zero).
  web_link_script_size: function() {
    Module.page.linkText = Module.page.linkScript();
    return lengthBytesUTF8(Module.page.linkText);
  },
  web_link_script: function(text, size) {
    stringToUTF8(Module.page.linkText, text, size);
  },
  web_link_broken: function(why, size) {
    Module.page.linkBroken(UTF8ArrayToString(HEAPU8, why, size));
  },
  web_link_key_typed: function(emulated_ms, last) {
    Module.page.linkKeyTyped(emulated_ms, last !== 0);
  },
  web_hold_at_link_end: function() {
    return Module.page.holdAtLinkEnd() ? 1 : 0;
  },
  web_link_held: function() {
    return Module.page.linkHeld() ? 1 : 0;
  },
  web_take_speed_change: function() {
    return Module.page.takeSpeedChange();
  },
  // The user stepped the speed (faster 1, slower 0) at this time of the emulated clock.
  web_speed_taken: function(faster, emulated_ms) {
    Module.page.speedTaken(faster !== 0, emulated_ms);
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
  // From emulated_ns on (the emulated clock), the speaker sounds frequency_hz (0: silent); due_ns
  // is the host clock (performance.now, in ns) at which that instant is due, posted_ns now.
  web_audio_change: function(emulated_ns, frequency_hz, due_ns, posted_ns) {
    Module.page.audioChange(emulated_ns, frequency_hz, due_ns, posted_ns);
  },
});
