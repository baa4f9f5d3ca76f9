// The page as a person at the machine meets it, at a phone's size (touch)
// and a desktop's: every control a fingertip's size, nothing off the
// screen, text that needs no zoom, the check's verdict and its reason in
// sight and said to a screen reader, Make only with a file and a word when
// a tape is made, the tape map as tapefab's listing counts it, no
// scrolling while it plays, and a level while it records.
//
// TAPEFAB_SHOTS=DIR keeps a screenshot of the whole page at each size.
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
  t.programs(dir, ['multiseg', 'tiny']);
  for (const [args, status] of [
    [['multiseg.xex', 'turbo.cas', '/t', '/v'], 0],
    [['multiseg.xex', 'plain.cas', '/v'], 0],
    [['multiseg.xex', 'fast.cas', '/z'], 0],
    [['tiny.xex', 'tiny.cas', '/s', '/v'], 0],
  ]) assert.strictEqual(t.tool('tapefab', args, dir).status, status, args.join(' '));
  for (const [cas, wav] of [['turbo.cas', 'turbo.wav'], ['fast.cas', 'fast.wav'], ['tiny.cas', 'tiny.wav']])
    assert.strictEqual(t.tool('tapewav', [cas, wav], dir).status, 0);
  // A dropout in the loader's first record.
  const wav = Buffer.from(read('tiny.wav'));
  const rate = wav.readUInt32LE(24);
  wav.fill(0, 44 + Math.floor(13.0 * rate) * 2, 44 + Math.floor(13.05 * rate) * 2);
  fs.writeFileSync(path.join(dir, 'damaged.wav'), wav);
  // A recording that stops after the loader's tape file.
  const early = Buffer.from(read('tiny.wav').subarray(0, 44 + 30 * rate * 2));
  early.writeUInt32LE(30 * rate * 2, 40);
  early.writeUInt32LE(36 + 30 * rate * 2, 4);
  fs.writeFileSync(path.join(dir, 'early.wav'), early);
  const silence = Buffer.from(wav.subarray(0, 44 + rate * 2 * 2));
  silence.writeUInt32LE(rate * 2 * 2, 40);
  silence.writeUInt32LE(36 + rate * 2 * 2, 4);
  silence.fill(0, 44);
  fs.writeFileSync(path.join(dir, 'silence.wav'), silence);
  browser = await t.launch();
});

test.after(() => t.finish(browser, dir));

async function choose(page, selector, name) {
  await (await page.$(selector)).uploadFile(path.join(dir, name));
}

// Checks the recording `name` and waits for the verdict.
async function check(page, name) {
  await page.evaluate(() => { document.getElementById('check-verdict').textContent = ''; });
  await choose(page, '#rec-file', name);
  await page.waitForFunction(() => /^(PASS|FAIL)$/.test(document.getElementById('check-verdict').textContent),
    { timeout: 60000 });
}

// What is wrong with the page as laid out now: controls under 44 px, text
// under 14 px, anything reaching past the screen's sides.
function faults(page) {
  return page.evaluate(() => {
    const out = [];
    const width = window.innerWidth;
    const shown = (e) => {
      const r = e.getBoundingClientRect();
      return r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== 'hidden';
    };
    const name = (e) => e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') +
      (e.className && typeof e.className === 'string' ? '.' + e.className : '') +
      ' "' + (e.textContent || '').trim().slice(0, 30) + '"';
    for (const e of document.querySelectorAll('input, select, button, a[href], summary, textarea')) {
      if (!shown(e)) continue;
      const r = e.getBoundingClientRect();
      if (r.width < 44 || r.height < 44)
        out.push('control ' + name(e) + ' is ' + Math.round(r.width) + 'x' + Math.round(r.height));
    }
    for (const e of document.body.querySelectorAll('*')) {
      if (!shown(e)) continue;
      const r = e.getBoundingClientRect();
      if (r.left < -0.5 || r.right > width + 0.5)
        out.push(name(e) + ' reaches ' + Math.round(r.left) + '..' + Math.round(r.right) + ' of ' + width);
      const text = Array.from(e.childNodes).some((n) => n.nodeType === 3 && n.textContent.trim() !== '');
      const size = parseFloat(getComputedStyle(e).fontSize);
      if (text && size < 14) out.push(name(e) + ' has text of ' + size + ' px');
    }
    for (const box of document.querySelectorAll('.scroll, pre, .map'))
      if (shown(box) && box.scrollWidth > box.clientWidth + 1)
        out.push(name(box) + ' scrolls sideways: ' + box.scrollWidth + ' in ' + box.clientWidth);
    if (document.scrollingElement.scrollWidth > width)
      out.push('the page is ' + document.scrollingElement.scrollWidth + ' wide in ' + width);
    return out;
  });
}

