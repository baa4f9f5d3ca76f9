// The page's audio and check are tapewav's and tapescan's: the same WAV
// bytes and the same samples to play, read in pieces from any frame, for
// every tapewav option, the same messages for odd and broken
// images, the same check report (lines, table, verdict) and digitised
// image for clean, damaged, stereo and silent recordings.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const t = require('./browser.js');

let browser, page, dir;

test.before(async () => {
  dir = t.tmpdir();
  const progs = t.programs(dir, ['tiny', 'multiseg']);
  fs.writeFileSync(path.join(dir, 'tiny.xex'), progs.tiny);
  fs.writeFileSync(path.join(dir, 'multiseg.xex'), progs.multiseg);
  assert.strictEqual(t.tool('tapefab', ['tiny.xex', 'tiny.cas', '/s'], dir).status, 0);
  assert.strictEqual(t.tool('tapefab', ['multiseg.xex', 'multi.cas', '/z', '/s'], dir).status, 0);
  assert.strictEqual(t.tool('tapefab', ['multiseg.xex', 'turbo.cas', '/t', '/s'], dir).status, 0);
  browser = await t.launch();
  page = await t.openpage(browser);
});

test.after(() => t.finish(browser, dir));

const read = (name) => fs.readFileSync(path.join(dir, name));

const sha = (bytes) => require('crypto').createHash('sha256').update(bytes).digest('hex');

// A tape in the page as it plays and as it downloads: Tapefab.open's
// {status, lines, map}, the samples it plays read a piece at a time (of
// odd sizes) from frame 0 and from frame `from` on, turned back into the
// WAV file's bytes, and Tapefab.wav's {status, lines} and file: the bytes
// as SHA-256 digests.
function render(image, name, options, from) {
  return page.evaluate(async (data, name, o, from) => {
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const digest = async (u8) => Array.from(new Uint8Array(
      await crypto.subtle.digest('SHA-256', u8)), (b) => b.toString(16).padStart(2, '0')).join('');
    // Interleaved frames as the WAV file holds them.
    const encode = (pieces, bits) => {
      const channels = pieces[0].length;
      const frames = pieces.reduce((n, p) => n + p[0].length, 0);
      const out = bits === 16 ? new Int16Array(frames * channels) : new Uint8Array(frames * channels);
      let at = 0;
      for (const p of pieces)
        for (let i = 0; i < p[0].length; ++i)
          for (let c = 0; c < channels; ++c)
            out[at++] = bits === 16 ? Math.round(p[c][i] * 32768) : Math.round(p[c][i] * 128 + 128);
      return new Uint8Array(out.buffer);
    };
    const tape = await Tapefab.open(bytes, name, o);
    const made = await Tapefab.wav(bytes, name, o);
    const out = {
      status: tape.status, lines: tape.lines, map: tape.map,
      wavstatus: made.status, wavlines: made.lines, wavname: made.wavname,
      wav: made.wav ? await digest(new Uint8Array(await made.wav.arrayBuffer())) : null,
    };
    if (tape.status !== 0) return out;
    const pieces = [];
    for (let at = 0, k = 0; at < tape.frames; ++k) {
      const p = await tape.read(at, [30011, 1, 44100 * 3, 777][k % 4]);
      pieces.push(p);
      at += p[0].length;
    }
    out.channels = tape.channels;
    out.samples = await digest(encode(pieces, tape.bits));
    const mid = [await tape.read(from, 5000), await tape.read(from + 5000, 100000)];
    out.from = await digest(encode(mid, tape.bits));
    // Past the end: nothing.
    out.past = (await tape.read(tape.frames, 10))[0].length;
    tape.close();
    return out;
  }, t.b64(image), name, options, from || 0);
}

