// Company management through the real executable: the form, saves, edits
// and deletes, each answered inside a status-200 fragment.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { startServer } from '../lib/server.mjs';
import {
  appError, createAssignment, createCompany, formAction, heading, inputValue, notice, picker, selection,
} from '../lib/tracking.mjs';

let srv;
before(async () => { srv = await startServer(); });
after(() => srv?.stop());

const companyNames = async () =>
  picker((await srv.get('/main')).text, 'company_id').options.slice(1).map((o) => o.text);

describe('company form', () => {
  test('new: empty fields posting to /companies, Cancel back to no company', async () => {
    const res = await srv.get('/companies/new');
    assert.equal(res.status, 200);
    assert.equal(res.headers['content-type'], 'text/html; charset=utf-8');
    assert.equal(heading(res.text), 'New company');
    assert.equal(formAction(res.text), '/companies');
    for (const name of ['name', 'address', 'contact_email', 'contact_phone', 'hourly_rate']) {
      assert.equal(inputValue(res.text, name), '', name);
    }
    assert.match(res.text, /<input type="text" name="name" value="" required>/);
    assert.match(res.text, /<input type="number" step="0.01" name="hourly_rate"/);
    assert.match(res.text, /hx-get="\/main\?company_id=0" hx-target="#main">Cancel</);
  });

  test('edit: the stored values, the rate with two decimals, posting to /companies/ID', async () => {
    const id = await createCompany(srv, {
      name: 'Tórshavn <Data> & "Co"', address: "Vágsbotnur 1", contact_email: 'a@b.fo',
      contact_phone: '+298 123456', hourly_rate: '812.5',
    });
    const res = await srv.get(`/companies/${id}/edit`);
    assert.equal(heading(res.text), 'Edit company');
    assert.equal(formAction(res.text), `/companies/${id}`);
    assert.equal(inputValue(res.text, 'name'), 'Tórshavn <Data> & "Co"');
    assert.match(res.text, /value="Tórshavn &lt;Data&gt; &amp; &quot;Co&quot;"/);
    assert.equal(inputValue(res.text, 'address'), 'Vágsbotnur 1');
    assert.equal(inputValue(res.text, 'contact_email'), 'a@b.fo');
    assert.equal(inputValue(res.text, 'contact_phone'), '+298 123456');
    assert.equal(inputValue(res.text, 'hourly_rate'), '812.50');
    assert.match(res.text, new RegExp(`hx-get="/main\\?company_id=${id}" hx-target="#main">Cancel<`));
  });

  test('edit of a company that does not exist: main fragment, nothing selected, "record not found"', async () => {
    const res = await srv.get('/companies/9999/edit');
    assert.equal(res.status, 200);
    assert.equal(appError(res.text), 'record not found');
    assert.deepEqual(selection(res.text), { company: 0, assignment: 0 });
    assert.equal(heading(res.text), null);
  });

  test('edit with an identifier that is 0, negative or no number shows the form for a new company', async () => {
    for (const id of ['0', '-3', 'abc']) {
      const res = await srv.get(`/companies/${id}/edit`);
      assert.equal(heading(res.text), 'New company', id);
    }
  });
});

