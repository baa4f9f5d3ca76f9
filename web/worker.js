// A worker: runs the core (TapefabCore, compiled from lib/ and
// web/tapefab_web.cpp, placed in front of this file by
// scripts/build-web.sh) away from the page's thread, so that the page
// stays responsive and can show progress.  tapefab.js starts one for each
// job (its name: make, play, wav, check, read), so that one job never waits
// behind another and stopping one stops that one alone.  One request at a
// time: {id, op, args} in, {id, result} or {id, error} out, {id, progress}
// (0 to 1) while it runs.
'use strict';

let core = null;
const ready = TapefabCore({}).then((m) => {
  core = m;
  if (self.name === 'make') setTimeout(warm, 0);
});

// The browser first runs WebAssembly through a quick baseline compiler and
// compiles the functions that turn out hot again, optimised, in the
// background.  One small fast tape made while the person is still choosing
// a file gets the compressor there, so that their first tape is made as
// fast as the next.
function warm() {
  const file = new Uint8Array(6 + 8192);
  file.set([0xff, 0xff, 0x00, 0x20, 0xff, 0x3f]);
  let x = 1;
  for (let i = 6; i < file.length; ++i) {
    x = (x * 1103515245 + 12345) >>> 0;
    file[i] = (x >>> 24) & 0x3f;  // text-like: it compresses somewhat
  }
  ops.make(file, ['warm.xex', 'warm.cas', '/z']);
}

// Copies `bytes` into the core's memory; the caller frees the pointer.
function put(bytes) {
  const p = core._tf_alloc(bytes.length);
  core.HEAPU8.set(bytes, p);
  return p;
}

function putstring(text) {
  const n = core.lengthBytesUTF8(text) + 1;
  const p = core._tf_alloc(n);
  core.stringToUTF8(text, p, n);
  return p;
}

function lines() {
  const text = core.UTF8ToString(core._tf_lines());
  return text === '' ? [] : text.replace(/\n$/, '').split('\n');
}

function data() {
  const p = core._tf_data();
  return core.HEAPU8.slice(p, p + core._tf_datasize());
}

// The WAV file's samples, `bits` wide and `channels` to a frame, as a
// sound card plays them: a Float32Array a channel.
function floats(bytes, bits, channels) {
  const frames = bytes.length / (channels * bits / 8);
  const out = [];
  for (let c = 0; c < channels; ++c) out.push(new Float32Array(frames));
  if (bits === 16) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    for (let i = 0, at = 0; i < frames; ++i)
      for (let c = 0; c < channels; ++c, at += 2) out[c][i] = view.getInt16(at, true) / 32768;
  } else {
    for (let i = 0, at = 0; i < frames; ++i)
      for (let c = 0; c < channels; ++c, at += 1) out[c][i] = (bytes[at] - 128) / 128;
  }
  return out;
}

// The pieces the WAV file is built of: about a megabyte each.
const wavpiece = 1 << 18;

