// One timer in the whole program, on both stores: the running bar on every
// screen, Start refused on any assignment while a timer runs (also when
// fifty arrive at once), the forgotten timer's warning and "Stop at", a
// stop of a stopped timer, and (durable store) several open sessions left
// by a program from before the rule.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { dataFolder, sqlite, startDurable } from '../lib/durable.mjs';
import { attr, elements } from '../lib/html.mjs';
import { startServer } from '../lib/server.mjs';
import { stopRunning } from '../lib/seed.mjs';
import {
  appError, createAssignment, createCompany, createTask, inputValue, mainOf, notice, sessions,
} from '../lib/tracking.mjs';

const STORES = {
  memory: async () => ({ srv: await startServer({ env: { TZ: 'UTC' } }), remove: () => {} }),
  durable: async () => {
    const data = dataFolder();
    return { srv: await startDurable(data.db), remove: data.remove, db: data.db };
  },
};

const bar = (html) => html.match(/<div class="running-bar[^"]*">([\s\S]*?)<\/div>\s*(?:<div class="running-others">|<fieldset>)/)?.[1] ?? null;
const runningTask = (html) => bar(html)?.match(/<b class="rb-task">([^<]*)<\/b>/)?.[1] ?? null;
const stopID = (html) => Number(bar(html)?.match(/hx-post="\/sessions\/(\d+)\/stop"/)?.[1] ?? 0);
const startButtons = (html) => elements(html, 'button').filter((b) => b.text === '▶ Start');

// DD-MM-YYYY and HH:MM of a Date in UTC, the servers' zone here.
const two = (n) => String(n).padStart(2, '0');
const dateText = (d) => `${two(d.getUTCDate())}-${two(d.getUTCMonth() + 1)}-${d.getUTCFullYear()}`;
const timeText = (d) => `${two(d.getUTCHours())}:${two(d.getUTCMinutes())}`;