for (const [size, screen] of Object.entries(t.screens)) {
  test(size + ': Make waits for a file; controls, text and tables fit a fingertip and the screen', async () => {
    const page = await t.openpage(browser, screen);
    try {
      const viewport = await page.$eval('meta[name=viewport]', (m) => m.content);
      assert.match(viewport, /width=device-width/);
      assert.doesNotMatch(viewport, /user-scalable|maximum-scale/, 'zoom is never taken away');
      const before = await page.evaluate(() => ({
        go: document.getElementById('make-go').disabled,
        why: document.getElementById('make-why').offsetParent !== null,
        said: document.getElementById('make-why').textContent,
        described: document.getElementById('make-go').getAttribute('aria-describedby'),
      }));
      assert.deepStrictEqual(before, { go: true, why: true, said: 'Choose a file first.', described: 'make-why' });
      assert.deepStrictEqual(await faults(page), []);
      // A turbo tape, and a check of its recording without the image: the
      // report's longest rows and lines.
      await page.click('#opt-t');
      await choose(page, '#xex-file', 'multiseg.xex');
      await page.waitForFunction(() => !document.getElementById('player').hidden, { timeout: 60000 });
      assert.deepStrictEqual(await page.evaluate(() => ({
        go: document.getElementById('make-go').disabled,
        why: document.getElementById('make-why').offsetParent !== null,
      })), { go: false, why: false });
      await check(page, 'turbo.wav');
      await page.evaluate(() => document.querySelectorAll('details').forEach((d) => { d.open = true; }));
      assert.deepStrictEqual(await faults(page), []);
      // The verdict, its reason and every row's status and margin in sight
      // without scrolling sideways.
      const inview = await page.evaluate(() => {
        const within = (e) => {
          const r = e.getBoundingClientRect();
          return r.width > 0 && r.left >= 0 && r.right <= window.innerWidth;
        };
        const rows = Array.from(document.querySelectorAll('#check-table tbody tr'));
        return {
          verdict: within(document.getElementById('check-verdict')),
          reason: within(document.getElementById('check-reason')) &&
            document.getElementById('check-reason').textContent.length > 0,
          rows: rows.length,
          cells: rows.every((tr) => Array.from(tr.cells).every((c) => c.textContent === '' || within(c))),
        };
      });
      assert.deepStrictEqual(inview, { verdict: true, reason: true, rows: inview.rows, cells: true });
      assert.ok(inview.rows > 4);
      if (process.env.TAPEFAB_SHOTS)
        await page.screenshot({ path: path.join(process.env.TAPEFAB_SHOTS, size + '.png'), fullPage: true });
      assert.deepStrictEqual(page.errors, []);
    } finally {
      await page.close();
    }
  });
}

// The tape map's lines: [text of each item].
const maplines = (page) => page.$$eval('#play-map li', (list) => list.map((li) => li.firstChild.textContent));

