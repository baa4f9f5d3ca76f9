// The page as a person uses it: a file chosen through the file input,
// the listing, the downloads, playback, the check of a recording, the bad
// inputs, and the keyboard alone.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const t = require('./browser.js');

let browser, page, dir;
const sha = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');
const read = (name) => fs.readFileSync(path.join(dir, name));

test.before(async () => {
  dir = t.tmpdir();
  t.programs(dir, ['multiseg']);
  browser = await t.launch();
  page = await t.openpage(browser);
});

test.after(() => t.finish(browser, dir));

// The SHA-256 of what a download link gives, its file name and its text.
function download(id) {
  return page.evaluate(async (id) => {
    const a = document.getElementById(id);
    const bytes = await (await fetch(a.href)).arrayBuffer();
    const hash = Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', bytes)),
      (b) => b.toString(16).padStart(2, '0')).join('');
    return { hash, name: a.download, text: a.textContent, hidden: a.hidden };
  }, id);
}

async function choose(selector, file) {
  const input = await page.$(selector);
  await input.uploadFile(file);
}


// The WAV file, made when asked for.
async function makewav() {
  await page.waitForFunction(() => !document.getElementById('player').hidden, { timeout: 60000 });
  await page.click('#wav-make');
  await page.waitForFunction(() => !document.getElementById('wav-link').hidden, { timeout: 60000 });
}