for (const [kind, open] of Object.entries(STORES)) {
  describe(`${kind} store`, () => {
    let store;
    let srv;
    before(async () => { store = await open(); srv = store.srv; });
    after(async () => { await srv?.stop(); store?.remove(); });

    async function twoClients() {
      const acme = await createCompany(srv, { name: `Acme ${kind}` });
      const backend = await createAssignment(srv, acme, { name: 'Backend' });
      const design = await createTask(srv, acme, backend, 'Design');
      const beta = await createCompany(srv, { name: `Beta ${kind}` });
      const support = await createAssignment(srv, beta, { name: 'Support' });
      const calls = await createTask(srv, beta, support, 'Calls');
      return { acme, backend, design, beta, support, calls };
    }

    test('one timer across two assignments: the bar everywhere, every Start disabled', async () => {
      const { acme, backend, design, beta, support, calls } = await twoClients();
      await srv.post('/sessions/start', { company_id: acme, assignment_id: backend, task_id: design });

      for (const path of [`/main?company_id=${beta}&assignment_id=${support}`, `/main?company_id=${beta}`, '/main', '/']) {
        const html = (await srv.get(path)).text;
        assert.equal(runningTask(html), '1 - Design', path);
        const where = elements(bar(html), 'a')[0];
        assert.equal(where.text, `Acme ${kind} · Backend`, path);
        assert.equal(attr(where.attrs, 'hx-get'), `/main?company_id=${acme}&assignment_id=${backend}`, path);
        assert.equal(attr(where.attrs, 'href'), `/?company_id=${acme}&assignment_id=${backend}`, path);
      }
      const onB = (await mainOf(srv, beta, support)).text;
      const [start] = startButtons(onB);
      assert.equal(attr(start.attrs, 'disabled'), '');
      assert.equal(attr(start.attrs, 'title'), 'Stop the running timer first');
      assert.equal(attr(start.attrs, 'hx-post'), undefined);

      const refused = await srv.post('/sessions/start', { company_id: beta, assignment_id: support, task_id: calls });
      assert.equal(appError(refused.text), 'A timer is already running on 1 - Design.');
      assert.deepEqual(sessions(refused.text), [], 'nothing stored under B');

      // Stopped from B's screen: B's screen comes back, without the bar.
      const id = stopID(onB);
      const stopped = await srv.post(`/sessions/${id}/stop`, { company_id: beta, assignment_id: support });
      assert.equal(bar(stopped.text), null);
      assert.equal(appError(stopped.text), null);
      assert.equal(attr(startButtons(stopped.text)[0].attrs, 'hx-post'), '/sessions/start');
      const started = await srv.post('/sessions/start', { company_id: beta, assignment_id: support, task_id: calls });
      assert.equal(appError(started.text), null);
      assert.equal(runningTask(started.text), '1 - Calls');
      await stopRunning(srv);
    });

    test('of 50 starts at once on two assignments exactly one opens', async () => {
      const { acme, backend, design, beta, support, calls } = await twoClients();
      const answers = await Promise.all(Array.from({ length: 50 }, (_, i) => srv.post('/sessions/start', i % 2
        ? { company_id: acme, assignment_id: backend, task_id: design }
        : { company_id: beta, assignment_id: support, task_id: calls })));
      const errors = answers.map((r) => appError(r.text));
      assert.equal(errors.filter((e) => e === null).length, 1, JSON.stringify(errors));
      assert.equal(errors.filter((e) => /^A timer is already running on 1 - (Design|Calls)\.$/.test(e ?? '')).length, 49);
      const stored = [...sessions((await mainOf(srv, acme, backend)).text), ...sessions((await mainOf(srv, beta, support)).text)];
      assert.equal(stored.length, 1);
      if (store.db) assert.equal(sqlite(store.db, 'SELECT count(*) FROM work_sessions WHERE end_ns IS NULL'), '1');
      await stopRunning(srv);
    });

    test('a forgotten timer: the warning, its start corrected, Stop at within and outside its bounds', async () => {
      const { acme, backend, design } = await twoClients();
      const started = await srv.post('/sessions/start', { company_id: acme, assignment_id: backend, task_id: design });
      const id = stopID(started.text);
      assert.doesNotMatch(started.text, /Still working\?/);

      // The running timer's row has Edit: a form for its start and task, without an end.
      const form = (await srv.get(`/sessions/${id}/edit?company_id=${acme}&assignment_id=${backend}`)).text;
      assert.equal(inputValue(form, 'end'), null);
      assert.equal(inputValue(form, 'running'), '1');
      const edit = (fields) => srv.post(`/sessions/${id}`, {
        company_id: acme, assignment_id: backend, task_id: design, new_task_name: '', running: '1', ...fields,
      });
      const tomorrow = new Date(Date.now() + 24 * 3600e3);
      const future = await edit({ date: dateText(tomorrow), start: '09:00' });
      assert.equal(appError(future.text), 'The start cannot be in the future.');

      // Started 11 h 20 min ago (to the minute; not across a minute's end).
      if (new Date().getUTCSeconds() >= 57) await new Promise((r) => setTimeout(r, 4000));
      const start = new Date(Math.floor((Date.now() - (11 * 60 + 20) * 60e3) / 60e3) * 60e3);
      const corrected = await edit({ date: dateText(start), start: timeText(start) });
      assert.equal(notice(corrected.text), 'Timer updated.');
      assert.equal(runningTask(corrected.text), '1 - Design');
      assert.match(bar(corrected.text), /<p class="rb-warn" role="alert">Running for 11 h 20 min\. Still working\?<\/p>/);
      assert.equal(inputValue(bar(corrected.text), 'stop_date'), dateText(start), 'the start\'s date by default');
      assert.equal(inputValue(bar(corrected.text), 'stop_time'), '');

      const stopAt = (date, time) => srv.post(`/sessions/${id}/stop`, {
        company_id: acme, assignment_id: backend, stop_date: date, stop_time: time,
      });
      const beforeStart = new Date(start.getTime() - 60e3);
      const refusals = [
        [dateText(beforeStart), timeText(beforeStart), 'The stop time cannot be before the timer\'s start.'],
        [dateText(tomorrow), timeText(tomorrow), 'The stop time cannot be in the future.'],
        ['2025-01-01', '17:00', 'Invalid date (use DD-MM-YYYY).'],
        [dateText(start), '25:00', 'Invalid stop time (use HH:MM).'],
      ];
      for (const [date, time, error] of refusals) {
        const res = await stopAt(date, time);
        assert.equal(appError(res.text), error, `${date} ${time}`);
        assert.equal(runningTask(res.text), '1 - Design', 'still running');
        assert.equal(inputValue(bar(res.text), 'stop_date'), date, 'the typed date kept');
        assert.equal(inputValue(bar(res.text), 'stop_time'), time, 'the typed time kept');
      }

      const end = new Date(start.getTime() + 8 * 3600e3 + 15 * 60e3);
      const stopped = await stopAt(dateText(end), timeText(end));
      assert.equal(appError(stopped.text), null);
      assert.equal(notice(stopped.text), `Timer stopped at ${dateText(end)} ${timeText(end)}.`);
      assert.equal(bar(stopped.text), null);
      const [row] = sessions(stopped.text);
      assert.equal(row.hours, '8.25');
      assert.equal(row.time, `${timeText(start)}–${timeText(end)}`);

      // Stop at, or Stop, once more: nothing changes, and the screen says so.
      for (const again of [() => stopAt(dateText(start), timeText(start)), () => srv.post(`/sessions/${id}/stop`, { company_id: acme, assignment_id: backend })]) {
        const res = await again();
        assert.equal(notice(res.text), 'This timer was already stopped.');
        assert.equal(appError(res.text), null);
        assert.deepEqual(sessions(res.text), sessions(stopped.text));
      }
      // The edit form of a timer stopped meanwhile must not reopen it.
      const stale = await edit({ date: dateText(start), start: timeText(start) });
      assert.equal(appError(stale.text), 'This timer was already stopped.');
      assert.equal(bar(stale.text), null);
    });
  });
}

