// Bad input through the real executable: text that does not decode or
// holds control characters, numbers too large to print, forms past the
// reader's limits and invoices past their caps are refused, each the way
// its form answers other errors, and nothing changes; an invoice number
// with a line break cannot forge a line of the error log.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { startServer } from '../lib/server.mjs';
import { appError, createAssignment, createCompany, createTask, mainOf, notice } from '../lib/tracking.mjs';

let srv;
let c;
let a;
let t;
before(async () => {
  srv = await startServer();
  c = await createCompany(srv, { name: 'Acme', hourly_rate: '500' });
  a = await createAssignment(srv, c, { name: 'Backend' });
  t = await createTask(srv, c, a, 'Design');
  await srv.post('/sessions/manual', {
    company_id: c, assignment_id: a, task_id: t, date: '03-03-2025', start: '09:00', end: '10:00',
  });
});
after(() => srv?.stop());

// A form body sent exactly as written: escapes no browser would send.
const postRaw = (path, body) => srv.request('POST', path, {
  body, headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
});

// Everything a refused request could have changed: the main fragment of
// the seeded selection (companies, assignments, tasks, sessions, totals),
// the settings page and the invoice form's proposed number.
async function everything() {
  return [
    (await mainOf(srv, c, a)).text,
    (await srv.get(`/main?company_id=${c}`)).text,
    (await srv.get('/settings')).text,
    (await srv.get(`/invoice?company_id=${c}&assignment_id=${a}`)).text,
  ];
}

describe('a field with text that cannot be taken', () => {
  const ids = () => `company_id=${c}&assignment_id=${a}`;
  const cases = () => [
    // [path, body, error text]
    ['/companies', 'name=%FF', 'Invalid text in Name.'],
    ['/companies', 'name=A%00B', 'Invalid text in Name.'],
    ['/companies', 'name=Ok&address=100%', 'Invalid text in Address.'],
    ['/companies', 'name=Ok&contact_email=%E2%82', 'Invalid text in Email.'],
    [`/companies/${c}`, 'name=Ok&contact_phone=%1B%5B2J', 'Invalid text in Phone.'],
    ['/companies', 'name=Ok&hourly_rate=1e308', 'Rate is too large.'],
    [`/companies/${c}`, 'name=Ok&hourly_rate=1000000000000', 'Rate is too large.'],
    ['/assignments', `company_id=${c}&name=%C0%AF`, 'Invalid text in Name.'],
    ['/assignments', `company_id=${c}&name=Ok&description=%FF`, 'Invalid text in Description.'],
    [`/assignments/${a}`, `company_id=${c}&name=Ok&hourly_rate=1e400`, 'Rate is too large.'],
    [`/assignments/${a}`, `company_id=${c}&name=Ok&status=%07`, 'Invalid text in Status.'],
    ['/tasks', `${ids()}&name=%FF`, 'Invalid text in New task name.'],
    [`/tasks/${t}`, `${ids()}&name=x%zz`, 'Invalid text in Task name.'],
    ['/sessions/manual', `${ids()}&task_id=new&new_task_name=%FF&date=03-03-2025&start=09:00&end=10:00`,
     'Invalid text in New task name.'],
    ['/sessions/manual', `${ids()}&task_id=new&new_task_name=Fresh&date=03-03-2025%00&start=09:00&end=10:00`,
     'Invalid text in Date.'],
    ['/sessions/manual', `${ids()}&task_id=${t}&date=03-03-2025&start=%FF&end=10:00`, 'Invalid text in Start.'],
    ['/invoice', `${ids()}&invoice_number=%FF`, 'Invalid text in Invoice number.'],
    ['/invoice', `${ids()}&invoice_number=X&comment=%0B`, 'Invalid text in Comment.'],
    ['/invoice', `${ids()}&invoice_number=X&from_vat=%C3`, 'Invalid text in V-tal.'],
    ['/invoice', `${ids()}&invoice_number=X&mvg=1e12`, 'MVG is too large.'],
    ['/invoice', `${ids()}&invoice_number=X&extra_desc=Router&extra_qty=1e13&extra_price=1`, 'Quantity is too large.'],
    ['/invoice', `${ids()}&invoice_number=X&extra_desc=Router&extra_qty=1&extra_price=-1e400`, 'Price is too large.'],
  ];

  test('each answers the main fragment with its message, and nothing changes', async () => {
    const before = await everything();
    for (const [path, body, error] of cases()) {
      const res = await postRaw(path, body);
      assert.equal(res.status, 200, `${path} ${body}`);
      assert.equal(res.headers['content-type'], 'text/html; charset=utf-8', `${path} ${body}`);
      assert.equal(appError(res.text), error, `${path} ${body}`);
      assert.equal(notice(res.text), null, `${path} ${body}`);
    }
    assert.deepEqual(await everything(), before);
  });

  test('the settings page answers with itself, the settings as they were', async () => {
    const before = await everything();
    const settingsCases = [
      ['company_name=%FF&company_address=New', 'Invalid text in Company name.'],
      ['company_name=X&bank_info=Reg%0D%0A%1B', 'Invalid text in Bank info.'],
      ['company_name=X&tax_id=%00', 'Invalid text in V-tal.'],
      [`company_name=X&company_web=${'w'.repeat(64 * 1024 + 1)}`, 'Web is too long (at most 64 KiB).'],
      ['company_name=X&mvg_percent=1e308', 'MVG is too large.'],
    ];
    for (const [body, error] of settingsCases) {
      const res = await postRaw('/settings', body);
      assert.equal(res.status, 200, body);
      assert.equal(appError(res.text), error, body);
      assert.doesNotMatch(res.text, /Saved\./, body);
      assert.match(res.text, /name="company_name" value="Testwick Consulting"/, body);
    }
    assert.deepEqual(await everything(), before);
  });

  test('tab, CR and LF are text; a name given only as %FF no longer makes a company', async () => {
    const res = await postRaw('/companies', 'name=Tab%09and%0D%0Abreak');
    assert.equal(notice(res.text), 'Company created.');
    const names = (await srv.get('/main')).text;
    assert.match(names, /Tab\tand\r?\nbreak/);
    assert.doesNotMatch(names, /<option value="\d+"><\/option>/);  // no company without a name
  });
});

