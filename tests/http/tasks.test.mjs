// Task management in place on the main screen, through the real executable.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { startServer } from '../lib/server.mjs';
import {
  appError, createAssignment, createCompany, createTask, mainOf, notice, selection, sessionFields, sessions, tasks,
} from '../lib/tracking.mjs';

let srv;
before(async () => { srv = await startServer(); });
after(() => srv?.stop());

async function freshAssignment() {
  const c = await createCompany(srv);
  const a = await createAssignment(srv, c);
  return { c, a };
}

const ca = ({ c, a }) => ({ company_id: c, assignment_id: a });
const taskNames = async ({ c, a }) => tasks((await mainOf(srv, c, a)).text).map((t) => `${t.number} - ${t.name}`);

describe('task forms', () => {
  test('the new-task form replaces the "+ New task" button', async () => {
    const sel = await freshAssignment();
    const res = await srv.get(`/tasks/new?company_id=${sel.c}&assignment_id=${sel.a}`);
    assert.equal(res.status, 200);
    assert.match(res.text, /placeholder="new task name"/);
    assert.doesNotMatch(res.text, /\+ New task/);
    assert.deepEqual(selection(res.text), { company: sel.c, assignment: sel.a });
    assert.equal(notice(res.text), null);
    assert.equal(appError(res.text), null);
  });

  test('the rename form opens for the task asked for, and for no other identifier', async () => {
    const sel = await freshAssignment();
    const t = await createTask(srv, sel.c, sel.a, 'Design');
    const res = await srv.get(`/tasks/${t}/edit?company_id=${sel.c}&assignment_id=${sel.a}`);
    assert.match(res.text, new RegExp(`hx-post="/tasks/${t}"`));
    assert.match(res.text, /name="name" value="Design"/);
    for (const id of ['9999', '0', 'abc']) {
      const plain = await srv.get(`/tasks/${id}/edit?company_id=${sel.c}&assignment_id=${sel.a}`);
      assert.doesNotMatch(plain.text, /hx-post="\/tasks\/\d+"/, id);
      assert.deepEqual(tasks(plain.text).map((x) => x.name), ['Design'], id);
    }
  });
});

describe('task create', () => {
  test('numbers 1, 2, 3 from the store, no notice, the add form closed again', async () => {
    const sel = await freshAssignment();
    for (const name of ['Design', 'Build', 'Test']) {
      const res = await srv.post('/tasks', { ...ca(sel), name, number: '42' });
      assert.equal(notice(res.text), null);
      assert.equal(appError(res.text), null);
      assert.match(res.text, /\+ New task/);
      assert.deepEqual(selection(res.text), { company: sel.c, assignment: sel.a });
    }
    assert.deepEqual(await taskNames(sel), ['1 - Design', '2 - Build', '3 - Test']);
  });

  test('an empty name is refused, one of spaces accepted', async () => {
    const sel = await freshAssignment();
    for (const fields of [{ name: '' }, {}]) {
      const res = await srv.post('/tasks', { ...ca(sel), ...fields });
      assert.equal(appError(res.text), 'Enter a task name.');
      assert.deepEqual(selection(res.text), { company: sel.c, assignment: sel.a });
    }
    assert.deepEqual(await taskNames(sel), []);
    const res = await srv.post('/tasks', { ...ca(sel), name: '   ' });
    assert.equal(appError(res.text), null);
    assert.deepEqual(await taskNames(sel), ['1 -    ']);
  });

  test('an assignment that does not exist: "record not found"', async () => {
    const sel = await freshAssignment();
    for (const a of [9999, 0, -1]) {
      const res = await srv.post('/tasks', { company_id: sel.c, assignment_id: a, name: 'Lost' });
      assert.equal(appError(res.text), 'record not found', String(a));
    }
  });
});

describe('task rename', () => {
  test('notice, the number kept, the session labels follow', async () => {
    const sel = await freshAssignment();
    await createTask(srv, sel.c, sel.a, 'One');
    const t = await createTask(srv, sel.c, sel.a, 'Two');
    await srv.post('/sessions/manual', sessionFields(sel.c, sel.a, t));
    const res = await srv.post(`/tasks/${t}`, { ...ca(sel), name: 'Second' });
    assert.equal(notice(res.text), 'Task renamed.');
    assert.deepEqual(selection(res.text), { company: sel.c, assignment: sel.a });
    assert.doesNotMatch(res.text, new RegExp(`hx-post="/tasks/${t}"`), 'the rename form is closed');
    assert.deepEqual(await taskNames(sel), ['1 - One', '2 - Second']);
    assert.deepEqual(sessions(res.text).map((s) => s.task), ['2 - Second']);
  });

  test('an empty name is refused and nothing changes', async () => {
    const sel = await freshAssignment();
    const t = await createTask(srv, sel.c, sel.a, 'Keep');
    const res = await srv.post(`/tasks/${t}`, { ...ca(sel), name: '' });
    assert.equal(appError(res.text), 'Task name cannot be empty.');
    assert.deepEqual(selection(res.text), { company: sel.c, assignment: sel.a });
    assert.deepEqual(await taskNames(sel), ['1 - Keep']);
  });

  test('a task that does not exist: "update failed"', async () => {
    const sel = await freshAssignment();
    for (const id of ['9999', '0', 'abc']) {
      const res = await srv.post(`/tasks/${id}`, { ...ca(sel), name: 'X' });
      assert.equal(appError(res.text), 'update failed', id);
      assert.deepEqual(selection(res.text), { company: sel.c, assignment: sel.a });
    }
  });
});

describe('task delete', () => {
  test('deleted: notice, the selection kept', async () => {
    const sel = await freshAssignment();
    const t = await createTask(srv, sel.c, sel.a, 'Gone');
    const res = await srv.post(`/tasks/${t}/delete?company_id=${sel.c}&assignment_id=${sel.a}`);
    assert.equal(notice(res.text), 'Task deleted.');
    assert.deepEqual(selection(res.text), { company: sel.c, assignment: sel.a });
    assert.deepEqual(await taskNames(sel), []);
  });

  test('every refusal shows the one fixed text and leaves the task', async () => {
    const sel = await freshAssignment();
    const t = await createTask(srv, sel.c, sel.a, 'Worked on');
    await srv.post('/sessions/manual', sessionFields(sel.c, sel.a, t));
    for (const id of [String(t), '9999', '0', 'abc']) {
      const res = await srv.post(`/tasks/${id}/delete?company_id=${sel.c}&assignment_id=${sel.a}`);
      assert.equal(res.status, 200);
      assert.equal(appError(res.text), 'Cannot delete: remove its work sessions first.', id);
      assert.equal(notice(res.text), null);
      assert.deepEqual(selection(res.text), { company: sel.c, assignment: sel.a });
    }
    assert.deepEqual(await taskNames(sel), ['1 - Worked on']);
  });
});
