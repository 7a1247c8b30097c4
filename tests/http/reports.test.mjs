// The week and month pages and their exports, through the real executable
// with TZ=Europe/Copenhagen, on both stores: a session counts whole on the
// local date of its start (one past midnight or across a change of the
// clocks included, with its real length), ISO weeks across the turn of the
// year, amounts at the rate in force, and the CSV and XLSX files.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { dataFolder, startDurable } from '../lib/durable.mjs';
import { elements, mainOf, textOf } from '../lib/html.mjs';
import { startServer } from '../lib/server.mjs';
import { createAssignment, createCompany, createTask, sessionFields } from '../lib/tracking.mjs';

const ZONE = 'Europe/Copenhagen';

// [who, date, start, end, note]: who is 'design' (Acme, rate 800 through
// the company) or 'cart' (Nólsoy's shop, its own rate 600).
const SESSIONS = [
  ['design', '23-03-2025', '23:30', '01:00', ''], // Sunday of week 12, into Monday: week 12 only
  ['design', '24-03-2025', '00:00', '00:45', ''], // the first minute of week 13
  ['design', '25-03-2025', '09:00', '12:30', 'kick-off'],
  ['design', '29-03-2025', '23:00', '04:00', ''], // past midnight into the short night: 4.00
  ['design', '30-03-2025', '01:00', '03:30', ''], // across 02:00→03:00: 1.50
  ['cart', '30-03-2025', '10:00', '11:15', ''],
  ['design', '31-03-2025', '23:00', '01:00', ''], // March's last night, week 14
  ['design', '25-10-2025', '23:00', '04:00', ''], // into the long night: 6.00
  ['design', '26-10-2025', '01:00', '02:30', ''], // 02:30 the first time: 1.50
  ['design', '31-12-2025', '22:00', '02:00', ''], // into 2026, ISO week 2026-W01
  ['cart', '01-01-2026', '10:00', '11:00', ''],
];

// The week grid's rows and totals as text: [company, assignment, task,
// Mon..Sun, total, billable, rate, amount, unbilled].
function weekTable(html) {
  const table = elements(html, 'table').find((t) => /class="week-grid"/.test(t.attrs) || true);
  const body = elements(table.inner, 'tbody')[0].inner;
  const rows = elements(body, 'tr').map((r) => [...r.inner.matchAll(/<t[hd][^>]*>([\s\S]*?)<\/t[hd]>/g)]
    .map((m) => textOf(m[1])));
  const foot = elements(table.inner, 'tfoot')[0].inner;
  const total = [...foot.matchAll(/<t[hd][^>]*>([\s\S]*?)<\/t[hd]>/g)].map((m) => textOf(m[1]));
  return { rows, total };
}

function heading(html) {
  return textOf(elements(html, 'h2')[0].inner);
}

function monthTable(html) {
  const body = elements(html, 'tbody')[0].inner;
  const rows = elements(body, 'tr').map((r) => [...r.inner.matchAll(/<t[hd][^>]*>([\s\S]*?)<\/t[hd]>/g)]
    .map((m) => textOf(m[1])));
  const foot = elements(html, 'tfoot')[0].inner;
  return { rows, total: [...foot.matchAll(/<t[hd][^>]*>([\s\S]*?)<\/t[hd]>/g)].map((m) => textOf(m[1])) };
}

const U = ' * (unbilled)'; // the mark of an unbilled cell, as text

const data = dataFolder();
after(() => data.remove());

const stores = [
  ['memory', () => startServer({ env: { TZ: ZONE } })],
  ['durable', () => startDurable(data.db, { env: { TZ: ZONE } })],
];

