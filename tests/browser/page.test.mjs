// The audit page in the installed Chromium: its counts are those of the
// JSON Lines summary of the same run, the filters and the search narrow the
// list, a library opens to its programs, the view comes back from its URL,
// and the page asks the network for nothing and logs no error.
//
//   CORVELD=... SAMPLE=... OUT=dir node --test tests/browser/
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const corveld = process.env.CORVELD;
const sample = process.env.SAMPLE;
const out = process.env.OUT || fs.mkdtempSync(path.join(os.tmpdir(), 'corveld-page-'));
fs.mkdirSync(out, { recursive: true });

const kArgs = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// One run writing the page and the JSON Lines report together.
function scan(image, name, template) {
  const page = path.join(out, `${name}.html`);
  const lines = path.join(out, `${name}.jsonl`);
  // A scan of nothing keeps an earlier run's files: none are left to keep.
  for (const file of [page, lines]) fs.rmSync(file, { force: true });
  const run = spawnSync(corveld, ['--system', image, '--format', `html=${page}`, '--format',
    `jsonl=${lines}`, template]);
  assert.equal(run.error, undefined);
  const records = fs.readFileSync(lines, 'utf8').trim().split('\n').map((l) => JSON.parse(l));
  // A machine format fails a scan of nothing (status 3, empty); the summary
  // gives the status the run ended with.
  assert.equal(run.status, records.at(-1).exit_status, run.stderr.toString());
  return { url: pathToFileURL(page).href, records, summary: records.at(-1) };
}

let context;
let problems;  // network requests and console errors, per page

let profile;  // Chromium's profile, a few MB, removed after the tests

before(async () => {
  profile = fs.mkdtempSync(path.join(os.tmpdir(), 'corveld-chromium-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium', headless: true, args: kArgs,
  });
});
after(async () => {
  await context?.close();
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
});

async function open(run) {
  problems = [];
  await context.route('**/*', (route) => {
    if (route.request().url().split('#')[0] === run.url) return route.continue();
    problems.push(`request ${route.request().url()}`);
    return route.abort();
  });
  const page = await context.newPage();
  page.on('request', (request) => {
    if (request.url().split('#')[0] !== run.url) problems.push(`request ${request.url()}`);
  });
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warning') problems.push(`console ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error ${error.message}`));
  await page.goto(run.url);
  await page.waitForSelector('body[data-ready="true"]');
  return page;
}

async function close(page) {
  await page.close();
  await context.unroute('**/*');
  assert.deepEqual(problems, []);
}

const shownLibraries = (page) => page.$$eval('details.library .name', (names) => names.map((n) => n.textContent));
const stat = (page, id) => page.$eval(`[data-stat="${id}"]`, (cell) => Number(cell.textContent));

