// Playback at the machine, on a phone (390x844, touch) and a desktop
// (1280x800): a check runs and stops beside a tape that plays or is made;
// what makes the tape is locked while it plays and audio options wait for
// the next Resume, which plays tapewav's samples at them; a pause inside a
// record resumes from the gap before it, and says so; Back lands on a gap;
// the end of the tape is its end; a page stalled too long stops the tape
// with a word, never a gap in it.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const t = require('./browser.js');

let browser, dir;
const read = (name) => fs.readFileSync(path.join(dir, name));

test.before(async () => {
  dir = t.tmpdir();
  t.programs(dir, ['multiseg', 'noise']);
  assert.strictEqual(t.tool('tapefab', ['multiseg.xex', 'multiseg.cas', '/z'], dir).status, 0);
  // A long recording to check: twenty minutes of a default tape at the
  // lowest rate tapescan takes, read through the recorder model: seconds
  // of checking.
  assert.strictEqual(t.tool('tapefab', ['noise.xex', 'noise.cas'], dir).status, 0);
  assert.strictEqual(t.tool('tapewav', ['noise.cas', 'n22.wav', '-r', '22050'], dir).status, 0);
  t.execFileSync('sox', ['n22.wav', '-r', '11025', 'n11.wav'], { cwd: dir });
  t.execFileSync('sox', ['n11.wav', 'n11.wav', 'n11.wav', 'noise.wav'], { cwd: dir });
  browser = await t.launch();
});

test.after(() => t.finish(browser, dir));

// The player's state as the person sees it.
function view(page) {
  return page.evaluate(() => {
    const p = tapefabPage.player;
    const text = (id) => document.getElementById(id).textContent;
    return {
      state: p.state, at: p.position(), from: p.from, rate: p.r.rate, run: !!p.run,
      now: text('play-now'), note: text('play-note'), go: text('play-go'),
      locked: document.querySelector('#make fieldset').disabled && document.getElementById('xex-file').disabled &&
        document.getElementById('cas-file').disabled && !document.getElementById('make-lock').hidden,
      changed: !document.getElementById('play-changed').hidden,
    };
  });
}

// The chunks of the map in seconds: {start, bytes (where they start), end,
// file, record}.
function chunks(page) {
  return page.evaluate(() => {
    const r = tapefabPage.player.r;
    return r.map.map((c) => ({ start: c.start / r.rate, bytes: c.start / r.rate + c.gap / 1000,
      end: c.end / r.rate, file: c.file, record: c.record, startframe: c.start }));
  });
}

// multiseg.cas chosen, and the player there to play it.
async function loadtape(page) {
  await (await page.$('#cas-file')).uploadFile(path.join(dir, 'multiseg.cas'));
  await page.waitForFunction(() => !document.getElementById('player').hidden, { timeout: 30000 });
}

const clock = (s) => Math.floor(s / 60) + ':' + String(Math.floor(s % 60)).padStart(2, '0');

