import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startCorvane, demoUser, signOn, collectErrors, addTaskWithJobServer } from './corvane.mjs';

test('a scheduled task\'s Addition/Adjustment and Export Options pages are used through their controls and show what was stored', async () => {
  const corvane = await startCorvane({ demo: ['--persons', '20', '--days', '3', '--seed', '8'] });
  try {
    const page = await corvane.browser.newPage();
    const errors = collectErrors(page);
    await signOn(page, corvane.base, demoUser(corvane.demoOutput, 'administrator'));

    // A new task with a job server and an enabled schedule, on to the choice of a template.
    await addTaskWithJobServer(page, corvane.base, '15011500', 'Exported calls');
    const scheduleUrl = page.url();
    await Promise.all([page.waitForURL(/WCI=ReportTaskScheduleAdd/), page.click('input[name="btnAddNew"]')]);
    await page.fill('input[name="CommonName"]', 'Every morning');
    await Promise.all([page.waitForURL(/WCI=ReportTaskScheduleEdit/), page.click('input[name="btnApply"]')]);
    await page.check('input[name="Enabled"]');
    await page.check('input[name="optScheduleType"][value="3"]');
    await page.check('input[name="optFrequencyType"][value="0"]');
    await page.fill('input[name="txtDailyFrequencyInterval"]', '1');
    await Promise.all([page.waitForURL(/WCI=ReportTaskSchedule&/), page.click('input[name="btnApply"]')]);
    assert.equal(page.url(), scheduleUrl);
    await Promise.all([page.waitForURL(/WCI=ReportTaskEditSettingsTemplate/), page.click('input[name="btnApply"]')]);
    const event = new URL(page.url()).searchParams.get('WCE');
    const url = (item) => `${corvane.base}corvane?WCI=${item}&WCE=${encodeURIComponent(event)}`;
    const templates = await page.$$eval('select[name="TemplateID"] option', (o) => o.map((x) => x.value));
    await page.selectOption('select[name="TemplateID"]', templates[0]);
    await Promise.all([page.waitForURL(/WCI=ReportTaskEditSettingsSections/), page.click('input[name="btnApply"]')]);

    // Addition/Adjustment: a calls report offers the connected duration; an amount that is
    // no number becomes 0 when the box is left.
    await page.goto(url('ReportTaskEditSettingsAddAdj'));
    const fields = await page.$$eval('select[name="UsingID"] option', (o) => o.map((x) => x.textContent));
    assert.deepEqual(fields, ['Cost', 'Chargee Indicator Charge', 'Connected Duration']);
    await page.selectOption('select[name="UsingID"]', '2');
    await page.fill('input[name="txtValue"]', 'ten');
    await page.focus('select[name="UsingID"]');
    assert.equal(await page.inputValue('input[name="txtValue"]'), '0');
    await page.fill('input[name="txtValue"]', '12.5');
    await Promise.all([page.waitForURL(/WCI=ReportTaskEditSettingsExportOptions/), page.click('input[name="btnApply"]')]);

    // Export Options: the schedule is enabled, so only the form is shown.
    assert.doesNotMatch(await page.textContent('body'), /No schedules have been created/);
    assert.equal(await page.isChecked('#optExportFormatDestination0'), true);
    const destinationBoxes = {
      0: ['txtMailToList', 'txtMailCcList', 'txtMailSubject'],
      1: ['optDiskFileWEBFolder', 'txtDiskFileName', 'chkDiskFileNamePrependDate'],
      2: ['txtExchangeProfile', 'txtExchangePassword', 'txtExchangeFolderPath'],
      3: ['txtODBCDataSourceName', 'txtODBCDataSourceUserID', 'txtODBCDataSourcePassword', 'txtODBCExportTableName'],
    };
    const formatting = ['comboExportFormatType', 'chkUseReportDateFormat', 'txtNumberOfLinesPerPage',
      'txtCharFieldDelimiter', 'txtCharStringDelimiter', 'chkHTMLHasPageNavigator'];
    const enabled = (name) => page.$eval(`[name="${name}"]`, (e) => !e.disabled);
    const expectState = async (chosen) => {
      for (const [index, names] of Object.entries(destinationBoxes)) {
        for (const name of names) assert.equal(await enabled(name), Number(index) === chosen, `${name} with ${chosen}`);
      }
      for (const name of formatting) assert.equal(await enabled(name), chosen !== 3, `${name} with ${chosen}`);
    };
    await expectState(0);
    for (const index of [1, 3, 2]) {
      await page.check(`#optExportFormatDestination${index}`);
      await expectState(index);
    }

    await page.fill('input[name="txtReportComment"]', 'Delivered to the shared folder');
    await page.fill('input[name="txtExchangeProfile"]', 'Reports');
    await page.fill('input[name="txtExchangePassword"]', 'mailbox-secret');
    await page.fill('input[name="txtExchangeFolderPath"]', '\\Public Folders\\Finance\\Monthly Calls');
    await page.selectOption('select[name="comboExportFormatType"]', '37');
    await page.uncheck('input[name="chkUseReportNumberFormat"]');
    await page.fill('input[name="txtNumberOfLinesPerPage"]', 'many');
    await page.focus('input[name="txtCharFieldDelimiter"]');
    assert.equal(await page.inputValue('input[name="txtNumberOfLinesPerPage"]'), '60');
    await page.fill('input[name="txtNumberOfLinesPerPage"]', '50');
    await page.fill('input[name="txtCharStringDelimiter"]', '');
    await page.locator('input[name="txtCharStringDelimiter"]').pressSequentially('"');
    assert.equal(await page.inputValue('input[name="txtCharStringDelimiter"]'), '(quote)');
    await page.fill('input[name="txtCharFieldDelimiter"]', ';');
    await Promise.all([page.waitForURL(/WCI=ReportTaskEditNotifications/), page.click('input[name="btnApply"]')]);

    // Both pages again, with what was stored; the password stays on the server.
    await page.goto(url('ReportTaskEditSettingsAddAdj'));
    assert.equal(await page.inputValue('select[name="UsingID"]'), '2');
    assert.equal(await page.inputValue('input[name="txtValue"]'), '12.5');
    await page.goto(url('ReportTaskEditSettingsExportOptions'));
    assert.equal(await page.isChecked('#optExportFormatDestination2'), true);
    await expectState(2);
    assert.equal(await page.inputValue('input[name="txtReportComment"]'), 'Delivered to the shared folder');
    assert.equal(await page.inputValue('input[name="txtExchangeProfile"]'), 'Reports');
    assert.equal(await page.inputValue('input[name="txtExchangePassword"]'), '');
    assert.doesNotMatch(await page.content(), /mailbox-secret/);
    assert.equal(await page.inputValue('input[name="txtExchangeFolderPath"]'), '\\Public Folders\\Finance\\Monthly Calls');
    assert.equal(await page.inputValue('select[name="comboExportFormatType"]'), '37');
    assert.equal(await page.isChecked('input[name="chkUseReportDateFormat"]'), true);
    assert.equal(await page.isChecked('input[name="chkUseReportNumberFormat"]'), false);
    assert.equal(await page.inputValue('input[name="txtNumberOfLinesPerPage"]'), '50');
    assert.equal(await page.inputValue('input[name="txtCharFieldDelimiter"]'), ';');
    assert.equal(await page.inputValue('input[name="txtCharStringDelimiter"]'), '(quote)');
    assert.deepEqual(errors, []);
  } finally {
    await corvane.stop();
  }
});
