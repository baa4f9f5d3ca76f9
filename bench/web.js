// The page's side of bench/web.sh: its load time, the /z conversion of
// each file named on the command line, and with --memory CAS, the memory
// the browser holds while that tape plays, in headless Chromium.
'use strict';
const fs = require('fs');
const path = require('path');
const t = require('../web/test/browser.js');

// The processes under `root` (the browser and every one it started).
function tree(root) {
  const parent = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const s = fs.readFileSync('/proc/' + d + '/stat', 'utf8');
      parent.set(Number(d), Number(s.slice(s.lastIndexOf(')') + 2).split(' ')[1]));
    } catch (e) { /* gone */ }
  }
  const out = [root];
  for (let i = 0; i < out.length; ++i)
    for (const [pid, pp] of parent) if (pp === out[i]) out.push(pid);
  return out;
}

// The memory they hold, in bytes: the sum of their proportional set sizes
// (a page shared by two processes counts half in each).
function pss(root) {
  let kb = 0;
  for (const pid of tree(root)) {
    try {
      const m = fs.readFileSync('/proc/' + pid + '/smaps_rollup', 'utf8').match(/^Pss:\s+(\d+) kB/m);
      if (m) kb += Number(m[1]);
    } catch (e) { /* gone */ }
  }
  return kb * 1024;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const mb = (bytes) => (bytes / 1e6).toFixed(0) + ' MB';

// The tape `cas` opened in the page and played: from its start, its
// middle and its last minute, ten seconds each; the most the browser holds
// against what it held with the page ready, before the file was chosen.
async function memory(browser, cas) {
  const root = browser.process().pid;
  const page = await t.openpage(browser);
  await sleep(2000);
  const before = pss(root);
  await (await page.$('#cas-file')).uploadFile(cas);
  await page.waitForFunction(() => !document.getElementById('player').hidden, { timeout: 300000 });
  await page.click('#play-go');
  const total = await page.evaluate(() => tapefabPage.player.total);
  let most = 0;
  for (const at of [0, total / 2, total - 60]) {
    if (at) await page.evaluate((at) => tapefabPage.player.seek(at, true), at);
    for (let i = 0; i < 20; ++i) {
      await sleep(500);
      most = Math.max(most, pss(root));
    }
  }
  const playing = await page.evaluate(() => tapefabPage.player.state);
  await page.close();
  console.log('memory: a ' + (total / 60).toFixed(1) + '-minute tape playing (' + playing +
    ' at the end): ' + mb(most - before) + ' over the page\'s own before the file was chosen (' +
    mb(before) + '; PSS of every Chromium process; target: at most 250 MB)');
}

(async () => {
  const args = process.argv.slice(2);
  const at = args.indexOf('--memory');
  const cas = at >= 0 ? args.splice(at, 2)[1] : null;
  const browser = await t.launch();
  try {
    if (cas) await memory(browser, cas);
    const loads = [];
    for (let i = 0; i < 5; ++i) {
      const page = await t.openpage(browser);
      loads.push(await page.evaluate(() => tapefabPage.readyms));
      await page.close();
    }
    console.log('page load from disk to ready: first ' + loads[0].toFixed(0) +
      ' ms, best ' + Math.min(...loads).toFixed(0) + ' ms');
    // The first tape is made a second and a half after the page is ready,
    // about when a person has chosen a file.
    const page = await t.openpage(browser);
    await new Promise((resolve) => setTimeout(resolve, 1500));
    for (const file of args) {
      const times = await page.evaluate(async (data, name) => {
        const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
        const out = [];
        for (let i = 0; i < 6; ++i) {
          const s = performance.now();
          const r = await Tapefab.make(bytes, name, '/z');
          if (r.status !== 0) throw new Error(r.lines.join('\n'));
          out.push(performance.now() - s);
        }
        return out;
      }, fs.readFileSync(file).toString('base64'), path.basename(file));
      console.log(path.basename(file) + ' /z: page first ' + times[0].toFixed(1) +
        ' ms, best of 5 more ' + Math.min(...times.slice(1)).toFixed(1) + ' ms');
    }
  } finally {
    await browser.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