describe('company save', () => {
  test('create: notice, the new company selected, no assignment', async () => {
    const res = await srv.post('/companies', { name: 'Norðlýsi', hourly_rate: '150' });
    assert.equal(res.status, 200);
    assert.equal(notice(res.text), 'Company created.');
    assert.equal(appError(res.text), null);
    const sel = selection(res.text);
    assert.ok(sel.company > 0);
    assert.equal(picker(res.text, 'company_id').options.find((o) => o.selected).text, 'Norðlýsi');
    assert.equal(picker(res.text, 'assignment_id').selected, '0');
  });

  test('POST /companies/ID with 0, negative, non-numeric or "new" creates a company', async () => {
    for (const id of ['0', '-1', '-9223372036854775808', 'abc', 'new', '5x']) {
      const name = `created via ${id}`;
      const res = await srv.post(`/companies/${id}`, { name });
      assert.equal(notice(res.text), 'Company created.', id);
      assert.ok((await companyNames()).includes(name), id);
    }
  });

  test('update: notice, stays selected, every field replaced', async () => {
    const id = await createCompany(srv, { name: 'Old name', address: 'Old road', hourly_rate: '100' });
    const res = await srv.post(`/companies/${id}`, {
      name: 'New name', address: 'New road', contact_email: 'x@y.fo', contact_phone: '1', hourly_rate: '99.99',
    });
    assert.equal(notice(res.text), 'Company updated.');
    assert.deepEqual(selection(res.text), { company: id, assignment: 0 });
    const form = (await srv.get(`/companies/${id}/edit`)).text;
    assert.equal(inputValue(form, 'name'), 'New name');
    assert.equal(inputValue(form, 'address'), 'New road');
    assert.equal(inputValue(form, 'contact_email'), 'x@y.fo');
    assert.equal(inputValue(form, 'hourly_rate'), '99.99');
  });

  test('omitted fields are stored empty, an empty or unreadable rate as 0', async () => {
    const id = await createCompany(srv, { name: 'Full', address: 'Road', contact_email: 'e', hourly_rate: '500' });
    for (const rate of ['', 'abc', undefined]) {
      const fields = { name: 'Bare' };
      if (rate !== undefined) fields.hourly_rate = rate;
      assert.equal(notice((await srv.post(`/companies/${id}`, fields)).text), 'Company updated.');
      const form = (await srv.get(`/companies/${id}/edit`)).text;
      assert.equal(inputValue(form, 'address'), '', String(rate));
      assert.equal(inputValue(form, 'contact_email'), '');
      assert.equal(inputValue(form, 'hourly_rate'), '0.00', String(rate));
      await srv.post(`/companies/${id}`, { name: 'Bare', hourly_rate: '500' });
    }
    const created = await createCompany(srv, { name: 'No rate', hourly_rate: 'x1' });
    assert.equal(inputValue((await srv.get(`/companies/${created}/edit`)).text, 'hourly_rate'), '0.00');
  });

  test('texts are stored exactly as sent: no trimming, an empty name accepted', async () => {
    const id = await createCompany(srv, { name: '  padded  ' });
    assert.equal(inputValue((await srv.get(`/companies/${id}/edit`)).text, 'name'), '  padded  ');
    const res = await srv.post('/companies', { name: '' });
    assert.equal(notice(res.text), 'Company created.');
  });

  test('form fields missing from the body are read from the query string', async () => {
    const res = await srv.post('/companies?name=From+query&hourly_rate=7', { address: 'Body road' });
    const id = selection(res.text).company;
    const form = (await srv.get(`/companies/${id}/edit`)).text;
    assert.equal(inputValue(form, 'name'), 'From query');
    assert.equal(inputValue(form, 'address'), 'Body road');
    assert.equal(inputValue(form, 'hourly_rate'), '7.00');
  });

  test('update of a company that does not exist: "update failed", nothing selected, nothing stored', async () => {
    const before = await companyNames();
    const res = await srv.post('/companies/9999', { name: 'Ghost' });
    assert.equal(res.status, 200);
    assert.equal(appError(res.text), 'update failed');
    assert.equal(notice(res.text), null);
    assert.deepEqual(selection(res.text), { company: 0, assignment: 0 });
    assert.deepEqual(await companyNames(), before);
  });
});

describe('company delete', () => {
  test('deleted: notice, nothing selected, gone from the picker', async () => {
    const id = await createCompany(srv, { name: 'Short-lived' });
    const res = await srv.post(`/companies/${id}/delete`);
    assert.equal(notice(res.text), 'Company deleted.');
    assert.deepEqual(selection(res.text), { company: 0, assignment: 0 });
    assert.ok(!(await companyNames()).includes('Short-lived'));
  });

  test('every refusal shows the one fixed text with the company still selected', async () => {
    const parent = await createCompany(srv, { name: 'Parent' });
    const a = await createAssignment(srv, parent, { name: 'Child' });
    for (const id of [String(parent), '9999', '0', '-2', 'abc']) {
      const res = await srv.post(`/companies/${id}/delete`);
      assert.equal(res.status, 200, id);
      assert.equal(appError(res.text), 'Cannot delete: remove its assignments first.', id);
      assert.equal(notice(res.text), null, id);
    }
    const refused = await srv.post(`/companies/${parent}/delete`);
    assert.equal(selection(refused.text).company, parent);
    // The refused company and its assignment are untouched.
    const main = (await srv.get(`/main?company_id=${parent}&assignment_id=${a}`)).text;
    assert.deepEqual(selection(main), { company: parent, assignment: a });
  });
});
