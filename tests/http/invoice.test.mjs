// The invoice form and the generation request over HTTP, on the real
// executable: error answers, the form's figures and defaults, and the PDF
// download with its headers, checked with qpdf and pdftotext.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { addManualSession, createAssignment, createCompany, createTask } from '../lib/seed.mjs';
import { startServer } from '../lib/server.mjs';

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'brindlow-invoice-'));
after(() => fs.rmSync(tmp, { recursive: true, force: true }));

// qpdf --check must pass; returns the text pdftotext reads from the PDF.
let pdfCount = 0;
function checkPdf(body) {
  const file = path.join(tmp, `${++pdfCount}.pdf`);
  fs.writeFileSync(file, body);
  execFileSync('qpdf', ['--check', file]);  // throws on a damaged file
  return execFileSync('pdftotext', ['-layout', file, '-'], { maxBuffer: 1 << 28 }).toString('utf8');
}

function pad(n) { return String(n).padStart(2, '0'); }
function isoDate(d) { return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`; }
function slashDate(d) { return `${pad(d.getDate())}/${pad(d.getMonth() + 1)}/${d.getFullYear()}`; }

// A finished session on a new task of the assignment.
async function session(srv, companyID, assignmentID, taskName, start, end) {
  const task = await createTask(srv, companyID, assignmentID, taskName);
  await addManualSession(srv, companyID, assignmentID, task, { date: '03-03-2025', start, end });
}

// Each call takes the next number (T-1, T-2, ...): a number is issued once.
let invoiceCount = 0;
const invoiceFields = (assignmentID, extra = []) => [
  ['company_id', '0'], ['assignment_id', String(assignmentID)],
  ['invoice_number', `T-${++invoiceCount}`], ['due_days', '8'], ['mvg', '25'],
  ['comment', ''], ['from_name', 'Testwick'], ['from_address', 'Road 1'],
  ['from_phone', ''], ['from_email', ''], ['from_web', ''], ['from_vat', ''],
  ['bank_info', 'Bank\r\nIBAN FO00'], ...extra,
];
const withField = (fields, name, value) => fields.map(([n, v]) => [n, n === name ? value : v]);

describe('invoice form', () => {
  let srv, acme, other, web, cheap;
  before(async () => {
    srv = await startServer({ config: { mvg_percent: 12.5, payment_terms_days: 30 } });
    acme = await createCompany(srv, { name: 'Acme', hourly_rate: '800' });
    other = await createCompany(srv, { name: 'Other', hourly_rate: '0' });
    web = await createAssignment(srv, acme, { name: 'Web <shop>', hourly_rate: '0' });  // the company's rate
    await session(srv, acme, web, 'Build', '09:00', '10:30');
    const free = await createCompany(srv, { name: 'Free', hourly_rate: '0' });
    cheap = await createAssignment(srv, free, { name: 'Pro bono', hourly_rate: '0' });
  });
  after(() => srv.stop());

  for (const query of ['', '?company_id=1', '?company_id=1&assignment_id=0', '?assignment_id=x']) {
    test(`GET /invoice${query} asks for an assignment`, async () => {
      const res = await srv.get(`/invoice${query}`);
      assert.equal(res.status, 200);
      assert.equal(res.headers['content-type'], 'text/html; charset=utf-8');
      assert.match(res.text, /<p class="error">Select an assignment before making an invoice\.<\/p>/);
    });
  }

  test('an unknown assignment gives the store error', async () => {
    const res = await srv.get('/invoice?company_id=1&assignment_id=99');
    assert.equal(res.status, 200);
    assert.match(res.text, /<p class="error">record not found<\/p>/);
  });

  test('the figures use the company rate when the assignment has none', async () => {
    const res = await srv.get(`/invoice?company_id=${other}&assignment_id=${web}`);
    assert.equal(res.status, 200);
    assert.match(res.text, /<h2>Invoice — Web &lt;shop&gt;<\/h2>/);
    assert.match(res.text, /Acme · 1\.50 hrs to bill = 1200\.00 DKK before MVG/);
    // The company comes from the assignment, not from the query.
    assert.match(res.text, new RegExp(`name="company_id" value="${acme}"`));
    assert.match(res.text, new RegExp(`name="assignment_id" value="${web}"`));
    assert.match(res.text, new RegExp(`hx-get="/main\\?company_id=${acme}&amp;assignment_id=${web}"`));
  });

  test('both rates 0 price the work at 0.00', async () => {
    const res = await srv.get(`/invoice?assignment_id=${cheap}`);
    assert.match(res.text, /Free · 0\.00 hrs to bill = 0\.00 DKK before MVG/);
  });

  test('defaults come from the configuration and the store', async () => {
    const res = await srv.get(`/invoice?assignment_id=${web}`);
    const today = new Date();
    assert.match(res.text, new RegExp(`name="invoice_number" value="${isoDate(today)}_1" required`));
    // The invoice date, today unless chosen otherwise.
    assert.match(res.text, new RegExp(`name="invoice_date" value="${pad(today.getDate())}-${pad(today.getMonth() + 1)}-${today.getFullYear()}"`));
    assert.match(res.text, /name="due_days" value="30"/);
    assert.match(res.text, /name="mvg" step="0\.01" value="12\.50"/);
    assert.match(res.text, /name="from_name" value="Testwick Consulting"/);
    assert.match(res.text, /name="from_vat" value="000000"/);
    assert.match(res.text, /<textarea name="bank_info" rows="3">\nExample Bank\nIBAN FO00 0000 0000 0000 00<\/textarea>/);
    assert.match(res.text, /<form method="post" action="\/invoice">/);
    assert.match(res.text, /hx-get="\/invoice\/line" hx-target="#extra-lines" hx-swap="beforeend">Add line</);
  });

  test('GET /invoice/line is one blank extra line', async () => {
    const res = await srv.get('/invoice/line');
    assert.equal(res.status, 200);
    assert.equal(res.headers['content-type'], 'text/html; charset=utf-8');
    for (const name of ['extra_desc', 'extra_qty', 'extra_unit', 'extra_price']) {
      assert.match(res.text, new RegExp(`name="${name}"`));
    }
    assert.match(res.text, /<option value="stk" lang="fo">stk<\/option><option value="tímar" lang="fo">tímar<\/option>/);
    // Each field has a visible label, not a placeholder alone; the remove
    // button a name (static/access.js adds the line's number).
    for (const label of ['Description', 'Quantity', 'Unit', 'Unit price']) {
      assert.match(res.text, new RegExp(`<label>${label}<(input|select) `));
    }
    assert.doesNotMatch(res.text, /placeholder=/);
    assert.match(res.text, /hx-get="\/void" hx-target="closest \.line" hx-swap="outerHTML" aria-label="Remove extra line">×</);
  });
});

describe('invoice generation', () => {
  let srv, acme, web;
  before(async () => {
    srv = await startServer();
    acme = await createCompany(srv, { name: 'Acme', hourly_rate: '800' });
    web = await createAssignment(srv, acme, { name: 'Web shop – fase 2', hourly_rate: '1000' });
    await session(srv, acme, web, 'Design', '09:00', '10:00');
    await session(srv, acme, web, 'Build', '10:00', '12:30');
  });
  after(() => srv.stop());

  test('answers with the PDF as a download', async () => {
    const res = await srv.post('/invoice', invoiceFields(web, [
      ['extra_desc', 'Hosting'], ['extra_qty', '1'], ['extra_unit', 'stk'], ['extra_price', '250'],
    ]));
    assert.equal(res.status, 200);
    assert.equal(res.headers['content-type'], 'application/pdf');
    assert.equal(res.headers['content-disposition'], 'attachment; filename="faktura_T-1_Web_shop__fase_2.pdf"');
    assert.equal(Number(res.headers['content-length']), res.body.length);
    assert.equal(res.body.subarray(0, 5).toString(), '%PDF-');
    const text = checkPdf(res.body);
    assert.match(text, /Build\s+2\.50\s+tímar\s+1000\.00\s+2500\.00/);  // the assignment's own rate
    assert.match(text, /Design\s+1\.00\s+tímar\s+1000\.00\s+1000\.00/);
    assert.match(text, /Hosting\s+1\.00\s+stk\s+250\.00\s+250\.00/);
    assert.match(text, /Í alt DKK við MVG\s+4687\.50/);
    const due = new Date();
    due.setDate(due.getDate() + 8);
    assert.match(text, new RegExp(`Netto 8 dagar - Fellir á dato ${slashDate(due)}`));
  });

  test('an unknown or missing assignment gives the main fragment with the store error', async () => {
    for (const fields of [withField(invoiceFields(1), 'assignment_id', '99'),
                          [['invoice_number', 'x']]]) {
      const res = await srv.post('/invoice', fields);
      assert.equal(res.status, 200);
      assert.equal(res.headers['content-type'], 'text/html; charset=utf-8');
      assert.match(res.text, /<p class="error">record not found<\/p>/);
    }
  });

  test('an assignment deleted after the form was opened gives "record not found"', async () => {
    const gone = await createAssignment(srv, acme, { name: 'Gone', hourly_rate: '0' });
    const form = await srv.get(`/invoice?company_id=${acme}&assignment_id=${gone}`);
    assert.match(form.text, /Invoice — Gone/);
    const del = await srv.post(`/assignments/${gone}/delete?company_id=${acme}`, {});
    assert.match(del.text, /Assignment deleted\./);
    const res = await srv.post('/invoice', invoiceFields(gone));
    assert.match(res.text, /<p class="error">record not found<\/p>/);
  });

  test('a number already used is refused with the form as typed, and no PDF', async () => {
    const number = 'dup-1';
    const first = await srv.post('/invoice', withField(invoiceFields(web), 'invoice_number', number));
    assert.equal(first.headers['content-type'], 'application/pdf');
    checkPdf(first.body);
    const again = withField(withField(invoiceFields(web, [
      ['extra_desc', 'Hosting'], ['extra_qty', '2'], ['extra_unit', 'stk'], ['extra_price', '12.345'],
    ]), 'invoice_number', number), 'comment', 'Second <try>');
    // Both at once as well: the store's insert decides, one PDF at most.
    const [second, third] = await Promise.all([srv.post('/invoice', again), srv.post('/invoice', again)]);
    for (const res of [second, third]) {
      assert.equal(res.status, 200);
      assert.equal(res.headers['content-type'], 'text/html; charset=utf-8');
      assert.match(res.text, /value="dup-1" required><\/label> <span class="error">Invoice number dup-1 is already used\.<\/span>/);
      assert.match(res.text, /<textarea name="comment" rows="2">Second &lt;try&gt;<\/textarea>/);
      assert.match(res.text, /name="extra_desc" value="Hosting"/);
      assert.match(res.text, /name="extra_price" step="any" value="12\.345"/);
      // The browser posted the form itself: the answer is a whole page
      // again, with its stylesheet and script, and the form inside #main.
      assert.match(res.text, /<link rel="stylesheet" href="\/static\/app\.css">/);
      assert.match(res.text, /<main id="main">[\s\S]*Invoice number dup-1 is already used[\s\S]*<\/main>/);
      assert.match(res.text, /<script src="\/static\/htmx\.min\.js">/);
    }
  });

  test('of two requests with one new number at once, one PDF is delivered', async () => {
    const fields = withField(invoiceFields(web), 'invoice_number', 'race-1');
    const answers = await Promise.all([srv.post('/invoice', fields), srv.post('/invoice', fields)]);
    const pdfs = answers.filter((r) => r.headers['content-type'] === 'application/pdf');
    assert.equal(pdfs.length, 1);
    const refused = answers.find((r) => r.headers['content-type'] !== 'application/pdf');
    assert.match(refused.text, /Invoice number race-1 is already used\./);
  });

  test('a recorded number is counted by the next proposal', async () => {
    const today = isoDate(new Date());
    const first = await srv.get(`/invoice?assignment_id=${web}`);
    const proposed = first.text.match(/name="invoice_number" value="([^"]*)"/)[1];
    assert.ok(proposed.startsWith(`${today}_`), proposed);
    await srv.post('/invoice', withField(invoiceFields(web), 'invoice_number', proposed));
    const next = await srv.get(`/invoice?assignment_id=${web}`);
    const n = Number(proposed.split('_')[1]);
    assert.match(next.text, new RegExp(`value="${today}_${n + 1}"`));
  });

  test('the form reading rules: terms, VAT and extra lines', async () => {
    const fields = [...withField(withField(invoiceFields(web), 'due_days', '-3'), 'mvg', '12,5'),
      ['extra_desc', '   '], ['extra_qty', '1'], ['extra_unit', 'stk'], ['extra_price', '9'],
      ['extra_desc', 'Rabat'], ['extra_qty', '1'], ['extra_unit', 'stk'], ['extra_price', '-100'],
      ['extra_desc', 'Comma'], ['extra_qty', '1,5'], ['extra_unit', 'stk'], ['extra_price', '9']];
    const text = checkPdf((await srv.post('/invoice', fields)).body);
    assert.match(text, /Netto 8 dagar/);
    assert.match(text, /0% MVG\s+0\.00/);
    assert.match(text, /Rabat\s+1\.00\s+stk\s+-100\.00\s+-100\.00/);
    assert.doesNotMatch(text, /Comma/);
    // The time is on the first invoice by now: the extra lines alone.
    assert.doesNotMatch(text, /tímar/);
    assert.match(text, /Í alt DKK uttan MVG\s+-100\.00/);
  });

  // At the caps (1000 extra lines, 64 KiB texts); past them the form is
  // refused (bad_input.test.mjs).
  test('hostile input still gives a valid PDF and a safe file name', async () => {
    const lines = [];
    for (let i = 0; i < 1000; i++) {
      lines.push(['extra_desc', `Line ${i} Ωμέγα`], ['extra_qty', '1'], ['extra_unit', 'tímar'], ['extra_price', '1']);
    }
    const fields = [
      ...withField(withField(invoiceFields(web), 'invoice_number', 'a"b\\c\r\n\t\u00ad中'),
        'comment', `${'a huge comment '.repeat(4000)}\r\n${'x'.repeat(3000)}`),
      ...lines,
    ];
    const res = await srv.post('/invoice', fields);
    assert.equal(res.status, 200);
    assert.equal(res.headers['content-type'], 'application/pdf');
    assert.equal(Buffer.from(res.headers['content-disposition'], 'latin1').toString('utf8'),
      'attachment; filename="faktura_a\\"b\\\\c\\r\\n\\t\\u00ad中_Web_shop__fase_2.pdf"');
    const text = checkPdf(res.body);
    assert.match(text, /Line 999 \.\.\.\.\./);
    assert.match(text, /Í alt DKK uttan MVG\s+1000\.00/);  // the time is billed already
  });
});
