// Assignment management through the real executable: the form, the company
// rate fallback, edits with and without a status, and deletes.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { startServer } from '../lib/server.mjs';
import {
  appError, createAssignment, createCompany, createTask, formAction, heading, inputValue, mainOf, notice,
  picker, selection, total,
} from '../lib/tracking.mjs';

let srv;
before(async () => { srv = await startServer(); });
after(() => srv?.stop());

const editForm = async (c, a) => (await srv.get(`/assignments/${a}/edit?company_id=${c}`)).text;
const storedRate = async (c, a) => inputValue(await editForm(c, a), 'hourly_rate');
// The assignment picker's entries of company `c`: "Name (status)".
const assignmentLabels = async (c) =>
  picker((await srv.get(`/main?company_id=${c}`)).text, 'assignment_id').options.slice(1).map((o) => o.text);

describe('assignment form', () => {
  test('new: hidden company, empty fields, the rate hint, no status, Cancel to the company', async () => {
    const c = await createCompany(srv);
    const res = await srv.get(`/assignments/new?company_id=${c}`);
    assert.equal(res.status, 200);
    assert.equal(heading(res.text), 'New assignment');
    assert.equal(formAction(res.text), '/assignments');
    assert.equal(inputValue(res.text, 'company_id'), String(c));
    assert.equal(inputValue(res.text, 'name'), '');
    assert.equal(inputValue(res.text, 'hourly_rate'), '');
    assert.match(res.text, /<textarea name="description" rows="3">\n<\/textarea>/);
    assert.match(res.text, /class="muted">Leave 0 to use the company's default rate\.</);
    assert.doesNotMatch(res.text, /name="status"/);
    assert.match(res.text, new RegExp(`hx-get="/main\\?company_id=${c}" hx-target="#main">Cancel<`));
  });

  test('edit: stored values, the status marked, the own company whatever the query says', async () => {
    const c = await createCompany(srv);
    const a = await createAssignment(srv, c, { name: 'Backend <api>', description: '\nTwo\nlines', hourly_rate: '640.5' });
    await srv.post(`/assignments/${a}`, { company_id: c, name: 'Backend <api>', description: '\nTwo\nlines', hourly_rate: '640.5', status: 'archived' });
    for (const query of [`?company_id=${c}`, '?company_id=9999', '?company_id=abc', '']) {
      const res = await srv.get(`/assignments/${a}/edit${query}`);
      assert.equal(heading(res.text), 'Edit assignment', query);
      assert.equal(formAction(res.text), `/assignments/${a}`);
      assert.equal(inputValue(res.text, 'company_id'), String(c), query);
      assert.match(res.text, new RegExp(
        `hx-get="/main\\?company_id=${c}&amp;assignment_id=${a}" hx-target="#main">Cancel<`), query);
    }
    const form = await editForm(c, a);
    assert.equal(inputValue(form, 'name'), 'Backend <api>');
    assert.equal(inputValue(form, 'hourly_rate'), '640.50');
    // The browser drops the one line break after the opening tag, so the
    // leading one of the description survives.
    assert.match(form, /<textarea name="description" rows="3">\n\nTwo\nlines<\/textarea>/);
    assert.match(form, /<option value="active">active<\/option>/);
    assert.match(form, /<option value="archived" selected>archived<\/option>/);
  });

  test('edit of an assignment that does not exist: main fragment of the query\'s company, "record not found"', async () => {
    const c = await createCompany(srv);
    const res = await srv.get(`/assignments/9999/edit?company_id=${c}`);
    assert.equal(appError(res.text), 'record not found');
    assert.deepEqual(selection(res.text), { company: c, assignment: 0 });
  });
});

describe('rate fallback', () => {
  test('0 or empty takes the company\'s rate at that moment, on create and on edit, and keeps it', async () => {
    const c = await createCompany(srv, { name: 'Rated', hourly_rate: '150' });
    const fromEmpty = await createAssignment(srv, c, { name: 'Empty rate', hourly_rate: '' });
    const fromZero = await createAssignment(srv, c, { name: 'Zero rate', hourly_rate: '0' });
    const fromNone = await createAssignment(srv, c, { name: 'No rate field' });
    const own = await createAssignment(srv, c, { name: 'Own rate', hourly_rate: '80' });
    assert.equal(await storedRate(c, fromEmpty), '150.00');
    assert.equal(await storedRate(c, fromZero), '150.00');
    assert.equal(await storedRate(c, fromNone), '150.00');
    assert.equal(await storedRate(c, own), '80.00');

    assert.equal(notice((await srv.post(`/assignments/${own}`, { company_id: c, name: 'Own rate', hourly_rate: '0' })).text),
      'Assignment updated.');
    assert.equal(await storedRate(c, own), '150.00');

    // A later change of the company's rate does not reach its assignments.
    await srv.post(`/companies/${c}`, { name: 'Rated', hourly_rate: '200' });
    for (const a of [fromEmpty, fromZero, fromNone, own]) assert.equal(await storedRate(c, a), '150.00');

    // The amount on the main screen uses the copied rate.
    const t = await createTask(srv, c, own, 'Work');
    await srv.post('/sessions/manual', { company_id: c, assignment_id: own, task_id: t, date: '14-03-2025', start: '09:00', end: '11:00' });
    assert.deepEqual(total((await mainOf(srv, c, own)).text), { hours: '2.00', amount: '300.00' });
  });

  test('a company without a rate, or none at all, leaves 0', async () => {
    const c = await createCompany(srv, { name: 'Free' });
    const a = await createAssignment(srv, c, { hourly_rate: '0' });
    assert.equal(await storedRate(c, a), '0.00');
    // The edit's company_id only picks the rate and the company shown.
    const rated = await createCompany(srv, { name: 'Dear', hourly_rate: '999' });
    await srv.post(`/assignments/${a}`, { company_id: 0, name: 'Backend', hourly_rate: '0' });
    assert.equal(await storedRate(c, a), '0.00');
    await srv.post(`/assignments/${a}`, { company_id: rated, name: 'Backend', hourly_rate: '0' });
    assert.equal(await storedRate(c, a), '999.00');
    assert.equal(inputValue(await editForm(0, a), 'company_id'), String(c), 'an edit never moves it');
  });
});

describe('assignment save', () => {
  test('create: notice, the new assignment selected and "active"', async () => {
    const c = await createCompany(srv);
    const res = await srv.post('/assignments', { company_id: c, name: 'Fresh', description: 'd', hourly_rate: '10' });
    assert.equal(notice(res.text), 'Assignment created.');
    const sel = selection(res.text);
    assert.equal(sel.company, c);
    assert.ok(sel.assignment > 0);
    assert.equal(picker(res.text, 'assignment_id').options.find((o) => o.selected).text, 'Fresh (active)');
  });

  test('POST /assignments/ID with 0, negative or non-numeric ID creates', async () => {
    const c = await createCompany(srv);
    for (const id of ['0', '-4', 'abc', 'new']) {
      const res = await srv.post(`/assignments/${id}`, { company_id: c, name: `via ${id}` });
      assert.equal(notice(res.text), 'Assignment created.', id);
    }
    assert.deepEqual((await assignmentLabels(c)).sort(),
      ['via -4 (active)', 'via 0 (active)', 'via abc (active)', 'via new (active)']);
  });

  test('create for a company that does not exist: "record not found", the form kept for that company, nothing stored', async () => {
    for (const c of [0, 9999, -1]) {
      const res = await srv.post('/assignments', { company_id: c, name: 'Orphan', description: 'typed', hourly_rate: '12.5' });
      assert.equal(res.status, 200);
      assert.equal(appError(res.text), 'record not found', String(c));
      assert.equal(notice(res.text), null);
      assert.equal(heading(res.text), 'New assignment');
      assert.equal(formAction(res.text), '/assignments');
      assert.equal(inputValue(res.text, 'company_id'), String(c));
      assert.equal(inputValue(res.text, 'name'), 'Orphan');
      assert.equal(inputValue(res.text, 'hourly_rate'), '12.5');
      assert.match(res.text, />\ntyped<\/textarea>/);
    }
    assert.deepEqual(await assignmentLabels(9999), []);
  });

  test('edit: notice, the edited assignment selected, fields replaced', async () => {
    const c = await createCompany(srv);
    const a = await createAssignment(srv, c, { name: 'Before', description: 'old', hourly_rate: '5' });
    const res = await srv.post(`/assignments/${a}`,
      { company_id: c, name: 'After', description: 'new', hourly_rate: '6', status: 'active' });
    assert.equal(notice(res.text), 'Assignment updated.');
    assert.deepEqual(selection(res.text), { company: c, assignment: a });
    const form = await editForm(c, a);
    assert.equal(inputValue(form, 'name'), 'After');
    assert.match(form, />\nnew<\/textarea>/);
    assert.equal(inputValue(form, 'hourly_rate'), '6.00');
  });

  test('an edit without status sets "active", also for an archived one; any other status is stored', async () => {
    const c = await createCompany(srv);
    const a = await createAssignment(srv, c, { name: 'Job', hourly_rate: '1' });
    await srv.post(`/assignments/${a}`, { company_id: c, name: 'Job', hourly_rate: '1', status: 'archived' });
    assert.deepEqual(await assignmentLabels(c), ['Job (archived)']);
    await srv.post(`/assignments/${a}`, { company_id: c, name: 'Job', hourly_rate: '1' });
    assert.deepEqual(await assignmentLabels(c), ['Job (active)']);
    await srv.post(`/assignments/${a}`, { company_id: c, name: 'Job', hourly_rate: '1', status: 'archived' });
    await srv.post(`/assignments/${a}`, { company_id: c, name: 'Job', hourly_rate: '1', status: '' });
    assert.deepEqual(await assignmentLabels(c), ['Job (active)']);

    await srv.post(`/assignments/${a}`, { company_id: c, name: 'Job', hourly_rate: '1', status: 'paused' });
    assert.deepEqual(await assignmentLabels(c), ['Job (paused)']);
    const form = await editForm(c, a);
    assert.doesNotMatch(form, /<option value="[a-z]+" selected>/, 'no offered status is marked');
  });

  test('edit of an assignment that does not exist: "update failed", the edit form kept', async () => {
    const c = await createCompany(srv);
    const res = await srv.post('/assignments/9999', { company_id: c, name: 'Ghost', status: 'archived' });
    assert.equal(appError(res.text), 'update failed');
    assert.equal(heading(res.text), 'Edit assignment');
    assert.equal(formAction(res.text), '/assignments/9999');
    assert.equal(inputValue(res.text, 'name'), 'Ghost');
    assert.match(res.text, /<option value="archived" selected>archived<\/option>/);
    assert.deepEqual(await assignmentLabels(c), []);
  });
});

describe('assignment delete', () => {
  test('deleted: notice, the company still selected, no assignment', async () => {
    const c = await createCompany(srv);
    const a = await createAssignment(srv, c);
    const res = await srv.post(`/assignments/${a}/delete?company_id=${c}`);
    assert.equal(notice(res.text), 'Assignment deleted.');
    assert.deepEqual(selection(res.text), { company: c, assignment: 0 });
    assert.deepEqual(await assignmentLabels(c), []);
  });

  test('every refusal shows the one fixed text with the assignment still selected', async () => {
    const c = await createCompany(srv);
    const a = await createAssignment(srv, c, { name: 'Busy' });
    await createTask(srv, c, a, 'Keeps it');
    for (const id of [String(a), '9999', '0', 'abc']) {
      const res = await srv.post(`/assignments/${id}/delete?company_id=${c}`);
      assert.equal(res.status, 200);
      assert.equal(appError(res.text), 'Cannot delete: remove its tasks first.', id);
      assert.equal(notice(res.text), null);
    }
    const res = await srv.post(`/assignments/${a}/delete?company_id=${c}`);
    assert.deepEqual(selection(res.text), { company: c, assignment: a });
    assert.deepEqual(await assignmentLabels(c), ['Busy (active)']);
  });
});
