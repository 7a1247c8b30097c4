// The page shell and the main fragment, against the real executable, with
// records made through the same requests the pages send.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { attr, elements, mainOf, selectedValue, textOf, texts } from '../lib/html.mjs';
import { addManualSession, createAssignment, createCompany, createTask, startSession, stopRunning } from '../lib/seed.mjs';
import { startServer } from '../lib/server.mjs';

const RFC3339 = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)$/;

// Every control that sends a request targets #main with htmx's default
// swap, and its hx-vals (if any) are JSON.
function assertControlsTargetMain(html) {
  const controls = [...html.matchAll(/<(\w+)(\s[^>]*\bhx-(?:get|post)="[^"]*"[^>]*)>/g)];
  assert.ok(controls.length > 0);
  for (const [, tag, attrs] of controls) {
    if (tag === 'a') continue; // the header links live outside the fragment
    // "Show older" puts the older rows in its own place.
    if (attr(attrs, 'hx-get')?.startsWith('/sessions/older?')) continue;
    assert.equal(attr(attrs, 'hx-target'), '#main', `${tag}${attrs}`);
    assert.equal(attr(attrs, 'hx-swap'), undefined, `${tag}${attrs}`);
    const vals = attr(attrs, 'hx-vals');
    if (vals !== undefined) assert.doesNotThrow(() => JSON.parse(vals), vals);
  }
}

// The session rows, each with its day's heading as its first cell.
function rows(html) {
  const body = html.match(/<tbody>([\s\S]*?)<\/tbody>/);
  assert.ok(body, 'session table');
  const out = [];
  let day = null;
  for (const tr of elements(body[1], 'tr')) {
    const cls = attr(tr.attrs, 'class');
    if (cls === 'day') {
      day = { text: elements(tr.inner, 'th')[0].text, inner: '', attrs: '' };
      continue;
    }
    if (cls === 'older') continue;
    const cells = elements(tr.inner, 'td').map((td) => ({ text: td.text, inner: td.inner, attrs: td.attrs }));
    out.push({ active: cls === 'active', cells: cells.length === 1 ? cells : [day, ...cells] });
  }
  return out;
}

// The markup of each task row, up to the next row or the list's end.
function taskRows(html) {
  const tasks = html.match(/<legend>Tasks<\/legend>([\s\S]*?)<\/fieldset>/);
  assert.ok(tasks, 'Tasks fieldset');
  return tasks[1].split(/<div class="task" id="task-\d+">/).slice(1);
}

describe('main screen', () => {
  let srv;
  before(async () => {
    srv = await startServer();
  });
  after(() => srv.stop());

  test('GET / with nothing selected shows the shell and only the Company fieldset', async () => {
    const res = await srv.get('/');
    assert.equal(res.status, 200);
    assert.equal(res.headers['content-type'], 'text/html; charset=utf-8');
    const page = res.text;

    // The interface is English; Faroese words carry their own lang.
    assert.match(page, /^<!DOCTYPE html>\s*<html lang="en">/);
    assert.match(page, /<meta charset="utf-8">/);
    assert.match(page, /<meta name="viewport" content="width=device-width, initial-scale=1">/);
    // htmx must neither inject its indicator <style> nor evaluate code: the
    // Content-Security-Policy allows neither.
    assert.match(page, /<meta name="htmx-config" content='\{"includeIndicatorStyles":false,"allowEval":false,"historyCacheSize":0,"refreshOnHistoryMiss":true\}'>/);
    assert.doesNotMatch(page, /<script>|\son[a-z]+=|\sstyle=|javascript:/i);
    assert.match(page, /<title>brindlow<\/title>/);
    assert.match(page, /<link rel="stylesheet" href="\/static\/app.css">/);
    assert.match(page, /<body>\s*<a class="skip-link" href="#main">Skip to content<\/a>\s*<header>\s*<h1 class="brand">brindlow<\/h1>/);
    const links = elements(page.match(/<nav>([\s\S]*?)<\/nav>/)[1], 'a');
    assert.deepEqual(links.map((a) => a.text), ['Timer', 'Invoices', 'Week', 'Month', 'Settings', 'About']);
    assert.doesNotMatch(page, /Log out/, 'no login, no logout');
    assert.equal(attr(links[0].attrs, 'href'), '/?company_id=0&assignment_id=0');
    assert.equal(attr(links[0].attrs, 'hx-get'), undefined);
    // The invoices page has an address of its own, for a bookmark.
    assert.equal(attr(links[1].attrs, 'href'), '/invoices');
    assert.equal(attr(links[1].attrs, 'hx-get'), '/invoices');
    assert.equal(attr(links[1].attrs, 'hx-target'), '#main');
    // So have the week and the month.
    for (const [i, url] of [[2, '/week'], [3, '/month']]) {
      assert.equal(attr(links[i].attrs, 'href'), url);
      assert.equal(attr(links[i].attrs, 'hx-get'), url);
      assert.equal(attr(links[i].attrs, 'hx-target'), '#main');
    }
    for (const [i, url] of [[4, '/settings'], [5, '/about']]) {
      // htmx takes the click; opened in a new tab the link shows the timer.
      assert.equal(attr(links[i].attrs, 'href'), '/');
      assert.equal(attr(links[i].attrs, 'hx-get'), url);
      assert.equal(attr(links[i].attrs, 'hx-target'), '#main');
    }

    // The countdown ticks outside any live region; its own region speaks
    // only a minute before the reset and at it (static/timer.js).
    const banner = page.match(/<div class="reset-banner">([\s\S]*?)<\/div>/);
    assert.ok(banner, 'reset banner');
    assert.match(banner[1], /<span class="reset-label">POC reset in<\/span>/);
    const countdown = banner[1].match(/<span id="reset-countdown" class="reset-countdown" data-reset-at="([^"]*)">--:--<\/span>/);
    assert.ok(countdown, 'countdown');
    assert.match(countdown[1], RFC3339);
    const left = Date.parse(countdown[1]) - Date.now();
    assert.ok(left > 8 * 60e3 && left <= 10 * 60e3, `reset in ${left} ms`);
    assert.match(banner[1], /<span class="reset-note">All in-memory data clears every 10 minutes.<\/span>/);
    assert.match(banner[1], /<span id="reset-announce" class="visually-hidden" role="status"><\/span>/);
    assert.doesNotMatch(banner[1], /aria-live/);

    assert.match(page, /<footer>brindlow-web \S+ · web-only POC · resets every 10 minutes<\/footer>/);
    assert.match(page, /<script src="\/static\/htmx.min.js"><\/script>\s*<script src="\/static\/timer.js"><\/script>\s*<script src="\/static\/access.js"><\/script>\s*<script src="\/static\/import.js"><\/script>\s*<\/body>/);
    // The banner sits outside #main, so fragments never replace it.
    assert.ok(page.indexOf('reset-banner') < page.indexOf('<main id="main">'));

    const main = mainOf(page);
    assert.deepEqual(texts(main, 'legend'), ['Company']);
    assert.equal(selectedValue(main, 'company_id'), '0');
    assert.deepEqual(texts(main, 'option'), ['— select company —']);
    assert.deepEqual(texts(main, 'button'), ['New']);
    assert.equal(attr(elements(main, 'button')[0].attrs, 'hx-get'), '/companies/new');
    assert.doesNotMatch(main, /<details|class="error"|class="notice"|running-bar/);
    const select = elements(main, 'select')[0];
    assert.equal(attr(select.attrs, 'hx-get'), '/main');
    assertControlsTargetMain(main);
  });

  test('an assignment of another company is dropped without a message', async () => {
    const mine = await createCompany(srv, { name: 'Mine' });
    const other = await createCompany(srv, { name: 'Other' });
    const own = await createAssignment(srv, mine, { name: 'Own', hourly_rate: 100 });
    const foreign = await createAssignment(srv, other, { name: 'Foreign', hourly_rate: 100 });

    const html = (await srv.get(`/main?company_id=${mine}&assignment_id=${foreign}`)).text;
    assert.deepEqual(texts(html, 'legend'), ['Company', 'Assignment']);
    assert.equal(selectedValue(html, 'company_id'), String(mine));
    assert.equal(selectedValue(html, 'assignment_id'), '0');
    assert.deepEqual(texts(html, 'option').slice(-2), ['— select assignment —', 'Own (active)']);
    assert.doesNotMatch(html, /class="error"|class="columns"/);
    // Only "New" for the assignment: no Edit or Delete without a selection.
    const buttons = elements(html, 'button').map((b) => attr(b.attrs, 'hx-get') ?? attr(b.attrs, 'hx-post'));
    assert.ok(buttons.includes(`/assignments/new?company_id=${mine}`));
    assert.ok(!buttons.some((u) => u?.startsWith(`/assignments/${own}`)));

    const select = elements(html, 'select').find((s) => attr(s.attrs, 'name') === 'assignment_id');
    assert.deepEqual(JSON.parse(attr(select.attrs, 'hx-vals')), { company_id: mine });

    const noCompany = (await srv.get(`/main?assignment_id=${own}`)).text;
    assert.deepEqual(texts(noCompany, 'legend'), ['Company']);
  });

  test('an assignment with 25 sessions shows the newest 20 and the total of all', async () => {
    const c = await createCompany(srv, { name: 'Busy' });
    const a = await createAssignment(srv, c, { name: 'Backend', hourly_rate: 800 });
    const task = await createTask(srv, c, a, 'Design');
    for (let day = 1; day <= 25; day++) {
      const dd = String(day).padStart(2, '0');
      await addManualSession(srv, c, a, task, { date: `${dd}-03-2025`, start: '09:00', end: '09:18' });
    }
    const html = (await srv.get(`/main?company_id=${c}&assignment_id=${a}`)).text;
    assert.deepEqual(texts(html, 'legend'), ['Company', 'Assignment', 'Tasks', 'Recent sessions', 'Invoices']);
    // The sessions' table, then the invoices' (none yet).
    assert.deepEqual(texts(html.match(/<thead>[\s\S]*?<\/thead>/)[0], 'th'), ['Time', 'Hrs', 'Task', 'Actions']);
    assert.match(html, /<td colspan="6" class="muted">No invoices yet\.<\/td>/);
    const list = rows(html);
    assert.equal(list.length, 20);
    const weekdays = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
    assert.deepEqual(list.map((r) => r.cells[0].text),
      Array.from({ length: 20 }, (_, i) => `${weekdays[new Date(2025, 2, 25 - i).getDay()]} ${25 - i} Mar 2025`));
    const first = list[0];
    assert.equal(first.active, false);
    assert.deepEqual(first.cells.slice(0, 4).map((c) => c.text), ['Tue 25 Mar 2025', '09:00–09:18', '0.30', '1 - Design']);
    assert.equal(attr(first.cells[4].attrs, 'class'), 'row-actions');
    assert.deepEqual(texts(first.cells[4].inner, 'button'), ['Edit', 'Delete', 'Yes, delete', 'Cancel']);
    // The buttons name the session they act on.
    assert.deepEqual(elements(first.cells[4].inner, 'button').slice(0, 2).map((b) => attr(b.attrs, 'aria-label')),
      ['Edit session Tue 25 Mar 2025 09:00', 'Delete session Tue 25 Mar 2025 09:00']);
    assert.match(first.cells[4].inner, /<dialog [^>]*class="confirm"/);
    assert.match(first.cells[4].inner, /Delete the work session of Tue 25 Mar 2025 09:00\? This cannot be undone\./);

    const total = elements(html, 'p').find((p) => p.text.startsWith('Total:'));
    assert.equal(total.text, 'Total: 7.50 hrs = 6000.00 DKK');
    assert.equal(total.inner, 'Total: <b>7.50 hrs</b> = <b>6000.00 DKK</b>');
    assert.match(html, /<span class="pick">1 - Design <span class="muted">\(7.50 hrs\)<\/span><\/span>/);

    const ca = `company_id=${c}&amp;assignment_id=${a}`;
    assert.match(html, new RegExp(`<button id="add-session" hx-get="/sessions/new\\?${ca}" hx-target="#main">Add manual entry</button>`));
    assert.match(html, new RegExp(`<button id="open-invoice" hx-get="/invoice\\?${ca}" hx-target="#main">Generate invoice \\(PDF\\)</button>`));
    assertControlsTargetMain(html);
  });

  test('an empty assignment says so in both columns', async () => {
    const c = await createCompany(srv, { name: 'Quiet' });
    const a = await createAssignment(srv, c, { name: 'Nothing yet', hourly_rate: 500 });
    const html = (await srv.get(`/main?company_id=${c}&assignment_id=${a}`)).text;
    assert.match(html, /<p class="muted">No tasks yet.<\/p>/);
    assert.match(html, /<tr><td colspan="4" class="muted">No sessions yet.<\/td><\/tr>/);
    assert.match(html, /Total: <b>0.00 hrs<\/b> = <b>0.00 DKK<\/b>/);
    assert.match(html, new RegExp(`<button class="add-toggle" id="new-task" hx-get="/tasks/new\\?company_id=${c}&amp;assignment_id=${a}" hx-target="#main">\\+ New task</button>`));
  });

  test('GET /main answers the fragment alone: what / shows inside #main', async () => {
    const c = await createCompany(srv, { name: 'Fragment' });
    const a = await createAssignment(srv, c, { name: 'Alone', hourly_rate: 100 });
    const t = await createTask(srv, c, a, 'Only');
    await addManualSession(srv, c, a, t, { date: '14-03-2025', start: '09:00', end: '10:30' });
    const query = `?company_id=${c}&assignment_id=${a}`;
    const page = await srv.get(`/${query}`);
    // The second answer may be the first one kept: both must be the fragment.
    for (const res of [await srv.get(`/main${query}`), await srv.get(`/main${query}`)]) {
      assert.equal(res.status, 200);
      assert.equal(res.headers['content-type'], 'text/html; charset=utf-8');
      assert.doesNotMatch(res.text, /<!DOCTYPE|<html|<header|<footer|<script/i);
      assert.equal(res.text.trim(), mainOf(page.text).trim());
    }
  });

  test('a running session shows the bar and blocks the other start buttons', async () => {
    const c = await createCompany(srv, { name: 'Runner' });
    const a = await createAssignment(srv, c, { name: 'Work', hourly_rate: 800 });
    const design = await createTask(srv, c, a, 'Design');
    const build = await createTask(srv, c, a, 'Build');
    const test3 = await createTask(srv, c, a, 'Test');

    const idle = (await srv.get(`/main?company_id=${c}&assignment_id=${a}`)).text;
    const starts = elements(idle, 'button').filter((b) => b.text === '▶ Start');
    assert.equal(starts.length, 3);
    assert.deepEqual(starts.map((b) => JSON.parse(attr(b.attrs, 'hx-vals'))), [design, build, test3].map(
      (task_id) => ({ company_id: c, assignment_id: a, task_id })));
    for (const b of starts) {
      assert.equal(attr(b.attrs, 'class'), 'go');
      assert.equal(attr(b.attrs, 'hx-post'), '/sessions/start');
      assert.equal(attr(b.attrs, 'disabled'), undefined);
    }

    await addManualSession(srv, c, a, build, { date: '01-03-2025', start: '08:00', end: '09:30' });
    const html = await startSession(srv, c, a, design);
    const bar = html.match(/<div class="running-bar">([\s\S]*?)<\/div>/);
    assert.ok(bar, 'running bar');
    assert.ok(html.indexOf('running-bar') < html.indexOf('<fieldset>'));
    const clock = bar[1].match(/<span id="clock" class="clock" data-start="([^"]*)">00:00:00<\/span>/);
    assert.ok(clock, 'clock');
    assert.match(clock[1], RFC3339);
    assert.ok(Math.abs(Date.parse(clock[1]) - Date.now()) < 60e3);
    assert.match(bar[1], /<span class="rb-label">Working on<\/span> <b class="rb-task">1 - Design<\/b>/);
    const where = elements(bar[1], 'a')[0];
    assert.equal(where.text, 'Runner · Work');
    assert.equal(attr(where.attrs, 'hx-get'), `/main?company_id=${c}&assignment_id=${a}`);
    const stop = elements(bar[1], 'button')[0];
    assert.equal(stop.text, '■ Stop');
    assert.equal(attr(stop.attrs, 'class'), 'go stop');
    assert.match(attr(stop.attrs, 'hx-post'), /^\/sessions\/\d+\/stop$/);
    assert.deepEqual(JSON.parse(attr(stop.attrs, 'hx-vals')), { company_id: c, assignment_id: a });

    const [designRow, buildRow, testRow] = taskRows(html);
    assert.match(designRow, /<span class="go-badge">● running<\/span>/);
    assert.doesNotMatch(designRow, /Start/);
    for (const row of [buildRow, testRow]) {
      assert.match(row, /<button class="go" disabled title="Stop the running timer first" aria-label="Start \d - \w+ \(stop the running timer first\)">▶ Start<\/button>/);
      assert.doesNotMatch(row, /hx-post="\/sessions\/start"/);
    }

    const list = rows(html);
    assert.equal(list.length, 2);
    assert.equal(list[0].active, true);
    assert.match(list[0].cells[1].text, /^\d\d:\d\d–running…$/);
    assert.equal(list[0].cells[2].text, '—');
    assert.equal(list[0].cells[3].text, '1 - Design');
    // An open session's row offers Edit (its start and task), not Del.
    const openActions = elements(list[0].cells[4].inner, 'button');
    assert.deepEqual(openActions.map((b) => b.text), ['Edit']);
    assert.doesNotMatch(list[0].cells[4].inner, /Del/);
    assert.equal(list[1].active, false);
    assert.equal(list[1].cells[2].text, '1.50');
    assertControlsTargetMain(html);
    await stopRunning(srv);
  });

  test('a second start is refused and names the running task', async () => {
    const c = await createCompany(srv, { name: 'Twice' });
    const a = await createAssignment(srv, c, { name: 'Work', hourly_rate: 800 });
    const first = await createTask(srv, c, a, 'First');
    const second = await createTask(srv, c, a, 'Second');
    await startSession(srv, c, a, first);
    const res = await srv.post('/sessions/start', { company_id: c, assignment_id: a, task_id: second });
    const html = res.text;
    assert.match(html, /<p class="error">A timer is already running on 1 - First\.<\/p>/);
    assert.match(html, /<span class="rb-label">Working on<\/span> <b class="rb-task">1 - First<\/b>/);
    const [firstRow, secondRow] = taskRows(html);
    assert.match(firstRow, /● running/);
    assert.match(secondRow, /disabled title="Stop the running timer first"/);
    assert.deepEqual(rows(html).map((r) => r.active), [true]);
    await stopRunning(srv);
  });

  test('names with markup characters appear escaped', async () => {
    const name = `<b>A & "B"</b> 'C'`;
    const escaped = '&lt;b&gt;A &amp; &quot;B&quot;&lt;/b&gt; &apos;C&apos;';
    const c = await createCompany(srv, { name });
    const a = await createAssignment(srv, c, { name, hourly_rate: 1 });
    const task = await createTask(srv, c, a, name);
    await startSession(srv, c, a, task);
    const html = (await srv.get(`/?company_id=${c}&assignment_id=${a}`)).text;
    assert.doesNotMatch(html, /<b>A &/);
    assert.ok(html.includes(`<option value="${c}" selected>${escaped}</option>`));
    assert.ok(html.includes(`<option value="${a}" selected>${escaped} (active)</option>`));
    assert.ok(html.includes(`<span class="pick">1 - ${escaped} <span class="muted">`));
    assert.ok(html.includes(`<b class="rb-task">1 - ${escaped}</b>`));
    assert.ok(html.includes(`<td>1 - ${escaped}</td>`));
    assert.equal(textOf(elements(html, 'option').find((o) => o.attrs.includes('selected')).inner), name);
    await stopRunning(srv);
  });

  test('the delete confirmations are dialogs with their questions, opened by buttons that name what goes', async () => {
    const c = await createCompany(srv, { name: 'Confirm' });
    const a = await createAssignment(srv, c, { name: 'Work', hourly_rate: 800 });
    const task = await createTask(srv, c, a, 'Design');
    const html = (await srv.get(`/main?company_id=${c}&assignment_id=${a}`)).text;
    // The company's and the assignment's buttons take the chosen name from
    // their list (aria-labelledby), so that a long name is not repeated.
    const pops = [...html.matchAll(/<button type="button" id="[^"]+" data-opens-dialog="([^"]+)" aria-haspopup="dialog" aria-(?:label|labelledby)="([^"]+)">Delete<\/button>\s*<dialog id="([^"]+)" class="confirm" aria-labelledby="[^"]+">([\s\S]*?)<\/dialog>/g)];
    const ca = `company_id=${c}&assignment_id=${a}`;
    const want = [
      ['delete-company company-word company-select', 'Delete this company? You must remove its assignments first. This cannot be undone.', `/companies/${c}/delete`],
      ['delete-assignment assignment-word assignment-select', 'Delete this assignment? You must remove its tasks first. This cannot be undone.', `/assignments/${a}/delete?company_id=${c}`],
      ['Delete task 1 - Design', 'Delete this task? You must remove its work sessions first. This cannot be undone.', `/tasks/${task}/delete?${ca}`],
    ];
    assert.equal(pops.length, want.length);
    pops.forEach(([, opens, label, dialogID, pop], i) => {
      const [wantLabel, question, url] = want[i];
      assert.equal(opens, dialogID);
      assert.equal(label, wantLabel);
      assert.deepEqual(texts(pop, 'p'), [question]);
      const [yes, cancel] = elements(pop, 'button');
      assert.equal(yes.text, 'Yes, delete');
      assert.equal(attr(yes.attrs, 'hx-post'), url);
      assert.equal(cancel.text, 'Cancel');
      assert.equal(attr(cancel.attrs, 'class'), 'cancel');
      // Cancel closes the dialog in the browser: no request.
      assert.equal(attr(cancel.attrs, 'hx-get'), undefined);
      assert.equal(attr(cancel.attrs, 'data-closes-dialog'), '');
    });
  });
});
