import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startCorvane, demoUser, signOn } from './corvane.mjs';

test('a task\'s detail sort order and a group\'s Top N are chosen through their controls and shown again', async () => {
  const corvane = await startCorvane({ demo: ['--persons', '20', '--days', '3', '--seed', '11'] });
  try {
    const page = await corvane.browser.newPage();
    const errors = [];
    page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
    page.on('pageerror', (error) => errors.push(error.message));
    page.on('response', (response) => { if (response.status() >= 400) errors.push(`${response.status()} ${response.url()}`); });
    await signOn(page, corvane.base, demoUser(corvane.demoOutput, 'administrator'));

    // A new call task with the three-level Chargee template chosen on its Template page.
    await page.goto(corvane.base + 'corvane?WCI=ReportTaskAdd&WCE=15011500');
    await page.fill('input[name="CommonName"]', 'Calls in order');
    await Promise.all([page.waitForURL(/WCI=ReportTaskEditJobServer/), page.click('input[name="btnApply"]')]);
    await Promise.all([page.waitForURL(/WCI=ReportTaskSchedule&/), page.click('input[name="btnApply"]')]);
    await Promise.all([page.waitForURL(/WCI=ReportTaskEditSettingsTemplate/), page.click('input[name="btnApply"]')]);
    const event = new URL(page.url()).searchParams.get('WCE');
    const url = (item) => `${corvane.base}corvane?WCI=${item}&WCE=${encodeURIComponent(event)}`;
    await page.selectOption('select[name="TemplateID"]', 'cdr150001Calls by Chargee.rpt');
    await Promise.all([page.waitForURL(/WCI=ReportTaskEditSettingsSections/), page.click('input[name="btnApply"]')]);

    // Details Sort Order: the buttons and radios follow the field chosen.
    await page.goto(url('ReportTaskEditSettingsDetailsSortOrder'));
    const sorted = () => page.inputValue('#TxtSort');
    const flagOf = async (name) => {
      const position = await page.$eval('#FieldID', (list, label) =>
        Array.from(list.options).findIndex((o) => o.text === label), name);
      return (await page.inputValue('#DescVal')).split(';')[position];
    };
    const enabled = async (...ids) => Promise.all(ids.map((id) => page.isEnabled(`#${id}`)));
    assert.equal(await sorted(), '');
    assert.equal(await page.isDisabled('#chkDisplayLmt'), true);
    assert.equal(await page.isDisabled('#txtDisplayLmt'), true);

    await page.selectOption('#FieldID', { label: 'Account Code' });
    assert.deepEqual(await enabled('btnAdd', 'btnRem', 'optA', 'optD'), [true, false, false, false]);
    await page.click('#btnAdd');
    assert.equal(await sorted(), 'Account Code\n');
    assert.deepEqual(await enabled('btnAdd', 'btnRem', 'optA', 'optD', 'chkDisplayLmt'), [false, true, true, true, true]);
    await page.check('#optD');
    assert.equal(await flagOf('Account Code'), '1');

    await page.selectOption('#FieldID', { label: 'Alert Status' });
    assert.equal(await page.isChecked('#optA'), true);
    await page.click('#btnAdd');
    await page.selectOption('#FieldID', { label: 'Access Code Dialled' });
    await page.click('#btnAdd');
    assert.equal(await sorted(), 'Account Code\nAlert Status\nAccess Code Dialled\n');
    await page.click('#btnRem');
    assert.equal(await sorted(), 'Account Code\nAlert Status\n');
    assert.deepEqual(await enabled('btnAdd', 'btnRem'), [true, false]);

    // Clear leaves nothing sorted and takes the limit away; the directions stay.
    await page.click('#btnClr');
    assert.equal(await sorted(), '');
    assert.equal(await page.isDisabled('#chkDisplayLmt'), true);
    await page.selectOption('#FieldID', { label: 'Account Code' });
    assert.equal(await page.isChecked('#optD'), true);
    await page.click('#btnAdd');
    await page.selectOption('#FieldID', { label: 'Alert Status' });
    await page.click('#btnAdd');

    // The limit box turns its number on; a number that is none becomes 0 when left.
    await page.check('#chkDisplayLmt');
    assert.equal(await page.isEnabled('#txtDisplayLmt'), true);
    await page.fill('#txtDisplayLmt', 'abc');
    await page.focus('#TxtSort');
    assert.equal(await page.inputValue('#txtDisplayLmt'), '0');
    await page.fill('#txtDisplayLmt', '25');
    await Promise.all([page.waitForURL(/WCI=ReportTaskEditSettingsMapping/), page.click('input[name="btnApply"]')]);

    await page.goto(url('ReportTaskEditSettingsDetailsSortOrder'));
    assert.equal(await sorted(), 'Account Code\nAlert Status\n');
    assert.equal(await page.isChecked('#chkDisplayLmt'), true);
    assert.equal(await page.inputValue('#txtDisplayLmt'), '25');
    assert.equal(await flagOf('Account Code'), '1');
    assert.equal(await flagOf('Alert Status'), '0');
    await page.selectOption('#FieldID', { label: 'Account Code' });
    assert.equal(await page.isChecked('#optD'), true);

    // Top [N] Sort: the level list, then the Edit TopN page of the chargees.
    await page.goto(url('ReportTaskEditSettingsTopNSort'));
    const levels = await page.$$eval('select[name="GroupID"] option', (o) => o.map((x) => x.text));
    assert.deepEqual(levels, ['Organisation', 'Location', 'Chargee']);
    const editChargee = async () => {
      await page.goto(url('ReportTaskEditSettingsTopNSort'));
      await page.selectOption('select[name="GroupID"]', { label: 'Chargee' });
      await Promise.all([page.waitForURL(/WCI=ReportTaskEditSettingsTopNSortEdit/), page.click('input[name="btnModify"]')]);
    };
    await editChargee();
    const controls = ['comboOperator', 'txtN', 'comboField', 'chkIncludeOthers'];
    assert.deepEqual(await enabled(...controls), [false, false, false, false]);
    await page.check('#chkApply');
    assert.deepEqual(await enabled(...controls), [true, true, true, true]);
    await page.selectOption('#comboOperator', '2');
    assert.deepEqual(await enabled(...controls), [true, false, true, false]);
    await page.selectOption('#comboOperator', '1');
    assert.deepEqual(await enabled(...controls), [true, true, true, true]);
    await page.fill('#txtN', 'many');
    await page.focus('#comboField');
    assert.equal(await page.inputValue('#txtN'), '10');
    await page.fill('#txtN', '3');
    const fields = await page.$$eval('#comboField option', (o) => o.map((x) => x.text));
    assert.ok(fields.includes('The Count of .ALL RECORDS, {Chargee)'), fields.join(' | '));
    await page.selectOption('#comboField', { label: 'The Count of .ALL RECORDS, {Chargee)' });
    await page.check('#chkIncludeOthers');
    await Promise.all([page.waitForURL(/WCI=ReportTaskEditSettingsTopNSort&/), page.click('input[name="btnApply"]')]);
    assert.match(await page.textContent('body'), /Bottom N \(N = 3\) based on The Count of \.ALL RECORDS, \{Chargee\), the others as OTHERS/);

    await editChargee();
    assert.equal(await page.isChecked('#chkApply'), true);
    assert.equal(await page.inputValue('#comboOperator'), '1');
    assert.equal(await page.inputValue('#txtN'), '3');
    assert.equal(await page.inputValue('#comboField'), 'Count ({Call_Detail_Record.Row ID}, {Chargee})');
    assert.equal(await page.isChecked('#chkIncludeOthers'), true);

    // The list's Apply goes on to the Filter page.
    await page.goto(url('ReportTaskEditSettingsTopNSort'));
    await Promise.all([page.waitForURL(/WCI=ReportTaskEditSettingsFilter/), page.click('input[name="btnApply"]')]);
    assert.deepEqual(errors, []);
  } finally {
    await corvane.stop();
  }
});
