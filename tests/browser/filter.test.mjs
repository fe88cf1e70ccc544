import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startCorvane, demoUser, signOn, collectErrors, addTaskWithTemplate } from './corvane.mjs';

test('conditions set on the Edit Filter page are stored and listed on the Filter page', async () => {
  const corvane = await startCorvane({ demo: ['--persons', '20', '--days', '3', '--seed', '7'] });
  try {
    const page = await corvane.browser.newPage();
    const errors = collectErrors(page);
    await signOn(page, corvane.base, demoUser(corvane.demoOutput, 'administrator'));

    // A new calls task with a template chosen: only then are its settings pages shown.
    const event = await addTaskWithTemplate(page, corvane.base, '15011500', 'Calls with filters');
    const filterUrl = `${corvane.base}corvane?WCI=ReportTaskEditSettingsFilter&WCE=${encodeURIComponent(event)}`;

    const edit = async (field) => {
      await page.goto(filterUrl);
      await page.selectOption('select[name="FieldID"]', { label: field });
      await Promise.all([page.waitForURL(/WCI=ReportTaskEditSettingsFilterEdit/), page.click('input[name="btnModify"]')]);
      assert.equal(await page.textContent('h1'), 'Edit Filter');
    };
    const apply = () =>
      Promise.all([page.waitForURL(/WCI=ReportTaskEditSettingsFilter&/), page.click('input[name="btnApply"]')]);
    const enabled = (names) => Promise.all(names.map((name) => page.isEnabled(`#${name}`)));

    // A number field: the row of the clicked radio is enabled, the others disabled; a box
    // left with no number in it shows 0.
    await edit('Billing Network Cost');
    assert.equal(await page.isChecked('#OptA'), true);
    assert.deepEqual(await enabled(['Oper1ID', 'Txt0', 'Oper2ID', 'TxtAdd', 'btnAdd', 'TxtOneOf', 'Oper3ID', 'Txt1', 'Txt2']),
      [false, false, false, false, false, false, false, false, false]);
    await page.click('#OptB');
    assert.deepEqual(await enabled(['Oper1ID', 'Txt0', 'Oper3ID', 'Txt1']), [true, true, false, false]);
    await page.click('#OptD');
    assert.deepEqual(await enabled(['Oper1ID', 'Txt0', 'Oper3ID', 'Txt1', 'Txt2']), [false, false, true, true, true]);
    await page.fill('#Txt1', 'ten');
    await page.focus('#Txt2');
    assert.equal(await page.inputValue('#Txt1'), '0');
    await page.fill('#Txt1', '10');
    await page.fill('#Txt2', '20');
    await page.selectOption('#Oper3ID', 'is between');
    await apply();

    // A number list takes only numbers.
    await edit('Connected Duration');
    await page.click('#OptC');
    assert.deepEqual(await enabled(['Oper2ID', 'TxtAdd', 'btnAdd', 'TxtOneOf', 'Txt0']), [true, true, true, true, false]);
    await page.fill('#TxtAdd', 'five');
    await page.click('#btnAdd');
    assert.equal(await page.inputValue('#TxtOneOf'), '');
    await page.fill('#TxtAdd', '5');
    await page.click('#btnAdd');
    assert.equal(await page.inputValue('#TxtOneOf'), '5\n');
    // Any value stores no condition for the field.
    await page.click('#OptA');
    await apply();

    // A text field: entries added to the list, one per line.
    await edit('Account Code');
    await page.click('#OptC');
    for (const entry of ['A', 'B "quoted"']) {
      await page.fill('#TxtAdd', entry);
      await page.click('#btnAdd');
    }
    assert.equal(await page.inputValue('#TxtOneOf'), 'A\nB "quoted"\n');
    await page.selectOption('#Oper2ID', 'is not one of');
    await apply();

    // A coded field: its codes are chosen from the legend.
    await edit('Direction');
    assert.equal(await page.inputValue('input[name="DoLegend"]'), '1');
    await page.click('#OptC');
    assert.deepEqual(await enabled(['Oper2ID', 'ComboOneOf', 'Combo0']), [true, true, false]);
    await page.selectOption('#ComboOneOf', ['1', '2']);
    await apply();

    // The Filter page lists the stored formulas, in the order they were set.
    const rows = await page.$$eval('tr', (trs) =>
      trs.map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent.trim()))
        .filter((cells) => cells.length === 3 && cells[0] === ''));
    assert.deepEqual(rows.map((cells) => cells.slice(1)), [
      ['Billing Network Cost', '{Call_Detail_Record.Billing Network Cost} in 10 to 20'],
      ['Account Code', 'not ({Call_Detail_Record.Account Code} in ["A", "B ""quoted"""])'],
      ['Direction', '{Call_Detail_Record.Direction} in [1, 2]'],
    ]);
    assert.deepEqual(errors, []);
  } finally {
    await corvane.stop();
  }
});