describe('forms past the reader\'s limits', () => {
  test('10,001 fields, or a value over 1 MiB, answer 413 and change nothing', async () => {
    const before = await everything();
    const cases = [
      ['POST', '/companies', `name=Many&${'a&'.repeat(10_000)}`, '413 too many form fields\n'],
      ['POST', '/companies', `name=${'x'.repeat(1024 * 1024 + 1)}`, '413 form field too large\n'],
      ['POST', '/companies', `name=${'%3C'.repeat(1024 * 1024 + 1)}`, '413 form field too large\n'],
      ['POST', '/void', 'a&'.repeat(5 * 1024 * 1024), '413 too many form fields\n'],
      ['GET', `/main?${'q&'.repeat(10_001)}`, undefined, '413 too many form fields\n'],
    ];
    for (const [method, path, body, text] of cases) {
      const res = await srv.request(method, path, {
        body, headers: body === undefined ? {} : { 'Content-Type': 'application/x-www-form-urlencoded' },
      });
      assert.equal(res.status, 413, `${method} ${path.slice(0, 40)}`);
      assert.equal(res.text, text);
      assert.equal(res.headers['content-type'], 'text/plain; charset=utf-8');
    }
    assert.deepEqual(await everything(), before);
  });

  test('a name of exactly 1 MiB and 10,000 fields are taken', async () => {
    const name = '<'.repeat(1024 * 1024);
    const res = await postRaw('/companies', `name=${'%3C'.repeat(1024 * 1024)}&${'a&'.repeat(9_999)}`);
    assert.equal(res.status, 200);
    assert.equal(notice(res.text), 'Company created.');
    assert.ok(res.text.includes('&lt;'.repeat(1024 * 1024)));
    assert.ok(!res.text.includes(name));
    // Gone again, so that the other tests' pages stay small.
    const id = res.text.match(/<option value="(\d+)" selected>/)[1];
    assert.equal(notice((await srv.post(`/companies/${id}/delete`)).text), 'Company deleted.');
  });
});

describe('invoice caps', () => {
  test('1,001 extra lines and 64 KiB texts are refused on the form, no invoice made', async () => {
    const before = await everything();
    const line = 'extra_desc=Router&extra_qty=1&extra_unit=stk&extra_price=2&';
    const ids = `company_id=${c}&assignment_id=${a}&invoice_number=CAP`;
    const long = 'x'.repeat(64 * 1024 + 1);
    const cases = [
      [`${ids}&${line.repeat(1001)}`, 'Too many extra lines (at most 1000).'],
      [`${ids}&comment=${long}`, 'Comment is too long (at most 64 KiB).'],
      [`${ids}&from_name=${long}`, 'Name is too long (at most 64 KiB).'],
      [`${ids}&bank_info=${long}`, 'Bank info is too long (at most 64 KiB).'],
      [`${ids}&extra_desc=${long}&extra_qty=1&extra_price=1`, 'Description is too long (at most 64 KiB).'],
    ];
    for (const [body, error] of cases) {
      const res = await postRaw('/invoice', body);
      assert.equal(res.status, 200);
      assert.equal(res.headers['content-type'], 'text/html; charset=utf-8');
      assert.equal(appError(res.text), error);
    }
    assert.deepEqual(await everything(), before);
  });
});

describe('the error log', () => {
  test('an invoice number with CR LF, generated twice, cannot forge a line', async () => {
    const forged = 'N1\r\nINFO\t2026/01/01 00:00:00 FORGED: invoice number already exists';
    const fields = {
      company_id: c, assignment_id: a, invoice_number: forged, due_days: '8', mvg: '25',
    };
    // The second is refused on the form before any PDF, so nothing about
    // it is logged but its request line, whose path carries no number.
    const first = await srv.post('/invoice', fields);
    assert.equal(first.headers['content-type'], 'application/pdf');
    const second = await srv.post('/invoice', fields);
    assert.equal(second.headers['content-type'], 'text/html; charset=utf-8');
    assert.match(second.text, /is already used\./);
    await srv.waitForLine(/POST \/invoice /);
    for (const l of [...srv.stdout, ...srv.stderr]) {
      assert.match(l, /^(INFO|ERROR)\t\d{4}\/\d\d\/\d\d \d\d:\d\d:\d\d /, JSON.stringify(l));
      assert.doesNotMatch(l, /^\S+\t2026\/01\/01 00:00:00 FORGED/);
    }
  });
});
