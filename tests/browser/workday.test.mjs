// A whole working day in a real browser, clicking only what a user clicks:
// a company and an assignment, three tasks, the timer with its ticking
// clock, a manual session across midnight and its correction, a task
// renamed, a session deleted through its confirmation card, and every
// delete refusal. Time is Playwright's fake clock; nothing waits for real
// time to pass.
//
// With BRINDLOW_SCREENSHOTS set to a directory, every step is saved there
// as SCHEME-NN-STEP.png for a look at both themes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { htmxSwap, launchBrowser, openPage } from '../lib/browser.mjs';
import { startServer } from '../lib/server.mjs';

const shotsDir = process.env.BRINDLOW_SCREENSHOTS;

describe('a working day', () => {
  let srv;
  let browser;
  before(async () => {
    srv = await startServer();
    browser = await launchBrowser();
    if (shotsDir) fs.mkdirSync(shotsDir, { recursive: true });
  });
  after(async () => {
    await browser?.close();
    await srv?.stop();
  });

  for (const scheme of ['light', 'dark']) {
    test(`from the first company to every delete refusal (${scheme})`, async () => {
      const { context, page } = await openPage(browser, `${srv.baseURL}/`, {
        colorScheme: scheme, clockAt: Date.now(),
      });
      let step = 0;
      const shot = async (name) => {
        step++;
        if (!shotsDir) return;
        const file = `${scheme}-${String(step).padStart(2, '0')}-${name}.png`;
        await page.screenshot({ path: path.join(shotsDir, file), fullPage: true });
      };
      // Every control answers through htmx into #main.
      const click = (locator) => htmxSwap(page, () => locator.click(), { clockPaused: true });
      const main = page.locator('#main');
      // A string is the whole name; a control that says what it acts on is
      // found by its start, a pattern (/^Edit /: "Edit session Fri 19 Dec 09:00").
      const button = (name, scope = main) => scope.getByRole('button', { name, exact: true });
      const fieldset = (legend) =>
        main.locator('fieldset').filter({ has: page.locator(`legend:text-is("${legend}")`) });
      const notice = () => main.locator('p.notice').textContent();
      const error = () => main.locator('p.error').textContent();
      const taskRow = (label) => main.locator('div.task').filter({ hasText: label });
      const sessionRow = (text) => main.locator('tbody tr:not(.day)').filter({ hasText: text });
      const cells = async (row) => (await row.locator('td').allTextContents()).map((t) => t.trim());

      try {
        await shot('empty');

        // A company.
        await click(button(/^New /, fieldset('Company')));
        assert.equal(await main.locator('h2').textContent(), 'New company');
        await main.locator('input[name=name]').fill(`Nordlys ${scheme}`);
        await main.locator('input[name=address]').fill('Havnagøta 1, Tórshavn');
        await main.locator('input[name=contact_email]').fill('post@nordlys.fo');
        await main.locator('input[name=contact_phone]').fill('+298 111111');
        await main.locator('input[name=hourly_rate]').fill('150');
        await shot('company-form');
        await click(button('Save'));
        assert.equal(await notice(), 'Company created.');
        assert.equal(await main.locator('select[name=company_id] option:checked').textContent(), `Nordlys ${scheme}`);
        await shot('company-created');
        // Its form opens with the stored values; Cancel goes back with it selected.
        await click(button(/^Edit /, fieldset('Company')));
        assert.equal(await main.locator('h2').textContent(), 'Edit company');
        assert.equal(await main.locator('input[name=hourly_rate]').inputValue(), '150.00');
        await click(button('Cancel'));
        assert.equal(await main.locator('select[name=company_id] option:checked').textContent(), `Nordlys ${scheme}`);

        // An assignment, taking the company's rate.
        await click(button(/^New /, fieldset('Assignment')));
        assert.equal(await main.locator('h2').textContent(), 'New assignment');
        await main.locator('input[name=name]').fill('Website');
        await main.locator('textarea[name=description]').fill('The new web site');
        await shot('assignment-form');
        await click(button('Save'));
        assert.equal(await notice(), 'Assignment created.');
        assert.equal(await main.locator('select[name=assignment_id] option:checked').textContent(), 'Website (active)');
        await shot('assignment-created');

        // Three tasks.
        for (const name of ['Plan', 'Design', 'Build']) {
          await click(button('+ New task'));
          await main.locator('input[name=name][placeholder="new task name"]').fill(name);
          if (name === 'Plan') await shot('task-form');
          await click(button('Add'));
        }
        assert.deepEqual(await main.locator('div.task .pick').allTextContents(),
          ['1 - Plan (0.00 hrs)', '2 - Design (0.00 hrs)', '3 - Build (0.00 hrs)']);
        await shot('three-tasks');

        // The timer on task 2; the running bar's clock ticks on the page's clock.
        await click(button(/^Start /, taskRow('2 - Design')));
        const bar = main.locator('.running-bar');
        assert.equal(await bar.locator('.rb-task').textContent(), '2 - Design');
        assert.equal(await taskRow('2 - Design').locator('.go-badge').textContent(), '● running');
        assert.equal(await button(/^Start /, taskRow('1 - Plan')).isDisabled(), true);
        const started = Date.parse(await main.locator('#clock').getAttribute('data-start'));
        await page.clock.pauseAt(started + 65_000);
        assert.equal(await main.locator('#clock').textContent(), '00:01:05');
        await page.clock.runFor(2000);
        assert.equal(await main.locator('#clock').textContent(), '00:01:07');
        await shot('timer-running');

        await click(button('■ Stop'));
        assert.equal(await bar.count(), 0);
        const [timed] = await main.locator('tbody tr:not(.day)').all();
        const timedCells = await cells(timed);
        assert.equal(timedCells[1], '0.00');
        assert.equal(timedCells[2], '2 - Design');
        assert.equal(await button(/^Start /, taskRow('1 - Plan')).isDisabled(), false);
        await shot('timer-stopped');

        // A manual session across midnight on task 3.
        await click(button('Add manual entry'));
        assert.equal(await main.locator('h2').textContent(), 'Add manual session');
        await main.locator('select[name=task_id]').selectOption({ label: '3 - Build' });
        await main.locator('input[name=date]').fill('14-03-2025');
        await main.locator('input[name=start]').fill('23:00');
        await main.locator('input[name=end]').fill('01:00');
        await shot('session-form');
        await click(button('Save'));
        assert.equal(await notice(), 'Session added.');
        assert.deepEqual((await cells(sessionRow('23:00–01:00'))).slice(0, 3), ['23:00–01:00 +1', '2.00', '3 - Build']);
        assert.equal(await main.locator('tr.day th').filter({ hasText: '14 Mar 2025' }).textContent(), 'Fri 14 Mar 2025');
        // At the company's 150 DKK; the timed session adds its few real seconds.
        assert.match(await main.textContent(), /Total: 2\.00 hrs = 300\.\d\d DKK/);
        await shot('session-added');

        // Corrected: it ended at 02:30.
        await click(button(/^Edit /, sessionRow('23:00–01:00')));
        assert.equal(await main.locator('h2').textContent(), 'Edit session');
        assert.equal(await main.locator('select[name=task_id] option:checked').textContent(), '3 - Build');
        assert.equal(await main.locator('input[name=end]').inputValue(), '01:00');
        await main.locator('input[name=end]').fill('02:30');
        await shot('session-edit-form');
        await click(button('Save'));
        assert.equal(await notice(), 'Session updated.');
        assert.deepEqual((await cells(sessionRow('23:00–02:30'))).slice(0, 3), ['23:00–02:30 +1', '3.50', '3 - Build']);
        await shot('session-updated');

        // Task 3 renamed: the session table follows.
        await click(button(/^Edit /, taskRow('3 - Build')));
        const rename = main.locator('form.inline');
        assert.equal(await rename.locator('input[name=name]').inputValue(), 'Build');
        await rename.locator('input[name=name]').fill('Construction');
        await shot('task-rename-form');
        await click(button('Save', rename));
        assert.equal(await notice(), 'Task renamed.');
        assert.equal(await sessionRow('23:00–02:30').locator('td').nth(2).textContent(), '3 - Construction');
        assert.equal(await taskRow('3 - Construction').locator('.pick').textContent(), '3 - Construction (3.50 hrs)');
        await shot('task-renamed');

        // The session's delete: Cancel first, then "Yes, delete".
        const row = sessionRow('23:00–02:30');
        await button(/^Delete /, row).click();
        const card = row.locator('dialog.confirm');
        assert.equal(await card.isVisible(), true);
        assert.match(await card.locator('p').textContent(), /^Delete the work session of .* 23:00\? This cannot be undone\.$/);
        await shot('session-delete-card');
        await button('Cancel', card).click();
        assert.equal(await main.locator('dialog[open]').count(), 0);
        assert.equal(await sessionRow('23:00–02:30').count(), 1);
        await button(/^Delete /, sessionRow('23:00–02:30')).click();
        await click(button('Yes, delete', sessionRow('23:00–02:30')));
        assert.equal(await notice(), 'Session deleted.');
        assert.equal(await sessionRow('23:00–02:30').count(), 0);
        await shot('session-deleted');

        // Every refusal: the task with a session, the assignment with tasks,
        // the company with an assignment.
        const refusals = [
          { scope: taskRow('2 - Design'), text: 'Cannot delete: remove its work sessions first.', name: 'task' },
          { scope: fieldset('Assignment'), text: 'Cannot delete: remove its tasks first.', name: 'assignment' },
          { scope: fieldset('Company'), text: 'Cannot delete: remove its assignments first.', name: 'company' },
        ];
        for (const r of refusals) {
          await button(/^Delete /, r.scope).first().click();
          if (r.name === 'task') await shot('task-delete-card');
          await click(button('Yes, delete', r.scope));
          assert.equal(await error(), r.text, r.name);
          await shot(`${r.name}-refused`);
        }
        // The company stays selected, its assignment is back to be picked.
        assert.equal(await main.locator('select[name=company_id] option:checked').textContent(), `Nordlys ${scheme}`);
        await htmxSwap(page, () => main.locator('select[name=assignment_id]').selectOption({ label: 'Website (active)' }),
          { clockPaused: true });
        assert.equal(await main.locator('div.task').count(), 3);

        // A task without sessions goes.
        await button(/^Delete /, taskRow('1 - Plan')).click();
        await click(button('Yes, delete', taskRow('1 - Plan')));
        assert.equal(await notice(), 'Task deleted.');
        assert.equal(await main.locator('div.task').count(), 2);
        await shot('task-deleted');

        assert.deepEqual(page.errors, []);
      } finally {
        await context.close();
      }
    });
  }
});
