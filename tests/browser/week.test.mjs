// The week view in a real browser, in light and dark, on a phone and a
// desktop: the grid and its totals, the chart's bars in the theme's series
// colours with its figures behind a disclosure, the previous-week link and
// the date picker through htmx with the address kept, and no page that
// scrolls sideways (the grid scrolls in its own box).
//
// With BRINDLOW_SCREENSHOTS set to a directory, every step is saved there
// as week-SCHEME-WIDTH-NN-STEP.png.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { checkAccessibility, htmxSwap, launchBrowser, openPage } from '../lib/browser.mjs';
import { startServer } from '../lib/server.mjs';
import { createAssignment, createCompany, createTask, sessionFields } from '../lib/tracking.mjs';

const shotsDir = process.env.BRINDLOW_SCREENSHOTS;

// The first two series colours of the chart, per scheme, as computed.
const SERIES = {
  light: ['rgb(0, 114, 178)', 'rgb(213, 94, 0)'],
  dark: ['rgb(86, 180, 233)', 'rgb(240, 138, 75)'],
};

describe('the week view in a browser', () => {
  let srv;
  let browser;
  before(async () => {
    srv = await startServer({ env: { TZ: 'Europe/Copenhagen' } });
    browser = await launchBrowser();
    if (shotsDir) fs.mkdirSync(shotsDir, { recursive: true });
    // Two companies through March 2025: Acme every weekday morning, Nólsoy
    // some afternoons, and a night across the change of the clocks.
    const acme = await createCompany(srv, { name: 'Acme', hourly_rate: '800' });
    const nolsoy = await createCompany(srv, { name: 'Nólsoy', hourly_rate: '600' });
    const build = await createAssignment(srv, acme, { name: 'Backend', hourly_rate: '0' });
    const shop = await createAssignment(srv, nolsoy, { name: 'Web shop', hourly_rate: '0' });
    const design = await createTask(srv, acme, build, 'Design');
    const cart = await createTask(srv, nolsoy, shop, 'Cart');
    for (let d = 3; d <= 28; d++) {
      const date = `${String(d).padStart(2, '0')}-03-2025`;
      const weekday = new Date(Date.UTC(2025, 2, d)).getUTCDay();
      if (weekday === 0 || weekday === 6) continue;
      await srv.post('/sessions/manual', sessionFields(acme, build, design, { date, start: '08:30', end: `${11 + (d % 3)}:00` }));
      if (d % 2) await srv.post('/sessions/manual', sessionFields(nolsoy, shop, cart, { date, start: '13:00', end: '16:15' }));
    }
    await srv.post('/sessions/manual', sessionFields(acme, build, design, { date: '29-03-2025', start: '23:00', end: '04:00' }));
  });
  after(async () => {
    await browser?.close();
    await srv?.stop();
  });

  for (const scheme of ['light', 'dark']) {
    for (const width of [375, 1280]) {
      test(`grid, chart, previous week and the date picker (${scheme}, ${width} px)`, async () => {
        const { context, page } = await openPage(browser, `${srv.baseURL}/week?date=2025-03-27`, { colorScheme: scheme, width });
        let step = 0;
        // Every state shown is also checked against the accessibility rules.
        const shot = async (name) => {
          step++;
          if (shotsDir) {
            const file = `week-${scheme}-${width}-${String(step).padStart(2, '0')}-${name}.png`;
            await page.screenshot({ path: path.join(shotsDir, file), fullPage: true });
          }
          await checkAccessibility(page, `${name} (${scheme}, ${width} px)`);
        };
        const main = page.locator('#main');
        const noSideScroll = async () => {
          const over = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
          assert.ok(over <= 0, `the page scrolls sideways by ${over} px`);
        };

        assert.match(await main.locator('h2').textContent(), /^Week 13, 2025/);
        const footer = await main.locator('.week-grid tfoot td').allTextContents();
        // Monday to Sunday, then the week: Saturday's night counts whole on Saturday.
        assert.deepEqual(footer.slice(0, 8).map((t) => t.trim()),
          ['2.50', '6.75', '4.50', '5.75', '3.50', '4.00', '0.00', '27.00']);
        assert.equal(await main.locator('.week-grid td.unbilled .visually-hidden').first().textContent(), ' (unbilled)');

        // One bar segment per company and day with time; colours from the theme.
        const chart = main.locator('svg.hours-chart');
        await chart.waitFor();
        const box = await chart.boundingBox();
        assert.ok(box.width > 300 && box.width <= width, `chart width ${box.width}`);
        const fills = await chart.locator('.chart-bars rect').evaluateAll((rects) =>
          rects.map((r) => ({ cls: r.getAttribute('class'), fill: getComputedStyle(r).fill, h: r.getBBox().height })));
        assert.equal(fills.length, 21 + 10, 'Acme on 21 days (the night of the 29th included), Nólsoy on 10');
        for (const f of fills) {
          const series = Number(f.cls.match(/chart-s(\d)/)[1]);
          assert.equal(f.fill, SERIES[scheme][series], f.cls);
          assert.ok(f.h > 0);
        }
        const labelFill = await chart.locator('.chart-label').first().evaluate((t) => getComputedStyle(t).fill);
        const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
        assert.notEqual(labelFill, background, 'labels show against the page');
        await noSideScroll();
        await shot('week-13');

        // The figures for screen readers, behind a disclosure.
        const figures = main.locator('details.chart-figures');
        assert.equal(await figures.locator('table').isVisible(), false);
        await figures.locator('summary').click();
        assert.equal(await figures.locator('tbody tr').count(), 30);
        assert.deepEqual((await figures.locator('tbody tr').last().locator('th, td').allTextContents()),
          ['30-03-2025', '0.00', '0.00', '0.00']);
        await shot('figures');

        await htmxSwap(page, () => main.getByRole('link', { name: '← Previous week' }).click());
        assert.match(await main.locator('h2').textContent(), /^Week 12, 2025/);
        assert.equal(new URL(page.url()).search, '?date=2025-03-17');
        await noSideScroll();
        await shot('week-12');

        await main.locator('input[name=date]').fill('2025-03-05');
        await htmxSwap(page, () => main.getByRole('button', { name: 'Show' }).click());
        assert.match(await main.locator('h2').textContent(), /^Week 10, 2025/);
        assert.match(new URL(page.url()).search, /date=2025-03-0[35]/);
        await shot('week-10');

        // The month summary of the same weeks.
        await htmxSwap(page, () => page.locator('nav a', { hasText: 'Month' }).click());
        await page.goto(`${srv.baseURL}/month?month=2025-03`);
        assert.match(await main.locator('h2').textContent(), /2025/);
        await shot('month-2025-03');

        assert.deepEqual(page.errors, []);
        await context.close();
      });
    }
  }
});
