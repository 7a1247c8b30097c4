// Headless Chromium for the browser tests: Debian's chromium found on PATH,
// driven through playwright-core. No browser is ever downloaded.
//
//   const browser = await launchBrowser();
//   const { page, context } = await openPage(browser, `${base}/`, {
//     colorScheme: 'dark', width: 375, clockAt: Date.parse('2025-03-14T09:00:00Z'),
//   });
//   ...
//   await context.close();
//   await browser.close();
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';

const FLAGS = [
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// The path of the chromium executable on PATH.
export function chromiumPath() {
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      const found = execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
      if (found) return found;
    } catch {
      // not this name; try the next
    }
  }
  throw new Error('chromium is not on PATH (scripts/bootstrap installs it)');
}

export async function launchBrowser() {
  return chromium.launch({ executablePath: chromiumPath(), headless: true, args: FLAGS });
}

// Opens `url` in a fresh context (so no state is shared with other pages).
// Options:
//   colorScheme  'light' (default) or 'dark'
//   width/height the viewport, default 1280 x 800
//   clockAt      install Playwright's clock before loading and pause it at
//                this time (ms since the epoch, or a Date) once the page has
//                loaded; the page's one-second tickers have then just run
//                at exactly that time, and timers run only when the test
//                moves the clock (page.clock.runFor, pauseAt, ...)
//   waitUntil    passed to page.goto, default 'load'
//   prepare      async (context, page) => {}, run before the clock and the
//                first load (to add routes, say)
//   initScript   a function run in every document before the page's own
//                scripts, after the clock is installed (so it sees the
//                fake timers)
// Returns { context, page }. Page errors fail loudly: they are collected
// in page.errors for the test to assert on. So are the reports of the
// Content-Security-Policy (the page's securitypolicyviolation events and
// Chromium's console lines about the policy), also in page.cspViolations;
// and context.close() rejects when there was any, so that every test
// that closes its context fails on a violation.
export async function openPage(browser, url, options = {}) {
  const { colorScheme = 'light', width = 1280, height = 800, clockAt, waitUntil = 'load', prepare, initScript } = options;
  const context = await browser.newContext({ colorScheme, viewport: { width, height } });
  // Nothing but the server under test: a stray request elsewhere is a fault.
  await context.route(/^(?!https?:\/\/(127\.0\.0\.1|localhost)[:/])/, (route) => route.abort());
  const page = await context.newPage();
  page.errors = [];
  page.cspViolations = [];
  page.on('pageerror', (err) => page.errors.push(err));
  const violation = (text) => {
    page.cspViolations.push(text);
    page.errors.push(new Error(`Content-Security-Policy violation: ${text}`));
  };
  await context.exposeBinding('__brindlowCspViolation', (_source, text) => violation(text));
  await context.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) => {
      window.__brindlowCspViolation(`${e.violatedDirective} blocked ${e.blockedURI || 'inline'} ` +
        `at ${e.sourceFile || e.documentURI}:${e.lineNumber} ${e.sample || ''}`.trim());
    });
  });
  page.on('console', (msg) => {
    if (msg.type() === 'error' && /Content Security Policy/i.test(msg.text())) violation(msg.text());
  });
  const closeContext = context.close.bind(context);
  context.close = async (...args) => {
    await closeContext(...args);
    if (page.cspViolations.length) {
      throw new Error(`Content-Security-Policy violations:\n${page.cspViolations.join('\n')}`);
    }
  };
  if (prepare) await prepare(context, page);
  if (clockAt !== undefined) {
    const at = typeof clockAt === 'number' ? clockAt : clockAt.getTime();
    // Start earlier and let the page load with time flowing, as Playwright
    // recommends; then jump to the wanted time and stop there. The jump is
    // longer than a second, so every one-second ticker is due and runs once
    // at that time.
    await page.clock.install({ time: at - 5000 });
    if (initScript) await context.addInitScript(initScript);
    await page.goto(url, { waitUntil });
    await page.clock.pauseAt(at);
  } else {
    if (initScript) await context.addInitScript(initScript);
    await page.goto(url, { waitUntil });
  }
  return { context, page };
}

// Runs `action` (a click, say) and waits until htmx has swapped and
// settled the answer. htmx settles 20 ms after the swap on a timer, so with
// a paused clock (clockAt) that much time is run here. An answer htmx does
// not swap (an error status, a failed request) throws at once instead of
// leaving the test waiting for a swap that never comes.
export async function htmxSwap(page, action, { clockPaused = false } = {}) {
  await page.evaluate(() => {
    const once = (name) => new Promise((resolve, reject) => {
      document.body.addEventListener(name, () => resolve(), { once: true });
      for (const failure of ['htmx:responseError', 'htmx:sendError', 'htmx:swapError']) {
        document.body.addEventListener(failure, (e) => reject(new Error(`${failure}: ${e.detail.error}`)), { once: true });
      }
    });
    window.__htmxSwapped = once('htmx:afterSwap');
    window.__htmxSettled = once('htmx:afterSettle');
    // Awaited below; this only keeps an early rejection from counting as unhandled.
    window.__htmxSwapped.catch(() => {});
    window.__htmxSettled.catch(() => {});
  });
  await action();
  await page.evaluate(() => window.__htmxSwapped);
  if (clockPaused) await page.clock.runFor(20);
  await page.evaluate(() => window.__htmxSettled);
}

// axe-core's source, read once: injected with page.evaluate, which a strict
// Content-Security-Policy does not block (a script tag would be).
let axeSource = null;
const AXE_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'];

// Checks the page as it is now against the WCAG 2.2 A and AA rules of
// axe-core and throws on any violation, naming each rule and its nodes.
// `state` names what was checked in the message ("main, populated, dark,
// 375 px"). Every page's browser test calls this for each of its states.
export async function checkAccessibility(page, state) {
  if (axeSource === null) {
    const { createRequire } = await import('node:module');
    const fs = await import('node:fs');
    const require = createRequire(import.meta.url);
    axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  }
  const loaded = await page.evaluate(() => typeof window.axe === 'object');
  if (!loaded) await page.evaluate(axeSource);
  const violations = await page.evaluate(async (tags) => {
    const result = await window.axe.run(document, { runOnly: { type: 'tag', values: tags }, resultTypes: ['violations'] });
    return result.violations.map((v) => ({
      id: v.id,
      help: v.help,
      nodes: v.nodes.map((n) => `${n.target.join(' ')}: ${n.failureSummary.replace(/\s+/g, ' ')}`),
    }));
  }, AXE_TAGS);
  if (violations.length) {
    const lines = violations.map((v) => `  ${v.id} (${v.help}):\n${v.nodes.map((n) => `    ${n}`).join('\n')}`);
    throw new Error(`accessibility violations in ${state}:\n${lines.join('\n')}`);
  }
}
