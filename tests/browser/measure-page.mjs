// How long the audit page takes to become usable in the installed Chromium:
// from navigation to the page drawn (body[data-ready]), then to the largest
// search index built, the largest library opened, and searches answered. A search's time is the page's own drawing time
// (body[data-draw-ms]), without the pause that waits for the typing to end.
// Not a test: a measurement.
//
//   node tests/browser/measure-page.mjs PAGE.html [RUNS]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const [file, runs = '3'] = process.argv.slice(2);
const url = pathToFileURL(path.resolve(file)).href;
const context = await chromium.launchPersistentContext(fs.mkdtempSync(path.join(os.tmpdir(), 'corveld-measure-')), {
  executablePath: '/usr/bin/chromium', headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
// Searches: nothing found, then a subvolume's worth, then one program.
const kNeedles = ['zzz-nothing', '$data03.s0042', 'data07.s0999.f0000099', 'lib'];
console.log(`${file}: ${(fs.statSync(file).size / 1e6).toFixed(2)} MB`);
for (let run = 0; run < Number(runs); ++run) {
  const page = await context.newPage();
  const start = Date.now();
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 120000 });
  const ready = Date.now() - start;
  await page.waitForSelector('body[data-indexed="true"]', { timeout: 120000 });
  const indexed = Date.now() - start;
  const opened = Date.now();
  await page.locator('details.library summary').first().click();
  await page.waitForSelector('details.library[open] ul.programs li');
  const open = Date.now() - opened;
  const searches = [];
  for (const needle of kNeedles) {
    const draws = await page.evaluate(() => Number(document.body.dataset.draws || 0));
    const typed = Date.now();
    await page.fill('#search', needle);
    await page.waitForFunction((n) => Number(document.body.dataset.draws || 0) > n, draws, { timeout: 120000 });
    const drawn = await page.evaluate(() => document.body.dataset.drawMs);
    searches.push(`"${needle}" ${drawn ?? '?'} ms (${Date.now() - typed} ms with the typing pause)`);
  }
  console.log(`run ${run + 1}: usable ${ready} ms, search index ready ${indexed} ms, first library open ${open} ms, searches: ${searches.join(', ')}`);
  await page.close();
}
await context.close();
