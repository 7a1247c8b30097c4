// Manual and edited work sessions through the real executable: the form,
// the strict date and clock-time forms, the midnight rule, the new task on
// the fly, the order of the checks, and deletes.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { startServer } from '../lib/server.mjs';
import {
  appError, createAssignment, createCompany, createTask, formAction, heading, inputValue, mainOf, notice,
  selection, sessionFields, sessions, tasks, total,
} from '../lib/tracking.mjs';

let srv;
before(async () => { srv = await startServer(); });
after(() => srv?.stop());

async function fresh(taskNames = ['Work']) {
  const c = await createCompany(srv);
  const a = await createAssignment(srv, c);
  const ids = [];
  for (const name of taskNames) ids.push(await createTask(srv, c, a, name));
  return { c, a, t: ids[ids.length - 1], ids };
}

const rows = async ({ c, a }) => sessions((await mainOf(srv, c, a)).text);
const taskList = async ({ c, a }) => tasks((await mainOf(srv, c, a)).text).map((t) => `${t.number} - ${t.name}`);
const editForm = async ({ c, a }, id) =>
  (await srv.get(`/sessions/${id}/edit?company_id=${c}&assignment_id=${a}`)).text;
const save = (s, fields, path = '/sessions/manual') => srv.post(path, sessionFields(s.c, s.a, s.t, fields));

const dateInputOf = (d) =>
  `${String(d.getDate()).padStart(2, '0')}-${String(d.getMonth() + 1).padStart(2, '0')}-${d.getFullYear()}`;

