// How long the audit page takes to become usable in the installed Chromium:
// from navigation to the page drawn (body[data-ready]), then to the largest
// library opened, and to a search answered. Not a test: a measurement.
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
console.log(`${file}: ${(fs.statSync(file).size / 1e6).toFixed(2)} MB`);
for (let run = 0; run < Number(runs); ++run) {
  const page = await context.newPage();
  const start = Date.now();
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 120000 });
  const ready = Date.now() - start;
  const opened = Date.now();
  await page.locator('details.library summary').first().click();
  await page.waitForSelector('details.library[open] ul.programs li');
  const open = Date.now() - opened;
  const searched = Date.now();
  await page.fill('#search', 'zzz-nothing');
  await page.waitForFunction(() => document.querySelectorAll('details.library').length === 0, null, { timeout: 120000 });
  const search = Date.now() - searched;
  console.log(`run ${run + 1}: usable ${ready} ms, first library open ${open} ms, search ${search} ms (150 ms of it the typing pause)`);
  await page.close();
}
await context.close();