test('the sample system: counts, filters, search, an open library, a reload', async () => {
  const run = scan(sample, 'sample', '$*.*.*');
  const page = await open(run);

  // The statistics are the summary's, the findings too.
  for (const code of ['100', '800']) {
    const counts = run.summary.codes[code];
    assert.equal(await stat(page, `checked.${code}`), counts.checked);
    assert.equal(await stat(page, `executables.${code}`), counts.executables);
    assert.equal(await stat(page, `with_library.${code}`), counts.with_library);
  }
  assert.equal(await page.$eval('[data-card="unreadable"] b', (b) => Number(b.textContent)), run.summary.errors);
  assert.equal(await page.$eval('[data-card="programs"] b', (b) => Number(b.textContent)), run.summary.programs);

  // Every library the programs bind, problems first, with its programs.
  const programs = run.records.filter((r) => r.type === 'program');
  const bound = new Map();
  for (const p of programs) if (p.library) bound.set(p.library, (bound.get(p.library) || 0) + 1);
  const names = await shownLibraries(page);
  assert.deepEqual([...names].sort(), [...bound.keys()].sort());
  const statuses = await page.$$eval('details.library', (all) => all.map((d) => d.className.split(' ')[1]));
  const rank = { missing: 0, remote: 1, present: 2 };
  assert.deepEqual(statuses, [...statuses].sort((a, b) => rank[a] - rank[b]));
  const counts = await page.$$eval('details.library .count', (all) => all.map((c) => parseInt(c.textContent, 10)));
  assert.deepEqual(counts, names.map((n) => bound.get(n)));
  const missingCard = await page.$eval('[data-card="missing"] b', (b) => Number(b.textContent));
  assert.equal(missingCard, statuses.filter((s) => s === 'missing').length);

  // The unreadable files, with their errors.
  const unreadable = programs.filter((p) => p.status === 'error' || p.status === 'wrong_code');
  assert.equal(await page.$$eval('tr[data-unreadable]', (rows) => rows.length), unreadable.length);
  // Each with what it means and what to do, as --explain says it, the PAK
  // line where the report has it.
  const explained = spawnSync(corveld, ['--system', sample, '--explain', '$*.*.*'], { encoding: 'utf8' }).stderr;
  const rows = await page.$$eval('tr[data-unreadable]', (all) => all.map((tr) => ({
    name: tr.cells[0].textContent, error: tr.cells[3].textContent,
    meaning: tr.querySelector('.meaning').textContent, next: tr.querySelector('.next').textContent,
  })));
  for (const row of rows) {
    const record = unreadable.find((p) => p.shown_name === row.name);
    const advice = row.meaning.replace(/\. $/, '; next: ') + row.next.replace(/^Next: /, '').replace(/\.$/, '');
    assert.ok(explained.includes(`: ${advice} (first: `), `${row.name}: "${advice}" is not in --explain:\n${explained}`);
    if (record.status === 'error') assert.ok(row.error.startsWith(`error ${record.error}`), row.error);
    assert.equal(row.error.includes('PAK'), record.pak_hint, row.name);
  }
  assert.ok(rows.some((r) => r.error.includes('PAK')) && rows.some((r) => r.error === ''));

  // The status filters narrow the list to the problems.
  await page.uncheck('#show-present');
  const problemsOnly = await shownLibraries(page);
  assert.ok(problemsOnly.length > 0 && problemsOnly.length < names.length);
  assert.deepEqual(problemsOnly.sort(), [...bound.keys()].filter((n) =>
    programs.find((p) => p.library === n).status !== 'bound').sort());

  // The search narrows it to the libraries of the programs found.
  await page.check('#show-present');
  const wanted = programs.find((p) => p.status === 'missing');
  const file = wanted.shown_name.split('.').at(-1);
  await page.fill('#search', file.toLowerCase());
  await page.waitForFunction((n) => document.querySelectorAll('details.library').length < n, names.length);
  const found = await shownLibraries(page);
  assert.ok(found.includes(wanted.library));
  for (const library of found) {
    assert.ok(programs.some((p) => p.library === library && p.shown_name.toLowerCase().includes(file.toLowerCase())));
  }

  // A library opens to its programs by subvolume.
  await page.fill('#search', '');
  await page.waitForFunction((n) => document.querySelectorAll('details.library').length === n, names.length);
  const library = page.locator('details.library', { hasText: wanted.library }).first();
  await library.locator('summary').click();
  await page.waitForSelector('details.library[open] ul.programs li');
  const listed = await library.locator('ul.programs li').allTextContents();
  const itsPrograms = programs.filter((p) => p.library === wanted.library);
  assert.equal(listed.length, itsPrograms.length);
  for (const p of itsPrograms) assert.ok(listed.some((l) => l.startsWith(p.shown_name.split('.').at(-1))));

  // The view comes back from its URL.
  await page.uncheck('#show-remote');
  await page.fill('#search', 'ZRN1');
  await page.waitForFunction(() => location.hash.includes('q=ZRN1'));
  const before = await shownLibraries(page);
  const url = page.url();
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');
  assert.equal(page.url(), url);
  assert.equal(await page.inputValue('#search'), 'ZRN1');
  assert.equal(await page.isChecked('#show-remote'), false);
  assert.deepEqual(await shownLibraries(page), before);
  assert.equal(await page.locator('details.library[open]').count(), before.includes(wanted.library) ? 1 : 0);

  await page.goto(run.url);
  await page.waitForSelector('body[data-ready="true"]');
  await page.setViewportSize({ width: 1100, height: 900 });
  await page.locator('details.library').first().locator('summary').click();
  await page.screenshot({ path: path.join(out, 'html-page.png'), fullPage: false });
  await close(page);
});