// Open sessions from before the rule exist only in a database file; the
// in-memory demonstration starts empty at every start.
describe('durable store: open sessions from before one timer at a time', () => {
  const data = dataFolder();
  let srv;
  after(async () => { await srv?.stop(); data.remove(); });

  test('are all listed, each can be stopped or edited, and no timer starts until all are stopped', async () => {
    srv = await startDurable(data.db);
    const c = await createCompany(srv, { name: 'Acme' });
    const a = await createAssignment(srv, c, { name: 'Backend' });
    const design = await createTask(srv, c, a, 'Design');
    const code = await createTask(srv, c, a, 'Code');
    const other = await createAssignment(srv, c, { name: 'Ops' });
    await createTask(srv, c, other, 'Deploy');
    await srv.stop();
    const hour = 3600e9;
    const now = Date.now() * 1e6;
    sqlite(data.db, `INSERT INTO work_sessions (assignment_id, task_id, task_description, start_ns, end_ns, duration_minutes)
      VALUES (${a}, ${code}, '2 - Code', ${now - 2 * hour}, NULL, 0), (${a}, ${design}, '1 - Design', ${now - 30 * hour}, NULL, 0)`,
    { write: true });
    srv = await startDurable(data.db);

    const html = (await mainOf(srv, c, other)).text;
    assert.equal(runningTask(html), '1 - Design', 'the oldest in the bar');
    assert.match(bar(html), /Running for 30 h 0 min\. Still working\?/);
    const others = html.match(/<div class="running-others">([\s\S]*?)<\/div>/)[1];
    assert.match(others, /<b>2 - Code<\/b>/);
    const [stopCode, editCode] = elements(others, 'button');
    assert.equal(stopCode.text, '■ Stop');
    assert.equal(editCode.text, 'Edit');
    const codeSession = attr(stopCode.attrs, 'hx-post').match(/^\/sessions\/(\d+)\/stop$/)[1];
    assert.equal(attr(editCode.attrs, 'hx-get'), `/sessions/${codeSession}/edit?company_id=${c}&assignment_id=${a}`);
    const listed = sessions((await mainOf(srv, c, a)).text);
    assert.deepEqual(listed.map((s) => s.active), [true, true], 'both rows open');

    const deploy = Number((await mainOf(srv, c, other)).text.match(/"task_id":(\d+)/)?.[1] ?? 0);
    assert.equal(deploy, 0, 'no Start offered');
    const refused = await srv.post('/sessions/start', { company_id: c, assignment_id: other, task_id: design });
    assert.equal(appError(refused.text), 'A timer is already running on 1 - Design.');

    const first = await srv.post(`/sessions/${stopID(html)}/stop`, { company_id: c, assignment_id: other });
    assert.equal(runningTask(first.text), '2 - Code', 'the next one in the bar');
    assert.doesNotMatch(first.text, /running-others/);
    assert.equal(appError((await srv.post('/sessions/start', { company_id: c, assignment_id: other, task_id: design })).text),
      'A timer is already running on 2 - Code.');
    const second = await srv.post(`/sessions/${stopID(first.text)}/stop`, { company_id: c, assignment_id: other });
    assert.equal(bar(second.text), null);
    const started = await srv.post('/sessions/start', { company_id: c, assignment_id: a, task_id: design });
    assert.equal(appError(started.text), null);
    assert.equal(runningTask(started.text), '1 - Design');
  });
});
