import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startCorvane, demoUser, signOn, collectErrors, addTaskWithTemplate } from './corvane.mjs';

test('a group level is limited through the Edit Group page and a new upper selection clears it', async () => {
  const corvane = await startCorvane({ demo: ['--persons', '20', '--days', '3', '--seed', '8'] });
  try {
    const page = await corvane.browser.newPage();
    const errors = collectErrors(page);
    await signOn(page, corvane.base, demoUser(corvane.demoOutput, 'administrator'));
    const event = await addTaskWithTemplate(page, corvane.base, '15011500', 'Grouped calls');
    const list = `${corvane.base}corvane?WCI=ReportTaskEditSettingsGroupSelection&WCE=${encodeURIComponent(event)}`;
    const rows = () => page.$$eval('tbody tr', (r) => r.map((row) => row.textContent.replace(/\s+/g, ' ').trim()));

    // The Location level: a list of two of its items, added one by one.
    await page.goto(list);
    const captions = await page.$$eval('select[name="GroupID"] option', (o) => o.map((x) => x.textContent));
    const location = captions.indexOf('Location');
    assert.ok(location > 0, captions.join(', '));
    await page.selectOption('select[name="GroupID"]', String(location));
    await Promise.all([page.waitForURL(/WCI=ReportTaskEditSettingsGroupSelectionEdit/), page.click('input[name="btnModify"]')]);
    const items = await page.$$eval('#CandidateItems option', (o) => o.map((x) => x.value));
    assert.ok(items.length >= 2, items.join(', '));
    assert.ok(await page.isDisabled('#TxtAdd'));
    await page.check('input[name="optOperatorType"][value="2"]');
    assert.ok(await page.isEnabled('#TxtAdd'));
    assert.ok(await page.isDisabled('#Txt0'));
    await page.selectOption('select[name="Oper2ID"]', 'is not one of');
    for (const item of items.slice(0, 2)) {
      await page.fill('#TxtAdd', item);
      await page.click('#btnAdd');
    }
    await Promise.all([page.waitForURL(/WCI=ReportTaskEditSettingsGroupSelection&/), page.click('input[name="btnApply"]')]);
    let shown = await rows();
    assert.ok(shown.some((r) => r.includes('Operator: is not one of')), shown.join(' | '));
    for (const item of items.slice(0, 2)) assert.ok(shown.some((r) => r.includes(`Values: ${item}`)), item);

    // The Organisation level above it: a comparison, which clears the Location's list.
    await page.selectOption('select[name="GroupID"]', '0');
    await Promise.all([page.waitForURL(/WCI=ReportTaskEditSettingsGroupSelectionEdit/), page.click('input[name="btnModify"]')]);
    const organisations = await page.$$eval('#CandidateItems option', (o) => o.map((x) => x.value));
    await page.check('input[name="optOperatorType"][value="1"]');
    assert.ok(await page.isEnabled('#Txt0'));
    await page.fill('#Txt0', organisations[0]);
    await Promise.all([page.waitForURL(/WCI=ReportTaskEditSettingsGroupSelection&/), page.click('input[name="btnApply"]')]);
    shown = await rows();
    assert.ok(shown.some((r) => r.includes(`Value From: ${organisations[0]}`)), shown.join(' | '));
    assert.ok(!shown.some((r) => r.includes('Values:')), shown.join(' | '));
    assert.deepEqual(errors, []);
  } finally {
    await corvane.stop();
  }
});
