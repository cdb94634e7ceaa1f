// The speaker on the audio thread: the page posts the speaker's changes stamped on the emulated
// clock ([emulated_ns, frequency_hz, posted_frame]), and the same speaker timeline and
// band-limited synthesis as the window's place and render them (speaker-synth.wasm). Where each
// change sounded goes back to the page, as its lead from posting to sound, for the latency.
'use strict';

const RECORD_CHUNK_SAMPLES = 4800;
// Leads go back to the page in batches, not one message per change.
const LEAD_BATCH = 32;
// Changes waiting to learn where they sounded; a change never heard (silent while silent) is
// passed over when a later one is placed, and this bounds the rest.
const POSTED_MAX = 4096;

class SpeakerProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { wasm, sampleRate: rate } = options.processorOptions;
    // The module's only imports are the C library's hooks for memory growth and exit.
    const instance = new WebAssembly.Instance(new WebAssembly.Module(wasm), {
      env: { emscripten_notify_memory_growth() {} },
      wasi_snapshot_preview1: { proc_exit() {} },
    });
    this.speaker = instance.exports;
    if (this.speaker._initialize) this.speaker._initialize();
    this.speaker.speaker_timeline_reset(rate);
    this.posted = [];  // [emulated_ns, posted_frame] of changes not yet placed, in order
    this.leads = [];
    this.rendered = 0;  // samples rendered so far, the timeline's count
    this.recording = null;
    this.recorded = 0;
    this.port.onmessage = (event) => {
      const message = event.data;
      if (Array.isArray(message)) {
        const [emulatedNs, frequencyHz, postedFrame] = message;
        this.speaker.speaker_timeline_change(emulatedNs, frequencyHz);
        if (this.posted.length < POSTED_MAX) this.posted.push([emulatedNs, postedFrame]);
      } else if (message.restart === true) {
        this.speaker.speaker_timeline_restart();
      } else if (message.record === true) {
        this.recording = new Float32Array(RECORD_CHUNK_SAMPLES);
        this.recorded = 0;
      } else if (message.record === false) {
        this.flushRecording();
        this.recording = null;
      }
    };
  }

  flushRecording() {
    if (this.recording && this.recorded > 0) {
      this.port.postMessage({ recorded: this.recording.slice(0, this.recorded) });
      this.recorded = 0;
    }
  }

  // A change's lead: from its posting to the render that placed it (in the context's frames),
  // and from there to its sample (in the timeline's own count, from its first sample).
  collectLeads(renderedBefore) {
    const placed = this.speaker.speaker_timeline_placed_count();
    for (let i = 0; i < placed; i++) {
      const ns = this.speaker.speaker_timeline_placed_ns(i);
      while (this.posted.length > 0 && this.posted[0][0] < ns) this.posted.shift();
      if (this.posted.length === 0) continue;
      const [, postedFrame] = this.posted.shift();
      this.leads.push(currentFrame - postedFrame +
                      this.speaker.speaker_timeline_placed_sample(i) - renderedBefore);
    }
    if (placed > 0) this.speaker.speaker_timeline_forget_placed();
    if (this.leads.length >= LEAD_BATCH) {
      this.port.postMessage({ leads: this.leads });
      this.leads = [];
    }
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    const at = this.speaker.speaker_timeline_render(out.length);
    out.set(new Float32Array(this.speaker.memory.buffer, at, out.length));
    this.collectLeads(this.rendered);
    this.rendered += out.length;
    if (this.recording) {
      let from = 0;
      while (from < out.length) {
        const n = Math.min(out.length - from, RECORD_CHUNK_SAMPLES - this.recorded);
        this.recording.set(out.subarray(from, from + n), this.recorded);
        this.recorded += n;
        from += n;
        if (this.recorded === RECORD_CHUNK_SAMPLES) this.flushRecording();
      }
    }
    return true;
  }
}

registerProcessor('speaker', SpeakerProcessor);