test('the map of a turbo tape lists its first stage\'s records and its turbo blocks as tapefab\'s listing counts them', async () => {
  const page = await t.openpage(browser, t.screens.desktop);
  try {
    await page.click('#opt-t');
    await choose(page, '#xex-file', 'multiseg.xex');
    await page.waitForFunction(() => !document.getElementById('player').hidden, { timeout: 60000 });
    const listing = await page.$eval('#make-listing', (e) => e.textContent);
    const cli = t.tool('tapefab', ['multiseg.xex', 'multiseg.cas', '/t', '/v'], dir).stdout;
    assert.strictEqual(listing, cli.replace(/\n$/, ''));
    const stage = listing.match(/^Tape file 1 \(first stage\): (\d+) records at/m);
    const blocks = listing.match(/^Turbo blocks \(program\): (\d+) of up to (\d+) bytes, (\d+) bytes in all/m);
    assert.ok(stage && blocks && /^Turbo block 0 \(the rest of the loader\)/m.test(listing), listing);
    // Its terms explained under it, those it uses and no others.
    const terms = (id) => page.$$eval('#' + id + ' dt', (list) => list.map((dt) => dt.textContent));
    const made = await terms('make-words');
    for (const w of ['MEMLO, MEMTOP', 'turbo block', 'SIO patch', 'Tarvel, the loader', 'baud, bd, bit/s', 'first stage'])
      assert.ok(made.includes(w), w + ' not in ' + made.join(', '));
    assert.ok(!made.includes('margin') && !made.includes('recorder model, POKEY, nominal set'), made.join(', '));
    await check(page, 'turbo.wav');
    const checked = await terms('check-words');
    for (const w of ['margin', 'turbo block', 'IRG, gap', 'baud, bd, bit/s'])
      assert.ok(checked.includes(w), w + ' not in ' + checked.join(', '));
    // Its turbo blocks are read, not left as signal.
    assert.ok(!checked.includes('other signal, kept as signal lengths'), checked.join(', '));
    // And its verdict's reason counts them, as tapescan's report lists them.
    const report = t.lines(t.tool('tapescan', ['--check', 'turbo.wav'], dir).stdout);
    const count = (re) => report.filter((l) => re.test(l)).length;
    assert.ok(count(/^ {2}block /) > 1, report.join('\n'));
    assert.strictEqual(await page.$eval('#check-reason', (e) => e.textContent),
      'all ' + count(/^ {2}record /) + ' records and ' + count(/^ {2}block /) + ' turbo blocks read good.');
    assert.ok(!checked.includes('MEMLO, MEMTOP'), checked.join(', '));
    const lines = await maplines(page);
    const records = lines.filter((l) => l.startsWith('Tape file'));
    assert.deepStrictEqual(records.map((l) => l.match(/^Tape file (\d+), record (\d+):/).slice(1).join('.')),
      Array.from({ length: Number(stage[1]) }, (_, i) => '1.' + (i + 1)));
    const turbo = lines.filter((l) => l.startsWith('Turbo block'));
    assert.strictEqual(records.length + turbo.length, lines.length, lines.join('\n'));
    assert.match(turbo[0], /^Turbo block 0 \(the rest of the loader\): [1-9]\d* bytes at 0:\d\d$/);
    const program = turbo.slice(1).map((l) => {
      const m = l.match(/^Turbo block (\d+) \(program\): (\d+) bytes at \d+:\d\d$/);
      assert.ok(m, l);
      return { block: Number(m[1]), bytes: Number(m[2]) };
    });
    assert.deepStrictEqual(program.map((b) => b.block), Array.from({ length: Number(blocks[1]) }, (_, i) => i + 1));
    assert.strictEqual(program.reduce((n, b) => n + b.bytes, 0), Number(blocks[3]));
    for (const b of program) assert.ok(b.bytes <= Number(blocks[2]), 'block ' + b.block + ': ' + b.bytes);

    // The same image with one length of block 1 a bit longer: that block's
    // CRC fails, so it is signal, not a turbo block; the next one keeps
    // its number.
    const image = Buffer.from(read('turbo.cas'));
    const fsk = [];
    for (let at = 0; at + 8 <= image.length; at += 8 + image.readUInt16LE(at + 4))
      if (image.toString('latin1', at, at + 4) === 'fsk ') fsk.push(at);
    assert.strictEqual(fsk.length, turbo.length);
    const middle = fsk[1] + 8 + 2 * Math.floor(image.readUInt16LE(fsk[1] + 4) / 4);
    image.writeUInt16LE(image.readUInt16LE(middle) + 10, middle);
    fs.writeFileSync(path.join(dir, 'broken.cas'), image);
    await choose(page, '#cas-file', 'broken.cas');
    await page.waitForFunction(() => tapefabPage.tape && tapefabPage.tape.name === 'broken.cas' &&
      !document.getElementById('player').hidden, { timeout: 60000 });
    const broken = await maplines(page);
    const one = lines.indexOf(turbo[1]);
    assert.deepStrictEqual(broken.filter((l, i) => i !== one), lines.filter((l, i) => i !== one));
    assert.match(broken[one], /^Other signal, \d+\.\d s, kept as signal lengths at \d+:\d\d$/);
    assert.deepStrictEqual(page.errors, []);
  } finally {
    await page.close();
  }
});