test('the page plays and downloads tapewav\'s samples for every option', async () => {
  const sets = [
    [[], {}],
    [['-r', '22050'], { rate: 22050 }],
    [['-r', '48000', '-b', '8'], { rate: 48000, bits: 8 }],
    [['-s', '-a', '100'], { channels: 1, amplitude: 100 }],
    [['-R', '-i', '-a', '7'], { channels: 2, invert: true, amplitude: 7 }],
    [['-r', '96000', '-b', '8', '-s'], { rate: 96000, bits: 8, channels: 1 }],
  ];
  for (const image of ['tiny.cas', 'multi.cas', 'turbo.cas']) {
    for (const [args, o] of sets) {
      const cli = t.tool('tapewav', [image, 'out.wav'].concat(args), dir);
      assert.strictEqual(cli.status, 0);
      const wav = read('out.wav');
      const channels = o.channels ? 2 : 1;
      const framebytes = channels * (o.bits || 16) / 8;
      const frames = wav.readUInt32LE(40) / framebytes;
      // From inside the tape: a frame in the middle, not a piece's first.
      const from = Math.floor(frames / 3) + 7;
      const web = await render(read(image), image, o, from);
      const what = image + ' ' + args.join(' ');
      assert.strictEqual(web.status, 0, what);
      assert.strictEqual(web.wavstatus, 0, what);
      assert.strictEqual(web.wavname, image.replace('.cas', '.wav'));
      assert.strictEqual(web.wav, sha(wav), what + ': WAV differs');
      assert.strictEqual(web.channels, channels, what);
      const data = wav.subarray(44, 44 + frames * framebytes);
      assert.strictEqual(web.samples, sha(data), what + ': samples differ');
      assert.strictEqual(web.from, sha(data.subarray(from * framebytes, (from + 105000) * framebytes)),
        what + ': samples from frame ' + from + ' differ');
      assert.strictEqual(web.past, 0, what);
      // The map's records: the image's "data" chunks, tiled in order.
      assert.ok(web.map.length > 3, what);
      for (let i = 1; i < web.map.length; ++i)
        assert.ok(web.map[i].start >= web.map[i - 1].end, what);
    }
  }
});

test('odd and broken images give tapewav\'s messages', async () => {
  const image = read('tiny.cas');
  // A "data" chunk that is no cassette record, then one cut short.
  const odd = Buffer.concat([image, Buffer.from('data\x03\x00\xfa\x00abc', 'latin1')]);
  const cut = Buffer.concat([odd, Buffer.from('data\x10\x00\xfa\x00ab', 'latin1')]);
  const bad = Buffer.concat([image.subarray(0, 8), Buffer.from('pwms\x00\x00\x00\x00', 'latin1')]);
  for (const [name, bytes, status] of [['odd.cas', odd, 0], ['cut.cas', cut, 1], ['bad.cas', bad, 1],
    ['empty.cas', Buffer.alloc(0), 1]]) {
    fs.writeFileSync(path.join(dir, name), bytes);
    fs.rmSync(path.join(dir, 'out.wav'), { force: true });
    const cli = t.tool('tapewav', [name, 'out.wav'], dir);
    const web = await render(bytes, name, {});
    assert.strictEqual(cli.status, status, name);
    assert.ok(cli.stderr.length > 0, name);
    for (const [s, lines] of [[web.status, web.lines], [web.wavstatus, web.wavlines]]) {
      assert.strictEqual(s, status, name);
      assert.deepStrictEqual(lines, t.lines(cli.stderr), name);
    }
    if (status === 0) assert.strictEqual(web.wav, sha(read('out.wav')), name);
    else assert.strictEqual(web.wav, null, name);
  }
});

// A WAV file's samples, zeroed over [from, to) seconds: a dropout.
function dropout(wav, from, to) {
  const out = Buffer.from(wav);
  const rate = out.readUInt32LE(24), frame = out.readUInt16LE(32);
  out.fill(0, 44 + Math.floor(from * rate) * frame, 44 + Math.floor(to * rate) * frame);
  return out;
}

// Tapefab.scan in the page over a recording's bytes, decoded as the page
// decodes a dropped file.
function scan(bytes, name, image, imagename, recorder) {
  return page.evaluate(async (data, name, image, imagename, recorder) => {
    const un = (d) => Uint8Array.from(atob(d), (c) => c.charCodeAt(0));
    const rec = await Tapefab.decode(un(data).buffer, name);
    const r = await Tapefab.scan(rec, { image: image ? un(image) : null, imagename, recorder });
    let s = '';
    for (let i = 0; i < r.cas.length; i += 0x8000) s += String.fromCharCode(...r.cas.subarray(i, i + 0x8000));
    return { status: r.status, lines: r.lines, warnings: r.warnings, rows: r.rows, cas: btoa(s), channel: r.channel };
  }, t.b64(bytes), name, image ? t.b64(image) : null, imagename || '', recorder || '');
}

