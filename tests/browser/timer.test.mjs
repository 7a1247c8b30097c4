// The browser script against pages from the real executable: the reset
// countdown with its reload, and the work clock of the running bar. Time is
// Playwright's fake clock throughout; nothing waits for real time to pass.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { htmxSwap, launchBrowser, openPage } from '../lib/browser.mjs';
import { createAssignment, createCompany, createTask, startSession } from '../lib/seed.mjs';
import { startServer } from '../lib/server.mjs';

const countdown = (page) => page.textContent('#reset-countdown');
const imminent = (page) => page.evaluate(() => document.body.classList.contains('reset-imminent'));
const clockText = (page) => page.textContent('#clock');

// Records every timer the page sets up to reload it, with its delay.
function spyOnReloadTimers() {
  window.reloadTimers = [];
  const setTimeoutOfClock = window.setTimeout;
  window.setTimeout = function (fn, ms, ...rest) {
    if (String(fn).includes('reload')) window.reloadTimers.push(ms);
    return setTimeoutOfClock.call(this, fn, ms, ...rest);
  };
}
const reloadTimers = (page) => page.evaluate(() => window.reloadTimers);

describe('timer.js', () => {
  let srv;
  let browser;
  let resetAt;
  before(async () => {
    srv = await startServer();
    browser = await launchBrowser();
    const page = (await srv.get('/')).text;
    resetAt = Date.parse(page.match(/data-reset-at="([^"]+)"/)[1]);
  });
  after(async () => {
    await browser?.close();
    await srv?.stop();
  });

  test('the countdown counts down, turns imminent at 30 s and reloads once after zero', async () => {
    const { context, page } = await openPage(browser, `${srv.baseURL}/`, {
      clockAt: resetAt - 601_000, initScript: spyOnReloadTimers,
    });
    try {
      assert.equal(await countdown(page), '10:01');
      assert.equal(await imminent(page), false);

      await page.clock.pauseAt(resetAt - 31_000);
      assert.equal(await countdown(page), '00:31');
      assert.equal(await imminent(page), false);

      await page.clock.pauseAt(resetAt - 30_000);
      assert.equal(await countdown(page), '00:30');
      assert.equal(await imminent(page), true);

      let loads = 0;
      page.on('load', () => { loads++; });
      assert.deepEqual(await reloadTimers(page), []);
      await page.clock.pauseAt(resetAt);
      assert.equal(await countdown(page), 'resetting…');
      assert.equal(await imminent(page), true);
      assert.deepEqual(await reloadTimers(page), [1500]);

      // The next tick, still at zero, schedules no second reload.
      await page.clock.runFor(1000);
      assert.deepEqual(await reloadTimers(page), [1500]);
      await page.clock.runFor(499);
      assert.equal(loads, 0);
      const reloaded = page.waitForEvent('load');
      await page.clock.runFor(1);
      await reloaded;
      assert.equal(loads, 1);
      // The server has not reset yet, so the new page is at zero at once and
      // waits its own 1.5 s; nothing else reloads meanwhile.
      assert.equal(await countdown(page), 'resetting…');
      await page.clock.runFor(1400);
      assert.equal(loads, 1);
      assert.deepEqual(page.errors, []);
    } finally {
      await context.close();
    }
  });

  test('a screen reader hears the reset twice: a minute before it and at it, never the ticking', async () => {
    const { context, page } = await openPage(browser, `${srv.baseURL}/`, { clockAt: resetAt - 120_000 });
    try {
      // Every text the live regions take, in order, with the time left.
      await page.evaluate(() => {
        window.spoken = [];
        for (const region of document.querySelectorAll('[role=status], [role=alert], [aria-live]')) {
          new MutationObserver(() => {
            if (region.textContent) window.spoken.push(region.textContent);
          }).observe(region, { childList: true, characterData: true, subtree: true });
        }
      });
      // The ticking digits are in no live region.
      assert.equal(await page.evaluate(() => {
        const digits = document.getElementById('reset-countdown');
        return Boolean(digits.closest('[role=status], [role=alert], [aria-live]'));
      }), false);
      const spoken = () => page.evaluate(() => window.spoken);
      await page.clock.pauseAt(resetAt - 61_000);
      assert.deepEqual(await spoken(), []);
      await page.clock.pauseAt(resetAt - 60_000);
      assert.deepEqual(await spoken(), ['One minute until the reset.']);
      await page.clock.pauseAt(resetAt - 1000);
      assert.deepEqual(await spoken(), ['One minute until the reset.']);
      await page.clock.pauseAt(resetAt);
      assert.deepEqual(await spoken(), ['One minute until the reset.', 'Resetting now: all in-memory data is cleared.']);
      // Still at zero a second later: said once.
      await page.clock.runFor(1000);
      assert.equal((await spoken()).length, 2);
    } finally {
      await context.close();
    }
  });

  test('a fraction of a second before the reset rounds up to 00:01', async () => {
    const { context, page } = await openPage(browser, `${srv.baseURL}/`, { clockAt: resetAt - 200 });
    try {
      assert.equal(await countdown(page), '00:01');
      assert.equal(await imminent(page), true);
    } finally {
      await context.close();
    }
  });

  test('a session started 3725 s ago shows 01:02:05 and ticks on', async () => {
    const c = await createCompany(srv, { name: 'Clockwork' });
    const a = await createAssignment(srv, c, { name: 'Hours', hourly_rate: 100 });
    const task = await createTask(srv, c, a, 'Tick');
    const html = await startSession(srv, c, a, task);
    const started = Date.parse(html.match(/data-start="([^"]+)"/)[1]);

    const url = `${srv.baseURL}/?company_id=${c}&assignment_id=${a}`;
    // That far ahead the reset is long past; the page comes without its
    // countdown time, so the countdown stops instead of reloading the page.
    const withoutCountdown = (context) => context.route(url, async (route) => {
      const response = await route.fetch();
      const body = (await response.text()).replace(/ data-reset-at="[^"]*"/, '');
      await route.fulfill({ response, body });
    });
    const { context, page } = await openPage(browser, url, {
      clockAt: started + 3_725_000, prepare: withoutCountdown,
    });
    try {
      assert.equal(await clockText(page), '01:02:05');
      assert.equal(await countdown(page), '--:--');
      await page.clock.runFor(1000);
      assert.equal(await clockText(page), '01:02:06');
      await page.clock.pauseAt(started + 100 * 3_600_000);
      assert.equal(await clockText(page), '100:00:00');
      assert.deepEqual(page.errors, []);
    } finally {
      await context.close();
      await srv.post(`/sessions/${html.match(/\/sessions\/(\d+)\/stop/)[1]}/stop`, { company_id: c, assignment_id: a });
    }
  });

  test('a swapped-in running bar ticks at once; swapping it out stops the ticking', async () => {
    const c = await createCompany(srv, { name: 'Swapper' });
    const a = await createAssignment(srv, c, { name: 'Swaps', hourly_rate: 100 });
    await createTask(srv, c, a, 'Swap');
    const url = `${srv.baseURL}/?company_id=${c}&assignment_id=${a}`;
    // The page's time runs a minute short of the reset, minutes ahead of
    // the server's, so a clock that has ticked cannot show 00:00:00.
    const { context, page } = await openPage(browser, url, { clockAt: resetAt - 60_000 });
    try {
      assert.equal(await page.$('#clock'), null);

      await htmxSwap(page, () => page.click('button.go:has-text("Start")'), { clockPaused: true });
      const shown = await clockText(page);
      const expected = await page.evaluate(() => {
        const secs = Math.floor((Date.now() - Date.parse(document.getElementById('clock').dataset.start)) / 1000);
        const two = (n) => String(n).padStart(2, '0');
        return `${two(Math.floor(secs / 3600))}:${two(Math.floor(secs / 60) % 60)}:${two(secs % 60)}`;
      });
      assert.equal(shown, expected);
      assert.notEqual(shown, '00:00:00');
      await page.clock.runFor(1000);
      assert.notEqual(await clockText(page), shown);

      await htmxSwap(page, () => page.click('button.go.stop'), { clockPaused: true });
      assert.equal(await page.$('#clock'), null);
      await page.clock.runFor(1000); // the next tick finds no clock and ends the ticking
      // A clock that appears without a swap is not picked up: nothing ticks.
      await page.evaluate(() => {
        document.body.insertAdjacentHTML('beforeend',
          '<span id="clock" data-start="2000-01-01T00:00:00Z">00:00:00</span>');
      });
      await page.clock.runFor(3000);
      assert.equal(await clockText(page), '00:00:00');
      assert.deepEqual(page.errors, []);
    } finally {
      await context.close();
    }
  });
});
