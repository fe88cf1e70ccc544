import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startCorvane, demoUser, signOn, collectErrors } from './corvane.mjs';

const kinds = ['Calls', 'Disk', 'FAX', 'Mail', 'Print', 'Web'];

// The report links of the list, with their file names and titles.
async function reportLinks(page) {
  return page.$$eval('td a[target="_blank"]', (links) => links.map((a) => ({ href: a.getAttribute('href'), title: a.textContent })));
}

test('the archive lists, opens, moves and deletes report files, and Today re-scans while its box is checked', async () => {
  const corvane = await startCorvane({ demo: ['--persons', '20', '--days', '3', '--seed', '5'] });
  try {
    const page = await corvane.browser.newPage();
    const errors = collectErrors(page);
    await signOn(page, corvane.base, demoUser(corvane.demoOutput, 'user'));

    // From Home to the first kind whose current folder holds a file the browser shows itself.
    await Promise.all([page.waitForURL(/WCI=ArchiveCurrent&WCE=Calls/), page.click('li li a:text-is("Calls")')]);
    let kind = null;
    let links = [];
    for (const candidate of kinds) {
      await page.goto(`${corvane.base}corvane?WCI=ArchiveCurrent&WCE=${candidate}`);
      links = await reportLinks(page);
      if (links.some((l) => /\.(htm|txt)$/.test(l.href))) { kind = candidate; break; }
    }
    assert.ok(kind, 'no current report that opens in the browser');
    for (const link of links) {
      assert.match(link.href, /^WebRpts\/%7B[0-9A-F-]+%7D\/%7B[0-9A-F-]+%7D\/Current\/[A-Z]{3}\d{8}_/);
      assert.doesNotMatch(link.title, /_|\./);
    }

    // One opens in a new window with the content type of its extension.
    const shown = links.find((l) => /\.(htm|txt)$/.test(l.href));
    const [popup, response] = await Promise.all([
      page.waitForEvent('popup'),
      page.context().waitForEvent('response', (r) => r.url().includes('/WebRpts/')),
      page.click(`a[href="${shown.href}"]`),
    ]);
    assert.equal(response.status(), 200);
    assert.equal(response.headers()['content-type'], shown.href.endsWith('.htm') ? 'text/html' : 'text/plain');
    await popup.close();
    // Another person's folder is not served.
    const other = shown.href.replace(/Current\/.*/, '').replace(/%7B[0-9A-F-]+%7D\/$/, '%7B00000000-0000-0000-0000-000000000000%7D/');
    assert.equal((await page.request.get(corvane.base + other + 'Current/' + shown.href.split('/').pop())).status(), 404);

    // One is moved to the history: it leaves Current and shows under Last 7 days.
    const moved = links[0];
    const movedName = decodeURIComponent(moved.href.split('/').pop());
    await page.check(`input[name="chk${movedName}"]`);
    await Promise.all([page.waitForURL(new RegExp(`WCI=ArchiveCurrent&WCE=${kind}$`)), page.click('input[name="btnApply"]')]);
    assert.equal(await page.$(`input[name="chk${movedName}"]`), null);
    await Promise.all([page.waitForURL(/WCI=ArchiveLast07/), page.click('a:text-is("Last 7 days")')]);
    assert.ok(await page.$(`input[name="chk${movedName}"]`), `${movedName} is not in the history`);

    // And deleted from there.
    await page.check(`input[name="chk${movedName}"]`);
    await Promise.all([page.waitForURL(new RegExp(`WCI=ArchiveLast07&WCE=${kind}$`)), page.click('input[name="btnApply"]')]);
    assert.equal(await page.$(`input[name="chk${movedName}"]`), null);

    // Today re-scans every 15 seconds while its box is checked: a report delivered meanwhile
    // shows after the next scan; with the box cleared the page stays as it is.
    const folder = moved.href.split('/').slice(1, 3).map(decodeURIComponent);
    const prefix = moved.href.split('/').pop().slice(0, 3);
    await page.clock.install();
    await page.goto(`${corvane.base}corvane?WCI=ArchiveToday&WCE=${kind}`);
    assert.match(await page.textContent('h1'), /Today Archive/);
    writeFileSync(join(corvane.folder, 'WebRpts', ...folder, 'Current', `${prefix}_Fresh_Delivery.txt`), 'delivered');
    await Promise.all([page.waitForEvent('load'), page.clock.runFor(15500)]);
    assert.ok(await page.$('a:text-is("Fresh Delivery")'), 'the delivered report is not listed after the scan');
    await page.evaluate(() => { window.stayedHere = true; });
    await page.uncheck('input[name="chkScan"]');
    await page.clock.runFor(40000);
    assert.equal(await page.evaluate(() => window.stayedHere), true);
    assert.deepEqual(errors, []);
  } finally {
    await corvane.stop();
  }
});
