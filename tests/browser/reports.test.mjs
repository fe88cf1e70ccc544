import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startCorvane, demoUser, signOn } from './corvane.mjs';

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