test('a file chosen through the input makes the CLI\'s tape, listing and WAV', async () => {
  await choose('#xex-file', path.join(dir, 'multiseg.xex'));
  await makewav();
  const cli = t.tool('tapefab', ['multiseg.xex', 'multiseg.cas', '/v'], dir);
  assert.strictEqual(cli.status, 0);
  const listing = await page.$eval('#make-listing', (e) => e.textContent);
  assert.strictEqual(listing, cli.stdout.replace(/\n$/, ''));
  assert.strictEqual(await page.$eval('#make-cmd', (e) => e.textContent),
    'tapefab multiseg.xex multiseg.cas /v');
  const cas = await download('cas-link');
  assert.strictEqual(cas.name, 'multiseg.cas');
  assert.match(cas.text, /multiseg\.cas/);
  assert.strictEqual(cas.hash, sha(read('multiseg.cas')));
  assert.strictEqual(t.tool('tapewav', ['multiseg.cas', 'multiseg.wav'], dir).status, 0);
  const wav = await download('wav-link');
  assert.strictEqual(wav.name, 'multiseg.wav');
  assert.strictEqual(wav.hash, sha(read('multiseg.wav')));

  // /z from the keyboard: the tape is made again with it.
  await page.focus('#opt-z');
  await page.keyboard.press('Space');
  await page.waitForFunction(() => /Prepending the fast loader/.test(
    document.getElementById('make-listing').textContent) &&
    !document.getElementById('player').hidden, { timeout: 60000 });
  // The WAV of the tape before is gone with it.
  assert.ok(await page.$eval('#wav-link', (a) => a.hidden && !a.href));
  assert.strictEqual(t.tool('tapefab', ['multiseg.xex', 'multiseg.cas', '/z', '/v'], dir).status, 0);
  assert.strictEqual((await download('cas-link')).hash, sha(read('multiseg.cas')));
  assert.strictEqual(await page.$eval('#make-cmd', (e) => e.textContent),
    'tapefab multiseg.xex multiseg.cas /z /v');

  // The rates to choose from are the ones tapefab offers, plain /t first.
  const offered = t.tool('tapefab', [], dir).stdout
    .match(/^\/t=BITS - .*: ([0-9, and]*) \(/m)[1].split(/, | and /);
  assert.deepStrictEqual(await page.$$eval('#opt-rate option', (o) => o.map((e) => e.value)),
    [''].concat(offered.slice(1)));
  assert.strictEqual(offered[0], '1000');
  // A faster turbo rate: the tape at that rate.
  await page.select('#opt-rate', '1250');
  await page.waitForFunction(() => /Prepending the turbo loader/.test(
    document.getElementById('make-listing').textContent) &&
    !document.getElementById('player').hidden, { timeout: 60000 });
  assert.strictEqual(await page.$eval('#make-cmd', (e) => e.textContent),
    'tapefab multiseg.xex multiseg.cas /z /v /t=1250');
  assert.strictEqual(t.tool('tapefab', ['multiseg.xex', 'multiseg.cas', '/z', '/v', '/t=1250'], dir).status, 0);
  assert.strictEqual((await download('cas-link')).hash, sha(read('multiseg.cas')));
  // And back to /z alone, as the tests after this one expect.
  await page.select('#opt-rate', '');
  await page.waitForFunction(() => /Prepending the fast loader/.test(
    document.getElementById('make-listing').textContent) &&
    !document.getElementById('player').hidden, { timeout: 60000 });
  assert.strictEqual(t.tool('tapefab', ['multiseg.xex', 'multiseg.cas', '/z', '/v'], dir).status, 0);
  assert.strictEqual((await download('cas-link')).hash, sha(read('multiseg.cas')));
});

test('playback plays tapewav\'s samples, with pause, resume and stop', async () => {
  // The page's own tape from the test before: multiseg.cas with /z.
  assert.strictEqual(t.tool('tapewav', ['multiseg.cas', 'play.wav', '-R'], dir).status, 0);
  await page.select('#wav-channels', '2');
  await page.waitForFunction(() => tapefabPage.rendered && tapefabPage.rendered.channels === 2 &&
    !document.getElementById('player').hidden, { timeout: 60000 });
  const stop = await t.listen(page);
  await page.click('#play-go');
  // The page busy for two seconds (a long task, a throttled tab): the
  // audio plays on from what was asked for ahead.
  await page.waitForFunction(() => tapefabPage.player.position() > 0.3, { timeout: 20000 });
  await page.evaluate(() => {
    for (const end = Date.now() + 2000; Date.now() < end;);
  });
  // Pieces and more: where they meet, not a sample lost or changed.
  await page.waitForFunction(() => tapefabPage.player.position() > 4, { timeout: 20000 });
  const heard = await stop();
  const playing = await page.evaluate(() => {
    const p = tapefabPage.player;
    return {
      state: p.context.state, rate: p.context.sampleRate,
      now: document.getElementById('play-now').textContent,
      current: document.querySelectorAll('#play-map li[aria-current]').length,
      pauseable: !document.getElementById('play-pause').disabled,
    };
  });
  assert.strictEqual(playing.state, 'running');
  assert.strictEqual(playing.rate, 44100);
  // Silence, then the tape from its first frame.
  const right = heard[1];
  const want = t.wavchannel(read('play.wav'), 1, 0);
  const first = t.align(right, want);
  assert.ok(first > 0 && right.length - first > 44100 * 2 * 3.5, 'heard ' + (right.length - first) / 2 + ' frames');
  assert.strictEqual(t.differs(right.subarray(first), want), -1, 'the samples heard are not tapewav\'s');
  assert.ok(heard[0].every((b) => b === 0), 'the left channel is silent with -R');
  assert.match(playing.now, /^Playing 0:0\d of \d+:\d\d, \d+:\d\d left: /);
  assert.strictEqual(playing.current, 1);
  assert.ok(playing.pauseable);
  await page.click('#play-pause');
  const paused = await page.evaluate(() => ({
    at: tapefabPage.player.position(),
    button: document.getElementById('play-go').textContent,
    now: document.getElementById('play-now').textContent,
    note: document.getElementById('play-note').textContent,
  }));
  assert.ok(paused.at > 4);
  assert.strictEqual(paused.button, 'Resume');
  assert.match(paused.now, /^Paused, resumes at 0:0\d of /);
  assert.match(paused.note, /^Paused at 0:0\d, the leader of tape file 1: Resume goes on from there\.$/);
  await page.click('#play-go');
  await page.waitForFunction((at) => tapefabPage.player.position() > at + 0.2, { timeout: 10000 }, paused.at);
  // The program's tape file again from its leader.
  const from = await page.evaluate(() => {
    const r = tapefabPage.rendered;
    return r.map.find((c) => c.file === 2 && c.record === 1).start / r.rate;
  });
  await page.click('button[aria-label="Play from the start of tape file 2"]');
  await page.waitForFunction((from) => tapefabPage.player.state === 'playing' && tapefabPage.player.position() > from,
    { timeout: 10000 }, from);
  assert.ok(await page.evaluate(() => tapefabPage.player.position()) < from + 5);
  assert.strictEqual(await page.$eval('#play-said', (e) => e.textContent), 'Playing, tape file 2, record 1');
  assert.strictEqual(await page.$eval('#play-note', (e) => e.textContent), 'Playing from the leader of tape file 2.');
  await page.click('#play-stop');
  assert.strictEqual(await page.evaluate(() => tapefabPage.player.position()), 0);
  assert.match(await page.$eval('#play-now', (e) => e.textContent), /^Stopped at 0:00/);
  assert.strictEqual(await page.$eval('#play-said', (e) => e.textContent), 'Stopped, tape file 1, record 1');
  assert.strictEqual(await page.$eval('#play-note', (e) => e.textContent), 'Stopped: Play starts the tape from the beginning.');
});

test('a recording chosen through the input is checked as tapescan --check', async () => {
  assert.strictEqual(t.tool('tapewav', ['multiseg.cas', 'rec.wav'], dir).status, 0);
  await page.evaluate(() => { document.getElementById('rec-compare').checked = true; });
  await choose('#rec-file', path.join(dir, 'rec.wav'));
  await page.waitForFunction(() => /PASS|FAIL/.test(document.getElementById('check-verdict').textContent),
    { timeout: 60000 });
  const cli = t.tool('tapescan', ['--check', 'rec.wav', 'multiseg.cas'], dir);
  assert.strictEqual(cli.status, 0);
  const view = await page.evaluate(() => ({
    verdict: document.getElementById('check-verdict').textContent,
    head: document.getElementById('check-head').textContent,
    rows: Array.from(document.querySelectorAll('#check-table tbody tr'),
      (tr) => Array.from(tr.cells, (c) => c.textContent)),
    summary: document.getElementById('check-summary').textContent,
  }));
  const lines = t.lines(cli.stdout);
  assert.strictEqual(view.verdict, 'PASS');
  assert.strictEqual(view.head, lines[0]);
  const records = lines.filter((l) => l.startsWith('  record'));
  assert.strictEqual(view.rows.length, records.length);
  let file = 0;
  const expect = [];
  for (const l of lines) {
    if (/^file \d+$/.test(l)) file = Number(l.slice(5));
    const m = l.match(/^ {2}record (\d+)\s+(\S+)\s+gap\s+(\d+) ms\s+(\d+) baud\s+(\d+) bytes\s+margin\s+(\d+%)\s+(.*)$/);
    if (m) expect.push([String(file)].concat(m.slice(1)));
  }
  assert.deepStrictEqual(view.rows, expect);
  assert.strictEqual(view.summary, lines.slice(lines.indexOf(records[records.length - 1]) + 1).join('\n'));
  assert.strictEqual(t.tool('tapescan', ['rec.wav', 'dig.cas'], dir).status, 0);
  const dig = await download('scan-link');
  assert.strictEqual(dig.name, 'rec.cas');
  assert.strictEqual(dig.hash, sha(read('dig.cas')));
});

test('bad inputs give the tools\' messages and the page goes on', async () => {
  const big = path.join(dir, 'big.xex');
  const fd = fs.openSync(big, 'w');
  fs.ftruncateSync(fd, 100 * 1000 * 1000);
  fs.closeSync(fd);
  const files = {
    'text.xex': Buffer.from('10 PRINT "HELLO"\n20 GOTO 10\n'),
    'cut.xex': Buffer.from([0xff, 0xff, 0x00, 0x20, 0xff, 0x20, 1, 2, 3]),
    'empty.xex': Buffer.alloc(0),
  };
  for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), bytes);
  await page.evaluate(() => { document.getElementById('opt-z').checked = false; });
  for (const name of Object.keys(files).concat(['big.xex'])) {
    const cli = t.tool('tapefab', [name, name.replace('.xex', '.cas'), '/v'], dir);
    assert.strictEqual(cli.status, 255, name);
    const error = t.lines(cli.stdout).pop();
    assert.match(error, /^Error - /);
    await choose('#xex-file', path.join(dir, name));
    await page.waitForFunction((e) => document.getElementById('make-messages').textContent === e,
      { timeout: 60000 }, error);
    const view = await page.evaluate(() => ({
      listing: document.getElementById('make-listing').textContent,
      cas: document.getElementById('cas-link').offsetParent === null,
      go: document.getElementById('make-go').disabled,
      role: document.getElementById('make-messages').getAttribute('role'),
      player: document.getElementById('player').hidden,
    }));
    assert.ok(view.player, name + ': no earlier tape left to play');
    assert.strictEqual(view.listing, cli.stdout.replace(/\n$/, ''), name);
    assert.ok(view.cas, name + ': no image to download');
    assert.strictEqual(view.go, false, name);
    assert.strictEqual(view.role, 'alert');
  }
  // A broken image opened to play: tapewav's message.
  fs.writeFileSync(path.join(dir, 'cut.cas'), Buffer.from('FUJI\x04\x00\x00\x00ab', 'latin1'));
  const wav = t.tool('tapewav', ['cut.cas', 'cut.wav'], dir);
  assert.strictEqual(wav.status, 1);
  await choose('#cas-file', path.join(dir, 'cut.cas'));
  await page.waitForFunction((e) => document.getElementById('play-messages').textContent === e,
    { timeout: 60000 }, wav.stderr.replace(/\n$/, ''));
  assert.ok(await page.$eval('#player', (e) => e.hidden));

  // A recording of silence: FAIL, and the digitiser's warning.
  const silence = Buffer.alloc(44 + 44100 * 2 * 2);
  silence.write('RIFF', 0);
  silence.writeUInt32LE(silence.length - 8, 4);
  silence.write('WAVEfmt ', 8);
  silence.writeUInt32LE(16, 16);
  silence.writeUInt16LE(1, 20);
  silence.writeUInt16LE(1, 22);
  silence.writeUInt32LE(44100, 24);
  silence.writeUInt32LE(88200, 28);
  silence.writeUInt16LE(2, 32);
  silence.writeUInt16LE(16, 34);
  silence.write('data', 36);
  silence.writeUInt32LE(44100 * 4, 40);
  fs.writeFileSync(path.join(dir, 'silence.wav'), silence);
  await page.evaluate(() => { document.getElementById('rec-compare').checked = false; });
  await choose('#rec-file', path.join(dir, 'silence.wav'));
  await page.waitForFunction(() => document.getElementById('check-verdict').textContent === 'FAIL',
    { timeout: 60000 });
  const dig = t.tool('tapescan', ['silence.wav', 'silence.cas'], dir);
  assert.strictEqual(await page.$eval('#check-messages', (e) => e.textContent), dig.stderr.replace(/\n$/, ''));
  // Not audio at all.
  await choose('#rec-file', path.join(dir, 'text.xex'));
  await page.waitForFunction(() => /text\.xex: not audio/.test(document.getElementById('check-messages').textContent),
    { timeout: 60000 });
  // Recorded from the input (Chromium's fake device: a beep, no tape).
  await page.click('#rec-go');
  await page.waitForFunction(() => /Recording: 0:01/.test(document.getElementById('rec-time').textContent),
    { timeout: 20000 });
  await page.click('#rec-stop');
  await page.waitForFunction(() => document.getElementById('check-verdict').textContent === 'FAIL',
    { timeout: 60000 });
  assert.match(await page.$eval('#check-head', (e) => e.textContent), /^recording: microphone, \d+ Hz, /);
  assert.deepStrictEqual(page.errors, []);
});

test('every control is labelled and reached with the keyboard alone', async () => {
  const controls = await page.evaluate(() => Array.from(
    document.querySelectorAll('input, select, button, a[href], textarea'),
    (e) => {
      const label = e.labels && e.labels.length ? e.labels[0].textContent.trim()
        : (e.getAttribute('aria-label') || e.textContent).trim();
      const shown = !e.closest('[hidden]') && !e.hidden && !e.disabled;
      return { id: e.id, label, shown };
    }));
  for (const c of controls) assert.ok(c.label.length > 2, 'no label: ' + c.id);
  // Options carry their command-line letters.
  for (const o of ['z', 't', 'h', 'f', 's', 'g', 'i', 'b', 'n', 'v'])
    assert.match(controls.find((c) => c.id === 'opt-' + o).label, new RegExp('^/' + o + ' '));
  const wanted = controls.filter((c) => c.shown && c.id).map((c) => c.id);
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  await page.focus('body');
  const reached = new Set();
  for (let i = 0; i < wanted.length + 10; ++i) {
    await page.keyboard.press('Tab');
    reached.add(await page.evaluate(() => document.activeElement.id));
  }
  for (const id of wanted) assert.ok(reached.has(id), 'not reached with Tab: ' + id);
});
