import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { startCorvane, demoUser, signOn, collectErrors } from './corvane.mjs';

// The General page, reloaded until the newest run has ended.
async function waitForRunEnd(page, url) {
  for (let i = 0; i < 60; ++i) {
    await page.goto(url);
    const outcome = await page.textContent('#tblRuns tr:nth-child(2) td:nth-child(3)').catch(() => '');
    if (outcome === 'Succeeded' || outcome === 'Failed') return outcome;
    await page.waitForTimeout(500);
  }
  throw new Error('the run did not end');
}

test('Run now on a task makes its report, which then opens from the General page and the archive', async () => {
  const corvane = await startCorvane({
    demo: ['--persons', '20', '--days', '5', '--seed', '8'],
    ini: '[Jobs]\nPollSeconds = 1\n',
  });
  try {
    const page = await corvane.browser.newPage();
    const errors = collectErrors(page);
    await signOn(page, corvane.base, demoUser(corvane.demoOutput, 'user'));

    // The first of the user's calls-by-chargee tasks, on its General page.
    await page.goto(`${corvane.base}corvane?WCI=ReportTask&WCE=15011500`);
    const task = await page.$eval('select[name="TaskID"] option', (o) => o.value);
    const general = `${corvane.base}corvane?WCI=ReportTaskEditGeneral&WCE=${encodeURIComponent(`15011500+${task}`)}`;
    await page.goto(general);

    // Run now: the run waits for the runner, then ends with a file.
    await Promise.all([page.waitForURL(/WCI=ReportTaskEditGeneral/), page.click('input[name="btnRunNow"]')]);
    assert.match(await page.textContent('#tblRuns'), /Queued|Succeeded/);
    assert.equal(await waitForRunEnd(page, general), 'Succeeded', await page.textContent('#tblRuns'));
    const link = await page.$eval('#tblRuns tr:nth-child(2) a', (a) => ({ href: a.getAttribute('href'), name: a.textContent }));
    assert.match(link.name, /^CDR15011500_[A-Za-z0-9_-]+_\d{4}-\d{2}-\d{2}_\d{6}\.pdf$/);

    // The report opens from the General page.
    const [popup, response] = await Promise.all([
      page.waitForEvent('popup'),
      page.context().waitForEvent('response', (r) => r.url().includes('/WebRpts/')),
      page.click('#tblRuns tr:nth-child(2) a'),
    ]);
    assert.equal(response.status(), 200);
    assert.equal(response.headers()['content-type'], 'application/pdf');
    await popup.close();
    // Chromium shows a PDF in its own viewer, so the file itself is fetched with the session.
    const file = await page.request.get(corvane.base + link.href);
    assert.equal((await file.body()).subarray(0, 5).toString(), '%PDF-');

    // The archive lists it among the current calls reports, by its title, and opens it too.
    await page.goto(`${corvane.base}corvane?WCI=ArchiveCurrent&WCE=Calls`);
    const listed = await page.$$eval('td a[target="_blank"]', (links) => links.map((a) => a.getAttribute('href')));
    const href = listed.find((h) => h.endsWith(encodeURIComponent(link.name)));
    assert.ok(href, listed.join('\n'));
    assert.equal((await page.request.get(corvane.base + href)).status(), 200);
    assert.deepEqual(errors, []);
  } finally {
    await corvane.stop();
  }
});

// `corvane jobs --once` on the server's configuration: a runner beside the server that makes
// what is due and ends.
function runDueJobs(corvane) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.env.CORVANE_BINARY, ['jobs', '--once', '--config', join(corvane.folder, 'corvane.ini')],
      { stdio: ['ignore', 'pipe', 'inherit'] });
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`corvane jobs exited ${code}`))));
  });
}

test('after Run now the General page shows the run end and its report without being reloaded', async () => {
  // The server runs no tasks itself: the run waits until the test starts a runner, so that the
  // page is seen waiting first.
  const corvane = await startCorvane({ demo: ['--persons', '20', '--days', '5', '--seed', '8'] });
  try {
    const page = await corvane.browser.newPage();
    const errors = collectErrors(page);
    const listRequests = [];
    page.on('request', (request) => { if (request.url().includes('WCI=ReportTaskRuns')) listRequests.push(request.url()); });
    await signOn(page, corvane.base, demoUser(corvane.demoOutput, 'user'));
    await page.goto(`${corvane.base}corvane?WCI=ReportTask&WCE=15011500`);
    const task = await page.$eval('select[name="TaskID"] option', (o) => o.value);
    await page.goto(`${corvane.base}corvane?WCI=ReportTaskEditGeneral&WCE=${encodeURIComponent(`15011500+${task}`)}`);
    // With no run waiting the page asks for nothing.
    await page.waitForTimeout(3500);
    assert.equal(listRequests.length, 0);

    await Promise.all([page.waitForURL(/WCI=ReportTaskEditGeneral/), page.click('input[name="btnRunNow"]')]);
    const newest = '#tblRuns tr:nth-child(2)';
    assert.equal(await page.textContent(`${newest} td:nth-child(3)`), 'Queued');
    await page.evaluate(() => { window.stayedHere = true; });
    await runDueJobs(corvane);

    await page.waitForFunction((row) => document.querySelector(`${row} td:nth-child(3)`)?.textContent === 'Succeeded',
      newest, { timeout: 20000 });
    assert.equal(await page.evaluate(() => window.stayedHere), true, 'the page was reloaded');
    assert.ok(listRequests.length > 0);
    const link = await page.$eval(`${newest} a`, (a) => ({ href: a.getAttribute('href'), name: a.textContent }));
    assert.match(link.name, /^CDR15011500_[A-Za-z0-9_-]+_\d{4}-\d{2}-\d{2}_\d{6}\.pdf$/);
    assert.equal(await page.$eval(`${newest} a`, (a) => a.target), '_blank');
    const file = await page.request.get(corvane.base + link.href);
    assert.equal(file.status(), 200);
    assert.equal(file.headers()['content-type'], 'application/pdf');
    assert.equal((await file.body()).subarray(0, 5).toString(), '%PDF-');

    // With the run ended the page stops asking.
    const asked = listRequests.length;
    await page.waitForTimeout(7000);
    assert.equal(listRequests.length, asked);
    assert.equal(await page.getAttribute('#tblRuns', 'aria-busy'), null);
    assert.deepEqual(errors, []);
  } finally {
    await corvane.stop();
  }
});
