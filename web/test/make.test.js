// The page's tapefab is the command line's: for our test programs and the
// option sets tapefab's own tests use, the same image byte for byte, the
// same lines (listing and messages) and the same status.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const t = require('./browser.js');

const optionsets = [
  [], ['/v'], ['/b'], ['/s'], ['/f'], ['/g'], ['/g', '/f', '/s', '/b'],
  ['/b', '/n'], ['/n', '/s', '/b'], ['/v', '/i', '/s', '/f'], ['/v', '/b'],
  ['/z', '/v'], ['/z', '/f', '/s'], ['/z', '/i', '/v'], ['/z', '/h', '/v'],
  ['/t', '/v'], ['/t', '/h', '/f'], ['/t', '/z', '/i'], ['/t=1250', '/v'],
  ['/t=1429', '/i'], ['/t=1667'], ['/t=2000', '/v'],
  ['/h', '/v'], ['/a=8000', '/v'], ['/a=b900'], ['/a=0700', '/v'],
  // refused
  ['/n'], ['/h', '/b'], ['/a=8000', '/b'], ['/h', '/a=8000'], ['/a='],
  ['/a=80G0'], ['/z', '/b'], ['/i', '/b'], ['/t', '/b'], ['/t=2500'],
];

// A file by hand besides the built ones: init segments, a run address,
// and one that is no binary-load file at all.
const handmade = {
  'inits': Buffer.from([0xff, 0xff, 0x00, 0x30, 0x02, 0x30, 0xa9, 0x01, 0x60,
    0xe2, 0x02, 0xe3, 0x02, 0x00, 0x30, 0x00, 0x40, 0x03, 0x40, 1, 2, 3, 4,
    0xe0, 0x02, 0xe1, 0x02, 0x00, 0x40]),
  'text': Buffer.from('10 PRINT "HELLO"\n20 GOTO 10\n'),
  'truncated': Buffer.from([0xff, 0xff, 0x00, 0x20, 0xff, 0x20, 1, 2, 3]),
  'empty': Buffer.alloc(0),
};

test('the page makes the CLI\'s image, lines and status', async () => {
  const dir = t.tmpdir();
  const progs = Object.assign(t.programs(dir, ['multiseg', 'cprog-atari', 'noise',
    'tiny', 'norun', 'romseg', 'lowmem', 'bigmem']), handmade);
  const browser = await t.launch();
  try {
    const page = await t.openpage(browser);
    let compared = 0;
    for (const [name, bytes] of Object.entries(progs)) {
      const file = name + '.xex';
      fs.writeFileSync(path.join(dir, file), bytes);
      const web = await page.evaluate(async (data, file, sets) => {
        const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
        const out = [];
        for (const set of sets) {
          const r = await Tapefab.make(bytes, file, set.join(' '));
          let image = null;
          if (r.image) {
            let s = '';
            for (let i = 0; i < r.image.length; i += 0x8000)
              s += String.fromCharCode(...r.image.subarray(i, i + 0x8000));
            image = btoa(s);
          }
          out.push({ status: r.status, lines: r.lines, messages: r.messages, image, casname: r.casname });
        }
        return out;
      }, t.b64(bytes), file, optionsets);
      optionsets.forEach((set, i) => {
        const cas = path.join(dir, name + '.cas');
        fs.rmSync(cas, { force: true });
        const cli = t.tool('tapefab', [file, name + '.cas'].concat(set), dir);
        const what = file + ' ' + set.join(' ');
        assert.strictEqual(web[i].casname, name + '.cas');
        assert.deepStrictEqual(web[i].lines, t.lines(cli.stdout), what);
        assert.deepStrictEqual(web[i].messages,
          t.lines(cli.stdout).filter((l) => /^(Error|Warning) - /.test(l)), what);
        assert.strictEqual(web[i].status === 0 ? 0 : 255, cli.status, what);
        if (cli.status === 0) {
          assert.ok(web[i].image, what);
          assert.ok(t.unb64(web[i].image).equals(fs.readFileSync(cas)), what + ': image differs');
          ++compared;
        } else {
          assert.strictEqual(web[i].image, null, what);
          assert.ok(!fs.existsSync(cas), what);
        }
      });
    }
    // Most runs make a tape; the refusals above are the rest.
    assert.ok(compared > 100, 'images compared: ' + compared);
    assert.deepStrictEqual(page.errors, []);
  } finally {
    await t.finish(browser, dir);
  }
});

// The recorder test tape, from its button before any file is chosen: the
// command line's image, listing and time, ready to play.
test('the recorder test tape is the command line\'s, made without a file', async () => {
  const dir = t.tmpdir();
  const browser = await t.launch();
  try {
    const page = await t.openpage(browser);
    assert.ok(await page.$eval('#make-go', (b) => b.disabled));
    await page.click('#make-test');
    await page.waitForFunction(() => /^Tape made: rectest\.cas/.test(
      document.getElementById('make-said').textContent) &&
      !document.getElementById('player').hidden, { timeout: 60000 });
    const web = await page.evaluate(async () => {
      const a = document.getElementById('cas-link');
      const bytes = new Uint8Array(await (await fetch(a.href)).arrayBuffer());
      let s = '';
      for (let i = 0; i < bytes.length; i += 0x8000)
        s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return { image: btoa(s), name: a.download,
        listing: document.getElementById('make-listing').textContent,
        said: document.getElementById('make-said').textContent };
    });
    const cli = t.tool('tapefab', ['--test-tape', 'rectest.cas'], dir);
    assert.strictEqual(cli.status, 0);
    assert.strictEqual(web.name, 'rectest.cas');
    assert.ok(t.unb64(web.image).equals(fs.readFileSync(path.join(dir, 'rectest.cas'))));
    assert.strictEqual(web.listing, cli.stdout.replace(/\n$/, ''));
    const size = fs.statSync(path.join(dir, 'rectest.cas')).size.toLocaleString('en');
    const time = cli.stdout.match(/; tape (\d+:\d\d)$/m)[1];
    assert.strictEqual(web.said, 'Tape made: rectest.cas, ' + size + ' bytes, ' + time +
      ' to play. Play it below, in step 2.');
    // Still nothing to make from a file before one is chosen.
    assert.ok(await page.$eval('#make-go', (b) => b.disabled));
    assert.deepStrictEqual(page.errors, []);
  } finally {
    await t.finish(browser, dir);
  }
});