test('the page lists what the report lists: LIB, SHOWMISSING, the summary and the status', async () => {
  for (const [name, template] of [
    ['lib-showmissing', '$*.*.*,LIB $zrn1.*.*,showmissing'],
    ['showmissing', '$*.*.*,showmissing'],
    ['showall', '$*.*.*,LIB $zrn1.*.*,showall'],
  ]) {
    const run = scan(sample, name, template);
    const page = await open(run);
    const header = run.records[0];
    const libraries = run.summary.libraries;
    assert.deepEqual((await shownLibraries(page)).sort(), libraries.map((l) => l.name).sort(), name);
    const counts = await page.$$eval('details.library', (all) => all.map((d) => [
      d.querySelector('.name').textContent, parseInt(d.querySelector('.count').textContent, 10)]));
    assert.deepEqual(new Map(counts), new Map(libraries.map((l) => [l.name, l.programs])), name);
    for (const status of ['missing', 'remote']) {
      const ones = libraries.filter((l) => l.status === status);
      const card = await page.$(`[data-card="${status}"]`);
      assert.equal(card === null, ones.length === 0, `${name}: ${status} card`);
      if (card) {
        assert.equal(await card.$eval('b', (b) => Number(b.textContent)), ones.length);
        // A missing library binds nothing: its programs only name it.
        assert.doesNotMatch(await card.textContent(), /bound/);
      }
    }
    const shownTemplate = await page.textContent('#template');
    assert.ok(shownTemplate.startsWith(header.file_template), shownTemplate);
    assert.equal(shownTemplate.includes(`LIB ${header.lib_template}`), header.lib_template !== null, shownTemplate);
    assert.equal(Number(await page.textContent('#status')), run.summary.exit_status);
    await close(page);
  }
});

test('address tokens, cards, "no match", sorting, names at 420 px and the export of what is shown', async () => {
  const run = scan(sample, 'view', '$*.*.*');
  const page = await open(run);
  const libraries = run.summary.libraries;
  const errorRows = () => page.$$eval('tr[data-unreadable]', (rows) => rows.length);
  const allNames = await shownLibraries(page);

  // The tokens are the labels; an unknown one is passed over.
  for (const [hash, statuses, unreadableShown] of [
    ['s=unreadable', [], true],
    ['s=missing', ['missing'], false],
    ['s=nosuch', ['missing', 'remote', 'bound'], true],
    ['s=remote,nosuch', ['remote'], false],
  ]) {
    await page.goto(`${run.url}#${hash}`);
    await page.waitForSelector('body[data-ready="true"]');
    const names = await shownLibraries(page);
    assert.deepEqual(names.sort(), libraries.filter((l) => statuses.includes(l.status)).map((l) => l.name).sort(), hash);
    assert.equal(await page.isVisible('#errors-section'), unreadableShown, hash);
    assert.equal(await page.isChecked('#show-error'), unreadableShown, hash);
  }

  // A card is a link to its kind.
  await page.goto(run.url);
  await page.waitForSelector('body[data-ready="true"]');
  await page.click('[data-card="missing"]');
  await page.waitForFunction(() => location.hash === '#s=missing');
  await page.waitForFunction(() => [...document.querySelectorAll('details.library')].every((d) => d.classList.contains('missing')));
  assert.equal(await page.locator('details.library').count(), libraries.filter((l) => l.status === 'missing').length);
  await page.click('[data-card="unreadable"]');
  await page.waitForFunction(() => location.hash === '#s=unreadable');
  assert.equal(await errorRows(), run.summary.errors);
  await page.click('[data-card="programs"]');
  await page.waitForFunction((n) => document.querySelectorAll('details.library').length === n, allNames.length);

  // A search that finds nothing says so, in both lists.
  await page.fill('#search', 'QQQNOTHING');
  await page.waitForSelector('#libraries .no-match');
  assert.match(await page.textContent('#libraries .no-match'), /QQQNOTHING/);
  assert.match(await page.textContent('#errors .no-match'), /QQQNOTHING/);
  assert.equal(await errorRows(), 0);
  await page.fill('#search', '');
  await page.waitForFunction((n) => document.querySelectorAll('details.library').length === n, allNames.length);

  // Sorted by name and by programs, kept in the address.
  await page.selectOption('#sort', 'name');
  await page.waitForFunction(() => location.hash.includes('sort=name'));
  assert.deepEqual(await shownLibraries(page), [...allNames].sort());
  await page.selectOption('#sort', 'programs');
  const byPrograms = await page.$$eval('details.library .count', (all) => all.map((c) => parseInt(c.textContent, 10)));
  assert.deepEqual(byPrograms, [...byPrograms].sort((a, b) => b - a));

  // What is shown goes out as CSV and JSON, made in the page.
  await page.goto(`${run.url}#s=missing,unreadable&q=app`);
  await page.waitForSelector('body[data-ready="true"]');
  const programs = run.records.filter((r) => r.type === 'program');
  const expected = programs.filter((p) => ['missing', 'error', 'wrong_code'].includes(p.status) &&
    p.shown_name.toLowerCase().includes('app')).map((p) => p.shown_name).sort();
  for (const [button, parse] of [
    ['#export-json', (text) => JSON.parse(text).map((r) => r.program)],
    ['#export-csv', (text) => text.trim().split('\r\n').slice(1).map((l) => l.split(',')[0])],
  ]) {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
    const text = fs.readFileSync(await download.path(), 'utf8');
    assert.deepEqual(parse(text).sort(), expected, button);
  }

  // At 420 px a name breaks only after a dot.
  await page.setViewportSize({ width: 420, height: 800 });
  await page.goto(`${run.url}#s=unreadable`);
  await page.waitForSelector('body[data-ready="true"]');
  const broken = await page.$$eval('.name', (all) => all.flatMap((node) => {
    const range = document.createRange();
    const lines = [];
    for (const text of [...node.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE)) {
      for (let i = 1; i < text.length; ++i) {
        range.setStart(text, i - 1); range.setEnd(text, i);
        const before = range.getBoundingClientRect().top;
        range.setStart(text, i); range.setEnd(text, i + 1);
        if (range.getBoundingClientRect().top > before + 1) lines.push(node.textContent);
      }
    }
    return lines;
  }));
  assert.deepEqual(broken, []);
  const wrapped = await page.$$eval('.name', (all) => all.filter((n) => n.getClientRects().length > 1 ||
    n.getBoundingClientRect().height > 1.5 * parseFloat(getComputedStyle(n).lineHeight)).length);
  assert.ok(wrapped > 0, 'at 420 px some name wraps, at a dot');
  await close(page);
});

