// The tests' browser: the installed Chromium, headless, driven through
// puppeteer-core, with the page built by scripts/build-web.sh.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync, spawnSync } = require('child_process');
const puppeteer = require('puppeteer-core');

const root = path.resolve(__dirname, '../..');
// The built page (TAPEFAB_WEB) and the native tools (TAPEFAB_BUILD).
const webdir = path.resolve(process.env.TAPEFAB_WEB || path.join(root, 'build-web'));
const builddir = path.resolve(process.env.TAPEFAB_BUILD || path.join(root, 'build'));

function chromium() {
  for (const p of [process.env.CHROMIUM, '/usr/bin/chromium', '/usr/bin/chromium-browser'])
    if (p && fs.existsSync(p)) return p;
  throw new Error('no chromium: sh scripts/install-deps.sh installs it');
}

// `extra`: more of Chromium's switches (e.g. a file for the fake
// microphone, --use-file-for-fake-audio-capture=FILE).
async function launch(extra) {
  const args = ['--autoplay-policy=no-user-gesture-required',
    '--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream',
    '--allow-file-access-from-files'].concat(extra || []);
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: chromium(), headless: true, args });
}

// The screens the page is tested at: a phone's (touch) and a desktop's.
const screens = {
  phone: { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true },
  desktop: { width: 1280, height: 800, deviceScaleFactor: 1 },
};

// Opens the page from disk and waits for the core to be ready; at
// `screen` (one of `screens`) when given.
async function openpage(browser, screen) {
  const page = await browser.newPage();
  if (screen) await page.setViewport(screen);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto('file://' + path.join(webdir, 'index.html'));
  await page.waitForSelector('html[data-ready="yes"]', { timeout: 30000 });
  page.errors = errors;
  return page;
}

// A tap on a touch screen, a click elsewhere.
function press(page, selector) {
  const screen = page.viewport();
  return screen && screen.hasTouch ? page.tap(selector) : page.click(selector);
}

// A suite's end: its browser closed and its folder removed, each that
// there is.
async function finish(browser, dir) {
  if (browser) await browser.close();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
}

// A native tool's run: {status, stdout, stderr} with `cwd` as its folder.
function tool(name, args, cwd) {
  const r = spawnSync(path.join(builddir, name), args, { cwd, encoding: 'latin1' });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

function tmpdir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'tapefab-web-'));
}

function lines(text) {
  return text === '' ? [] : text.replace(/\n$/, '').split('\n');
}

module.exports = { root, webdir, builddir, launch, openpage, screens, press, finish, tool, tmpdir, lines,
  execFileSync };

// Our test programs (tests/emu/progs), built with cc65 into `dir`:
// {name: Buffer}.
function programs(dir, names) {
  const out = {};
  for (const name of names) {
    execFileSync('sh', [path.join(root, 'tests/emu/build-prog.sh'), name, dir], { stdio: 'ignore' });
    out[name] = fs.readFileSync(path.join(dir, name + '.xex'));
  }
  return out;
}

const b64 = (bytes) => Buffer.from(bytes).toString('base64');
const unb64 = (text) => Buffer.from(text, 'base64');

module.exports.programs = programs;
module.exports.b64 = b64;
module.exports.unb64 = unb64;

// Listens to what the page's player sends to its output, every frame
// from the next Play on, through an AudioWorklet on the audio thread (it
// takes every block, however busy the page).  With `rate`, the player
// plays through a new context at that rate (the rate of the tape it will
// play next).  Returns stop(): each channel heard as 16-bit samples, a
// Buffer each.
async function listen(page, rate) {
  await page.evaluate(async (rate) => {
    const p = tapefabPage.player;
    let context;
    if (rate) {
      context = new AudioContext({ sampleRate: rate });
      context.asked = rate;
      p.context = context;
      p.output = context.createGain();
      p.output.connect(context.destination);
    } else {
      context = p.audiocontext(p.r.rate);
    }
    const source = 'registerProcessor("listen", class extends AudioWorkletProcessor {' +
      ' process(inputs) { if (inputs[0].length) this.port.postMessage(inputs[0].map((c) => c.slice()));' +
      ' return true; } });';
    await context.audioWorklet.addModule(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
    const node = new AudioWorkletNode(context, 'listen', { channelCount: 2, channelCountMode: 'explicit' });
    const heard = [[], []];
    node.port.onmessage = (e) => e.data.forEach((c, i) => heard[i].push(c));
    p.output.connect(node);
    node.connect(context.destination);
    window.listening = { node, heard, output: p.output };
  }, rate || 0);
  return async () => page.evaluate(async () => {
    const { node, heard, output } = window.listening;
    output.disconnect(node);
    node.disconnect();
    await new Promise((resolve) => setTimeout(resolve, 100));  // the last blocks
    return heard.map((blocks) => {
      const all = new Int16Array(blocks.reduce((n, b) => n + b.length, 0));
      let at = 0;
      for (const b of blocks) for (let i = 0; i < b.length; ++i) all[at++] = Math.round(b[i] * 32768);
      const u8 = new Uint8Array(all.buffer);
      let s = '';
      for (let i = 0; i < u8.length; i += 0x8000) s += String.fromCharCode(...u8.subarray(i, i + 0x8000));
      return btoa(s);
    });
  }).then((channels) => channels.map(unb64));
}

// Where in `heard` (silence, then the tape) `want` begins: the first
// sound, or a sample or two before it where the tape starts at zero; -1
// where it is not there.
function align(heard, want) {
  let sound = 0;
  while (sound < heard.length && heard.readInt16LE(sound) === 0) sound += 2;
  for (let at = Math.max(0, sound - 8); at <= sound; at += 2)
    if (heard.subarray(at, at + 8000).equals(want.subarray(0, 8000))) return at;
  return -1;
}

// The first frame where 16-bit `heard` is not `want`, or -1.
function differs(heard, want) {
  for (let i = 0; i + 1 < heard.length; i += 2)
    if (i + 1 >= want.length || heard.readInt16LE(i) !== want.readInt16LE(i)) return i / 2;
  return -1;
}

// Channel `c` of a 16-bit WAV file's frames from frame `from` on.
function wavchannel(wav, c, from) {
  const channels = wav.readUInt16LE(22);
  const data = wav.subarray(44 + from * 2 * channels);
  const out = Buffer.alloc(data.length / channels);
  for (let i = 0; i < out.length; i += 2) data.copy(out, i, i * channels + c * 2, i * channels + c * 2 + 2);
  return out;
}

module.exports.listen = listen;
module.exports.align = align;
module.exports.differs = differs;
module.exports.wavchannel = wavchannel;
