// The durable program in a real browser: no reset banner, countdown or
// reset note, and what the user made in the page is still there after the
// program is started again on the same file.
//
// With BRINDLOW_SCREENSHOTS set to a directory, the page before and after
// the restart is saved there as durable-*.png.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { htmxSwap, launchBrowser, openPage } from '../lib/browser.mjs';
import { dataFolder, startDurable } from '../lib/durable.mjs';

const shotsDir = process.env.BRINDLOW_SCREENSHOTS;

test('the durable program: no reset banner, and a company made in the page outlives a restart', async (t) => {
  const data = dataFolder();
  let srv = await startDurable(data.db);
  const browser = await launchBrowser();
  t.after(async () => {
    await browser.close();
    await srv.stop();
    data.remove();
  });
  if (shotsDir) fs.mkdirSync(shotsDir, { recursive: true });
  const shot = (page, name) => shotsDir && page.screenshot({ path: path.join(shotsDir, `durable-${name}.png`), fullPage: true });

  const helpers = (page) => {
    const main = page.locator('#main');
    const fieldset = (legend) => main.locator('fieldset').filter({ has: page.locator(`legend:text-is("${legend}")`) });
    return {
      main,
      click: (locator) => htmxSwap(page, () => locator.click()),
      button: (name, scope = main) => scope.getByRole('button', { name, exact: true }),
      fieldset,
      chosen: (name) => main.locator(`select[name=${name}] option:checked`).textContent(),
    };
  };

  // The first run: nothing of the reset, and a company with an assignment.
  {
    const { context, page } = await openPage(browser, `${srv.baseURL}/`);
    const { main, click, button, fieldset } = helpers(page);
    assert.equal(await page.locator('.reset-banner').count(), 0);
    assert.equal(await page.locator('#reset-countdown').count(), 0);
    assert.match((await page.locator('footer').textContent()).trim(), /^brindlow-web \S+$/);

    await click(button('New company'));
    await main.locator('input[name=name]').fill('Havnar Smiðja');
    await main.locator('input[name=hourly_rate]').fill('640');
    await click(button('Save'));
    assert.equal(await main.locator('p.notice').textContent(), 'Company created.');
    await click(button('New assignment'));
    await main.locator('input[name=name]').fill('Net til nýggja húsið');
    await click(button('Save'));
    assert.equal(await main.locator('p.notice').textContent(), 'Assignment created.');
    await click(button('+ New task'));
    await main.locator('input[name=name][placeholder="new task name"]').fill('Kaðal');
    await click(button('Add'));
    await shot(page, 'before-restart');
    assert.deepEqual(page.errors, []);
    await context.close();
  }

  await srv.stop();
  srv = await startDurable(data.db);

  // The second run: the records are there to pick.
  {
    const { context, page } = await openPage(browser, `${srv.baseURL}/`);
    const { main, click, button, chosen } = helpers(page);
    assert.equal(await page.locator('.reset-banner').count(), 0);
    const companies = await main.locator('select[name=company_id] option').allTextContents();
    assert.deepEqual(companies, ['— select company —', 'Havnar Smiðja']);
    await htmxSwap(page, () => main.locator('select[name=company_id]').selectOption({ label: 'Havnar Smiðja' }));
    await htmxSwap(page, () => main.locator('select[name=assignment_id]').selectOption({ label: 'Net til nýggja húsið (active)' }));
    assert.equal(await chosen('company_id'), 'Havnar Smiðja');
    assert.equal(await chosen('assignment_id'), 'Net til nýggja húsið (active)');
    assert.deepEqual(await main.locator('div.task .pick').allTextContents(), ['1 - Kaðal (0.00 hrs)']);
    await shot(page, 'after-restart');

    await click(page.locator('nav').getByText('About'));
    assert.ok((await main.textContent()).includes(`kept in the SQLite database ${data.db}, which survives restarts`));
    assert.doesNotMatch(await main.textContent(), /reset/i);
    await shot(page, 'about');
    // Back to the selection the page was opened from.
    await click(button('Back to timer'));
    assert.equal(await chosen('company_id'), 'Havnar Smiðja');
    assert.equal(await chosen('assignment_id'), 'Net til nýggja húsið (active)');
    assert.deepEqual(page.errors, []);
    await context.close();
  }
});
