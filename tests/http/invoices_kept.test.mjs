// Issued invoices over HTTP, on both stores: kept and downloaded again
// byte for byte, their time locked, cancelled by a credit note whose
// figures are the exact negatives, dated on the form, and the unbilled
// figure beside the total.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { dataFolder, startDurable } from '../lib/durable.mjs';
import { addManualSession, createAssignment, createCompany, createTask } from '../lib/seed.mjs';
import { startServer } from '../lib/server.mjs';

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'brindlow-kept-'));
after(() => fs.rmSync(tmp, { recursive: true, force: true }));

let pdfCount = 0;
function pdfText(body) {
  const file = path.join(tmp, `${++pdfCount}.pdf`);
  fs.writeFileSync(file, body);
  execFileSync('qpdf', ['--check', file]);
  return execFileSync('pdftotext', ['-layout', file, '-']).toString('utf8');
}

// The figures of a PDF's lines and totals, in reading order: "4.17", "-3961.50"...
const figures = (text) => text.match(/-?\d+\.\d\d(?!\d)/g) ?? [];

const errorOf = (html) => html.match(/<p class="error">([^<]*)<\/p>/)?.[1];
const noticeOf = (html) => html.match(/<p class="notice">([^<]*)<\/p>/)?.[1];

function invoiceFields(companyID, assignmentID, number, extra = {}) {
  return {
    company_id: companyID, assignment_id: assignmentID, invoice_number: number, due_days: '8', mvg: '25',
    comment: '', from_name: 'Testwick', from_address: 'Road 1', from_phone: '', from_email: '', from_web: '',
    from_vat: '', bank_info: 'Bank', ...extra,
  };
}

// The invoices listed on a screen: [{ id, number, total, state }], in order.
function listedInvoices(html) {
  const rows = [...html.matchAll(/<tr>\s*<td>([^<]*)<\/td>\s*<td>[^<]*<\/td>\s*<td>[^<]*<\/td>\s*<td class="num">([^<]*)<\/td>\s*<td>([^<]*)<\/td>([\s\S]*?)<\/tr>/g)];
  return rows.map((m) => ({
    number: m[1], total: m[2], state: m[3],
    id: Number(m[4].match(/\/invoices\/(\d+)\/pdf/)?.[1] ?? 0),
    cancellable: m[4].includes('/cancel"'),
  }));
}

