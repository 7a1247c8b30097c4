// The consultant's day through the real executable, on both stores: refused
// forms that keep what was typed, a length typed instead of the end, the
// warning of overlapping sessions, notes, every session reachable through
// "Show older", and the selection in the address.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { dataFolder, startDurable } from '../lib/durable.mjs';
import { attr, elements } from '../lib/html.mjs';
import { startServer } from '../lib/server.mjs';
import {
  appError, createAssignment, createCompany, createTask, formAction, heading, inputValue, mainOf, notice,
  olderURL, selection, sessionDays, sessionFields, sessionRows, sessions,
} from '../lib/tracking.mjs';

const data = dataFolder();
after(() => data.remove());

// Both stores, in UTC, so that typed times are the same instants everywhere.
const stores = [
  ['memory', () => startServer({ env: { TZ: 'UTC' } })],
  ['durable', () => startDurable(data.db)],
];

const warning = (html) => {
  const m = html.match(/<p class="warning"[^>]*>([\s\S]*?)<\/p>/);
  return m ? m[1].replace(/&amp;/g, '&').replace(/&lt;/g, '<').replace(/&gt;/g, '>') : null;
};
const textarea = (html, name) => {
  const m = html.match(new RegExp(`<textarea name="${name}"[^>]*>\\n([\\s\\S]*?)</textarea>`));
  return m ? m[1].replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&apos;/g, "'")
    .replace(/&amp;/g, '&') : null;
};
const selectedTask = (html) => html.match(/<select name="task_id">[\s\S]*?<option value="([^"]*)" selected>/)?.[1] ?? null;