describe('session form', () => {
  test('adding: the tasks, then "+ new task…", today, 09:00 and 17:00', async () => {
    const s = await fresh(['Plan', 'Design <ui>']);
    const before = dateInputOf(new Date());
    const res = await srv.get(`/sessions/new?company_id=${s.c}&assignment_id=${s.a}`);
    const after = dateInputOf(new Date());
    assert.equal(res.status, 200);
    assert.equal(heading(res.text), 'Add manual session');
    assert.equal(formAction(res.text), '/sessions/manual');
    assert.equal(inputValue(res.text, 'company_id'), String(s.c));
    assert.equal(inputValue(res.text, 'assignment_id'), String(s.a));
    const options = [...res.text.matchAll(/<option value="([^"]*)"( selected)?>([^<]*)<\/option>/g)]
      .map((m) => [m[1], Boolean(m[2]), m[3]]);
    assert.deepEqual(options, [
      [String(s.ids[0]), false, '1 - Plan'],
      [String(s.ids[1]), false, '2 - Design &lt;ui&gt;'],
      ['new', false, '+ new task…'],
    ]);
    assert.match(res.text, /New task name <span class="muted">\(only if “\+ new task” selected\)<\/span>/);
    assert.equal(inputValue(res.text, 'new_task_name'), '');
    assert.ok([before, after].includes(inputValue(res.text, 'date')));
    assert.equal(inputValue(res.text, 'start'), '09:00');
    assert.equal(inputValue(res.text, 'end'), '17:00');
    assert.match(res.text, new RegExp(
      `hx-get="/main\\?company_id=${s.c}&amp;assignment_id=${s.a}" hx-target="#main">Cancel<`));
  });

  test('without an assignment the form offers only the new task', async () => {
    const res = await srv.get('/sessions/new');
    assert.deepEqual([...res.text.matchAll(/<option value="([^"]*)"/g)].map((m) => m[1]), ['new']);
  });

  test('editing: the session\'s task marked, its date and clock times', async () => {
    const s = await fresh(['Plan', 'Build']);
    await save(s, { task_id: s.ids[0], date: '07-03-2025', start: '8:05', end: '16:40' });
    const [row] = await rows(s);
    const form = await editForm(s, row.id);
    assert.equal(heading(form), 'Edit session');
    assert.equal(formAction(form), `/sessions/${row.id}`);
    assert.match(form, new RegExp(`<option value="${s.ids[0]}" selected>1 - Plan</option>`));
    assert.match(form, new RegExp(`<option value="${s.ids[1]}">2 - Build</option>`));
    assert.equal(inputValue(form, 'date'), '07-03-2025');
    assert.equal(inputValue(form, 'start'), '08:05');
    assert.equal(inputValue(form, 'end'), '16:40');
  });

  test('a session of another assignment, or none, gives the form for adding', async () => {
    const s = await fresh();
    const other = await fresh();
    await save(other, {});
    const [row] = await rows(other);
    for (const id of [String(row.id), '9999']) {
      const form = await editForm(s, id);
      assert.equal(heading(form), 'Add manual session', id);
      assert.equal(formAction(form), '/sessions/manual', id);
    }
  });

  test('Edit of the oldest of more than 1000 sessions still edits it, never adds a copy', async () => {
    const s = await fresh();
    const count = 1005;
    // The first one is the oldest: it starts on the earliest date.
    const add = async (i) => {
      const res = await save(s, { date: dateInputOf(new Date(2020, 0, 1 + i)), start: '09:00', end: '10:00' });
      assert.equal(notice(res.text), 'Session added.');
      return res;
    };
    const oldest = sessions((await add(0)).text)[0].id;
    for (let i = 1; i < count; i += 25) {
      await Promise.all(Array.from({ length: Math.min(25, count - i) }, (_, k) => add(i + k)));
    }
    const form = await srv.get(`/sessions/${oldest}/edit?company_id=${s.c}&assignment_id=${s.a}`);
    assert.equal(heading(form.text), 'Edit session');
    assert.equal(formAction(form.text), `/sessions/${oldest}`);
    assert.equal(inputValue(form.text, 'date'), '01-01-2020');

    const res = await srv.post(formAction(form.text), sessionFields(s.c, s.a, s.t, { date: '01-01-2020', start: '09:00', end: '12:00' }));
    assert.equal(notice(res.text), 'Session updated.');
    // 1004 sessions of one hour and the edited one of three hours.
    assert.equal(total(res.text).hours, (count - 1 + 3).toFixed(2));
  });
});

describe('session save', () => {
  test('adds a session: notice, date, times and hours in the table', async () => {
    const s = await fresh();
    const res = await save(s, { date: '14-03-2025', start: '09:15', end: '17:45' });
    assert.equal(notice(res.text), 'Session added.');
    assert.equal(appError(res.text), null);
    assert.deepEqual(selection(res.text), { company: s.c, assignment: s.a });
    const [row] = sessions(res.text);
    assert.deepEqual({ ...row, id: 0 },
      { id: 0, date: 'Fri 14 Mar 2025', time: '09:15–17:45', hours: '8.50', task: '1 - Work', note: '', active: false });
  });

  test('across midnight the end is on the next day; equal times give 0 minutes', async () => {
    const cases = [
      { start: '23:00', end: '01:00', hours: '2.00', time: '23:00–01:00 +1' },
      { start: '17:00', end: '09:00', hours: '16.00', time: '17:00–09:00 +1' },
      { start: '0:00', end: '23:59', hours: '23.98', time: '00:00–23:59' },
      { start: '12:00', end: '11:59', hours: '23.98', time: '12:00–11:59 +1' },
      { start: '10:30', end: '10:30', hours: '0.00', time: '10:30–10:30' },
    ];
    for (const c of cases) {
      const s = await fresh();
      const res = await save(s, { date: '14-03-2025', start: c.start, end: c.end });
      const what = `${c.start}-${c.end}`;
      assert.equal(notice(res.text), 'Session added.', what);
      const [row] = sessions(res.text);
      assert.equal(row.hours, c.hours, what);
      assert.equal(row.date, 'Fri 14 Mar 2025', what);
      assert.equal(row.time, c.time, what);
      assert.equal(total(res.text).hours, c.hours, what);
      // The form holds one date: the start's.
      const form = await editForm(s, row.id);
      assert.equal(inputValue(form, 'date'), '14-03-2025', what);
    }
  });

  test('strict dates: refused with the date text, nothing stored', async () => {
    const s = await fresh();
    for (const date of ['31-02-2025', '29-02-2025', '1-2-2025', '2025-02-01', '01-13-2025', '00-01-2025',
      ' 01-02-2025', '01-02-2025 ', '01/02/2025', '']) {
      const res = await save(s, { date });
      assert.equal(res.status, 200);
      assert.equal(appError(res.text), 'Invalid date (use DD-MM-YYYY).', JSON.stringify(date));
      // The form again, with what was typed.
      assert.equal(heading(res.text), 'Add manual session');
      assert.equal(inputValue(res.text, 'date'), date);
      assert.equal(inputValue(res.text, 'company_id'), String(s.c));
      assert.equal(inputValue(res.text, 'assignment_id'), String(s.a));
    }
    assert.deepEqual(await rows(s), []);
    const leap = await save(s, { date: '29-02-2024' });
    assert.equal(notice(leap.text), 'Session added.');
    assert.equal(sessions(leap.text)[0].date, 'Thu 29 Feb 2024');
  });

  test('strict clock times: refused with the start or the end text, nothing stored', async () => {
    const s = await fresh();
    const bad = ['09:5', '24:00', '12:60', '09:00:00', ' 09:00', '09:00 ', '9.30', '0930', '-1:00', ''];
    for (const value of bad) {
      const start = await save(s, { start: value });
      assert.equal(appError(start.text), 'Invalid start time (use HH:MM).', JSON.stringify(value));
      const end = await save(s, { end: value });
      // No end at all asks for one, or for a duration.
      assert.equal(appError(end.text), value === '' ? 'Enter an end time or a duration.' : 'Invalid end time (use HH:MM).',
        JSON.stringify(value));
      assert.equal(inputValue(end.text, 'end'), value);
    }
    assert.deepEqual(await rows(s), []);
    const res = await save(s, { start: '9:30', end: '17:00' });
    assert.equal(notice(res.text), 'Session added.');
    assert.equal(sessions(res.text)[0].time, '09:30–17:00');
  });

  test('the checks run in order and only the first failure is shown', async () => {
    const s = await fresh();
    const cases = [
      { fields: { task_id: '9999', date: 'x', start: 'x', end: 'x' }, error: 'Select a task.' },
      { fields: { date: 'x', start: 'x', end: 'x' }, error: 'Invalid date (use DD-MM-YYYY).' },
      { fields: { start: 'x', end: 'x' }, error: 'Invalid start time (use HH:MM).' },
      { fields: { end: 'x' }, error: 'Invalid end time (use HH:MM).' },
      { fields: { task_id: 'new', new_task_name: '', date: 'x' }, error: 'Enter a name for the new task.' },
    ];
    for (const c of cases) assert.equal(appError((await save(s, c.fields)).text), c.error, JSON.stringify(c.fields));
    assert.deepEqual(await rows(s), []);
    assert.deepEqual(await taskList(s), ['1 - Work']);
  });

  test('a task that is missing, 0, negative, no number or "New" is "Select a task."', async () => {
    const s = await fresh();
    for (const task_id of ['9999', '0', '-1', 'abc', '', 'New', 'NEW', ' new', 'new ']) {
      const res = await save(s, { task_id, new_task_name: 'Surprise' });
      assert.equal(appError(res.text), 'Select a task.', JSON.stringify(task_id));
    }
    const res = await srv.post('/sessions/manual', { company_id: s.c, assignment_id: s.a, date: '14-03-2025', start: '09:00', end: '10:00' });
    assert.equal(appError(res.text), 'Select a task.', 'no task_id at all');
    assert.deepEqual(await rows(s), []);
    assert.deepEqual(await taskList(s), ['1 - Work']);
  });

  test('"new" with a name adds the task and a session labelled with it', async () => {
    const s = await fresh(['Plan', 'Build']);
    const res = await save(s, { task_id: 'new', new_task_name: 'Review' });
    assert.equal(notice(res.text), 'Session added.');
    assert.deepEqual(tasks(res.text).map((t) => `${t.number} - ${t.name}`), ['1 - Plan', '2 - Build', '3 - Review']);
    assert.deepEqual(sessions(res.text).map((r) => r.task), ['3 - Review']);
  });

  test('"new" with an empty name stores nothing', async () => {
    const s = await fresh();
    const res = await save(s, { task_id: 'new', new_task_name: '' });
    assert.equal(appError(res.text), 'Enter a name for the new task.');
    assert.deepEqual(await taskList(s), ['1 - Work']);
    assert.deepEqual(await rows(s), []);
  });

  test('"new" with a name keeps the new task when a later check fails, but stores no session', async () => {
    const s = await fresh();
    const cases = [
      { fields: { date: '31-02-2025' }, error: 'Invalid date (use DD-MM-YYYY).' },
      { fields: { start: '25:00' }, error: 'Invalid start time (use HH:MM).' },
      { fields: { end: '9' }, error: 'Invalid end time (use HH:MM).' },
    ];
    for (const [i, c] of cases.entries()) {
      const res = await save(s, { task_id: 'new', new_task_name: `Kept ${i}`, ...c.fields });
      assert.equal(appError(res.text), c.error);
    }
    assert.deepEqual(await taskList(s), ['1 - Work', '2 - Kept 0', '3 - Kept 1', '4 - Kept 2']);
    assert.deepEqual(await rows(s), []);
  });

  test('"new" for an assignment that does not exist: "record not found"', async () => {
    const s = await fresh();
    const res = await srv.post('/sessions/manual',
      sessionFields(s.c, 9999, 'new', { new_task_name: 'Nowhere' }));
    assert.equal(appError(res.text), 'record not found');
  });

  test('a session of task 3 "Design" reads "3 - Design" and follows a rename of the task', async () => {
    const s = await fresh(['Plan', 'Build', 'Design']);
    await save(s, { task_id: s.ids[2] });
    assert.deepEqual((await rows(s)).map((r) => r.task), ['3 - Design']);
    await srv.post(`/tasks/${s.ids[2]}`, { company_id: s.c, assignment_id: s.a, name: 'Layout' });
    assert.deepEqual((await rows(s)).map((r) => r.task), ['3 - Layout']);
  });

  test('a task of another assignment: an added session goes under the request\'s assignment', async () => {
    const s = await fresh();
    const other = await fresh(['Foreign']);
    const res = await save(s, { task_id: other.t });
    assert.equal(notice(res.text), 'Session added.');
    assert.deepEqual(sessions(res.text).map((r) => r.task), ['1 - Foreign']);
    assert.deepEqual(await rows(other), []);
  });

  test('the add of a session for an assignment that does not exist: "record not found"', async () => {
    const s = await fresh();
    const res = await srv.post('/sessions/manual', sessionFields(s.c, 9999, s.t));
    assert.equal(appError(res.text), 'record not found');
    assert.equal(inputValue(res.text, 'company_id'), String(s.c));
    assert.equal(inputValue(res.text, 'assignment_id'), '9999');
  });
});

describe('session update', () => {
  test('replaces task, date and times: notice, the same session', async () => {
    const s = await fresh(['Plan', 'Build']);
    await save(s, { task_id: s.ids[0] });
    const [before] = await rows(s);
    const res = await save(s, { task_id: s.ids[1], date: '01-12-2024', start: '22:30', end: '00:15' },
      `/sessions/${before.id}`);
    assert.equal(notice(res.text), 'Session updated.');
    assert.deepEqual(sessions(res.text),
      [{ id: before.id, date: 'Sun 1 Dec 2024', time: '22:30–00:15 +1', hours: '1.75', task: '2 - Build', note: '', active: false }]);
  });

  test('an edited session keeps its own assignment, whatever the request says', async () => {
    const s = await fresh();
    const other = await fresh();
    await save(s, {});
    const [row] = await rows(s);
    const res = await srv.post(`/sessions/${row.id}`, sessionFields(other.c, other.a, other.t, { start: '08:00' }));
    assert.equal(notice(res.text), 'Session updated.');
    assert.deepEqual(await rows(other), []);
    assert.deepEqual((await rows(s)).map((r) => r.time), ['08:00–17:00']);
  });

  test('the save of a running timer session closes it with the entered end', async () => {
    const s = await fresh();
    await srv.post('/sessions/start', { company_id: s.c, assignment_id: s.a, task_id: s.t });
    const id = Number((await mainOf(srv, s.c, s.a)).text.match(/\/sessions\/(\d+)\/stop/)[1]);
    const res = await save(s, { date: '14-03-2025', start: '09:00', end: '10:00' }, `/sessions/${id}`);
    assert.equal(notice(res.text), 'Session updated.');
    assert.doesNotMatch(res.text, /running-bar/);
    assert.deepEqual(sessions(res.text).map((r) => [r.id, r.hours, r.active]), [[id, '1.00', false]]);
  });

  test('a session that does not exist: "update failed", nothing added', async () => {
    const s = await fresh();
    const res = await save(s, {}, '/sessions/9999');
    assert.equal(appError(res.text), 'update failed');
    assert.deepEqual(await rows(s), []);
  });

  test('POST /sessions/ID with 0, negative or non-numeric ID adds', async () => {
    const s = await fresh();
    for (const id of ['0', '-7', 'abc']) {
      assert.equal(notice((await save(s, {}, `/sessions/${id}`)).text), 'Session added.', id);
    }
    assert.equal((await rows(s)).length, 3);
  });
});

describe('session delete', () => {
  test('deleted: notice, the selection kept, open and closed alike', async () => {
    const s = await fresh();
    await save(s, {});
    await srv.post('/sessions/start', { company_id: s.c, assignment_id: s.a, task_id: s.t });
    for (const row of await rows(s)) {
      const id = row.id || Number((await mainOf(srv, s.c, s.a)).text.match(/\/sessions\/(\d+)\/stop/)[1]);
      const res = await srv.post(`/sessions/${id}/delete?company_id=${s.c}&assignment_id=${s.a}`);
      assert.equal(notice(res.text), 'Session deleted.');
      assert.deepEqual(selection(res.text), { company: s.c, assignment: s.a });
    }
    assert.deepEqual(await rows(s), []);
  });

  test('a session that does not exist: "delete failed"', async () => {
    const s = await fresh();
    for (const id of ['9999', '0', 'abc']) {
      const res = await srv.post(`/sessions/${id}/delete?company_id=${s.c}&assignment_id=${s.a}`);
      assert.equal(res.status, 200);
      assert.equal(appError(res.text), 'delete failed', id);
      assert.deepEqual(selection(res.text), { company: s.c, assignment: s.a });
    }
  });
});
