import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startCorvane } from './corvane.mjs';

test('the start page forwards to the logon page after one second', async () => {
  const corvane = await startCorvane();
  try {
    const page = await corvane.browser.newPage();
    // The timer starts when the page has loaded, so a second passes after the page was
    // asked for, however long the machine takes to load it.
    const started = Date.now();
    await page.goto(corvane.base);
    assert.match(await page.textContent('h1'), /Welcome/);
    await page.waitForURL(/WCI=Logon/, { timeout: 5000 });
    assert.ok(Date.now() - started >= 800, 'forwarded too early');
    // No image of the page may be missing.
    await page.goto(corvane.base + 'corvane?WCI=About');
    const broken = await page.$$eval('img', (imgs) => imgs.filter((i) => !i.complete || i.naturalWidth === 0).map((i) => i.src));
    assert.deepEqual(broken, []);
  } finally {
    await corvane.stop();
  }
});