for (const [size, screen] of Object.entries(t.screens)) {
  test(size + ': a check runs and stops beside a tape that plays or is made', async () => {
    const page = await t.openpage(browser, screen);
    try {
      await loadtape(page);
      await t.press(page, '#play-go');
      await page.waitForFunction(() => tapefabPage.player.position() > 0.5, { timeout: 10000 });
      await page.evaluate(() => { window.run0 = tapefabPage.player.run; });
      await page.$eval('#rec-model', (e) => { e.checked = true; });
      for (const stop of [true, false]) {
        // The same file chosen again: the input forgets the one before.
        await page.$eval('#rec-file', (e) => { e.value = ''; });
        await (await page.$('#rec-file')).uploadFile(path.join(dir, 'noise.wav'));
        await page.waitForFunction(() => !document.getElementById('check-stop').hidden,
          { timeout: 30000, polling: 50 });
        if (stop) {
          await t.press(page, '#check-stop');
          await page.waitForFunction(() => document.getElementById('check-messages').textContent === 'Stopped',
            { timeout: 10000 });
          assert.strictEqual(await page.$eval('#check-verdict', (e) => e.textContent), '');
        } else {
          // A check to its end, the tape playing all along.
          await page.waitForFunction(() => /PASS|FAIL/.test(document.getElementById('check-verdict').textContent),
            { timeout: 60000 });
        }
        const before = await view(page);
        await new Promise((resolve) => setTimeout(resolve, 700));
        const after = await view(page);
        assert.strictEqual(after.state, 'playing', 'stop ' + stop);
        assert.ok(after.at > before.at + 0.4, 'the tape plays on: ' + before.at + ' then ' + after.at);
        assert.ok(await page.evaluate(() => tapefabPage.player.run === window.run0), 'the same run, never restarted');
        assert.strictEqual(await page.$eval('#play-messages', (e) => e.textContent), '');
      }
      // The tape stopped, a tape is made while a check runs: it waits
      // behind nothing.
      await t.press(page, '#play-stop');
      await page.$eval('#rec-file', (e) => { e.value = ''; });
      await (await page.$('#rec-file')).uploadFile(path.join(dir, 'noise.wav'));
      await page.waitForFunction(() => !document.getElementById('check-stop').hidden,
        { timeout: 30000, polling: 50 });
      await (await page.$('#xex-file')).uploadFile(path.join(dir, 'multiseg.xex'));
      await page.waitForFunction(() => !document.getElementById('player').hidden &&
        /^Done$/m.test(document.getElementById('make-listing').textContent), { timeout: 30000, polling: 50 });
      assert.ok(await page.$eval('#check-stop', (e) => !e.hidden), 'the check still runs');
      assert.strictEqual(await page.$eval('#check-verdict', (e) => e.textContent), 'Checking…');
      await page.waitForFunction(() => /PASS|FAIL/.test(document.getElementById('check-verdict').textContent),
        { timeout: 60000 });
      assert.deepStrictEqual(page.errors, []);
    } finally {
      await page.close();
    }
  });

  test(size + ': options while it plays, pause in a record, Back, and the end', async () => {
    const page = await t.openpage(browser, screen);
    try {
      await loadtape(page);
      assert.ok(!(await view(page)).locked);
      const map = await chunks(page);
      // A record of the program's file with a gap before it.
      const rec = map.find((c) => c.file === 2 && c.record === 2);
      await page.evaluate((s) => tapefabPage.player.seek(s, true), rec.start);
      await page.waitForFunction((s) => tapefabPage.player.position() > s, { timeout: 10000 },
        rec.bytes + Math.min(0.5, (rec.end - rec.bytes) / 2));
      await page.evaluate(() => { window.run0 = tapefabPage.player.run; });

      // What makes the tape is locked; an audio option changed waits.
      let v = await view(page);
      assert.ok(v.locked, 'the file and its options are locked while it plays');
      await page.select('#wav-rate', '96000');
      await new Promise((resolve) => setTimeout(resolve, 500));
      const later = await view(page);
      assert.strictEqual(later.state, 'playing');
      assert.ok(later.at > v.at + 0.3 && later.rate === 44100, 'plays on as it was');
      assert.ok(later.changed, 'says the change waits for the next Play or Resume');
      assert.ok(await page.evaluate(() => tapefabPage.player.run === window.run0));

      // Paused inside the record: resumes from the gap before it.
      await page.waitForFunction((r) => tapefabPage.player.position() < r.end - 0.2 &&
        tapefabPage.player.position() > r.bytes, { timeout: 10000 }, rec);
      await t.press(page, '#play-pause');
      v = await view(page);
      assert.strictEqual(v.state, 'paused');
      assert.ok(v.locked, 'locked while paused in the middle');
      assert.strictEqual(v.from, rec.startframe);
      assert.strictEqual(v.go, 'Resume');
      assert.match(v.note, new RegExp('^Paused at \\d:\\d\\d, inside tape file 2, record 2: Resume plays it ' +
        'again from the gap before it, at ' + clock(rec.start) + '\\.$'));
      assert.match(v.now, new RegExp('^Paused, resumes at ' + clock(rec.start) + ' of '));
      // Resumed at the new rate, from that gap: tapewav's samples at it.
      assert.strictEqual(t.tool('tapewav', ['multiseg.cas', 'fast.wav', '-r', '96000'], dir).status, 0);
      // The player takes a context at the tape's rate: this one.
      const stop = await t.listen(page, 96000);
      await t.press(page, '#play-go');
      await page.waitForFunction((s) => tapefabPage.player.state === 'playing' &&
        tapefabPage.player.position() > s + 2.5, { timeout: 15000 }, rec.start);
      v = await view(page);
      assert.strictEqual(v.rate, 96000);
      assert.ok(!v.changed);
      assert.match(v.note, new RegExp('^Resumed at ' + clock(rec.start) + ': the gap before tape file 2, record 2\\.$'));
      const heard = (await stop())[0];
      const from = await page.evaluate(() => tapefabPage.rendered.map.find((c) => c.file === 2 && c.record === 2).start);
      const wav = read('fast.wav').subarray(44 + from * 2);
      const first = t.align(heard, wav);
      assert.ok(first > 0 && heard.length - first > 96000 * 2 * 2, 'heard ' + (heard.length - first) / 2 + ' frames');
      assert.strictEqual(t.differs(heard.subarray(first), wav), -1,
        'the samples heard from the gap are not tapewav\'s at -r 96000');

      // Back a few seconds: to the gap before the record there.
      const at = (await view(page)).at;
      await t.press(page, '#play-back');
      v = await view(page);
      const starts = (await chunks(page)).map((c) => c.start);
      const landed = v.from / 96000;
      assert.ok(starts.some((s) => Math.abs(s - landed) < 1e-9), 'lands on a gap: ' + landed);
      assert.ok(landed <= at - 5 && landed > at - 5 - 30, at + ' back to ' + landed);
      assert.match(v.note, new RegExp('^Back to ' + clock(landed) + ': (the gap before|the leader of) tape file \\d'));
      await page.waitForFunction((s) => tapefabPage.player.state === 'playing' &&
        tapefabPage.player.position() > s + 0.2, { timeout: 10000 }, landed);

      // The end of the tape: ended, and Play again from the start.
      const total = await page.evaluate(() => tapefabPage.player.total);
      await page.evaluate((s) => tapefabPage.player.seek(s, true), total - 1.5);
      await page.waitForFunction(() => tapefabPage.player.state === 'ended', { timeout: 15000 });
      v = await view(page);
      assert.match(v.now, new RegExp('^Ended at ' + clock(total) + ' of ' + clock(total) + ', 0:00 left: the end of the tape$'));
      assert.strictEqual(v.note, 'The tape has ended (' + clock(total) + '). Play again starts it from the beginning.');
      assert.strictEqual(v.go, 'Play again from the start');
      assert.ok(await page.$eval('#play-pause', (e) => e.disabled));
      assert.ok(!v.locked, 'at its end the file and options are free again');
      await t.press(page, '#play-go');
      await page.waitForFunction(() => tapefabPage.player.state === 'playing' &&
        tapefabPage.player.position() > 0.1, { timeout: 10000 });
      assert.ok((await view(page)).at < 5);
      assert.deepStrictEqual(page.errors, []);
    } finally {
      await page.close();
    }
  });
}

