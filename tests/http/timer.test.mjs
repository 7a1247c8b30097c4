// The work timer through the real executable: start and stop requests as the
// main screen's buttons send them.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { stopRunning } from '../lib/seed.mjs';
import { startServer } from '../lib/server.mjs';
import {
  appError, createAssignment, createCompany, createTask, mainOf, notice, selection, sessions,
} from '../lib/tracking.mjs';

let srv;
before(async () => { srv = await startServer(); });
after(() => srv?.stop());

async function freshAssignment() {
  const c = await createCompany(srv);
  const a = await createAssignment(srv, c);
  return { c, a };
}

const runningTask = (html) => {
  const m = html.match(/<div class="running-bar">[\s\S]*?<b class="rb-task">([^<]*)<\/b>/);
  return m ? m[1] : null;
};
const stopID = (html) => Number(html.match(/hx-post="\/sessions\/(\d+)\/stop"/)?.[1] ?? 0);

describe('start', () => {
  test('the checks come first, the assignment before the task', async () => {
    const { c, a } = await freshAssignment();
    const t = await createTask(srv, c, a, 'Design');
    const cases = [
      { fields: { company_id: c, assignment_id: 0, task_id: 0 }, error: 'Pick an assignment first.', shown: 0 },
      { fields: { company_id: c, task_id: t }, error: 'Pick an assignment first.', shown: 0 },
      { fields: { company_id: c, assignment_id: 'abc', task_id: t }, error: 'Pick an assignment first.', shown: 0 },
      { fields: { company_id: c, assignment_id: a, task_id: 0 }, error: 'Select a task to start the timer.', shown: a },
      { fields: { company_id: c, assignment_id: a }, error: 'Select a task to start the timer.', shown: a },
      { fields: { company_id: c, assignment_id: a, task_id: 9999 }, error: 'record not found', shown: a },
      { fields: { company_id: c, assignment_id: a, task_id: -2 }, error: 'record not found', shown: a },
      { fields: { company_id: c, assignment_id: 9999, task_id: t }, error: 'record not found', shown: 9999 },
    ];
    for (const { fields, error, shown } of cases) {
      const res = await srv.post('/sessions/start', fields);
      const what = JSON.stringify(fields);
      assert.equal(res.status, 200, what);
      assert.equal(appError(res.text), error, what);
      assert.equal(selection(res.text).company, c, what);
      if (shown === a) assert.equal(selection(res.text).assignment, a, what);
      if (shown === 0) assert.doesNotMatch(res.text, /class="columns"/, what);
    }
    assert.deepEqual(sessions((await mainOf(srv, c, a)).text), [], 'nothing stored');
  });

  test('opens a session labelled with the task\'s number and name; no notice', async () => {
    const { c, a } = await freshAssignment();
    await createTask(srv, c, a, 'Plan');
    await createTask(srv, c, a, 'Build');
    const t = await createTask(srv, c, a, 'Design');
    const res = await srv.post('/sessions/start', { company_id: c, assignment_id: a, task_id: t });
    assert.equal(notice(res.text), null);
    assert.equal(appError(res.text), null);
    assert.deepEqual(selection(res.text), { company: c, assignment: a });
    assert.equal(runningTask(res.text), '3 - Design');
    assert.match(res.text, /<span id="clock" class="clock" data-start="[^"]+">00:00:00<\/span>/);
    const [row] = sessions(res.text);
    assert.equal(row.task, '3 - Design');
    assert.equal(row.active, true);
    assert.equal(row.time.endsWith('–running…'), true);
    assert.equal(row.hours, '—');
    await stopRunning(srv);
  });

  test('a task of another assignment is stored under the requested one', async () => {
    const { c, a } = await freshAssignment();
    const other = await createAssignment(srv, c, { name: 'Other' });
    const t = await createTask(srv, c, other, 'Elsewhere');
    const res = await srv.post('/sessions/start', { company_id: c, assignment_id: a, task_id: t });
    assert.equal(appError(res.text), null);
    assert.deepEqual(sessions(res.text).map((s) => s.task), ['1 - Elsewhere']);
    assert.deepEqual(sessions((await mainOf(srv, c, other)).text), []);
    await stopRunning(srv);
  });

  test('fields missing from the body are read from the query string', async () => {
    const { c, a } = await freshAssignment();
    const t = await createTask(srv, c, a, 'Query');
    const res = await srv.post(`/sessions/start?company_id=${c}&assignment_id=${a}&task_id=${t}`, {});
    assert.equal(runningTask(res.text), '1 - Query');
    await stopRunning(srv);
  });
});

describe('stop', () => {
  test('closes the session: no running bar, its hours shown, no notice', async () => {
    const { c, a } = await freshAssignment();
    const t = await createTask(srv, c, a, 'Timed');
    const started = await srv.post('/sessions/start', { company_id: c, assignment_id: a, task_id: t });
    const id = stopID(started.text);
    assert.ok(id > 0);
    const res = await srv.post(`/sessions/${id}/stop`, { company_id: c, assignment_id: a });
    assert.equal(notice(res.text), null);
    assert.equal(appError(res.text), null);
    assert.deepEqual(selection(res.text), { company: c, assignment: a });
    assert.equal(runningTask(res.text), null);
    const [row] = sessions(res.text);
    assert.equal(row.id, id);
    assert.equal(row.active, false);
    assert.equal(row.hours, '0.00');
    assert.match(row.time, /^\d\d:\d\d–\d\d:\d\d$/);
  });

  test('a second stop of a closed session changes nothing and says so', async () => {
    const { c, a } = await freshAssignment();
    const t = await createTask(srv, c, a, 'Once');
    const id = stopID((await srv.post('/sessions/start', { company_id: c, assignment_id: a, task_id: t })).text);
    const first = await srv.post(`/sessions/${id}/stop`, { company_id: c, assignment_id: a });
    const again = await srv.post(`/sessions/${id}/stop`, { company_id: c, assignment_id: a });
    assert.equal(appError(again.text), null);
    assert.equal(notice(again.text), 'This timer was already stopped.');
    assert.deepEqual(sessions(again.text), sessions(first.text));
    assert.equal(runningTask(again.text), null);
  });

  test('a session that does not exist: "update failed", the selection kept', async () => {
    const { c, a } = await freshAssignment();
    for (const id of ['9999', '0', 'abc']) {
      const res = await srv.post(`/sessions/${id}/stop`, { company_id: c, assignment_id: a });
      assert.equal(res.status, 200);
      assert.equal(appError(res.text), 'update failed', id);
      assert.deepEqual(selection(res.text), { company: c, assignment: a });
    }
  });
});
