import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startCorvane, demoUser, signOn, collectErrors, addTaskWithJobServer } from './corvane.mjs';

async function brokenImages(page) {
  return page.$$eval('img', (imgs) => imgs.filter((i) => !i.complete || i.naturalWidth === 0).map((i) => i.src));
}

test('from Home to a task list, a new task is added and listed', async () => {
  const corvane = await startCorvane({ demo: ['--persons', '20', '--days', '3', '--seed', '5'] });
  try {
    const page = await corvane.browser.newPage();
    const errors = [];
    page.on('console', (message) => { if (message.type() === 'error') errors.push(`${message.text()} ${message.location().url}`); });
    page.on('pageerror', (error) => errors.push(error.message));
    page.on('response', (response) => { if (response.status() >= 400) errors.push(`${response.status()} ${response.url()}`); });
    await signOn(page, corvane.base, demoUser(corvane.demoOutput, 'administrator'));
    const visited = [];
    const check = async () => {
      visited.push(page.url());
      assert.deepEqual(await brokenImages(page), [], page.url());
    };

    await Promise.all([page.waitForURL(/WCI=Report$/), page.click('a:text-is("Report")')]);
    await check();
    await Promise.all([page.waitForURL(/WCI=Report&WCE=Calls/), page.click('li a:text-is("Calls")')]);
    await check();
    // "by Chargee" is chosen already.
    assert.equal(await page.inputValue('select[name="ReportType"]'), '15011500');
    await Promise.all([page.waitForURL(/WCI=ReportGroupBy&WCE=15011500/), page.click('input[name="btnApply"]')]);
    await check();
    await Promise.all([page.waitForURL(/WCI=ReportTask&WCE=15011510/), page.click('li a:text-is("by Manager")')]);
    await check();
    assert.match(await page.textContent('h1'), /Group Report/);

    await Promise.all([page.waitForURL(/WCI=ReportTaskAdd&WCE=15011510/), page.click('input[name="btnAddNew"]')]);
    await check();
    await page.fill('input[name="CommonName"]', 'Calls per manager, weekly');
    await page.fill('input[name="Description"]', 'Added by the browser test');
    await Promise.all([page.waitForURL(/WCI=ReportTaskEditJobServer/), page.click('input[name="btnApply"]')]);
    await check();
    assert.match(await page.textContent('h1'), /Edit Server/);
    assert.equal(await page.$eval('select[name="TargetJobServerID"] option', (o) => o.textContent), '(None)');

    // Back to the task list by the breadcrumb: the new task is listed.
    await Promise.all([page.waitForURL(/WCI=ReportTask&WCE=15011510$/), page.click('a:text-is("by Manager")')]);
    await check();
    const names = await page.$$eval('select[name="TaskID"] option', (options) => options.map((o) => o.textContent));
    assert.ok(names.includes('Calls per manager, weekly'), names.join(', '));
    assert.deepEqual(errors, [], visited.join('\n'));
  } finally {
    await corvane.stop();
  }
});

