// A large CSV export through the real executable, on both stores: 20,000
// sessions, imported in one go, come back streamed (chunked, in many
// pieces) as exactly the lines they make, over a span of months and as an
// assignment's export, with the headers of every export.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { dataFolder, startDurable } from '../lib/durable.mjs';
import { addManualSession, createAssignment, createCompany, createTask } from '../lib/seed.mjs';
import { startServer } from '../lib/server.mjs';

const SESSIONS = 20000;
const NOTES = ['', '=HYPERLINK("http://x.example")', 'a, b', 'say "hi"', 'two\nlines', '-1', 'Tórshavn ð'];

// The CSV text cell of `text`: the formula guard, then quotes when needed.
function cell(text) {
  const guarded = /^[=+\-@\t\r]/.test(text) ? `'${text}` : text;
  return /[",\r\n]/.test(guarded) ? `"${guarded.replaceAll('"', '""')}"` : guarded;
}

const pad = (n) => String(n).padStart(2, '0');
const isoDate = (d) => `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}`;
const clock = (d) => `${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}`;

// Session i: from 2025-01-01 00:00 UTC on, one every 37 minutes, 15 to
// 120 minutes long in quarters, so that every length is exact in hours.
function session(i) {
  const start = new Date(Date.UTC(2025, 0, 1) + i * 37 * 60000);
  const minutes = 15 * (1 + (i % 8));
  return { start, end: new Date(start.getTime() + minutes * 60000), minutes, note: NOTES[i % NOTES.length] };
}

function expectedLines() {
  const lines = ['date,start,end,hours,task,note,assignment,company,rate,amount,invoice number'];
  for (let i = 0; i < SESSIONS; i++) {
    const s = session(i);
    const hours = (s.minutes / 60).toFixed(2);
    const amount = ((s.minutes / 15) * 200).toFixed(2); // 800 an hour
    lines.push([isoDate(s.start), clock(s.start), clock(s.end), hours, '1 - Design', cell(s.note), 'Web shop',
      cell('Nólsoy "Sp/f"'), '800.00', amount, ''].join(','));
  }
  return lines;
}

// The store filled through the full import: the records of a small store
// made by hand, with its one session repeated SESSIONS times.
async function fill(srv) {
  const company = await createCompany(srv, { name: 'Nólsoy "Sp/f"', hourly_rate: '800' });
  const assignment = await createAssignment(srv, company, { name: 'Web shop', hourly_rate: '0' });
  const task = await createTask(srv, company, assignment, 'Design');
  await addManualSession(srv, company, assignment, task, { date: '01-01-2025', start: '09:00', end: '10:00' });
  const doc = JSON.parse((await srv.get('/export.json')).text);
  const template = doc.sessions[0];
  doc.sessions = Array.from({ length: SESSIONS }, (_, i) => {
    const s = session(i);
    const text = (d) => d.toISOString().replace('.000Z', '.000000000Z');
    return { ...template, id: i + 1, start: text(s.start), end: text(s.end), durationMinutes: s.minutes, note: s.note };
  });
  return { doc, assignment };
}

const data = dataFolder();
after(() => data.remove());

const stores = [
  ['memory', () => startServer({ env: { TZ: 'UTC' } })],
  ['durable', () => startDurable(data.db, { env: { TZ: 'UTC' } })],
];

for (const [kind, start] of stores) {
  describe(`large CSV export (${kind} store)`, () => {
    let srv;
    let assignment;
    const expected = expectedLines();
    before(async () => {
      // Made on one server, imported into an empty one.
      const maker = await start();
      let doc;
      try {
        ({ doc, assignment } = await fill(maker));
      } finally {
        await maker.stop();
      }
      if (kind === 'durable') data.remove();
      srv = await start();
      const imported = await srv.request('POST', '/import', {
        body: JSON.stringify(doc), headers: { 'Content-Type': 'application/json' },
      });
      assert.equal(imported.status < 400, true, imported.text);
    });
    after(async () => { await srv?.stop(); });

    for (const [what, target, name] of [
      ['a span of months', '/month/export.csv?month=2025-01&through=2026-12', 'hours_month_2025-01_2026-12.csv'],
      ['the assignment', () => `/assignments/${assignment}/export.csv`, 'hours_Web_shop_all.csv'],
    ]) {
      test(`${what}: streamed, every session's line as it must be`, async () => {
        const res = await srv.get(typeof target === 'function' ? target() : target);
        assert.equal(res.status, 200, res.text.slice(0, 300));
        assert.equal(res.headers['transfer-encoding'], 'chunked');
        assert.equal(res.headers['content-length'], undefined);
        assert.equal(res.headers['content-type'], 'text/csv; charset=utf-8');
        assert.equal(res.headers['content-disposition'], `attachment; filename="${name}"`);
        assert.match(res.headers['content-security-policy'], /default-src 'self'/);
        assert.equal(res.headers['x-content-type-options'], 'nosniff');
        assert.deepEqual([...res.body.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
        const lines = res.body.subarray(3).toString('utf8').split('\r\n');
        assert.equal(lines.pop(), '');
        assert.equal(lines.length, expected.length);
        for (let i = 0; i < lines.length; i++) {
          if (lines[i] !== expected[i]) assert.equal(lines[i], expected[i], `line ${i}`);
        }
      });
    }

    test('a HEAD of the export has its headers and no body', async () => {
      const res = await srv.head('/month/export.csv?month=2025-01&through=2026-12');
      assert.equal(res.status, 200);
      assert.equal(res.headers['content-disposition'], 'attachment; filename="hours_month_2025-01_2026-12.csv"');
      assert.equal(res.body.length, 0);
    });
  });
}
