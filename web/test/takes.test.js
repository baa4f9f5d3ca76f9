// Recordings shaped like real ones (tests/takes.sh, the table tapescan's
// own test runs too) checked in the page, against their images, with and
// without the recorder model: the verdict the table expects, and the
// report (lines, the table's rows, what counts against the check) the
// native tapescan --check gives.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const t = require('./browser.js');

let browser, page, dir;

test.before(async () => {
  dir = t.tmpdir();
  t.execFileSync('sh', [path.join(t.root, 'tests/takes.sh'), t.builddir, dir], { stdio: 'ignore' });
  browser = await t.launch();
  page = await t.openpage(browser);
});

test.after(async () => {
  if (browser) await browser.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

function scan(bytes, name, image, imagename, recorder) {
  return page.evaluate(async (data, name, image, imagename, recorder) => {
    const un = (d) => Uint8Array.from(atob(d), (c) => c.charCodeAt(0));
    const rec = await Tapefab.decode(un(data).buffer, name);
    const r = await Tapefab.scan(rec, { image: un(image), imagename, recorder });
    return { status: r.status, lines: r.lines, rows: r.rows };
  }, t.b64(bytes), name, t.b64(image), imagename, recorder);
}

test('every intact take passes and every damaged one fails, as tapescan says', async () => {
  const table = fs.readFileSync(path.join(dir, 'takes.tsv'), 'utf8');
  const takes = t.lines(table).map((l) => l.split('\t'));
  assert.ok(takes.length >= 15);
  for (const [take, image, status, where, what] of takes) {
    for (const recorder of ['', 'nominal']) {
      const label = what + (recorder ? ' (recorder model)' : '');
      const cli = t.tool('tapescan', ['--check', take, image].concat(recorder ? ['--recorder'] : []), dir);
      assert.strictEqual(cli.status, Number(status), label + ':\n' + cli.stdout);
      const web = await scan(fs.readFileSync(path.join(dir, take)), take,
        fs.readFileSync(path.join(dir, image)), image, recorder);
      assert.strictEqual(web.status, cli.status, label + ':\n' + web.lines.join('\n'));
      if (web.status !== 0)
        assert.ok(web.lines.some((l) => l.includes('does not match: first at ' + where)), label);
      const rowlines = t.lines(cli.stdout).filter((l) => l.startsWith('  '));
      // Red rows are the ones that count against the check: every one
      // that names an error or a difference, none on a take that passes.
      for (const row of web.rows)
        assert.strictEqual(row.bad, /error|unreadable|dropout|differs|click/.test(row.line), label + ': ' + row.line);
      if (!/: WAV, 16-bit, /.test(cli.stdout)) {
        // The browser decodes 8-bit audio and MP3 its own way (an MP3 at
        // 48000 Hz; margins move by a point): the same records and
        // blocks, each with the same status.
        const what = (l) => l.replace(/^ *(record +\d+|block +\d+).* (\S+ ?\S*)$/, '$1 $2');
        assert.deepStrictEqual(web.rows.filter((r) => r.kind !== 'signal').map((r) => what(r.line)),
          rowlines.filter((l) => !l.startsWith('  other')).map(what), label);
        continue;
      }
      // Margins as whole percent: a margin half way between two may round
      // either way in the page's arithmetic and the native tool's.
      const mask = (l) => l.replace(/margin +\d+%/, 'margin ##%');
      assert.deepStrictEqual(web.lines.map(mask), t.lines(cli.stdout).map(mask), label);
      assert.deepStrictEqual(web.rows.map((r) => mask(r.line)), rowlines.map(mask), label);
    }
  }
});
