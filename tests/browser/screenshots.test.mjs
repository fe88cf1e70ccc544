// The pages shown in the README: each must render with its images and without script errors.
// With CORVANE_SCREENSHOTS naming a folder the test also saves them there at 1280×800
// (`CORVANE_SCREENSHOTS=docs/screenshots`, a relative folder being taken from the source tree);
// otherwise it writes nothing, so that a test run never changes the source tree.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { startCorvane, demoUser, signOn, collectErrors, addTaskWithTemplate } from './corvane.mjs';

const folder = process.env.CORVANE_SCREENSHOTS
  ? resolve(process.env.CORVANE_SOURCE_DIR, process.env.CORVANE_SCREENSHOTS) : null;
const viewport = { width: 1280, height: 800 };
// A picture past this size is saved as JPEG instead, to keep the repository small.
const largestPng = 600 * 1024;
const kinds = ['Calls', 'Disk', 'FAX', 'Mail', 'Print', 'Web'];

function isoDay(daysAgo) {
  return new Date(Date.now() - daysAgo * 86400000).toISOString().slice(0, 10);
}

// The roads to the pages. The account
// is the demonstration kind whose view of the page is the one most people see.
const shots = [
  {
    name: 'home', account: 'user', item: /WCI=Home/,
    async open(page, base) { await page.goto(base + 'corvane?WCI=Home'); },
  },
  {
    name: 'dashboard', account: 'user', item: /WCI=DashboardResults/,
    async open(page, base) {
      await page.goto(base + 'corvane?WCI=Home');
      await Promise.all([page.waitForURL(/WCI=DashboardResults/), page.click('a:text("Dashboard")')]);
    },
  },
  {
    name: 'quickview', account: 'user', item: /WCI=QuickViewResults/,
    async open(page, base) {
      await page.goto(base + 'corvane?WCI=Home');
      await Promise.all([page.waitForURL(/WCI=QuickViewSpecifyDate/), page.click('a:text("Quick View")')]);
      await page.fill('#DTPickerDate0', isoDay(20));
      await page.fill('#DTPickerTime0', '00:00:00');
      await page.fill('#DTPickerDate1', isoDay(0));
      await page.fill('#DTPickerTime1', '23:59:59');
      await Promise.all([page.waitForURL(/WCI=QuickViewResults/), page.click('input[name="btnApply"]')]);
    },
  },
  {
    name: 'archive', account: 'user', item: /WCI=ArchiveCurrent/,
    async open(page, base) {
      // The first kind whose current folder holds a report.
      for (const kind of kinds) {
        await page.goto(`${base}corvane?WCI=ArchiveCurrent&WCE=${kind}`);
        if (await page.$('td a[target="_blank"]')) return;
      }
      assert.fail('no current report in the archive');
    },
  },
  {
    name: 'report-settings', account: 'administrator', item: /WCI=ReportTaskEditSettingsDate/,
    async open(page, base) {
      await addTaskWithTemplate(page, base, '15011500', 'Calls by department');
      await Promise.all([page.waitForURL(/WCI=ReportTaskEditSettingsDate/), page.click('input[name="btnApply"]')]);
    },
  },
];

async function save(page, name) {
  if (!folder) return;
  mkdirSync(folder, { recursive: true });
  const png = await page.screenshot({ type: 'png' });
  if (png.length <= largestPng) {
    writeFileSync(join(folder, `${name}.png`), png);
    return;
  }
  writeFileSync(join(folder, `${name}.jpg`), await page.screenshot({ type: 'jpeg', quality: 80 }));
}

// The files of the demonstration's report archive below the application folder, every level down.
function archiveFiles(folder) {
  return readdirSync(join(folder, 'WebRpts'), { recursive: true }).map((name) => join(folder, 'WebRpts', name));
}

// The first page of the summary report of calls by chargee that the demonstration's runs made, as
// pdftoppm draws it. Only with CORVANE_SCREENSHOTS, like the pages.
function savePdfFirstPage(appFolder, name) {
  const pdf = archiveFiles(appFolder).find((file) => /CDR15011500_.*\.pdf$/.test(file));
  assert.ok(pdf, 'the demonstration holds a PDF summary of calls by chargee');
  if (!folder) return;
  mkdirSync(folder, { recursive: true });
  execFileSync('pdftoppm', ['-png', '-r', '80', '-f', '1', '-l', '1', '-singlefile', pdf, join(folder, name)]);
}

test('the README\'s pages render for a signed-on person without errors', async () => {
  const corvane = await startCorvane({ demo: ['--persons', '20', '--days', '30', '--seed', '3'] });
  try {
    const pages = new Map();
    const errors = [];
    for (const shot of shots) {
      if (!pages.has(shot.account)) {
        const page = await (await corvane.browser.newContext({ viewport })).newPage();
        const pageErrors = collectErrors(page);
        errors.push(pageErrors);
        await signOn(page, corvane.base, demoUser(corvane.demoOutput, shot.account));
        pages.set(shot.account, page);
      }
      const page = pages.get(shot.account);
      await shot.open(page, corvane.base);
      assert.match(page.url(), shot.item, shot.name);
      await page.waitForLoadState('load');
      const broken = await page.$$eval('img', (imgs) => imgs.filter((i) => !i.complete || i.naturalWidth === 0).map((i) => i.src));
      assert.deepEqual(broken, [], `${shot.name}: images that did not load`);
      await save(page, shot.name);
    }
    assert.deepEqual(errors.flat(), []);
    savePdfFirstPage(corvane.folder, 'summary-report');
  } finally {
    await corvane.stop();
  }
});
