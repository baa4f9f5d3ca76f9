// The page's side of bench/web.sh: its load time and the /z conversion
// of each file named on the command line, in headless Chromium.
'use strict';
const fs = require('fs');
const path = require('path');
const t = require('../web/test/browser.js');

(async () => {
  const browser = await t.launch();
  try {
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
    for (const file of process.argv.slice(2)) {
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
