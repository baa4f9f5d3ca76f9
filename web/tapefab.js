// tapefab.js: the tools' functions for the page and its tests, each run
// by the core (compiled from lib/) in a worker.  A classic script, so that
// the page works from file:// as from any host: it defines `Tapefab`.
//
//   Tapefab.make(bytes, name, options)      tapefab NAME NAME.cas OPTIONS
//     -> {status, lines, messages, image, casname}
//   Tapefab.open(image, name, wavoptions)   a tape to play as tapewav
//     -> {status, lines, map, rate, bits,   renders it, its samples read a
//         channels, frames, wavname,        piece at a time from any frame
//         read(from, frames), close()}      on, never all of them at once
//   Tapefab.wav(image, name, wavoptions)    tapewav's WAV file, as a Blob
//     -> {status, lines, wav, wavname}
//   Tapefab.decode(arraybuffer, name)       a recording as float samples
//     -> {name, rate, channels, description}
//   Tapefab.scan(recording, {channel, image, imagename, recorder})
//                                           tapescan --check, and the
//     -> {status, lines, warnings, rows, cas, channel}   digitised image
//
// Every function returns a promise; `onprogress(fraction)` in the options
// is told how far a long run is.  Each job has a worker of its own (make:
// make; open and read: play; wav: wav; scan: check), so that none waits
// behind another; Tapefab.cancel(job) stops the run under way in that one
// (its promise is rejected) and starts it afresh, Tapefab.cancel() every
// one.
(function (global) {
  'use strict';

  const jobs = new Map();  // name -> {worker, pending}
  let seq = 0;

  function fail(job, message) {
    for (const [, p] of job.pending) p.reject(new Error(message));
    job.pending.clear();
  }

  let url = null;
  function start(name) {
    // From a blob, since a page opened from file:// may not load a worker
    // from a file.
    if (!url) url = URL.createObjectURL(new Blob([global.TAPEFAB_WORKER_SOURCE],
      { type: 'text/javascript' }));
    const job = { worker: new Worker(url, { name }), pending: new Map() };
    job.worker.onmessage = (event) => {
      const m = event.data;
      const p = job.pending.get(m.id);
      if (!p) return;
      if ('progress' in m) {
        if (p.onprogress) p.onprogress(m.progress);
        return;
      }
      job.pending.delete(m.id);
      if ('error' in m) p.reject(new Error(m.error));
      else p.resolve(m.result);
    };
    job.worker.onerror = (event) => {
      event.preventDefault();
      fail(job, event.message || 'the worker stopped');
      job.worker.terminate();
      if (jobs.get(name) === job) jobs.delete(name);
    };
    jobs.set(name, job);
    return job;
  }

  function call(name, op, args, transfer, onprogress) {
    const job = jobs.get(name) || start(name);
    const id = ++seq;
    return new Promise((resolve, reject) => {
      job.pending.set(id, { resolve, reject, onprogress });
      job.worker.postMessage({ id, op, args }, transfer || []);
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
    const r = await call('make', 'make', [bytes, args], [],
      extra && extra.onprogress);
    r.messages = messages(r.lines);
    r.casname = out;
    return r;
  }

  // The recorder test tape (tapefab --test-tape), which needs no file.
  async function testtape(extra) {
    const out = 'rectest.cas';
    const r = await call('make', 'make', [new Uint8Array(0), ['--test-tape', out]], [],
      extra && extra.onprogress);
    r.messages = messages(r.lines);
    r.casname = out;
    return r;
  }

  const wavdefaults = { rate: 44100, bits: 16, channels: 0, amplitude: 50, invert: false };

  function wavformat(options) {
    const o = Object.assign({}, wavdefaults, options || {});
    delete o.onprogress;  // a function does not go to the worker
    return o;
  }

  // A tape open to play: tapewav's samples of `image` at `options`, a
  // Float32Array a channel, `frames` of them from frame `from` on
  // (fewer where the tape ends).
  async function open(image, name, options) {
    const o = wavformat(options);
    const r = await call('play', 'open', [image, name, o]);
    r.wavname = wavname(name);
    if (r.status !== 0) return r;
    const head = new DataView(r.header.buffer);
    const id = r.id;
    r.rate = o.rate;
    r.bits = o.bits;
    r.channels = head.getUint16(22, true);
    r.frames = head.getUint32(40, true) / head.getUint16(32, true);
    r.read = async (from, frames) => (await call('play', 'read',
      [id, from, frames, { bits: o.bits, channels: r.channels }])).channels;
    r.close = () => call('play', 'close', [id]).catch(() => {});
    return r;
  }

  async function wav(image, name, options) {
    const r = await call('wav', 'wav', [image, name, wavformat(options)], [],
      options && options.onprogress);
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

  // Decodes a recording: a WAV file as tapescan reads it (its reader, in
  // the core: the browser's own scales 16-bit samples otherwise, and the
  // check's verdicts must be tapescan's); any other (FLAC, MP3, Ogg, ...
  // whatever the browser reads, or a WAV file of a kind tapescan's reader
  // does not take) through the browser, at its own rate where it is known
  // (a WAV file), else at 48000.
  async function decode(bytes, name) {
    if (bytes.byteLength === 0) throw new Error(name + ': the file is empty');
    const head = wavheader(bytes);
    if (head && head.rate < minrate)
      throw new Error(name + ': a rate of ' + head.rate + ' Hz is too low: tapescan needs ' +
        minrate + ' Hz or more');
    if (head) {
      const copy = new Uint8Array(bytes.slice(0));
      const wav = await call('read', 'readwav', [copy], [copy.buffer]);
      if (wav) return { name, rate: wav.rate, channels: wav.channels, description: wav.description };
    }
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
    const energy = await call('check', 'probe', [heads, recording.rate]);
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
    const r = await call('check', 'scan', [recording, channel, o.image || null, o.imagename || '',
      o.recorder || ''], [], o.onprogress);
    r.channel = channel;
    return r;
  }

  function cancel(name) {
    for (const [n, job] of Array.from(jobs)) {
      if (name && n !== name) continue;
      job.worker.terminate();
      jobs.delete(n);
      fail(job, 'stopped');
    }
  }

  // Starts the worker that makes tapes and waits until the core is ready.
  function load() {
    return call('make', 'version', []);
  }

  global.Tapefab = {
    make, testtape, open, wav, decode, scan, cancel, load,
    casname, wavname, optionwords,
  };
})(typeof self !== 'undefined' ? self : this);
