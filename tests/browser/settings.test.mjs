import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startCorvane, demoUser, signOn, collectErrors } from './corvane.mjs';

test('a task\'s Template, Sections, Date and Mapping pages are applied in order and show what was chosen', async () => {
  const corvane = await startCorvane({ demo: ['--persons', '20', '--days', '3', '--seed', '7'] });
  try {
    const page = await corvane.browser.newPage();
    const errors = collectErrors(page);
    await signOn(page, corvane.base, demoUser(corvane.demoOutput, 'administrator'));
    const brokenImages = () =>
      page.$$eval('img', (imgs) => imgs.filter((i) => !i.complete || i.naturalWidth === 0).map((i) => i.src));

    // A new task goes through its job server and schedules to the settings, which begin
    // with the choice of a template.
    await page.goto(corvane.base + 'corvane?WCI=ReportTaskAdd&WCE=15011500');
    await page.fill('input[name="CommonName"]', 'Calls with settings');
    await Promise.all([page.waitForURL(/WCI=ReportTaskEditJobServer/), page.click('input[name="btnApply"]')]);
    await Promise.all([page.waitForURL(/WCI=ReportTaskSchedule&/), page.click('input[name="btnApply"]')]);
    await Promise.all([page.waitForURL(/WCI=ReportTaskEditSettingsTemplate/), page.click('input[name="btnApply"]')]);
    const event = new URL(page.url()).searchParams.get('WCE');
    const url = (item) => `${corvane.base}corvane?WCI=${item}&WCE=${encodeURIComponent(event)}`;

    const templates = await page.$$eval('select[name="TemplateID"] option', (o) => o.map((x) => x.value));
    assert.ok(templates.length >= 2, templates.join(', '));
    const chosenTemplate = templates[1];
    await page.selectOption('select[name="TemplateID"]', chosenTemplate);
    assert.deepEqual(await brokenImages(), []);
    await Promise.all([page.waitForURL(/WCI=ReportTaskEditSettingsSections/), page.click('input[name="btnApply"]')]);

    const boxes = await page.$$eval('input[type="CHECKBOX" i]', (b) => b.map((x) => x.name));
    assert.ok(boxes.length >= 8, boxes.join(', '));
    const hidden = boxes.find((name) => name.endsWith('S'));
    await page.uncheck(`input[name="${hidden}"]`);
    const broken = boxes.find((name) => name.endsWith('B'));
    await page.check(`input[name="${broken}"]`);
    await Promise.all([page.waitForURL(/WCI=ReportTaskEditSettingsDate/), page.click('input[name="btnApply"]')]);

    await page.selectOption('select[name="DateTypeID"]', '0');
    await page.fill('#DTPickerDate0', '2009-01-31');
    await page.fill('#DTPickerTime0', '00:00:00');
    await page.fill('#DTPickerDate1', '2009-02-28');
    await page.fill('#DTPickerTime1', '23:59:59');
    await page.check('input[name="chkSpecifyDays"]');
    await page.uncheck('input[name="chkDay1"]');
    await page.uncheck('input[name="chkDay7"]');
    assert.deepEqual(await brokenImages(), []);
    await Promise.all([page.waitForURL(/WCI=ReportTaskEditSettingsGroupSelection/), page.click('input[name="btnApply"]')]);

    await page.goto(url('ReportTaskEditSettingsMapping'));
    await page.selectOption('select[name="CountryID"]', 'TL');
    await Promise.all([page.waitForURL(/WCI=ReportTaskEditSettingsAddAdj/), page.click('input[name="btnApply"]')]);

    // Each page again, with what was chosen.
    await page.goto(url('ReportTaskEditSettingsTemplate'));
    assert.equal(await page.inputValue('select[name="TemplateID"]'), chosenTemplate);
    await page.goto(url('ReportTaskEditSettingsSections'));
    assert.equal(await page.isChecked(`input[name="${hidden}"]`), false);
    assert.equal(await page.isChecked(`input[name="${broken}"]`), true);
    await page.goto(url('ReportTaskEditSettingsDate'));
    assert.equal(await page.inputValue('select[name="DateTypeID"]'), '0');
    assert.equal(await page.inputValue('#DTPickerDate0'), '2009-01-31');
    assert.equal(await page.inputValue('#DTPickerTime1'), '23:59:59');
    assert.equal(await page.isChecked('input[name="chkSpecifyDays"]'), true);
    assert.equal(await page.isChecked('input[name="chkDay1"]'), false);
    assert.equal(await page.isChecked('input[name="chkDay2"]'), true);
    await page.goto(url('ReportTaskEditSettingsMapping'));
    assert.equal(await page.inputValue('select[name="CountryID"]'), 'TL');
    assert.deepEqual(errors, []);
  } finally {
    await corvane.stop();
  }
});
