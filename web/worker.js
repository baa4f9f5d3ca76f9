// The worker: runs the core (TapefabCore, compiled from lib/ and
// web/tapefab_web.cpp, placed in front of this file by
// scripts/build-web.sh) away from the page's thread, so that the page
// stays responsive and can show progress.  One request at a time:
// {id, op, args} in, {id, result} or {id, error} out, {id, progress}
// (0 to 1) while it runs.
'use strict';

let core = null;
let current = 0;
const ready = TapefabCore({
  onprogress: (done) => postMessage({ id: current, progress: done }),
}).then((m) => {
  core = m;
  setTimeout(warm, 0);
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

const ops = {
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

  // tapewav's render of `image` (named `name`) with its options.
  render(image, name, o) {
    const input = put(image);
    const cname = putstring(name);
    try {
      const status = core._tf_render(input, image.length, cname, o.rate,
        o.bits, o.channels, o.amplitude, o.invert ? 1 : 0);
      return {
        status,
        lines: lines(),
        wav: status === 0 ? data() : null,
        map: status === 0 ? JSON.parse(core.UTF8ToString(core._tf_json())) : [],
      };
    } finally {
      core._tf_free(input);
      core._tf_free(cname);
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
        postMessage({ id: current, progress: at / samples.length });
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

onmessage = async (event) => {
  await ready;
  const { id, op, args } = event.data;
  current = id;
  try {
    const result = ops[op](...args);
    const transfer = [];
    for (const key of ['image', 'wav', 'cas'])
      if (result && result[key]) transfer.push(result[key].buffer);
    postMessage({ id, result }, transfer);
  } catch (err) {
    postMessage({ id, error: String((err && err.message) || err) });
  }
};