test('phone: while it plays the page stays where the person put it; the map follows in its own box', async () => {
  const page = await t.openpage(browser, t.screens.phone);
  try {
    await choose(page, '#xex-file', 'multiseg.xex');
    await page.waitForFunction(() => !document.getElementById('player').hidden, { timeout: 60000 });
    // The person reads the hints; the tape plays from just before the 20th
    // record of the program's file, down the map, across two records.
    const from = await page.evaluate(() => {
      document.querySelector('.hints').scrollIntoView();
      const r = tapefabPage.rendered;
      const i = r.map.findIndex((c) => c.file === 2 && c.record === 20);
      return { seconds: r.map[i].start / r.rate - 0.3, index: i };
    });
    assert.ok(from.index > 20);
    // What the person reads stays where it is on the screen (the browser
    // may move scrollY to hold it there when a line above it changes).
    const y = await page.evaluate(() => window.scrollY);
    assert.ok(y > 500);
    const top = await page.evaluate(() => (Math.round(document.querySelector('.hints').getBoundingClientRect().top) || 0));
    await page.evaluate((s) => {
      window.scrolls = [];
      window.watch = setInterval(() => window.scrolls.push(
        (Math.round(document.querySelector('.hints').getBoundingClientRect().top) || 0)), 50);
      tapefabPage.player.seek(s, true);
    }, from.seconds);
    await page.waitForFunction((i) => {
      const items = Array.from(document.querySelectorAll('#play-map li'));
      return items.findIndex((li) => li.hasAttribute('aria-current')) >= i + 1;
    }, { timeout: 15000 }, from.index);
    const seen = await page.evaluate(() => {
      clearInterval(window.watch);
      const box = document.getElementById('play-map');
      const current = box.querySelector('li[aria-current]').getBoundingClientRect();
      const visible = box.getBoundingClientRect();
      return {
        scrolls: Array.from(new Set(window.scrolls)),
        now: (Math.round(document.querySelector('.hints').getBoundingClientRect().top) || 0),
        boxscrolled: box.scrollTop > 0,
        inbox: current.top >= visible.top - 1 && current.bottom <= visible.bottom + 1,
      };
    });
    await page.click('#play-stop');
    assert.deepStrictEqual(seen, { scrolls: [top], now: top, boxscrolled: true, inbox: true });
    assert.deepStrictEqual(page.errors, []);
  } finally {
    await page.close();
  }
});