test('a page stalled past what it asked for ahead stops the tape, and says so', async () => {
  const page = await t.openpage(browser);
  try {
    await loadtape(page);
    const map = await chunks(page);
    const rec = map.find((c) => c.file === 2 && c.record === 1);
    // Two seconds asked for ahead (twenty as the page plays), then the
    // page busy for four, inside the record's bytes.
    await page.evaluate((s) => {
      tapefabPage.player.ahead = 2;
      tapefabPage.player.seek(s, true);
    }, rec.bytes + 0.5);
    await page.waitForFunction(() => tapefabPage.player.position() > 0 && tapefabPage.player.run.sources.length >= 2,
      { timeout: 10000 });
    await page.evaluate(() => {
      for (const end = Date.now() + 4000; Date.now() < end;);
    });
    await page.waitForFunction(() => tapefabPage.player.state === 'paused', { timeout: 10000 });
    const v = await view(page);
    assert.strictEqual(v.from, rec.startframe);
    assert.match(v.note, new RegExp('^The page fell behind the tape at \\d:\\d\\d, inside tape file 2, record 1: ' +
      'Resume plays it again from its leader, at ' + clock(rec.start) + '\\.$'));
    assert.strictEqual(v.go, 'Resume');
    assert.deepStrictEqual(page.errors, []);
  } finally {
    await page.close();
  }
});
