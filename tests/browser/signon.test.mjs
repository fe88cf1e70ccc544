import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startCorvane, demoUser } from './corvane.mjs';

test('a demonstration user signs on, reaches Home and signs off', async () => {
  const corvane = await startCorvane({ demo: ['--persons', '20', '--days', '5', '--seed', '7'] });
  try {
    const user = demoUser(corvane.demoOutput, 'user');
    const page = await corvane.browser.newPage();
    await page.goto(corvane.base);
    await page.waitForURL(/WCI=Logon/, { timeout: 5000 });
    // Without a verified Windows identity the authentication choice stays disabled.
    assert.equal(await page.isDisabled('#optB'), true);
    await page.fill('input[name="LoginName"]', user.name);
    await page.fill('input[name="Password"]', user.password.toUpperCase());
    await Promise.all([page.waitForURL(/WCI=Home/), page.click('input[name="btnLogon"]')]);
    assert.match(await page.textContent('h1'), /Home/);
    assert.ok(await page.isVisible('text=Directory'));

    await Promise.all([page.waitForURL(/WCI=Logoff/), page.click('a:text("Logoff")')]);
    assert.match(await page.textContent('body'), /The duration of your session was \d\d:\d\d:\d\d\./);
    // The session is over: Home now sends the browser to the Inactive page.
    await page.goto(corvane.base + 'corvane?WCI=Home');
    assert.match(page.url(), /WCI=Inactive/);
  } finally {
    await corvane.stop();
  }
});