test('a tape made, and a check\'s verdict with its reason, are said to a screen reader', async () => {
  const page = await t.openpage(browser, t.screens.phone);
  try {
    const live = await page.evaluate(() => ['make-said', 'check-said'].map((id) => {
      const e = document.getElementById(id);
      return [e.getAttribute('role'), e.getAttribute('aria-live')];
    }));
    assert.deepStrictEqual(live, [['status', 'polite'], ['status', 'polite']]);
    await page.click('#opt-s');
    await choose(page, '#xex-file', 'tiny.xex');
    await page.waitForFunction(() => /^Tape made/.test(document.getElementById('make-said').textContent),
      { timeout: 60000 });
    const time = t.tool('tapefab', ['tiny.xex', 'tiny.cas', '/s', '/v'], dir).stdout.match(/^Tape: (\S+)$/m)[1];
    assert.strictEqual(await page.$eval('#make-said', (e) => e.textContent),
      'Tape made: tiny.cas, ' + read('tiny.cas').length.toLocaleString('en') + ' bytes, ' + time +
      ' to play. Play it below, in step 2.');
    await page.click('#rec-compare');
    // [recording, verdict, its reason]; the reasons stand on tapescan's
    // report of the same recording, checked first.
    const summary = (args) => {
      const lines = t.lines(t.tool('tapescan', ['--check'].concat(args), dir).stdout);
      return lines.slice(lines.findIndex((l) => /^\d+ files?, /.test(l)), -1);
    };
    const records = (args) => t.lines(t.tool('tapescan', ['--check'].concat(args), dir).stdout)
      .filter((l) => /^ {2}record /.test(l)).map((l) => l.replace(/^.*%\s+/, ''));
    const tiny = records(['tiny.wav', 'tiny.cas']);
    assert.ok(tiny.length > 4 && tiny.every((s) => s === 'good'), tiny.join());
    const damaged = records(['damaged.wav', 'tiny.cas']);
    // The record reads on after the dropout, with the bytes it lost.
    assert.strictEqual(damaged[0], 'checksum error, differs from the image');
    assert.ok(damaged.slice(1).every((s) => s === 'good'), damaged.join());
    const fast = records(['fast.wav', 'tiny.cas']);
    // Its loader's 8 records and end of file, its program's 2 records.
    const differs = 'good, differs from the image';
    assert.deepStrictEqual(fast, Array(11).fill(differs));
    const early = records(['early.wav', 'tiny.cas']);
    assert.ok(early.length > 3 && early.every((s) => s === 'good'), early.join());
    const missing = summary(['early.wav', 'tiny.cas']);
    assert.match(missing[missing.length - 1], /^tiny\.cas: does not match: .* missing/);
    for (const [recording, said] of [
      ['tiny.wav', 'PASS all ' + tiny.length + ' records read good and match tiny.cas.'],
      ['damaged.wav', 'FAIL 1 of ' + damaged.length + ' records fails: record 1 of file 1: checksum error, differs from the image.'],
      // Another tape's recording: every record good, none the image's.
      ['fast.wav', 'FAIL 11 of 11 records fail: records 1-9 of file 1: differs from the image; ' +
        'records 1-2 of file 2: differs from the image.'],
      // Every record good, the rest missing: tapescan's own words.
      ['early.wav', 'FAIL ' + missing.join('; ') + '.'],
      ['silence.wav', 'FAIL no record found in it.'],
    ]) {
      await check(page, recording);
      assert.strictEqual(await page.$eval('#check-said', (e) => e.textContent), said, recording);
    }
    // No tape from a file that is none: said so, the reason in the alert.
    fs.writeFileSync(path.join(dir, 'text.xex'), '10 PRINT "HELLO"\n');
    await choose(page, '#xex-file', 'text.xex');
    await page.waitForFunction(() => document.getElementById('make-said').textContent === 'No tape made.',
      { timeout: 60000 });
    assert.match(await page.$eval('#make-messages', (e) => e.textContent), /^Error - /);
    assert.deepStrictEqual(page.errors, []);
  } finally {
    await page.close();
  }
});

test('recording from the input shows its level, and that there is none', async () => {
  // The fake microphone plays a 1 kHz tone at half of full scale for 1 s,
  // then 2 s of silence, over and over.
  const mic = path.join(dir, 'mic.wav');
  t.execFileSync('sox', ['-n', '-r', '48000', '-b', '16', '-c', '1', mic,
    'synth', '1', 'sine', '1000', 'vol', '0.5', ':', 'synth', '2', 'sine', '1000', 'vol', '0']);
  const own = await t.launch(['--use-file-for-fake-audio-capture=' + mic]);
  try {
    const page = await t.openpage(own, t.screens.phone);
    assert.ok(await page.$eval('#rec-levels', (e) => e.hidden));
    await page.click('#rec-go');
    const seen = await page.evaluate(async () => {
      const out = [];
      for (let i = 0; i < 40; ++i) {
        await new Promise((resolve) => setTimeout(resolve, 100));
        const m = document.getElementById('rec-level');
        out.push({ value: m.value, text: document.getElementById('rec-db').textContent,
          said: m.getAttribute('aria-valuetext') });
      }
      return out;
    });
    const values = seen.map((s) => s.value);
    const loud = seen.filter((s) => Math.abs(s.value + 6) < 0.5);
    assert.ok(loud.length > 3, values.join());
    assert.ok(loud.every((s) => s.text === '-6 dB' && s.said === '-6 dB'), JSON.stringify(loud));
    const quiet = seen.findIndex((s) => /^no sound/.test(s.text));
    assert.ok(quiet > 0, values.join());
    // Up again with the tone's return.
    assert.ok(seen.slice(quiet).some((s) => s.value > -7), values.join());
    await page.click('#rec-stop');
    await page.waitForFunction(() => /^(PASS|FAIL)$/.test(document.getElementById('check-verdict').textContent),
      { timeout: 60000 });
    assert.ok(await page.$eval('#rec-levels', (e) => e.hidden));
    assert.deepStrictEqual(page.errors, []);
  } finally {
    await own.close();
  }
});
