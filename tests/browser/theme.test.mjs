// The stylesheet in a real browser: every colour role in the light and the
// dark scheme, the colours the main elements then take, and a layout that
// never scrolls sideways from a phone to a desktop.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { launchBrowser, openPage } from '../lib/browser.mjs';
import { addManualSession, createAssignment, createCompany, createTask, startSession, stopRunning } from '../lib/seed.mjs';
import { startServer } from '../lib/server.mjs';

// role: [light, dark]
const ROLES = {
  '--bg': ['#fff', '#1d1f21'],
  '--fg': ['#000', '#e6e6e6'],
  '--muted': ['#595959', '#9aa0a6'],
  '--border': ['#999', '#555'],
  '--border-soft': ['#ccc', '#3a3d40'],
  '--dotted': ['#ccc', '#3a3d40'],
  '--field-bg': ['#fff', '#2a2d30'],
  '--field-border': ['#888', '#8a8f94'],
  '--btn-bg': ['#eee', '#34383c'],
  '--btn-bg-hover': ['#ddd', '#3f4348'],
  '--btn-border': ['#555', '#8a8f94'],
  '--header-border': ['#000', '#6a6e72'],
  '--th-bg': ['#f0f0f0', '#2a2d30'],
  '--row-active': ['#ffd', '#3a3a20'],
  '--link': ['#003', '#9bbcff'],
  '--notice-fg': ['#060', '#8fe08f'],
  '--notice-bg': ['#efe', '#142a14'],
  '--notice-border': ['#060', '#3f7a3f'],
  '--error-fg': ['#a00', '#ff9b9b'],
  '--error-bg': ['#fee', '#3a1616'],
  '--error-border': ['#a00', '#a85050'],
  '--go-bg': ['#e7f5e7', '#1f3a1f'],
  '--go-border': ['#2a8a2a', '#4caf4c'],
  '--go-bg-hover': ['#d6eed6', '#264826'],
  '--stop-bg': ['#fbe4e4', '#3a1a1a'],
  '--stop-border': ['#a00', '#cc5555'],
  '--stop-bg-hover': ['#f6d2d2', '#4a2222'],
  '--card-bg': ['#fff', '#26292c'],
  '--card-border': ['#a00', '#cc5555'],
  '--danger-btn-bg': ['#fee', '#3a1a1a'],
  '--danger-btn-bg-hover': ['#fdd', '#4a2222'],
  '--backdrop': ['rgba(0, 0, 0, 0.35)', 'rgba(0, 0, 0, 0.6)'],
  '--shadow': ['rgba(0, 0, 0, 0.4)', 'rgba(0, 0, 0, 0.75)'],
};

// The computed form of a role's value: rgb(r, g, b) or rgba(r, g, b, a).
function computed(value) {
  if (value.startsWith('rgba')) return value;
  let hex = value.slice(1);
  if (hex.length === 3) hex = [...hex].map((h) => h + h).join('');
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
  return `rgb(${r}, ${g}, ${b})`;
}

// Computed colours of the elements under `selectors`, as { name: { prop: value } }.
function colours(page, selectors) {
  return page.evaluate((wanted) => Object.fromEntries(Object.entries(wanted).map(([name, [sel, ...props]]) => {
    const style = getComputedStyle(document.querySelector(sel));
    return [name, Object.fromEntries(props.map((p) => [p, style[p]]))];
  })), selectors);
}

