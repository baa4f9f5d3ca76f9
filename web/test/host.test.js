// The page from a static host, as from disk: it asks for nothing but its
// own files, opens again offline once loaded, and a run can be stopped;
// each job runs in a worker of its own, and stops alone.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const http = require('http');
const path = require('path');
const t = require('./browser.js');

test('served by any static host, the page fetches only its own files and opens offline', async () => {
  // The plainest of static servers: files by name, nothing else.
  const server = http.createServer((req, res) => {
    const name = path.basename(decodeURIComponent(req.url.split('?')[0])) || 'index.html';
    const file = path.join(t.webdir, name);
    if (!fs.existsSync(file)) {
      res.writeHead(404);
      res.end();
      return;
    }
    const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
    res.writeHead(200, { 'Content-Type': types[path.extname(name)] || 'application/octet-stream' });
    res.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = 'http://127.0.0.1:' + server.address().port;
  const browser = await t.launch();
  try {
    const page = await browser.newPage();
    const asked = [];
    page.on('request', (r) => asked.push(r.url()));
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(origin + '/index.html');
    await page.waitForSelector('html[data-ready="yes"]', { timeout: 30000 });
    // Offline from here on: the page opens again and a tape is still made.
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.setOfflineMode(true);
    await page.reload();
    await page.waitForSelector('html[data-ready="yes"]', { timeout: 30000 });
    const r = await page.evaluate(async () => {
      const file = new Uint8Array([0xff, 0xff, 0x00, 0x20, 0x03, 0x20, 1, 2, 3, 4]);
      const made = await Tapefab.make(file, 'a.xex', '/z');
      return { status: made.status, size: made.image.length };
    });
    assert.strictEqual(r.status, 0);
    assert.ok(r.size > 1000);
    const own = new Set(fs.readdirSync(t.webdir).map((f) => origin + '/' + f));
    for (const url of asked)
      assert.ok(own.has(url) || url.startsWith('blob:') || url.startsWith('data:'), 'asked for ' + url);
    assert.deepStrictEqual(errors, []);
  } finally {
    await browser.close();
    server.close();
  }
});

test('a run stopped is stopped, and the next one runs', async () => {
  const browser = await t.launch();
  try {
    const page = await t.openpage(browser);
    const r = await page.evaluate(async () => {
      const big = new Uint8Array(20 * 1000 * 1000);
      const run = Tapefab.make(big, 'big.bin', '/b');
      Tapefab.cancel();
      let stopped = '';
      try { await run; } catch (e) { stopped = e.message; }
      const file = new Uint8Array([0xff, 0xff, 0x00, 0x20, 0x03, 0x20, 1, 2, 3, 4]);
      const next = await Tapefab.make(file, 'a.xex', '');
      return { stopped, next: next.status };
    });
    assert.strictEqual(r.stopped, 'stopped');
    assert.strictEqual(r.next, 0);
    // A file dropped on the make view is made into a tape as one chosen.
    await page.evaluate(() => {
      const dt = new DataTransfer();
      dt.items.add(new File([new Uint8Array([0xff, 0xff, 0x00, 0x20, 0x03, 0x20, 1, 2, 3, 4])], 'drop.xex'));
      document.getElementById('make-drop').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    });
    await page.waitForFunction(() => !document.getElementById('cas-link').hidden, { timeout: 30000 });
    assert.strictEqual(await page.$eval('#cas-link', (a) => a.download), 'drop.cas');
    assert.deepStrictEqual(page.errors, []);
  } finally {
    await browser.close();
  }
});

test('each job its own: a tape plays while a check runs, each Stop stops its own', async () => {
  const browser = await t.launch();
  try {
    const page = await t.openpage(browser);
    const r = await page.evaluate(async () => {
      const file = new Uint8Array([0xff, 0xff, 0x00, 0x20, 0x03, 0x20, 1, 2, 3, 4]);
      const made = await Tapefab.make(file, 'a.xex', '');
      const tape = await Tapefab.open(made.image, 'a.cas', {});
      // Minutes of noise through the recorder model: a check of seconds.
      const rate = 22050;
      const noise = new Float32Array(rate * 60 * 12);
      let x = 1;
      for (let i = 0; i < noise.length; ++i) {
        x = (x * 1103515245 + 12345) >>> 0;
        noise[i] = (x / 2 ** 32 - 0.5) * 0.5;
      }
      const recording = { name: 'noise', rate, channels: [noise], description: 'test' };
      const order = [];
      const settle = (p, what) => p.then((v) => { order.push(what); return v; },
        (e) => { order.push(what + ' ' + e.message); });
      // A check runs; a make of a big file starts and is stopped; the
      // tape's pieces come meanwhile, and a WAV is made.
      const check = settle(Tapefab.scan(recording, { recorder: 'nominal' }), 'check');
      const make = settle(Tapefab.make(new Uint8Array(20 * 1000 * 1000), 'big.bin', '/b'), 'make');
      Tapefab.cancel('make');
      const piece = await settle(tape.read(tape.frames / 2, 44100), 'read');
      const wav = await settle(Tapefab.wav(made.image, 'a.cas', {}), 'wav');
      const checked = await check;
      await make;
      // A check stopped: the tape and a make go on.
      const check2 = settle(Tapefab.scan(recording, { recorder: 'nominal' }), 'check2');
      const make2 = settle(Tapefab.make(file, 'a.xex', '/z'), 'make2');
      await new Promise((resolve) => setTimeout(resolve, 50));
      Tapefab.cancel('check');
      const after = await settle(tape.read(0, 1000), 'read2');
      await check2;
      const made2 = await make2;
      return {
        order, checked: checked.status, piece: piece[0].length, wav: wav.wav.size,
        after: after[0].length, made2: made2.status,
      };
    });
    // The read and the WAV before the check's end; the make alone stopped.
    assert.deepStrictEqual(r.order.slice(0, 3).sort(), ['make stopped', 'read', 'wav']);
    assert.strictEqual(r.order[3], 'check');
    assert.strictEqual(r.checked, 2);  // noise: FAIL, checked to its end
    assert.strictEqual(r.piece, 44100);
    assert.ok(r.wav > 44100);
    assert.deepStrictEqual(r.order.slice(4).sort(), ['check2 stopped', 'make2', 'read2']);
    assert.strictEqual(r.after, 1000);
    assert.strictEqual(r.made2, 0);
    assert.deepStrictEqual(page.errors, []);
  } finally {
    await browser.close();
  }
});