for (const [kind, start] of stores) {
  describe(`week and month reports (${kind} store)`, () => {
    let srv;
    const ids = {};
    before(async () => {
      srv = await start();
      ids.acme = await createCompany(srv, { name: 'Acme', hourly_rate: '800' });
      ids.nolsoy = await createCompany(srv, { name: 'Nólsoy', hourly_rate: '500' });
      ids.backend = await createAssignment(srv, ids.acme, { name: 'Backend', hourly_rate: '0' });
      ids.shop = await createAssignment(srv, ids.nolsoy, { name: 'Web shop', hourly_rate: '600' });
      ids.design = await createTask(srv, ids.acme, ids.backend, 'Design');
      ids.cart = await createTask(srv, ids.nolsoy, ids.shop, 'Cart');
      for (const [who, date, from, to, note] of SESSIONS) {
        const [c, a, t] = who === 'design' ? [ids.acme, ids.backend, ids.design] : [ids.nolsoy, ids.shop, ids.cart];
        const res = await srv.post('/sessions/manual', sessionFields(c, a, t, { date, start: from, end: to, note }));
        assert.equal(res.status, 200);
        assert.doesNotMatch(res.text, /<p class="error">/, `${date} ${from}: ${res.text.match(/<p class="error">.*?<\/p>/)}`);
      }
    });
    after(() => srv?.stop());

    test('week 13 of 2025: sessions on the date of their start, real hours, amounts at the rate in force', async () => {
      const res = await srv.get('/week?date=2025-03-27', { headers: { 'HX-Request': 'true' } });
      assert.equal(res.status, 200);
      assert.equal(res.headers['hx-push-url'], '/week?date=2025-03-27');
      assert.equal(heading(res.text), 'Week 13, 2025 24-03-2025 – 30-03-2025');
      const { rows, total } = weekTable(res.text);
      assert.deepEqual(rows, [
        ['Acme', 'Backend', '1 - Design', `0.75${U}`, `3.50${U}`, '', '', '', `4.00${U}`, `1.50${U}`,
          '9.75', '9.75', '800.00', '7800.00', '7800.00'],
        ['Nólsoy', 'Web shop', '1 - Cart', '', '', '', '', '', '', `1.25${U}`,
          '1.25', '1.25', '600.00', '750.00', '750.00'],
      ]);
      assert.deepEqual(total, ['Total', '0.75', '3.50', '0.00', '0.00', '0.00', '4.00', '2.75', '11.00', '11.00', '',
        '8550.00', '8550.00']);
      // The links around it keep to Mondays.
      assert.match(res.text, /href="\/week\?date=2025-03-17"/);
      assert.match(res.text, /href="\/week\?date=2025-03-31"/);
    });

    test('the company filter leaves the others out', async () => {
      const res = await srv.get(`/week?date=2025-03-30&company_id=${ids.nolsoy}`);
      const { rows, total } = weekTable(mainOf(res.text));
      assert.deepEqual(rows.map((r) => r[0]), ['Nólsoy']);
      assert.equal(total[8], '1.25');
      assert.match(res.text, new RegExp(`<option value="${ids.nolsoy}" selected>Nólsoy</option>`));
    });

    test('the week of the long October night and the week that turns the year', async () => {
      const october = weekTable((await srv.get('/week?date=2025-10-20', { headers: { 'HX-Request': 'true' } })).text);
      assert.deepEqual(october.total.slice(1, 9), ['0.00', '0.00', '0.00', '0.00', '0.00', '6.00', '1.50', '7.50']);
      for (const date of ['2025-12-29', '2026-01-04']) {
        const res = await srv.get(`/week?date=${date}`, { headers: { 'HX-Request': 'true' } });
        assert.equal(heading(res.text), 'Week 1, 2026 29-12-2025 – 04-01-2026', date);
        const { total } = weekTable(res.text);
        assert.deepEqual(total.slice(1, 9), ['0.00', '0.00', '4.00', '1.00', '0.00', '0.00', '0.00', '5.00'], date);
        assert.equal(total[11], '3800.00', date);
        assert.match(res.text, /href="\/week\?date=2025-12-22"/);
      }
      const week12 = weekTable((await srv.get('/week?date=2025-03-23', { headers: { 'HX-Request': 'true' } })).text);
      assert.equal(week12.total[7], '1.50', 'Sunday 23 March holds the session into Monday');
    });

    test('a direct load is the whole page, the fragment the week alone; the chart with its table', async () => {
      const page = await srv.get('/week?date=2025-03-27');
      assert.match(page.text, /^<!DOCTYPE html>/);
      assert.match(page.text, /<a href="\/week" hx-get="\/week" hx-target="#main">Week<\/a>/);
      const main = mainOf(page.text);
      assert.match(main, /<svg class="hours-chart"/);
      // The 30 days up to the week's Sunday, as a table too.
      const figures = elements(main, 'details')[0].inner;
      const rows = elements(elements(figures, 'tbody')[0].inner, 'tr').map((r) => textOf(r.inner));
      assert.equal(rows.length, 30);
      assert.equal(rows[0], '01-03-2025 0.00 0.00 0.00');
      assert.equal(rows.at(-1), '30-03-2025 1.50 1.25 2.75');
      assert.equal(rows.at(-2), '29-03-2025 4.00 0.00 4.00');
      assert.doesNotMatch(main, /style=/);
    });

    test('the month: per company and assignment, by the date of the start', async () => {
      const res = await srv.get('/month?month=2025-03', { headers: { 'HX-Request': 'true' } });
      assert.equal(res.headers['hx-push-url'], '/month?month=2025-03');
      const { rows, total } = monthTable(res.text);
      assert.deepEqual(rows, [
        ['Acme', '13.25', '13.25', '10600.00', '0.00', '10600.00'],
        ['Backend', '13.25', '13.25', '10600.00', '0.00', '10600.00'],
        ['Nólsoy', '1.25', '1.25', '750.00', '0.00', '750.00'],
        ['Web shop', '1.25', '1.25', '750.00', '0.00', '750.00'],
      ]);
      assert.deepEqual(total, ['Total', '14.50', '14.50', '11350.00', '0.00', '11350.00']);
      assert.match(res.text, /href="\/month\?month=2025-02"/);
      assert.match(res.text, /href="\/month\?month=2025-04"/);
      const december = monthTable((await srv.get('/month?month=2025-12')).text);
      assert.deepEqual(december.total, ['Total', '4.00', '4.00', '3200.00', '0.00', '3200.00']);
      const january = monthTable((await srv.get('/month?month=2026-01')).text);
      assert.deepEqual(january.total, ['Total', '1.00', '1.00', '600.00', '0.00', '600.00']);
    });

    test('CSV of the week: byte order mark, header, CRLF, one line per session, ; on request', async () => {
      const res = await srv.get('/week/export.csv?date=2025-03-27');
      assert.equal(res.status, 200);
      assert.equal(res.headers['content-type'], 'text/csv; charset=utf-8');
      assert.equal(res.headers['content-disposition'], 'attachment; filename="hours_week_2025-W13.csv"');
      const bytes = res.body;
      assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
      const lines = bytes.subarray(3).toString('utf8').split('\r\n');
      assert.equal(lines[0], 'date,start,end,hours,task,note,assignment,company,rate,amount,invoice number');
      assert.equal(lines.at(-1), '');
      assert.equal(lines.length, 1 + 5 + 1);
      assert.equal(lines[1], '2025-03-24,00:00,00:45,0.75,1 - Design,,Backend,Acme,800.00,600.00,');
      assert.equal(lines[3], '2025-03-29,23:00,04:00,4.00,1 - Design,,Backend,Acme,800.00,3200.00,');

      const semi = await srv.get('/week/export.csv?date=2025-03-27&sep=;');
      const semiLines = semi.body.subarray(3).toString('utf8').split('\r\n');
      assert.equal(semiLines[0], 'date;start;end;hours;task;note;assignment;company;rate;amount;invoice number');
      assert.equal(semiLines[5], '2025-03-30;10:00;11:15;1.25;1 - Cart;;Web shop;Nólsoy;600.00;750.00;');
    });

    // A task's label begins with its number, so the notes carry the
    // formulas to the start of a cell; both are quoted where they must be.
    test('CSV guards hostile task names and notes; numbers stay as they are', async () => {
      const hostile = ['=HYPERLINK("http://x.example","click")', '+1', '-2', '@SUM(A1)', 'Tórshavn; "ø", ð'];
      const c = await createCompany(srv, { name: 'Guard' });
      const a = await createAssignment(srv, c, { name: 'Hostile', hourly_rate: '100' });
      for (const [i, name] of hostile.entries()) {
        const t = await createTask(srv, c, a, name);
        const res = await srv.post('/sessions/manual',
          sessionFields(c, a, t, { date: `0${i + 1}-06-2025`, start: '09:00', end: '10:00', note: name }));
        assert.doesNotMatch(res.text, /<p class="error">/);
      }
      const plain = await createTask(srv, c, a, 'Plain');
      for (const [day, note] of [['06', 'first line\nsecond "line"'], ['07', '\tindented']]) {
        await srv.post('/sessions/manual', sessionFields(c, a, plain, { date: `${day}-06-2025`, start: '09:00', end: '09:30', note }));
      }
      const res = await srv.get(`/assignments/${a}/export.csv`);
      assert.equal(res.headers['content-disposition'], 'attachment; filename="hours_Hostile_all.csv"');
      const lines = res.body.subarray(3).toString('utf8').split('\r\n');
      assert.deepEqual(lines.slice(1, 6), [
        `2025-06-01,09:00,10:00,1.00,"1 - =HYPERLINK(""http://x.example"",""click"")","'=HYPERLINK(""http://x.example"",""click"")",Hostile,Guard,100.00,100.00,`,
        "2025-06-02,09:00,10:00,1.00,2 - +1,'+1,Hostile,Guard,100.00,100.00,",
        "2025-06-03,09:00,10:00,1.00,3 - -2,'-2,Hostile,Guard,100.00,100.00,",
        "2025-06-04,09:00,10:00,1.00,4 - @SUM(A1),'@SUM(A1),Hostile,Guard,100.00,100.00,",
        '2025-06-05,09:00,10:00,1.00,"5 - Tórshavn; ""ø"", ð","Tórshavn; ""ø"", ð",Hostile,Guard,100.00,100.00,',
      ]);
      // A note over two lines stays one field; a tab in front is guarded too.
      assert.equal(lines.slice(6, 8).join('\r\n'),
        '2025-06-06,09:00,09:30,0.50,6 - Plain,"first line\nsecond ""line""",Hostile,Guard,100.00,50.00,\r\n' +
        "2025-06-07,09:00,09:30,0.50,6 - Plain,'\tindented,Hostile,Guard,100.00,50.00,");
    });

    test('XLSX of the month reads back with numbers as numbers and a totals row', async () => {
      const res = await srv.get('/month/export.xlsx?month=2025-03');
      assert.equal(res.status, 200);
      assert.equal(res.headers['content-type'], 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet');
      assert.equal(res.headers['content-disposition'], 'attachment; filename="hours_month_2025-03.xlsx"');
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'brindlow-xlsx-'));
      try {
        const file = path.join(dir, 'm.xlsx');
        fs.writeFileSync(file, res.body);
        const sheet = execFileSync('unzip', ['-p', file, 'xl/worksheets/sheet1.xml']).toString('utf8');
        const rowsXml = [...sheet.matchAll(/<row [^>]*>([\s\S]*?)<\/row>/g)].map((m) => m[1]);
        assert.equal(rowsXml.length, 1 + 7 + 1, 'header, seven sessions, totals');
        const cell = (row, ref) => rowsXml[row].match(new RegExp(`<c r="${ref}"([^>]*)>([\\s\\S]*?)</c>`));
        // Hours (D) and amount (J) are plain numbers, the date (A) a number with a date style.
        assert.equal(cell(1, 'D2')[2], '<v>1.5</v>');
        assert.doesNotMatch(cell(1, 'D2')[1], /t="/);
        assert.match(cell(1, 'A2')[1], /s="\d+"/);
        assert.doesNotMatch(cell(1, 'A2')[1], /t="/);
        assert.match(cell(1, 'J2')[2], /<v>1200<\/v>/);
        const totals = rowsXml.at(-1);
        assert.match(totals, /<f>SUM\(D2:D8\)<\/f><v>14.5<\/v>/);
        assert.match(totals, /<f>SUM\(J2:J8\)<\/f><v>11350<\/v>/);
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    });
  });
}