describe('app.css', () => {
  let srv;
  let browser;
  let url; // the main screen of an assignment with sessions, one of them running
  let restart; // starts that running session's timer again
  before(async () => {
    srv = await startServer();
    browser = await launchBrowser();
    const c = await createCompany(srv, { name: 'A company with a rather long name, to see it wrap' });
    const a = await createAssignment(srv, c, { name: 'Colours', hourly_rate: 100 });
    const design = await createTask(srv, c, a, 'Design');
    await createTask(srv, c, a, 'Build');
    for (let day = 1; day <= 5; day++) {
      await addManualSession(srv, c, a, design, { date: `0${day}-03-2025`, start: '09:00', end: '11:45' });
    }
    await startSession(srv, c, a, design);
    restart = () => startSession(srv, c, a, design);
    url = `${srv.baseURL}/?company_id=${c}&assignment_id=${a}`;
  });
  after(async () => {
    await browser?.close();
    await srv?.stop();
  });

  for (const [scheme, index] of [['light', 0], ['dark', 1]]) {
    const role = (name) => computed(ROLES[name][index]);

    test(`every role takes its ${scheme} value`, async () => {
      const { context, page } = await openPage(browser, `${srv.baseURL}/`, { colorScheme: scheme });
      try {
        const got = await page.evaluate((names) => {
          const probe = document.createElement('div');
          document.body.append(probe);
          const roles = {};
          for (const name of names) {
            probe.style.color = `var(${name})`;
            roles[name] = getComputedStyle(probe).color;
          }
          probe.remove();
          return { colorScheme: getComputedStyle(document.documentElement).colorScheme, roles };
        }, Object.keys(ROLES));
        assert.equal(got.colorScheme, 'light dark');
        for (const name of Object.keys(ROLES)) assert.equal(got.roles[name], role(name), name);

        assert.deepEqual(await colours(page, {
          body: ['body', 'color', 'backgroundColor'],
          button: ['fieldset button', 'color', 'backgroundColor', 'borderTopColor'],
          banner: ['.reset-banner', 'color', 'backgroundColor', 'borderBottomColor'],
          countdown: ['.reset-countdown', 'backgroundColor', 'borderTopColor'],
          header: ['header', 'borderBottomColor'],
          link: ['nav a', 'color'],
          select: ['select', 'color', 'backgroundColor', 'borderTopColor'],
          fieldset: ['fieldset', 'borderTopColor'],
          footer: ['footer', 'color', 'borderTopColor'],
        }), {
          body: { color: role('--fg'), backgroundColor: role('--bg') },
          button: { color: role('--fg'), backgroundColor: role('--btn-bg'), borderTopColor: role('--btn-border') },
          banner: { color: role('--error-fg'), backgroundColor: role('--error-bg'), borderBottomColor: role('--error-border') },
          countdown: { backgroundColor: role('--bg'), borderTopColor: role('--error-fg') },
          header: { borderBottomColor: role('--header-border') },
          link: { color: role('--link') },
          select: { color: role('--fg'), backgroundColor: role('--field-bg'), borderTopColor: role('--field-border') },
          fieldset: { borderTopColor: role('--border') },
          footer: { color: role('--muted'), borderTopColor: role('--border-soft') },
        });
      } finally {
        await context.close();
      }
    });

    test(`the main screen's own elements take their ${scheme} colours`, async () => {
      const { context, page } = await openPage(browser, url, { colorScheme: scheme });
      try {
        assert.deepEqual(await colours(page, {
          startBlocked: ['button.go:disabled', 'backgroundColor', 'opacity', 'cursor'],
          stop: ['button.go.stop', 'backgroundColor', 'borderTopColor'],
          badge: ['.go-badge', 'backgroundColor', 'borderTopColor'],
          bar: ['.running-bar', 'backgroundColor', 'borderTopColor'],
          th: ['th', 'backgroundColor'],
          active: ['tr.active td', 'backgroundColor'],
          cell: ['td', 'borderTopColor'],
          task: ['.task', 'borderBottomColor'],
        }), {
          startBlocked: { backgroundColor: role('--btn-bg'), opacity: '0.45', cursor: 'not-allowed' },
          stop: { backgroundColor: role('--stop-bg'), borderTopColor: role('--stop-border') },
          badge: { backgroundColor: role('--go-bg'), borderTopColor: role('--go-border') },
          bar: { backgroundColor: role('--go-bg'), borderTopColor: role('--go-border') },
          th: { backgroundColor: role('--th-bg') },
          active: { backgroundColor: role('--row-active') },
          cell: { borderTopColor: role('--border-soft') },
          task: { borderBottomColor: role('--dotted') },
        });
      } finally {
        await context.close();
      }
    });
  }

  test('start buttons are green while nothing runs', async () => {
    const c = await createCompany(srv, { name: 'Idle' });
    const a = await createAssignment(srv, c, { name: 'Idle', hourly_rate: 100 });
    await createTask(srv, c, a, 'Wait');
    // One timer in the whole program: the one of the other screen stops.
    await stopRunning(srv);
    const { context, page } = await openPage(browser, `${srv.baseURL}/?company_id=${c}&assignment_id=${a}`);
    try {
      const start = await page.evaluate(() => {
        const s = getComputedStyle(document.querySelector('button.go'));
        return { backgroundColor: s.backgroundColor, borderTopColor: s.borderTopColor, fontWeight: s.fontWeight };
      });
      assert.deepEqual(start, { backgroundColor: computed('#e7f5e7'), borderTopColor: computed('#2a8a2a'), fontWeight: '700' });
    } finally {
      await context.close();
      await restart();
    }
  });

  test('an open confirmation dims the window and centres its card', async () => {
    const { context, page } = await openPage(browser, url, { width: 375 });
    try {
      await page.click('.task button[data-opens-dialog]');
      const got = await page.evaluate(() => {
        const pop = document.querySelector('dialog.confirm[open]');
        const r = pop.getBoundingClientRect();
        const backdrop = getComputedStyle(pop, '::backdrop');
        return {
          popCentre: [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)],
          popWidth: Math.round(r.width),
          backdrop: [backdrop.position, backdrop.backgroundColor, backdrop.zIndex],
          window: [innerWidth, innerHeight],
        };
      });
      assert.deepEqual(got.backdrop.slice(0, 2), ['fixed', 'rgba(0, 0, 0, 0.35)']);
      assert.equal(got.popWidth, Math.round(375 * 0.92));
      assert.ok(Math.abs(got.popCentre[0] - got.window[0] / 2) <= 1);
      assert.ok(Math.abs(got.popCentre[1] - got.window[1] / 2) <= 1);
      // Cancel closes the card.
      await page.click('dialog.confirm[open] .cancel');
      await page.waitForFunction(() => !document.querySelector('dialog.confirm[open]'));
    } finally {
      await context.close();
    }
  });

  for (const width of [360, 375, 768, 1280, 1920]) {
    test(`no sideways scrolling at ${width} px`, async () => {
      const { context, page } = await openPage(browser, url, { width });
      // Neither does the page scroll sideways nor does anything stick out of
      // the window (the page clips rather than scrolls, so both are checked);
      // only the session table may scroll inside its own box.
      const overflow = () => page.evaluate(() => {
        const sticking = [...document.body.querySelectorAll('*')]
          .filter((el) => el.checkVisibility() && !el.closest('.table-wrap'))
          .filter((el) => el.getBoundingClientRect().right > window.innerWidth + 0.5)
          .map((el) => el.outerHTML.slice(0, 80));
        return { scroll: document.documentElement.scrollWidth - window.innerWidth, sticking };
      });
      const none = { scroll: 0, sticking: [] };
      try {
        assert.deepEqual(await overflow(), none, 'main screen');
        // The settings and about fragments come into #main through the header links.
        await page.click('nav a:has-text("Settings")');
        await page.waitForSelector('text=Payment terms (days)');
        assert.deepEqual(await overflow(), none, 'settings');
        await page.click('nav a:has-text("About")');
        await page.waitForSelector('text=About this POC');
        assert.deepEqual(await overflow(), none, 'about');
      } finally {
        await context.close();
      }
    });
  }
});
