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

module.exports = { root, webdir, builddir, launch, openpage, screens, tool, tmpdir, lines, execFileSync };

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