test('a schedule edited through each shape of the form shows its description and next run in the list', async () => {
  const corvane = await startCorvane({ demo: ['--persons', '20', '--days', '3', '--seed', '6'] });
  try {
    const page = await corvane.browser.newPage();
    const errors = collectErrors(page);
    await signOn(page, corvane.base, demoUser(corvane.demoOutput, 'administrator'));

    // A new task with a job server leads on to its schedules.
    await addTaskWithJobServer(page, corvane.base, '15011510', 'Scheduled calls');
    assert.match(await page.textContent('body'), /No schedules have been created for this report\./);
    await Promise.all([page.waitForURL(/WCI=ReportTaskScheduleAdd/), page.click('input[name="btnAddNew"]')]);
    await page.fill('input[name="CommonName"]', 'Shapes');
    await Promise.all([page.waitForURL(/WCI=ReportTaskScheduleEdit/), page.click('input[name="btnApply"]')]);
    const editUrl = page.url();

    const shapes = [
      {
        name: 'one time',
        async fill() {
          await page.check('input[name="optScheduleType"][value="2"]');
          assert.ok(await page.isDisabled('input[name="txtDailyFrequencyInterval"]'));
          await page.fill('#DTPickerOnceOffActiveStartDate', '2030-05-01');
          await page.fill('#DTPickerOnceOffActiveStartTimeOfDay', '09:15:00');
        },
        description: 'Occurs once on Wednesday 1 May 2030, at 09:15:00',
        // A one-time schedule that has not run shows its start as its next run.
        next: /^Wednesday 1 May 2030 09:15:00$/,
      },
      {
        name: 'every 3 days',
        async fill() {
          await page.check('input[name="optScheduleType"][value="3"]');
          await page.check('input[name="optFrequencyType"][value="0"]');
          assert.ok(await page.isEnabled('input[name="txtDailyFrequencyInterval"]'));
          assert.ok(await page.isDisabled('input[name="txtWeeklyFrequencyRecurrenceFactor"]'));
          await page.fill('input[name="txtDailyFrequencyInterval"]', '3');
          await page.check('input[name="optFrequencySubDay"][value="0"]');
          await page.fill('#DTPickerOnceActiveStartTimeOfDay', '06:30:00');
        },
        description: 'Occurs every 3 days(s), at 06:30:00',
        next: /\d{4} 06:30:00/,
      },
      {
        name: 'weekly',
        async fill() {
          await page.check('input[name="optFrequencyType"][value="1"]');
          await page.fill('input[name="txtWeeklyFrequencyRecurrenceFactor"]', '2');
          for (const day of [1, 3, 5]) await page.check(`input[name="chkWeeklyFrequencyInterval${day}"]`);
        },
        description: 'Occurs every 2 week(s) on Monday, Wednesday, Friday, at 06:30:00',
        next: /^(Monday|Wednesday|Friday) .* 06:30:00/,
      },
      {
        name: 'monthly on a day',
        async fill() {
          await page.check('input[name="optFrequencyType"][value="2"]');
          await page.check('input[name="optMonthlyFrequencyType"][value="0"]');
          assert.ok(await page.isDisabled('select[name="comboMonthlyRelativeFrequencyInterval"]'));
          await page.fill('input[name="txtMonthlyFrequencyInterval"]', '15');
          await page.fill('input[name="txtMonthlyFrequencyRecurrenceFactor"]', '1');
        },
        description: 'Occurs every 1 months(s) on day 15 of that month, at 06:30:00',
        next: /^\w+ 15 .* 06:30:00/,
      },
      {
        name: 'monthly on the last weekend day',
        async fill() {
          await page.check('input[name="optMonthlyFrequencyType"][value="1"]');
          assert.ok(await page.isDisabled('input[name="txtMonthlyFrequencyInterval"]'));
          await page.selectOption('select[name="ComboMonthlyRelativeFrequencyRelativeInterval"]', '4');
          await page.selectOption('select[name="comboMonthlyRelativeFrequencyInterval"]', '9');
        },
        description: 'Occurs every 1 months(s) on the Last WeekEndDay of that month, at 06:30:00',
        next: /^(Saturday|Sunday) .* 06:30:00/,
      },
      {
        name: 'every 30 minutes until an end date',
        async fill() {
          await page.check('input[name="optFrequencyType"][value="0"]');
          await page.fill('input[name="txtDailyFrequencyInterval"]', '1');
          await page.check('input[name="optFrequencySubDay"][value="1"]');
          assert.ok(await page.isDisabled('#DTPickerOnceActiveStartTimeOfDay'));
          await page.fill('input[name="txtFrequencySubDayInterval"]', '30');
          await page.selectOption('select[name="comboFrequencySubDay"]', '1');
          await page.fill('#DTPickerActiveStartTimeOfDay', '08:00:00');
          await page.fill('#DTPickerActiveEndTimeOfDay', '17:00:00');
          await page.check('input[name="chkActiveEndDate"]');
          await page.fill('#DTPickerActiveEndDate', '2099-12-31');
        },
        description: 'Occurs every 1 days(s), every 30 minutes(s) between 08:00:00 and 17:00:00',
        next: /\d{4} \d\d:[03]0:00/,
      },
    ];
    for (const shape of shapes) {
      await page.goto(editUrl);
      await page.check('input[name="Enabled"]');
      await shape.fill();
      await Promise.all([page.waitForURL(/WCI=ReportTaskSchedule&/), page.click('input[name="btnApply"]')]);
      const cells = await page.$$eval('tbody tr', (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent.trim())));
      const row = cells.find((r) => r[0] === 'Shapes');
      assert.ok(row, `${shape.name}: ${JSON.stringify(cells)}`);
      assert.equal(row[2], shape.description, shape.name);
      assert.match(row[3], shape.next, shape.name);
    }
    assert.deepEqual(errors, []);
  } finally {
    await corvane.stop();
  }
});
