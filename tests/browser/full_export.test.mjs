// The full export and import from the settings page in a real browser: the
// download link, the file field sent by static/import.js under the strict
// Content-Security-Policy, and the answers shown beside the form, in the
// light and the dark scheme.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { htmxSwap, launchBrowser, openPage } from '../lib/browser.mjs';
import { addManualSession, createAssignment, createCompany, createTask } from '../lib/seed.mjs';
import { startServer } from '../lib/server.mjs';

const shots = process.env.BRINDLOW_SCREENSHOTS ?? fs.mkdtempSync(path.join(os.tmpdir(), 'brindlow-export-shots-'));

describe('full export and import on the settings page', () => {
  let browser, source, target, tmp;

  before(async () => {
    tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'brindlow-export-browser-'));
    browser = await launchBrowser();
    source = await startServer({ env: { TZ: 'UTC' } });
    target = await startServer({ env: { TZ: 'UTC' } });
    const acme = await createCompany(source, { name: 'Ørkin', hourly_rate: '950' });
    const web = await createAssignment(source, acme, { name: 'Web', hourly_rate: '0' });
    const design = await createTask(source, acme, web, 'Design');
    await addManualSession(source, acme, web, design, { date: '01-12-2026', start: '09:00', end: '10:25' });
  });
  after(async () => {
    await browser?.close();
    await source?.stop();
    await target?.stop();
    fs.rmSync(tmp, { recursive: true, force: true });
  });

  async function settings(srv, colorScheme) {
    const opened = await openPage(browser, `${srv.baseURL}/`, { colorScheme });
    await htmxSwap(opened.page, () => opened.page.click('nav a:has-text("Settings")'));
    return opened;
  }

  let file;
  test('the link downloads the export', async () => {
    const { context, page } = await settings(source, 'light');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('a[href="/export.json"]')]);
    assert.match(download.suggestedFilename(), /^brindlow-export-\d{4}-\d\d-\d\d\.json$/);
    file = path.join(tmp, download.suggestedFilename());
    await download.saveAs(file);
    assert.equal(JSON.parse(fs.readFileSync(file, 'utf8')).companies[0].name, 'Ørkin');
    assert.deepEqual(page.errors, []);
    await context.close();
  });

  for (const colorScheme of ['light', 'dark']) {
    test(`the chosen file is imported, and a second import refused (${colorScheme})`, async () => {
      const { context, page } = await settings(target, colorScheme);
      const form = page.locator('form[data-full-import]');
      const result = form.locator('.import-result');
      assert.equal(await result.isHidden(), true);
      await form.locator('input[type=file]').setInputFiles(file);
      await form.locator('button[type=submit]').click();
      const expected = colorScheme === 'light'
        ? 'Imported 1 company, 1 assignment, 1 task, 1 session and 0 invoices.'
        : 'The store already holds data: import only into an empty store.';
      await result.filter({ hasText: expected }).waitFor();
      assert.equal(await result.getAttribute('class'), `import-result ${colorScheme === 'light' ? 'notice' : 'error'}`);
      await page.locator('section.data-transfer').screenshot({ path: path.join(shots, `import-${colorScheme}.png`) });
      assert.deepEqual(page.errors, []);
      await context.close();
      const exported = await target.get('/export.json');
      assert.equal(exported.text, fs.readFileSync(file, 'utf8'));
    });
  }
});