test('the page\'s check is tapescan --check, its image tapescan\'s', async () => {
  t.tool('tapewav', ['tiny.cas', 'clean.wav'], dir);
  t.tool('tapewav', ['multi.cas', 'multi.wav', '-R', '-r', '22050'], dir);
  t.tool('tapewav', ['turbo.cas', 'turbo.wav'], dir);
  const clean = read('clean.wav');
  // Dropouts inside the first records of the loader and of the program.
  fs.writeFileSync(path.join(dir, 'damaged.wav'), dropout(clean, 13.0, 13.05));
  const silence = Buffer.from(clean.subarray(0, 44 + 44100 * 2 * 3));
  silence.writeUInt32LE(44100 * 2 * 3, 40);
  silence.writeUInt32LE(36 + 44100 * 2 * 3, 4);
  silence.fill(0, 44);
  fs.writeFileSync(path.join(dir, 'silence.wav'), silence);
  // The lowest rates tapescan reads go through its upsampler.
  require('child_process').execFileSync('sox', ['clean.wav', '-r', '11025', 'low.wav'], { cwd: dir });
  const cases = [
    ['low.wav', 'tiny.cas', 0],
    ['clean.wav', null, 0],
    ['clean.wav', 'tiny.cas', 0],
    ['clean.wav', 'multi.cas', 2],   // another tape's image
    ['damaged.wav', 'tiny.cas', 2],
    ['multi.wav', 'multi.cas', 0],   // stereo, the right channel the stronger
    ['silence.wav', null, 2],
    // Through the recorder model (--recorder): the fast tape's image has
    // signal of its own, the default tape's not.
    ['clean.wav', 'tiny.cas', 0, 'nominal'],
    ['damaged.wav', null, 2, 'nominal'],
    ['multi.wav', 'multi.cas', 0, 'nominal'],
    // A turbo tape, as tapescan reads it (its verdict is tapescan's).
    ['turbo.wav', 'turbo.cas', null],
    ['turbo.wav', 'turbo.cas', null, 'nominal'],
  ];
  // A WAV file's samples as tapescan reads them (libsndfile's): a 16-bit
  // sample over 32768, either side of 0 (a browser's decoder takes 32767
  // above it, which moves a turbo block's end in the check by a bit).
  const samples = await page.evaluate(async (data) => {
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const rec = await Tapefab.decode(bytes.buffer, 'clean.wav');
    const view = new DataView(bytes.buffer);
    const wrong = [];
    const frames = (bytes.length - 44) / 2;
    for (let i = 0; i < frames && wrong.length < 3; ++i)
      if (rec.channels[0][i] !== view.getInt16(44 + 2 * i, true) / 32768) wrong.push(i);
    return { frames, got: rec.channels[0].length, wrong, description: rec.description };
  }, t.b64(clean));
  assert.deepStrictEqual(samples, { frames: samples.frames, got: samples.frames, wrong: [],
    description: 'WAV, 16-bit' });
  for (const [rec, image, status, recorder] of cases) {
    const what = rec + ' ' + (image || '') + ' ' + (recorder || '');
    const model = recorder ? ['--recorder=' + recorder] : [];
    const cli = t.tool('tapescan', ['--check', rec].concat(image ? [image] : [], model), dir);
    if (status !== null) assert.strictEqual(cli.status, status, what + ': ' + cli.stderr);
    const web = await scan(read(rec), rec, image ? read(image) : null, image, recorder);
    assert.strictEqual(web.status, cli.status, what);
    assert.deepStrictEqual(web.lines, t.lines(cli.stdout), what);
    // The table's rows are the report's record lines.
    const rowlines = t.lines(cli.stdout).filter((l) => l.startsWith('  '));
    assert.deepStrictEqual(web.rows.map((r) => r.line), rowlines, what);
    // The digitised image and its warnings.
    fs.rmSync(path.join(dir, 'dig.cas'), { force: true });
    const dig = t.tool('tapescan', [rec, 'dig.cas'].concat(model), dir);
    assert.strictEqual(dig.status, 0, what);
    assert.deepStrictEqual(web.warnings, t.lines(dig.stderr), what);
    assert.ok(t.unb64(web.cas).equals(read('dig.cas')), what + ': digitised image differs');
  }
});
