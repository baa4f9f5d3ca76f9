// tapefab.js: the tools' functions for the page and its tests, each run
// by the core (compiled from lib/) in a worker.  A classic script, so that
// the page works from file:// as from any host: it defines `Tapefab`.
//
//   Tapefab.make(bytes, name, options)      tapefab NAME NAME.cas OPTIONS
//     -> {status, lines, messages, image, casname}
//   Tapefab.render(image, name, wavoptions) tapewav's render
//     -> {status, lines, wav, map, samples, rate}
//   Tapefab.decode(arraybuffer, name)       a recording as float samples
//     -> {name, rate, channels, description}
//   Tapefab.scan(recording, {channel, image, imagename, recorder})
//                                           tapescan --check, and the
//     -> {status, lines, warnings, rows, cas, channel}   digitised image
//
// Every function returns a promise; `onprogress(fraction)` in the options
// is told how far a long run is.  Tapefab.cancel() stops the run under way
// (its promise is rejected) and starts a fresh worker.
(function (global) {
  'use strict';

  let worker = null;
  let seq = 0;
  const pending = new Map();

  function fail(message) {
    for (const [, p] of pending) p.reject(new Error(message));
    pending.clear();
  }

  function start() {
    // From a blob, since a page opened from file:// may not load a worker
    // from a file.
    const source = global.TAPEFAB_WORKER_SOURCE;
    const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    worker = new Worker(url);
    worker.onmessage = (event) => {
      const m = event.data;
      const p = pending.get(m.id);
      if (!p) return;
      if ('progress' in m) {
        if (p.onprogress) p.onprogress(m.progress);
        return;
      }
      pending.delete(m.id);
      if ('error' in m) p.reject(new Error(m.error));
      else p.resolve(m.result);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      fail(event.message || 'the worker stopped');
      worker.terminate();
      worker = null;
    };
  }

  function call(op, args, transfer, onprogress) {
    if (!worker) start();
    const id = ++seq;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject, onprogress });
      worker.postMessage({ id, op, args }, transfer || []);
    });
  }

  // The options as tapefab's arguments: "/z /h" or ["/z", "/h"].
  function optionwords(options) {
    if (Array.isArray(options)) return options.slice();
    return String(options || '').split(/\s+/).filter((w) => w !== '');
  }

  // "game.xex" -> "game.cas"; a name that is the input's gets ".cas" added.
  function casname(name) {
    const stem = name.replace(/\.[^./\\]*$/, '');
    const out = stem + '.cas';
    return out === name ? name + '.cas' : out;
  }

  function wavname(name) {
    return name.replace(/\.cas$/i, '') + '.wav';
  }

  // The message lines of tapefab's output: its errors and warnings.
  function messages(lines) {
    return lines.filter((l) => /^(Error|Warning) - /.test(l));
  }

  async function make(bytes, name, options, extra) {
    const out = casname(name);
    const args = [name, out].concat(optionwords(options));
    const r = await call('make', [bytes, args], [],
      extra && extra.onprogress);
    r.messages = messages(r.lines);
    r.casname = out;
    return r;
  }

  const wavdefaults = { rate: 44100, bits: 16, channels: 0, amplitude: 50, invert: false };

  // The samples of a WAV file tapewav wrote (PCM, 8 or 16 bits), a
  // Float32Array a channel, as a sound card plays them.
  function wavsamples(wav) {
    const view = new DataView(wav.buffer, wav.byteOffset, wav.byteLength);
    const channels = view.getUint16(22, true);
    const bits = view.getUint16(34, true);
    const size = view.getUint32(40, true);
    const frames = size / (channels * bits / 8);
    const out = [];
    for (let c = 0; c < channels; ++c) out.push(new Float32Array(frames));
    let at = 44;
    for (let i = 0; i < frames; ++i) {
      for (let c = 0; c < channels; ++c) {
        if (bits === 16) {
          out[c][i] = view.getInt16(at, true) / 32768;
          at += 2;
        } else {
          out[c][i] = (view.getUint8(at) - 128) / 128;
          at += 1;
        }
      }
    }
    return out;
  }

  async function render(image, name, options) {
    const o = Object.assign({}, wavdefaults, options || {});
    const onprogress = o.onprogress;
    delete o.onprogress;  // a function does not go to the worker
    const r = await call('render', [image, name, o], [], onprogress);
    r.rate = o.rate;
    r.samples = r.wav ? wavsamples(r.wav) : null;
    r.wavname = wavname(name);
    return r;
  }

  // The kind of a WAV file and its rate, from its header; null for any
  // other file.
  function wavheader(bytes) {
    const view = new DataView(bytes);
    const tag = (at) => String.fromCharCode(...new Uint8Array(bytes, at, 4));
    if (bytes.byteLength < 36 || tag(0) !== 'RIFF' || tag(8) !== 'WAVE') return null;
    for (let at = 12; at + 8 <= bytes.byteLength;) {
      const size = view.getUint32(at + 4, true);
      if (tag(at) === 'fmt ' && at + 24 <= bytes.byteLength) {
        const format = view.getUint16(at + 8, true);
        const rate = view.getUint32(at + 12, true);
        const bits = view.getUint16(at + 22, true);
        const kind = format === 3 ? (bits === 64 ? 'double' : 'float') : bits + '-bit';
        return { rate, description: 'WAV, ' + kind };
      }
      at += 8 + size + (size & 1);
    }
    return null;
  }

  // The lowest rate tapescan takes: the first at which both tones lie below
  // half the rate (2 x 5327 Hz + 1, kMinRate in programs/tapescan.cpp).  Its
  // message is tapescan's.
  const minrate = 10655;

  // Decodes a recording (WAV, FLAC, MP3, Ogg, ... whatever the browser
  // reads) at its own rate where it is known (a WAV file), else at 48000.
  async function decode(bytes, name) {
    if (bytes.byteLength === 0) throw new Error(name + ': the file is empty');
    const head = wavheader(bytes);
    if (head && head.rate < minrate)
      throw new Error(name + ': a rate of ' + head.rate + ' Hz is too low: tapescan needs ' +
        minrate + ' Hz or more');
    const rate = head ? head.rate : 48000;
    const Offline = global.OfflineAudioContext || global.webkitOfflineAudioContext;
    const context = new Offline(1, 1, Math.min(rate, 384000));
    let buffer;
    try {
      buffer = await context.decodeAudioData(bytes.slice(0));
    } catch (err) {
      throw new Error(name + ': not audio this browser can read (' +
        ((err && err.message) || 'unknown format') + ')');
    }
    const channels = [];
    for (let c = 0; c < buffer.numberOfChannels; ++c)
      channels.push(buffer.getChannelData(c));
    const ext = (name.match(/\.([^.]+)$/) || [, 'audio'])[1].toUpperCase();
    return {
      name,
      rate: buffer.sampleRate,
      channels,
      description: head ? head.description : ext,
    };
  }

  // The channel with the stronger tones, as tapescan picks it.
  async function strongest(recording) {
    if (recording.channels.length === 1) return 0;
    const minute = recording.rate * 60 + 4096;
    const heads = recording.channels.map((c) => c.slice(0, minute));
    const energy = await call('probe', [heads, recording.rate]);
    let best = 0;
    for (let c = 1; c < energy.length; ++c) if (energy[c] > energy[best]) best = c;
    return best;
  }

  async function scan(recording, options) {
    const o = options || {};
    let channel = o.channel ? o.channel - 1 : await strongest(recording);
    if (channel >= recording.channels.length)
      throw new Error(recording.name + ': there is no channel ' + (channel + 1) +
        ' (the recording has ' + recording.channels.length + ')');
    const r = await call('scan', [recording, channel, o.image || null, o.imagename || '',
      o.recorder || ''], [], o.onprogress);
    r.channel = channel;
    return r;
  }

  function cancel() {
    if (!worker) return;
    worker.terminate();
    worker = null;
    fail('stopped');
  }

  // Starts the worker and waits until the core is ready.
  function load() {
    return call('version', []);
  }

  global.Tapefab = {
    make, render, decode, scan, cancel, load,
    casname, wavname, optionwords, wavsamples,
  };
})(typeof self !== 'undefined' ? self : this);