// The text of a PDF as poppler's pdftotext reads it.
function pdf_text(file) {
  const text = spawnSync('pdftotext', ['-enc', 'UTF-8', file, '-'], { encoding: 'utf8' });
  assert.equal(text.error, undefined, 'pdftotext (poppler-utils) is needed');
  assert.equal(text.status, 0, text.stderr);
  return text.stdout;
}

test('printed, the page names every program of every problem library and every unreadable file', async () => {
  const run = scan(sample, 'print', '$*.*.*');
  const page = await open(run);
  // Printed as the screen left it: filtered to nothing, no library open.
  await page.uncheck('#show-missing');
  await page.uncheck('#show-remote');
  await page.uncheck('#show-error');
  await page.fill('#search', 'no such program anywhere');
  const file = path.join(out, 'print.pdf');
  await page.pdf({ path: file, format: 'A4' });
  const words = new Set(pdf_text(file).split(/\s+/));
  const programs = run.records.filter((r) => r.type === 'program');
  const problems = programs.filter((p) => ['missing', 'remote', 'error', 'wrong_code'].includes(p.status));
  assert.ok(problems.some((p) => p.status === 'missing') && problems.some((p) => p.status === 'remote'));
  const absent = problems.map((p) => p.shown_name).filter((name) => !words.has(name));
  assert.deepEqual(absent, []);
  for (const p of programs.filter((p) => p.library)) assert.ok(words.has(p.library), p.library);
  await close(page);
});

test('a scan of nothing says so and never shows "no findings"', async () => {
  for (const [name, template, detail] of [
    ['nothing', '$system.nosuch.*', 'the template matched no file'],
    ['no-program', '$*.*.*,LIB $nosuch.*.*', null],
  ]) {
    const run = scan(sample, name, template);
    const page = await open(run);
    const cards = await page.$$eval('[data-card]', (all) => all.map((c) => c.dataset.card));
    if (run.summary.programs === 0) {
      assert.ok(cards.includes('empty'), `${name}: ${cards}`);
      assert.ok(!cards.includes('clean'), `${name}: ${cards}`);
      assert.equal(await page.$eval('[data-card="empty"] .note', (n) => n.textContent), detail);
    } else {
      assert.ok(!cards.includes('empty'), `${name}: ${cards}`);
    }
    await close(page);
  }
});
