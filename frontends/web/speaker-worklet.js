// The speaker on the audio thread: the page posts the speaker's changes, placed on this stream's
// sample positions ([at_sample, frequency_hz], in the context's frames), and the same
// band-limited synthesis as the window's renders them (speaker-synth.wasm).
'use strict';

const RECORD_CHUNK_SAMPLES = 4800;

class SpeakerProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { wasm, sampleRate: rate } = options.processorOptions;
    // The module's only imports are the C library's hooks for memory growth and exit.
    const instance = new WebAssembly.Instance(new WebAssembly.Module(wasm), {
      env: { emscripten_notify_memory_growth() {} },
      wasi_snapshot_preview1: { proc_exit() {} },
    });
    this.synth = instance.exports;
    if (this.synth._initialize) this.synth._initialize();
    this.synth.speaker_synth_reset(rate);
    this.changes = [];
    this.firstFrame = -1;
    this.recording = null;
    this.recorded = 0;
    this.port.onmessage = (event) => {
      const message = event.data;
      if (Array.isArray(message)) {
        this.changes.push(message);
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

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (this.firstFrame < 0) this.firstFrame = currentFrame;
    // The synthesis counts samples from its first one.
    for (const [atSample, frequencyHz] of this.changes) {
      this.synth.speaker_synth_change(atSample - this.firstFrame, frequencyHz);
    }
    this.changes.length = 0;
    const at = this.synth.speaker_synth_render(out.length);
    out.set(new Float32Array(this.synth.memory.buffer, at, out.length));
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