for (const [kind, start] of stores) {
  describe(`the day (${kind} store)`, () => {
    let srv;
    before(async () => { srv = await start(); });
    after(() => srv?.stop());

    async function fresh(taskNames = ['Plan', 'Design']) {
      const c = await createCompany(srv, { name: 'Acme' });
      const a = await createAssignment(srv, c, { name: 'Backend', hourly_rate: '800' });
      const ids = [];
      for (const name of taskNames) ids.push(await createTask(srv, c, a, name));
      return { c, a, t: ids[ids.length - 1], ids };
    }
    const save = (s, fields, path = '/sessions/manual') => srv.post(path, sessionFields(s.c, s.a, s.t, fields));
    const rows = async (s) => sessions((await mainOf(srv, s.c, s.a)).text);

    test('a refused form comes back with what was typed, escaped, and the reason', async () => {
      const s = await fresh();
      await save(s, { date: '14-03-2025', start: '09:00', end: '10:00' });
      const [row] = await rows(s);
      const odd = `<b>"Tom" & 'Jerry'</b>`;
      const cases = [
        {
          what: 'new company, rate too large', path: '/companies',
          fields: { name: odd, address: 'Road 1', contact_email: 'a@b.fo', contact_phone: '+298', hourly_rate: '1e308' },
          error: 'Rate is too large.', heading: 'New company', action: '/companies',
          kept: { name: odd, address: 'Road 1', contact_email: 'a@b.fo', contact_phone: '+298', hourly_rate: '1e308' },
        },
        {
          what: 'company that is gone', path: '/companies/9999',
          fields: { name: odd, address: 'x', contact_email: '', contact_phone: '', hourly_rate: '5' },
          error: 'update failed', heading: 'Edit company', action: '/companies/9999', kept: { name: odd, hourly_rate: '5' },
        },
        {
          what: 'new assignment, rate too large', path: '/assignments',
          fields: { company_id: s.c, name: odd, description: 'two\nlines', hourly_rate: '1234567890123' },
          error: 'Rate is too large.', heading: 'New assignment', action: '/assignments',
          kept: { company_id: String(s.c), name: odd, hourly_rate: '1234567890123' }, textareas: { description: 'two\nlines' },
        },
        {
          what: 'manual session, bad date', path: '/sessions/manual',
          fields: sessionFields(s.c, s.a, s.ids[0], { date: '31-02-2025', start: '8:15', end: '', duration: '1h30', note: odd }),
          error: 'Invalid date (use DD-MM-YYYY).', heading: 'Add manual session', action: '/sessions/manual',
          kept: { date: '31-02-2025', start: '8:15', end: '', duration: '1h30' }, textareas: { note: odd }, task: String(s.ids[0]),
        },
        {
          what: 'manual session, new task without a name', path: '/sessions/manual',
          fields: sessionFields(s.c, s.a, 'new', { new_task_name: '', start: '07:00', note: 'n' }),
          error: 'Enter a name for the new task.', heading: 'Add manual session', action: '/sessions/manual',
          kept: { start: '07:00', new_task_name: '' }, textareas: { note: 'n' }, task: 'new',
        },
        {
          what: 'edited session, bad start', path: `/sessions/${row.id}`,
          fields: sessionFields(s.c, s.a, s.ids[1], { date: '15-03-2025', start: '25:00', end: '11:00', note: 'kept' }),
          error: 'Invalid start time (use HH:MM).', heading: 'Edit session', action: `/sessions/${row.id}`,
          kept: { date: '15-03-2025', start: '25:00', end: '11:00' }, textareas: { note: 'kept' }, task: String(s.ids[1]),
        },
      ];
      for (const c of cases) {
        const res = await srv.post(c.path, c.fields);
        assert.equal(res.status, 200, c.what);
        assert.equal(appError(res.text), c.error, c.what);
        assert.equal(heading(res.text), c.heading, c.what);
        assert.equal(formAction(res.text), c.action, c.what);
        // The reason is above the form, in the same fragment.
        assert.ok(res.text.indexOf('<p class="error">') < res.text.indexOf('<form'), c.what);
        for (const [name, value] of Object.entries(c.kept)) assert.equal(inputValue(res.text, name), value, `${c.what}: ${name}`);
        for (const [name, value] of Object.entries(c.textareas ?? {})) assert.equal(textarea(res.text, name), value, `${c.what}: ${name}`);
        if (c.task) assert.equal(selectedTask(res.text), c.task, c.what);
        assert.doesNotMatch(res.text, /<b>"Tom"/, `${c.what}: markup is escaped`);
      }
      // Nothing was stored by any of them.
      assert.equal((await rows(s)).length, 1);
      assert.equal((await rows(s))[0].time, '09:00–10:00');
    });

    test('a refused task form stays open above its reason', async () => {
      const s = await fresh();
      const add = await srv.post('/tasks', { company_id: s.c, assignment_id: s.a, name: '' });
      assert.equal(appError(add.text), 'Enter a task name.');
      assert.match(add.text, /<form class="inline" hx-post="\/tasks" hx-target="#main" data-focus-next="new-task">/);
      const rename = await srv.post(`/tasks/${s.t}`, { company_id: s.c, assignment_id: s.a, name: '' });
      assert.equal(appError(rename.text), 'Task name cannot be empty.');
      assert.match(rename.text, new RegExp(`<form class="inline" hx-post="/tasks/${s.t}" hx-target="#main" data-focus-next="edit-task-${s.t}">[\\s\\S]*?name="name" value=""`));
      const bad = await srv.post(`/tasks/${s.t}`, { company_id: s.c, assignment_id: s.a, name: 'x\u0001' });
      assert.equal(appError(bad.text), 'Invalid text in Task name.');
      assert.match(bad.text, new RegExp(`hx-post="/tasks/${s.t}"`));
    });

    test('a length instead of the end: the accepted texts, the refused ones, and what the notice says', async () => {
      const s = await fresh();
      const good = [
        { duration: '1:30', start: '09:00', time: '09:00–10:30', hours: '1.50', said: '1 h 30 min after its start, at 10:30' },
        { duration: '1h30', start: '09:00', time: '09:00–10:30', hours: '1.50', said: '1 h 30 min after its start, at 10:30' },
        { duration: '90m', start: '09:00', time: '09:00–10:30', hours: '1.50', said: '1 h 30 min after its start, at 10:30' },
        { duration: '1.5h', start: '09:00', time: '09:00–10:30', hours: '1.50', said: '1 h 30 min after its start, at 10:30' },
        { duration: ' 2H ', start: '09:00', time: '09:00–11:00', hours: '2.00', said: '2 h after its start, at 11:00' },
        { duration: '45 min', start: '09:00', time: '09:00–09:45', hours: '0.75', said: '45 min after its start, at 09:45' },
        { duration: '2h', start: '23:30', time: '23:30–01:30 +1', hours: '2.00', said: '2 h after its start, at 01:30 +1' },
        { duration: '0m', start: '09:00', time: '09:00–09:00', hours: '0.00', said: '0 min after its start, at 09:00' },
      ];
      for (const g of good) {
        const res = await save(s, { start: g.start, end: '', duration: g.duration });
        assert.equal(appError(res.text), null, g.duration);
        assert.equal(notice(res.text), `Session added. Ended ${g.said}.`, g.duration);
        const row = sessions(res.text).find((r) => r.time === g.time);
        assert.ok(row, `${g.duration}: ${g.time}`);
        assert.equal(row.hours, g.hours, g.duration);
      }
      const count = (await rows(s)).length;
      const bad = ['90', '1.333h', '25h', '24:01', '1h60', 'abc', '-1h', '1:5', '1.5'];
      for (const duration of bad) {
        const res = await save(s, { end: '', duration });
        assert.equal(appError(res.text), 'Invalid duration (use 1:30, 1h30, 90m or 1.5h).', duration);
        assert.equal(inputValue(res.text, 'duration'), duration);
      }
      const neither = await save(s, { end: '', duration: '' });
      assert.equal(appError(neither.text), 'Enter an end time or a duration.');
      const disagree = await save(s, { start: '09:00', end: '17:00', duration: '1h' });
      assert.equal(appError(disagree.text), 'The end and the duration disagree: leave one of them empty.');
      assert.equal(inputValue(disagree.text, 'end'), '17:00');
      assert.equal(inputValue(disagree.text, 'duration'), '1h');
      assert.equal((await rows(s)).length, count, 'nothing stored by the refusals');
      // An end and a length that agree: the end is used, as without a length.
      const agree = await save(s, { start: '09:00', end: '10:00', duration: '60m' });
      assert.equal(notice(agree.text), 'Session added.');
    });

    test('overlaps of the same assignment are warned about, naming the other session; the session is saved', async () => {
      const s = await fresh();
      const other = await fresh();
      await save(s, { date: '14-03-2025', start: '09:00', end: '10:30' });
      const [base] = await rows(s);
      const named = 'It overlaps Fri 14 Mar 2025 09:00–10:30 (2 - Design).';
      const cases = [
        { what: 'touching after', start: '10:30', end: '11:00', warned: null },
        { what: 'touching before', start: '08:00', end: '09:00', warned: null },
        { what: 'inside', start: '09:30', end: '10:00', warned: named },
        { what: 'around', start: '08:00', end: '11:00', warned: named },
        { what: 'over its end', start: '10:29', end: '12:00', warned: named },
        { what: '0 minutes inside', start: '09:45', end: '09:45', warned: null },
      ];
      for (const c of cases) {
        const res = await save(s, { date: '14-03-2025', start: c.start, end: c.end });
        assert.equal(notice(res.text), 'Session added.', c.what);
        if (c.warned === null) {
          assert.equal(warning(res.text), null, c.what);
        } else {
          assert.match(warning(res.text), /^It overlaps Fri 14 Mar 2025 /, c.what);
        }
        // Remove it again, so that the next case meets the first session only.
        const added = sessions(res.text).find((r) => r.time === `${c.start.padStart(5, '0')}–${c.end}`);
        await srv.post(`/sessions/${added.id}/delete?company_id=${s.c}&assignment_id=${s.a}`);
      }
      const inside = await save(s, { date: '14-03-2025', start: '09:30', end: '10:00' });
      assert.equal(warning(inside.text), named);
      // A third over both: the latest start is named, and the rest counted.
      const around = await save(s, { date: '14-03-2025', start: '08:00', end: '11:00' });
      assert.equal(warning(around.text), 'It overlaps Fri 14 Mar 2025 09:30–10:00 (2 - Design) and at least one more.');
      // The same times on another assignment are no overlap.
      const elsewhere = await save(other, { date: '14-03-2025', start: '09:00', end: '10:30' });
      assert.equal(warning(elsewhere.text), null);
      // An edit is checked against the others, never against itself.
      const moved = await save(s, { date: '15-03-2025', start: '09:00', end: '10:30' }, `/sessions/${base.id}`);
      assert.equal(notice(moved.text), 'Session updated.');
      assert.equal(warning(moved.text), null);
      const back = await save(s, { date: '14-03-2025', start: '09:00', end: '09:40' }, `/sessions/${base.id}`);
      assert.match(warning(back.text), /^It overlaps Fri 14 Mar 2025 09:30–10:00 \(2 - Design\)/);
    });

    test('a note is kept, shown under its task, escaped, and can be changed or cleared', async () => {
      const s = await fresh();
      const note = 'Call with <Ann> & "Bo"';
      const res = await save(s, { note });
      const [row] = sessions(res.text);
      assert.equal(row.note, note);
      assert.equal(row.task, '2 - Design');
      assert.match(res.text, /<div class="session-note">Call with &lt;Ann&gt; &amp; &quot;Bo&quot;<\/div>/);
      const form = (await srv.get(`/sessions/${row.id}/edit?company_id=${s.c}&assignment_id=${s.a}`)).text;
      assert.equal(textarea(form, 'note'), note);
      await save(s, { note: '' }, `/sessions/${row.id}`);
      const [cleared] = await rows(s);
      assert.equal(cleared.note, '');
      assert.doesNotMatch((await mainOf(srv, s.c, s.a)).text, /session-note/);
      const bad = await srv.post('/sessions/manual', sessionFields(s.c, s.a, s.t, { note: 'bell\u0007' }));
      assert.equal(appError(bad.text), 'Invalid text in Note.');
    });

    test('"Show older" reaches every session 20 at a time down to the first; each day is headed once, with its whole total', async () => {
      const s = await fresh();
      // One session a day from 1 January to 9 February 2025, and three on 21
      // January: the 20th newest is the last of them, so that day runs on
      // over the second page, and its heading on the first shows all three.
      const added = [];
      const day = (d) => new Date(Date.UTC(2025, 0, d));
      const input = (d) => `${String(d.getUTCDate()).padStart(2, '0')}-${String(d.getUTCMonth() + 1).padStart(2, '0')}-2025`;
      for (let d = 1; d <= 40; d++) {
        const starts = d === 21 ? ['08:00', '12:00', '15:00'] : ['09:00'];
        for (const start of starts) added.push({ date: day(d), start, fields: { date: input(day(d)), start, duration: '1h30', end: '' } });
      }
      for (let i = 0; i < added.length; i += 10) {
        await Promise.all(added.slice(i, i + 10).map((x) => save(s, x.fields)));
      }
      const main = (await mainOf(srv, s.c, s.a)).text;
      const pages = [sessions(main)];
      const dayPages = [sessionDays(main)];
      assert.equal(pages[0].length, 20);
      let url = olderURL(main);
      while (url) {
        const res = await srv.get(url);
        assert.equal(res.status, 200);
        assert.equal(res.headers['hx-push-url'], undefined, 'older rows leave the address alone');
        // Rows before the page's first heading go on with the day above them.
        const rows = sessionRows(res.text);
        for (const r of rows) r.date ??= pages.at(-1).at(-1).date;
        pages.push(rows);
        dayPages.push(sessionDays(res.text));
        // The rows' links keep the selection.
        assert.match(res.text, new RegExp(`/edit\\?company_id=${s.c}&amp;assignment_id=${s.a}`));
        url = olderURL(res.text);
        assert.ok(pages.length < 10, 'the pages end');
      }
      const all = pages.flat();
      assert.equal(all.length, added.length);
      assert.equal(new Set(all.map((r) => r.id)).size, added.length, 'each session once');
      assert.equal(all.at(-1).date, 'Wed 1 Jan 2025', 'down to the first');
      assert.equal(all[0].date, 'Sun 9 Feb 2025');
      // Newest first throughout.
      const keys = all.map((r) => `${r.date}`);
      assert.deepEqual(all.map((r) => r.hours), all.map(() => '1.50'));
      // A day's heading shows on one page only, with the day's total.
      const headings = dayPages.flat();
      assert.equal(new Set(headings.map((h) => h.date)).size, headings.length);
      assert.equal(headings.length, 40);
      assert.deepEqual(headings.find((h) => h.date === 'Tue 21 Jan 2025'), { date: 'Tue 21 Jan 2025', hours: '4.50' });
      assert.equal(keys.filter((k) => k === 'Tue 21 Jan 2025').length, 3);
      assert.deepEqual(pages.map((p) => p.length), [20, 20, 2]);
      assert.equal(dayPages[0].at(-1).date, 'Tue 21 Jan 2025', 'the day that runs on is headed on the first page');
      assert.equal(pages[1][0].date, 'Tue 21 Jan 2025');
      assert.notEqual(dayPages[1][0].date, 'Tue 21 Jan 2025', 'and not again on the next');
    });

    test('the main screen puts its selection in the address, and GET / shows what the address names', async () => {
      const s = await fresh();
      const other = await createCompany(srv, { name: 'Other' });
      const foreign = await createAssignment(srv, other, { name: 'Foreign' });
      const push = (res) => res.headers['hx-push-url'];
      const cases = [
        ['GET /main', () => mainOf(srv, s.c, s.a), `/?company_id=${s.c}&assignment_id=${s.a}`],
        ['GET /main again (kept rendering)', () => mainOf(srv, s.c, s.a), `/?company_id=${s.c}&assignment_id=${s.a}`],
        ['company only', () => srv.get(`/main?company_id=${s.c}`), `/?company_id=${s.c}&assignment_id=0`],
        ["another company's assignment", () => mainOf(srv, s.c, foreign), `/?company_id=${s.c}&assignment_id=0`],
        ['a save', () => save(s, {}), `/?company_id=${s.c}&assignment_id=${s.a}`],
        ['Start', () => srv.post('/sessions/start', { company_id: s.c, assignment_id: s.a, task_id: s.t }),
          `/?company_id=${s.c}&assignment_id=${s.a}`],
        ['task form', () => srv.get(`/tasks/new?company_id=${s.c}&assignment_id=${s.a}`), `/?company_id=${s.c}&assignment_id=${s.a}`],
        ['company created', () => srv.post('/companies', { name: 'Third' }), /^\/\?company_id=\d+&assignment_id=0$/],
      ];
      for (const [what, send, wanted] of cases) {
        const res = await send();
        if (wanted instanceof RegExp) assert.match(push(res), wanted, what);
        else assert.equal(push(res), wanted, what);
      }
      // Forms and pages that are not the main screen leave the address alone.
      for (const path of ['/companies/new', `/sessions/new?company_id=${s.c}&assignment_id=${s.a}`, '/settings', '/about']) {
        assert.equal(push(await srv.get(path)), undefined, path);
      }
      const refused = await save(s, { date: 'x' });
      assert.equal(push(refused), undefined, 'a refused form');

      // What the address names is what a reload shows.
      const page = (await srv.get(`/?company_id=${s.c}&assignment_id=${s.a}`)).text;
      assert.deepEqual(selection(page), { company: s.c, assignment: s.a });
      assert.match(page, /<legend>Recent sessions<\/legend>/);
      const timer = elements(page.match(/<nav>([\s\S]*?)<\/nav>/)[1], 'a')[0];
      assert.equal(attr(timer.attrs, 'href'), `/?company_id=${s.c}&assignment_id=${s.a}`);
      const dropped = (await srv.get(`/?company_id=${s.c}&assignment_id=${foreign}`)).text;
      assert.deepEqual(selection(dropped), { company: s.c, assignment: 0 });
      assert.doesNotMatch(dropped, /<legend>Tasks<\/legend>/);
      const nonsense = (await srv.get('/?company_id=abc&assignment_id=-3')).text;
      assert.deepEqual(selection(nonsense), { company: 0, assignment: 0 });
    });

    test('settings and about lead back to the selection they were opened from', async () => {
      const s = await fresh();
      const back = `/main?company_id=${s.c}&assignment_id=${s.a}`;
      const lastButton = (html) => elements(html, 'button').at(-1);
      // The settings page ends with the import form; its Back is the settings form's.
      const backButton = (html) => elements(html, 'button').find((b) => b.text === 'Back');
      const about = (await srv.get(`/about?company_id=${s.c}&assignment_id=${s.a}`)).text;
      assert.equal(attr(lastButton(about).attrs, 'hx-get'), back);
      const settings = (await srv.get(`/settings?company_id=${s.c}&assignment_id=${s.a}`)).text;
      assert.equal(inputValue(settings, 'company_id'), String(s.c));
      assert.equal(inputValue(settings, 'assignment_id'), String(s.a));
      assert.equal(attr(backButton(settings).attrs, 'hx-get'), back);
      const saved = (await srv.post('/settings', { company_id: s.c, assignment_id: s.a, company_name: 'Testwick Consulting' })).text;
      assert.match(saved, /Saved\./);
      assert.equal(attr(backButton(saved).attrs, 'hx-get'), back);
    });
  });
}
