import { test } from 'node:test';
import assert from 'node:assert/strict';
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
