// The day with the keyboard alone: where focus is after each step (a new
// task, Start, Stop, the delete dialog, a manual entry, the invoice's extra
// lines), and that arrowing through the company list loads nothing until
// Enter.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { htmxSwap, launchBrowser, openPage } from '../lib/browser.mjs';
import { startServer } from '../lib/server.mjs';
import { createAssignment, createCompany, sessionFields } from '../lib/tracking.mjs';

describe('the keyboard alone', () => {
  let srv;
  let browser;
  before(async () => {
    srv = await startServer({ env: { TZ: 'UTC' } });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await srv?.stop();
  });

  // A description of the focused element: its id, else its tag and name.
  const focused = (page) => page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return 'body';
    if (el.id) return `#${el.id}`;
    return `${el.tagName.toLowerCase()}[name=${el.getAttribute('name')}]`;
  });

  test('create, start, stop, delete with the dialog, a manual entry, the invoice', async () => {
    const c = await createCompany(srv, { name: 'Keys Ltd', hourly_rate: '500' });
    const a = await createAssignment(srv, c, { name: 'Locks' });
    const { context, page } = await openPage(browser, `${srv.baseURL}/?company_id=${c}&assignment_id=${a}`);
    // A key that brings no swap fails the step instead of leaving the test waiting.
    let steps = 0;
    const press = (key) => {
      const step = ++steps;
      let timer;
      const late = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`no swap after ${key} (step ${step})`)), 10000);
      });
      return Promise.race([htmxSwap(page, () => page.keyboard.press(key)), late]).finally(() => clearTimeout(timer));
    };
    try {
      // The first Tab stop skips to the content.
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Skip to content');
      assert.equal(await page.locator('.skip-link').isVisible(), true);
      await page.keyboard.press('Enter');
      assert.equal(await focused(page), '#main');

      // A new task: its field, then back on "+ New task".
      await page.locator('#new-task').focus();
      await press('Enter');
      assert.equal(await focused(page), 'input[name=name]');
      await page.keyboard.type('Cut keys');
      await press('Enter');
      assert.match(await page.locator('.task .pick').first().textContent(), /1 - Cut keys/);
      assert.equal(await focused(page), '#new-task');

      // Start goes on to Stop; Stop to the row of the session it closed.
      const start = page.getByRole('button', { name: 'Start 1 - Cut keys', exact: true });
      await start.focus();
      await press('Enter');
      assert.equal(await focused(page), '#stop-timer');
      await press('Enter');
      const rowID = await focused(page);
      assert.match(rowID, /^#session-\d+$/);
      const id = rowID.slice('#session-'.length);

      // Tab from the row reaches its Edit and Delete; the dialog takes focus,
      // Escape and Cancel close it and give focus back to Delete.
      await page.keyboard.press('Tab');
      assert.equal(await focused(page), `#edit-session-${id}`);
      await page.keyboard.press('Tab');
      assert.equal(await focused(page), `#delete-session-${id}`);
      const dialog = page.locator(`#confirm-session-${id}`);
      for (const closeWith of ['Escape', 'Enter']) {
        await page.keyboard.press('Enter');
        assert.equal(await dialog.evaluate((d) => d.open), true);
        assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Cancel');
        await page.keyboard.press(closeWith); // Enter on the focused Cancel
        assert.equal(await dialog.evaluate((d) => d.open), false);
        assert.equal(await focused(page), `#delete-session-${id}`);
      }
      await page.keyboard.press('Enter');
      await page.keyboard.press('Shift+Tab');
      assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Yes, delete');
      await press('Enter');
      assert.equal(await page.locator(`#session-${id}`).count(), 0);
      assert.equal(await focused(page), '#sessions');

      // A manual entry: the form opens on its first field; a refusal puts
      // focus on its message; the saved entry brings focus back to the
      // button that opened the form.
      await page.locator('#add-session').focus();
      await press('Enter');
      assert.equal(await focused(page), 'select[name=task_id]');
      const fields = sessionFields(c, a, 0, { date: '31-02-2025' });
      await page.locator('input[name=date]').fill(fields.date);
      await page.locator('input[name=start]').fill(fields.start);
      await page.locator('input[name=end]').fill(fields.end);
      await page.locator('input[name=end]').focus();
      await press('Enter');
      assert.equal(await page.evaluate(() => document.activeElement.className), 'error');
      assert.equal(await page.locator('#announce-alert').textContent(),
        await page.evaluate(() => document.activeElement.textContent));
      await page.locator('input[name=date]').fill('14-03-2025');
      await page.locator('input[name=date]').focus();
      await press('Enter');
      assert.equal(await focused(page), '#add-session');

      // The invoice: its first field; each added line's description; a
      // removed line leaves focus on "Add line".
      await page.locator('#open-invoice').focus();
      await press('Enter');
      assert.equal(await focused(page), '#invoice-number');
      await page.locator('#add-line').focus();
      await press('Enter');
      await page.locator('#add-line').focus();
      await press('Enter');
      assert.equal(await page.locator('#extra-lines .line').count(), 2);
      assert.equal(await page.evaluate(() => document.activeElement === document.querySelectorAll('#extra-lines input[name=extra_desc]')[1]), true);
      await page.getByRole('button', { name: 'Remove extra line 1', exact: true }).focus();
      // The line answers with nothing in its place: no swap event reaches the page.
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.querySelectorAll('#extra-lines .line').length === 1);
      await page.waitForFunction(() => document.activeElement.id === 'add-line');
      // The line left is now the first.
      assert.equal(await page.getByRole('button', { name: 'Remove extra line 1', exact: true }).count(), 1);
      assert.equal(await focused(page), '#add-line');
    } finally {
      await context.close();
    }
  });

  test('arrow keys browse the company list without loading; Enter loads the choice', async () => {
    const first = await createCompany(srv, { name: 'Aardvark Arrows' });
    await createCompany(srv, { name: 'Aardvark Bolts' });
    const { context, page } = await openPage(browser, `${srv.baseURL}/?company_id=${first}&assignment_id=0`);
    try {
      let requests = 0;
      page.on('request', (req) => { if (new URL(req.url()).pathname === '/main') requests++; });
      const select = page.locator('#company-select');
      await select.focus();
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowDown');
      // A request would have gone by now; none may.
      await page.waitForTimeout(300);
      assert.equal(requests, 0);
      const chosen = await select.inputValue();
      assert.notEqual(chosen, String(first));
      await htmxSwap(page, () => page.keyboard.press('Enter'));
      assert.equal(requests, 1);
      assert.equal(new URL(page.url()).searchParams.get('company_id'), chosen);
      assert.equal(await focused(page), '#company-select');
      // A mouse choice (Playwright's selectOption) loads at once.
      await htmxSwap(page, () => select.selectOption(String(first)));
      assert.equal(requests, 2);
    } finally {
      await context.close();
    }
  });
});