for (const store of ['memory', 'sqlite']) {
  describe(`kept invoices (${store} store)`, () => {
    let data, srv, acme, web, design, code;
    const start = async () => (store === 'sqlite' ? startDurable(data.db) : startServer({ env: { TZ: 'UTC' } }));
    const main = async () => (await srv.get(`/main?company_id=${acme}&assignment_id=${web}`)).text;

    before(async () => {
      data = dataFolder();
      srv = await start();
      acme = await createCompany(srv, { name: 'Acme', hourly_rate: '950' });
      web = await createAssignment(srv, acme, { name: 'Web', hourly_rate: '0' });
      design = await createTask(srv, acme, web, 'Design');
      code = await createTask(srv, acme, web, 'Code');
      // The sessions: 85, 125 and 40 minutes.
      await addManualSession(srv, acme, web, design, { date: '01-12-2026', start: '09:00', end: '10:25' });
      await addManualSession(srv, acme, web, design, { date: '03-12-2026', start: '09:00', end: '11:05' });
      await addManualSession(srv, acme, web, code, { date: '19-12-2026', start: '14:00', end: '14:40' });
    });
    after(async () => { await srv.stop(); data.remove(); });

    let first;  // { id, bytes, headers }
    test('the form says what it bills; the invoice is kept and listed', async () => {
      assert.doesNotMatch(await main(), /Unbilled:/);
      const form = (await srv.get(`/invoice?company_id=${acme}&assignment_id=${web}`)).text;
      assert.match(form, /Acme · 4\.17 hrs to bill = 3961\.50 DKK before MVG/);
      assert.match(form, /Bills 3 sessions from 01-12-2026 to 19-12-2026\./);

      const res = await srv.post('/invoice', invoiceFields(acme, web, 'K-1', { invoice_date: '19-12-2026' }));
      assert.equal(res.headers['content-type'], 'application/pdf');
      const text = pdfText(res.body);
      assert.match(text, /19\/12\/2026/);
      assert.match(text, /Fellir á dato 27\/12\/2026/);  // 8 days after the chosen date
      // A line per task, the newest session's task first.
      assert.deepEqual(figures(text).slice(0, 9),
        ['0.67', '950.00', '636.50', '3.50', '950.00', '3325.00', '3961.50', '990.38', '4951.88']);

      const listed = listedInvoices(await main());
      assert.equal(listed.length, 1);
      assert.equal(res.headers['content-location'], `/invoices/${listed[0].id}/pdf`);
      assert.deepEqual({ ...listed[0], id: 0 }, { number: 'K-1', total: '4951.88', state: 'issued', id: 0, cancellable: true });
      first = { id: listed[0].id, bytes: res.body, headers: res.headers };
    });

    test('a download is the first one byte for byte, whatever changed since', async () => {
      const download = async () => {
        const res = await srv.get(`/invoices/${first.id}/pdf`);
        assert.equal(res.status, 200);
        for (const h of ['content-type', 'content-disposition', 'content-length']) {
          assert.equal(res.headers[h], first.headers[h], h);
        }
        assert.ok(res.body.equals(first.bytes), 'the bytes as issued');
      };
      await download();
      const settings = await srv.post('/settings', {
        company_name: 'Renamed sender', company_address: 'Elsewhere', company_phone: '1', company_email: 'x@y.example',
        company_web: 'y.example', tax_id: '1', bank_info: 'Other bank', payment_terms_days: '30', mvg_percent: '12.5',
      });
      assert.equal(errorOf(settings.text), undefined);
      const renamed = await srv.post(`/companies/${acme}`, { name: 'Acme Renamed', hourly_rate: '1200', address: 'New road' });
      assert.equal(errorOf(renamed.text), undefined);
      const moved = await srv.post(`/assignments/${web}`, { company_id: acme, name: 'Web 2', hourly_rate: '1500', status: 'active' });
      assert.equal(errorOf(moved.text), undefined);
      await download();
      if (store === 'sqlite') {
        await srv.stop();
        srv = await start();
        await download();
      }
      const missing = await srv.get('/invoices/999/pdf');
      assert.equal(missing.status, 404);
    });

    test('billed time is locked, and the refusal names the invoice', async () => {
      const html = await main();
      const sessionIDs = [...html.matchAll(/\/sessions\/(\d+)\/delete/g)].map((m) => m[1]);
      assert.equal(sessionIDs.length, 3);
      const lock = ' is on invoice K-1: cancel the invoice to change it.';
      const ca = `company_id=${acme}&assignment_id=${web}`;
      const cases = [
        ['edit a session', () => srv.post(`/sessions/${sessionIDs[0]}`, {
          company_id: acme, assignment_id: web, task_id: design, date: '19-12-2026', start: '08:00', end: '12:00',
        }), `This session${lock}`],
        ['delete a session', () => srv.post(`/sessions/${sessionIDs[1]}/delete?${ca}`), `This session${lock}`],
        ['delete a task', () => srv.post(`/tasks/${design}/delete?${ca}`), `Time of this task${lock}`],
        ['delete the assignment', () => srv.post(`/assignments/${web}/delete?company_id=${acme}`), `Time of this assignment${lock}`],
      ];
      for (const [what, attempt, message] of cases) {
        const res = await attempt();
        assert.equal(res.status, 200, what);
        assert.equal(errorOf(res.text), message, what);
      }
      assert.match(await main(), /Total: <b>4\.17 hrs<\/b> = <b>6255\.00 DKK<\/b>/);  // at the assignment's new 1500 an hour
    });

    test('the unbilled figure shows once time is billed, and the form bills it alone', async () => {
      await addManualSession(srv, acme, web, code, { date: '20-12-2026', start: '10:00', end: '10:20' });
      const html = await main();
      // 1.00 + 3.50 hours at 1500; unbilled the new 20 minutes.
      assert.match(html, /Total: <b>4\.50 hrs<\/b> = <b>6750\.00 DKK<\/b> · Unbilled: <b>0\.33 hrs<\/b> = <b>495\.00 DKK<\/b>/);
      const form = (await srv.get(`/invoice?company_id=${acme}&assignment_id=${web}`)).text;
      assert.match(form, /0\.33 hrs to bill = 495\.00 DKK before MVG/);
      assert.match(form, /Bills 1 session from 20-12-2026 to 20-12-2026\./);
    });

    test('a racing second invoice for the same time bills nothing twice', async () => {
      const [a, b] = await Promise.all([
        srv.post('/invoice', invoiceFields(acme, web, 'K-2a')),
        srv.post('/invoice', invoiceFields(acme, web, 'K-2b')),
      ]);
      const pdfs = [a, b].filter((r) => r.headers['content-type'] === 'application/pdf');
      const refused = [a, b].filter((r) => r.headers['content-type'] !== 'application/pdf');
      // Either the second came after the first recorded (nothing left, an
      // invoice of nothing) or it raced it and was refused.
      for (const r of refused) assert.match(r.text, /The time to bill changed meanwhile/);
      const billing = pdfs.map((r) => figures(pdfText(r.body))[0]);
      assert.equal(billing.filter((f) => f === '0.33').length, 1, JSON.stringify(billing));
      const listed = listedInvoices(await main());
      for (const inv of listed.filter((i) => i.number !== 'K-1' && i.total === '0.00')) {
        const res = await srv.post(`/invoices/${inv.id}/cancel`, { company_id: acme, assignment_id: web });
        assert.match(noticeOf(res.text), /is cancelled by credit note/);
      }
    });

    test('cancelling issues a credit note of exact negatives and frees the time', async () => {
      const before = listedInvoices(await main());
      const original = before.find((i) => i.number === 'K-1');
      const res = await srv.post(`/invoices/${original.id}/cancel`, { company_id: acme, assignment_id: web });
      const notice = noticeOf(res.text);
      assert.match(notice, /^Invoice K-1 is cancelled by credit note (\S+); its time can be billed again\.$/);
      const creditNumber = notice.match(/credit note (\S+);/)[1];
      assert.match(creditNumber, /^\d{4}-\d\d-\d\d_\d+$/);  // the same numbering

      const after = listedInvoices(res.text);
      const credit = after.find((i) => i.number === creditNumber);
      assert.equal(after.find((i) => i.number === 'K-1').state, 'cancelled');
      assert.equal(credit.state, 'credit note for K-1');
      assert.equal(credit.total, '-4951.88');
      assert.equal(credit.cancellable, false);
      assert.equal(after.find((i) => i.number === 'K-1').cancellable, false);

      const originalText = pdfText(first.bytes);
      const creditText = pdfText((await srv.get(`/invoices/${credit.id}/pdf`)).body);
      // The lines' quantities and amounts negated, the prices as they were,
      // then the totals negated.
      const [q1, p1, a1, q2, p2, a2, sub, vat, total] = figures(originalText);
      assert.deepEqual(figures(creditText).slice(0, 9),
        [`-${q1}`, p1, `-${a1}`, `-${q2}`, p2, `-${a2}`, `-${sub}`, `-${vat}`, `-${total}`]);
      assert.match(creditText, /Í alt DKK við MVG\s+-4951\.88/);
      // Titled a credit note, citing the invoice it cancels and its date.
      assert.match(creditText, /Kreditnota/);
      assert.doesNotMatch(creditText, /^\s*Faktura\s*$/m);
      assert.match(creditText, /Kreditnota fyri faktura K-1 frá \d\d[-/]\d\d[-/]\d{4}/);
      assert.match(creditText, /-990\.38/);

      // Neither is cancelled again.
      const twice = await srv.post(`/invoices/${original.id}/cancel`, { company_id: acme, assignment_id: web });
      assert.equal(errorOf(twice.text), 'Invoice K-1 is already cancelled.');
      const ofCredit = await srv.post(`/invoices/${credit.id}/cancel`, {});
      assert.equal(errorOf(ofCredit.text), 'A credit note cannot be cancelled.');

      // The freed time (K-2 still bills the 20 minutes) is billable again,
      // at today's rate.
      const html = await main();
      assert.match(html, /Unbilled: <b>4\.17 hrs<\/b> = <b>6255\.00 DKK<\/b>/);
      const form = (await srv.get(`/invoice?company_id=${acme}&assignment_id=${web}`)).text;
      assert.match(form, /4\.17 hrs to bill = 6255\.00 DKK before MVG/);
      assert.match(form, /Bills 3 sessions from 01-12-2026 to 19-12-2026\./);
      const again = await srv.post('/invoice', invoiceFields(acme, web, 'K-3'));
      assert.equal(again.headers['content-type'], 'application/pdf');
      assert.deepEqual(figures(pdfText(again.body)).slice(0, 6), ['0.67', '1500.00', '1005.00', '3.50', '1500.00', '5250.00']);
    });

    // Each draws the day's next number for its credit note: side by side
    // they would draw the same one, and every one must still succeed.
    test('cancellations side by side each get a credit note of their own', async () => {
      const ids = [];
      for (let i = 0; i < 6; i++) {
        const res = await srv.post('/invoice', invoiceFields(acme, web, `P-${i}`, {
          extra_desc: 'Hosting', extra_qty: '1', extra_unit: 'stk', extra_price: String(100 + i),
        }));
        ids.push(Number(res.headers['content-location'].match(/\/invoices\/(\d+)\/pdf/)[1]));
      }
      const answers = await Promise.all(ids.map((id) => srv.post(`/invoices/${id}/cancel`, {})));
      const numbers = answers.map((a) => noticeOf(a.text)?.match(/credit note (\S+);/)?.[1]);
      assert.equal(numbers.filter(Boolean).length, 6, JSON.stringify(answers.map((a) => errorOf(a.text))));
      assert.equal(new Set(numbers).size, 6);
    });

    test('the page of every invoice lists them newest first, whole on a direct load', async () => {
      const fragment = await srv.get('/invoices', { headers: { 'HX-Request': 'true' } });
      assert.equal(fragment.status, 200);
      assert.doesNotMatch(fragment.text, /<!DOCTYPE html>/);
      const listed = listedInvoices(fragment.text);
      assert.ok(listed.length >= 4);
      assert.equal(listed.at(-1).number, 'K-1');  // dated 19-12-2026, before the rest
      const page = await srv.get('/invoices');
      assert.match(page.text, /^<!DOCTYPE html>/);
      assert.match(page.text, /<a href="\/invoices" hx-get="\/invoices" hx-target="#main">Invoices<\/a>/);
      assert.match(page.text, /<h2>Invoices<\/h2>/);
    });
  });
}
