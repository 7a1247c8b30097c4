// The login in a real browser, under the Content-Security-Policy: a visit
// without a session lands on the login page (keyboard only: the password
// field has the focus and a label), a wrong password says so, the right
// one returns to where the visit was going, work goes on through htmx, a
// session that ends mid-page sends htmx's next request to the login, and
// "Log out" ends it. No policy violation may be reported on the way, and
// the helper that watches for them does report one.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { htmxSwap, launchBrowser, openPage } from '../lib/browser.mjs';
import { passwordHash } from '../lib/login.mjs';
import { startServer } from '../lib/server.mjs';

const PASSWORD = 'a long and secret phrase';

describe('login in the browser', () => {
  let srv;
  let browser;
  before(async () => {
    srv = await startServer({ config: { password_hash: passwordHash(PASSWORD) } });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await srv?.stop();
  });

  for (const scheme of ['light', 'dark']) {
    test(`log in, work and log out (${scheme})`, async () => {
      const { context, page } = await openPage(browser, `${srv.baseURL}/?company_id=0`, { colorScheme: scheme });
      try {
        assert.equal(new URL(page.url()).pathname, '/login');
        assert.equal(await page.title(), 'Log in · brindlow');
        // Keyboard only: the focus starts in the labelled password field.
        assert.equal(await page.evaluate(() => document.activeElement.id), 'password');
        assert.equal(await page.getByLabel('Password').getAttribute('type'), 'password');
        const colours = await page.evaluate(() => {
          const body = getComputedStyle(document.body);
          return { bg: body.backgroundColor, fg: body.color };
        });
        assert.deepEqual(colours, scheme === 'dark'
          ? { bg: 'rgb(29, 31, 33)', fg: 'rgb(230, 230, 230)' }
          : { bg: 'rgb(255, 255, 255)', fg: 'rgb(0, 0, 0)' });

        await page.keyboard.type('not it');
        await Promise.all([page.waitForNavigation(), page.keyboard.press('Enter')]);
        assert.equal(await page.getByRole('alert').textContent(), 'Wrong password.');

        await page.getByLabel('Password').fill(PASSWORD);
        await Promise.all([page.waitForNavigation(), page.getByRole('button', { name: 'Log in' }).click()]);
        const url = new URL(page.url());
        assert.equal(url.pathname + url.search, '/?company_id=0', 'back where the visit was going');
        const cookies = await context.cookies();
        assert.equal(cookies.length, 1);
        assert.equal(cookies[0].name, 'brindlow_session');
        assert.equal(cookies[0].httpOnly, true);
        assert.equal(cookies[0].sameSite, 'Strict');
        assert.equal(await page.evaluate(() => document.cookie), '', 'the page script cannot read it');

        // Work: a company made through the htmx form.
        await htmxSwap(page, () => page.locator('fieldset', { hasText: 'Company' }).getByRole('button', { name: 'New' }).click());
        await page.getByLabel('Name').fill('Login Ltd');
        await htmxSwap(page, () => page.getByRole('button', { name: 'Save' }).click());
        assert.match(await page.locator('#main').textContent(), /Login Ltd/);
        await htmxSwap(page, () => page.getByRole('link', { name: 'Settings' }).click());
        assert.equal(await page.locator('#main h2').textContent(), 'Settings');

        await Promise.all([page.waitForNavigation(), page.getByRole('button', { name: 'Log out' }).click()]);
        assert.equal(new URL(page.url()).pathname, '/login');
        assert.deepEqual(await context.cookies(), []);
        await page.goto(`${srv.baseURL}/`);
        assert.equal(new URL(page.url()).pathname, '/login', 'the session is gone');
        assert.deepEqual(page.errors, []);
      } finally {
        await context.close();
      }
    });
  }

  test('a session that ends mid-page sends the next htmx request to the login', async () => {
    const { context, page } = await openPage(browser, `${srv.baseURL}/login`);
    try {
      await page.getByLabel('Password').fill(PASSWORD);
      await Promise.all([page.waitForNavigation(), page.getByRole('button', { name: 'Log in' }).click()]);
      assert.equal(new URL(page.url()).pathname, '/');
      await context.clearCookies();
      await Promise.all([
        page.waitForURL((u) => u.pathname === '/login'),
        page.getByRole('link', { name: 'About' }).click(),
      ]);
      assert.equal(new URL(page.url()).searchParams.get('next'), null, 'the page was /, the default');
      assert.deepEqual(page.errors, []);
    } finally {
      await context.close();
    }
  });

  test('the violation watch reports what the policy blocks', async () => {
    const { context, page } = await openPage(browser, `${srv.baseURL}/login`);
    await page.evaluate(() => {
      document.body.insertAdjacentHTML('beforeend', '<p style="color: red">inline style</p>');
      const s = document.createElement('script');
      s.textContent = 'window.ranInline = true;';
      document.body.appendChild(s);
    });
    // The reports arrive as events of their own; wait for both kinds.
    for (let i = 0; i < 500 && !(page.cspViolations.some((v) => /style-src/.test(v)) &&
                                 page.cspViolations.some((v) => /script-src/.test(v))); i++) {
      await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
    }
    assert.equal(await page.evaluate(() => window.ranInline), undefined, 'the inline script did not run');
    assert.ok(page.cspViolations.some((v) => /style-src/.test(v)), page.cspViolations.join('\n'));
    assert.ok(page.cspViolations.some((v) => /script-src/.test(v)), page.cspViolations.join('\n'));
    await assert.rejects(context.close(), /Content-Security-Policy violations/);
  });
});