const ops = {
  // A WAV file's samples as tapescan reads them (tf_wavopen): {rate,
  // description, channels: a Float32Array each}, or null when it is no
  // WAV file tapescan's reader takes.
  readwav(bytes) {
    const p = put(bytes);
    try {
      if (core._tf_wavopen(p, bytes.length) !== 0) return null;
      const channels = [];
      for (let c = 0; c < core._tf_wavchannels(); ++c) {
        if (c > 0 && !core._tf_wavrewind()) return null;
        const blocks = [];
        let frames = 0;
        for (let n; (n = core._tf_wavread(c)) !== 0; frames += n) {
          if (n < 0) return null;
          const at = core._tf_wavblock() >> 2;
          blocks.push(core.HEAPF32.slice(at, at + n));
        }
        const samples = new Float32Array(frames);
        for (let i = 0, at = 0; i < blocks.length; at += blocks[i].length, ++i) samples.set(blocks[i], at);
        channels.push(samples);
      }
      return {
        rate: core._tf_wavrate(),
        description: core.UTF8ToString(core._tf_wavdescription()),
        channels,
      };
    } finally {
      core._tf_wavclose();
      core._tf_free(p);
    }
  },

  version() {
    return core.UTF8ToString(core._tf_version());
  },

  // tapefab with `args` after the program's name; `bytes` the input.
  make(bytes, args) {
    const input = put(bytes);
    const argv = putstring(args.join('\n'));
    try {
      const status = core._tf_make(input, bytes.length, argv);
      return { status, lines: lines(), image: status === 0 ? data() : null };
    } finally {
      core._tf_free(input);
      core._tf_free(argv);
    }
  },

  // Opens `image` (named `name`) to play as tapewav renders it with its
  // options: {status, lines, id, map, header}.
  open(image, name, o) {
    const input = put(image);
    const cname = putstring(name);
    try {
      const id = core._tf_tapeopen(input, image.length, cname, o.rate,
        o.bits, o.channels, o.amplitude, o.invert ? 1 : 0);
      if (id === 0) return { status: 1, lines: lines() };
      return {
        status: 0,
        lines: lines(),
        id,
        map: JSON.parse(core.UTF8ToString(core._tf_json())),
        header: data(),
      };
    } finally {
      core._tf_free(input);
      core._tf_free(cname);
    }
  },

  // `frames` frames of open tape `id` from frame `from` on: the WAV
  // file's bytes, or as samples ({bits, channels} given).
  read(id, from, frames, samples) {
    if (core._tf_taperead(id, from, frames) !== 0) throw new Error(lines().join('\n') || 'no such tape');
    const bytes = data();
    return samples ? { channels: floats(bytes, samples.bits, samples.channels) } : { bytes };
  },

  close(id) {
    core._tf_tapeclose(id);
  },

  // The WAV file tapewav writes of `image`, made a piece at a time into a
  // Blob (which the browser may keep on disk): {status, lines, wav}.
  async wav(image, name, o) {
    const r = ops.open(image, name, o);
    if (r.status !== 0) return r;
    try {
      const head = new DataView(r.header.buffer);
      const framebytes = head.getUint16(32, true);
      const size = head.getUint32(40, true);
      const frames = size / framebytes;
      let wav = new Blob([r.header]);
      for (let at = 0; at < frames; at += wavpiece) {
        wav = new Blob([wav, ops.read(r.id, at, wavpiece).bytes]);
        postMessage({ id: this.id, progress: at / frames });
        // A turn for the browser to take the piece.
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
      // An odd-sized data chunk's pad byte, which the RIFF size counts.
      if (head.getUint32(4, true) > 36 + size) wav = new Blob([wav, new Uint8Array(1)]);
      return { status: 0, lines: r.lines, wav };
    } finally {
      ops.close(r.id);
    }
  },

  // The strength of the tape's tones in each channel's first minute.
  probe(channels, rate) {
    return channels.map((samples) => {
      const p = core._tf_alloc(samples.length * 4);
      core.HEAPF32.set(samples, p >> 2);
      try {
        return core._tf_probe(p, samples.length, rate);
      } finally {
        core._tf_free(p);
      }
    });
  },

  // tapescan --check of one channel of a recording, and its digitised
  // image; `image` (or null) the CAS image it was made from.
  scan(r, channel, image, imagename, recorder) {
    const samples = r.channels[channel];
    const name = putstring(r.name);
    const description = putstring(r.description);
    const iname = putstring(imagename || '');
    const set = putstring(recorder || '');
    const img = image ? put(image) : 0;
    try {
      const start = core._tf_scanstart(r.rate, name, description,
        r.channels.length, channel, samples.length, img,
        image ? image.length : 0, iname, set);
      if (start !== 0) return { status: 1, lines: lines(), rows: [], cas: null };
    } finally {
      for (const p of [name, description, iname, set, img]) if (p) core._tf_free(p);
    }
    // Blocks of tapescan's size, progress every few seconds of audio.
    const block = 4096;
    let told = 0;
    for (let at = 0; at < samples.length; at += block) {
      const n = Math.min(block, samples.length - at);
      const p = core._tf_scanblock(n);
      core.HEAPF32.set(samples.subarray(at, at + n), p >> 2);
      core._tf_scanfeed(n);
      if (at - told >= r.rate * 5) {
        told = at;
        postMessage({ id: this.id, progress: at / samples.length });
      }
    }
    const status = core._tf_scanend();
    const all = lines();
    const report = all.filter((l) => !l.startsWith('tapescan: '));
    const warnings = all.filter((l) => l.startsWith('tapescan: '));
    return {
      status,
      lines: report,
      warnings,
      rows: JSON.parse(core.UTF8ToString(core._tf_json())),
      cas: data(),
    };
  },
};

// The buffers a result holds go to the page without a copy.
function buffers(result) {
  const out = [];
  if (!result) return out;
  for (const key of ['image', 'cas', 'bytes', 'header'])
    if (result[key]) out.push(result[key].buffer);
  if (result.channels && result.channels[0] instanceof Float32Array)
    for (const c of result.channels) out.push(c.buffer);
  return out;
}

// One request at a time, in order, even where one waits (wav).
let queue = Promise.resolve();
onmessage = (event) => {
  queue = queue.then(async () => {
    await ready;
    const { id, op, args } = event.data;
    try {
      // `this` in an op: {id}, for its progress.
      const result = await ops[op].apply({ id }, args);
      postMessage({ id, result }, buffers(result));
    } catch (err) {
      postMessage({ id, error: String((err && err.message) || err) });
    }
  });
};
