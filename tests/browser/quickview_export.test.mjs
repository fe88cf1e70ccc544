import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { startCorvane, demoUser, signOn, collectErrors } from './corvane.mjs';

// RFC 4180 rows of a CSV text.
function parseCsv(text) {
  const rows = [[]];
  let field = '';
  let quoted = false;
  for (let i = 0; i < text.length; ++i) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') { field += '"'; ++i; } else if (c === '"') quoted = false; else field += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') { rows.at(-1).push(field); field = ''; }
    else if (c === '\r' && text[i + 1] === '\n') { rows.at(-1).push(field); field = ''; rows.push([]); ++i; }
    else field += c;
  }
  if (rows.at(-1).length === 0) rows.pop();
  return rows;
}

test('from the list, the filtered selection is counted and downloaded whole as CSV', async () => {
  const corvane = await startCorvane({ demo: ['--persons', '20', '--days', '40', '--seed', '4'] });
  try {
    const page = await corvane.browser.newPage();
    const errors = collectErrors(page);
    await signOn(page, corvane.base, demoUser(corvane.demoOutput, 'user'));

    // The list of this month's calls links to the page of its whole selection.
    await page.goto(`${corvane.base}corvane?WCI=QuickViewResults&WCE=Calls+ThisMonth+greaterthan_01-01-1900_00:00:00_0`);
    await Promise.all([page.waitForURL(/WCI=QuickViewExport&WCE=Calls/), page.click('a:text("Filter and export")')]);
    assert.equal(await page.inputValue('select[name="cboPeriod"]'), 'ThisMonth');
    const all = Number(await page.textContent('#matching'));
    assert.ok(all > 25, `only ${all} calls this month`);
    assert.equal(await page.$$eval('#tblRows tr', (rows) => rows.length), 26);

    // Outbound calls of at least a minute: fewer, and the page says how many.
    await page.selectOption('select[name="cboDirection"]', '1');
    await page.fill('input[name="txtDuration"]', '60');
    await Promise.all([page.waitForURL(/WCI=QuickViewExport/), page.click('input[name="btnShow"]')]);
    const count = Number(await page.textContent('#matching'));
    assert.ok(count > 0 && count < all, `${count} of ${all}`);

    // The file holds exactly those rows, each outbound and at least a minute long.
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('input[name="btnDownload"]')]);
    assert.match(download.suggestedFilename(), /^Calls_ThisMonth_\d{4}-\d{2}-\d{2}\.csv$/);
    const bytes = readFileSync(await download.path());
    assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
    const rows = parseCsv(bytes.subarray(3).toString('utf8'));
    const header = rows[0];
    assert.deepEqual(header.slice(0, 2), ['Row ID', 'Date/Time Origination']);
    assert.equal(rows.length - 1, count);
    const direction = header.indexOf('Direction');
    const duration = header.indexOf('Connected Duration');
    for (const row of rows.slice(1)) {
      assert.equal(row[direction], 'Outbound');
      assert.ok(Number(row[duration]) >= 60, row.join(','));
      assert.match(row[1], /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/);
    }
    // The first rows of the page are the first rows of the file.
    const shown = await page.$$eval('#tblRows tr td:first-child', (cells) => cells.map((c) => c.textContent.trim()));
    assert.deepEqual(shown, rows.slice(1, 1 + shown.length).map((r) => r[0]));
    assert.deepEqual(errors, []);
  } finally {
    await corvane.stop();
  }
});
