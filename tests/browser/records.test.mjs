import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startCorvane, demoUser, signOn } from './corvane.mjs';

function isoDay(daysAgo) {
  const d = new Date(Date.now() - daysAgo * 86400000);
  return d.toISOString().slice(0, 10);
}

test('the date pickers of QuickView and the Dashboard post the picked days', async () => {
  const corvane = await startCorvane({ demo: ['--persons', '20', '--days', '30', '--seed', '3'] });
  try {
    const page = await corvane.browser.newPage();
    await signOn(page, corvane.base, demoUser(corvane.demoOutput, 'administrator'));

    // QuickView: a range picked in the date and time inputs lists the records in it.
    await Promise.all([page.waitForURL(/WCI=QuickViewSpecifyDate/), page.click('a:text("Quick View")')]);
    await page.fill('#DTPickerDate0', isoDay(20));
    await page.fill('#DTPickerTime0', '00:00:00');
    await page.fill('#DTPickerDate1', isoDay(0));
    await page.fill('#DTPickerTime1', '23:59:59');
    assert.match(await page.inputValue('#DTPickerDate0Value'), /^\d+(\.\d+)?$/);
    await Promise.all([page.waitForURL(/WCI=QuickViewResults/), page.click('input[name="btnApply"]')]);
    assert.match(page.url(), /Range/);
    assert.ok((await page.$$('input[type="checkbox"], input[type="CHECKBOX"]')).length > 0, 'no records listed');

    // Dashboard: the day picked is the day shown.
    await page.goto(corvane.base + 'corvane?WCI=Home');
    await Promise.all([page.waitForURL(/WCI=DashboardResults/), page.click('a:text("Dashboard")')]);
    const day = isoDay(3);
    await page.fill('#DTPickerDate', day);
    await Promise.all([page.waitForURL(/Range/), page.click('input[name="btnApply"]')]);
    assert.equal(await page.inputValue('#DTPickerDate'), day);
    assert.match(await page.textContent('h1'), /Dashboard Calls/);
  } finally {
    await corvane.stop();
  }
});
