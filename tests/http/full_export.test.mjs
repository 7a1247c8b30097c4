// The full export and its import over HTTP, on both stores: the download,
// the import into an empty store of either kind giving back the same
// document byte for byte, and the refusals that change nothing.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { dataFolder, sqlite, startDurable } from '../lib/durable.mjs';
import { addManualSession, createAssignment, createCompany, createTask, startSession } from '../lib/seed.mjs';
import { startServer } from '../lib/server.mjs';

function invoiceFields(companyID, assignmentID, number) {
  return {
    company_id: companyID, assignment_id: assignmentID, invoice_number: number, due_days: '8', mvg: '25',
    comment: '', from_name: 'Testwick', from_address: 'Road 1', from_phone: '', from_email: '', from_web: '',
    from_vat: '', bank_info: 'Bank', invoice_date: '19-12-2026',
  };
}

const postJSON = (srv, body, headers = {}) =>
  srv.request('POST', '/import', { body, headers: { 'Content-Type': 'application/json', ...headers } });

// A server of the store kind, empty, in local time UTC; `stop` also removes its data.
async function startStore(kind) {
  if (kind === 'memory') {
    const srv = await startServer({ env: { TZ: 'UTC' } });
    return { srv, db: null, stop: () => srv.stop() };
  }
  const data = dataFolder();
  const srv = await startDurable(data.db);
  return { srv, db: data.db, stop: async () => { await srv.stop(); data.remove(); } };
}

for (const kind of ['memory', 'sqlite']) {
  describe(`full export (${kind} store)`, () => {
    let source, srv, exported, acme, web;

    before(async () => {
      source = await startStore(kind);
      srv = source.srv;
      acme = await createCompany(srv, { name: 'Ørkin "Sp/f"', hourly_rate: '950.5', address: 'Vegur 1' });
      web = await createAssignment(srv, acme, { name: 'Web', hourly_rate: '0' });
      const design = await createTask(srv, acme, web, 'Design');
      const code = await createTask(srv, acme, web, 'Code');
      await addManualSession(srv, acme, web, design, { date: '01-12-2026', start: '09:00', end: '10:25' });
      await addManualSession(srv, acme, web, code, { date: '03-12-2026', start: '09:00', end: '11:05' });
      const first = await srv.post('/invoice', invoiceFields(acme, web, 'K-1'));
      assert.equal(first.status, 200, first.text);
      const listed = (await srv.get('/invoices')).text;
      const k1 = Number(listed.match(/\/invoices\/(\d+)\/pdf/)[1]);
      const cancelled = await srv.post(`/invoices/${k1}/cancel`, { company_id: acme, assignment_id: web });
      assert.match(cancelled.text, /is cancelled by credit note/);
      assert.equal((await srv.post('/invoice', invoiceFields(acme, web, 'K-2'))).status, 200);
      await addManualSession(srv, acme, web, code, { date: '19-12-2026', start: '14:00', end: '14:40' });
      await startSession(srv, acme, web, design);
    });
    after(async () => { await source.stop(); });

    test('GET /export.json downloads every record as one JSON document', async () => {
      const res = await srv.get('/export.json');
      assert.equal(res.status, 200, res.text);
      assert.equal(res.headers['content-type'], 'application/json; charset=utf-8');
      const today = new Date().toISOString().slice(0, 10);
      assert.equal(res.headers['content-disposition'], `attachment; filename="brindlow-export-${today}.json"`);
      exported = res.body;
      const doc = JSON.parse(res.text);
      assert.equal(doc.format, 'brindlow-web full export');
      if (source.db) assert.equal(String(doc.schemaVersion), sqlite(source.db, 'PRAGMA user_version'));
      assert.ok(Number.isInteger(doc.schemaVersion) && doc.schemaVersion >= 6);
      assert.deepEqual(doc.companies.map((c) => [c.name, c.hourlyRate]), [['Ørkin "Sp/f"', 950.5]]);
      assert.equal(doc.tasks.length, 2);
      assert.equal(doc.sessions.length, 4);
      assert.equal(doc.sessions.filter((s) => s.end === null).length, 1, 'the running timer');
      const [k1, credit, k2] = doc.invoices;
      assert.deepEqual([k1.invoiceNumber, k1.cancelledBy, credit.creditNoteFor], ['K-1', credit.id, k1.id]);
      assert.equal(k2.invoiceNumber, 'K-2');
      assert.ok(Buffer.from(k2.pdf, 'base64').subarray(0, 5).equals(Buffer.from('%PDF-')));
      // K-2 bills the first two sessions, freed by the credit note.
      assert.deepEqual(doc.sessions.map((s) => s.invoiceId), [k2.id, k2.id, null, null]);
      assert.ok(!('loginSessions' in doc));
    });

    test('an import into a store that holds data is refused and changes nothing', async () => {
      const res = await postJSON(srv, exported);
      assert.equal(res.status, 409);
      assert.equal(res.text, 'The store already holds data: import only into an empty store.\n');
      assert.ok((await srv.get('/export.json')).body.equals(exported));
    });

    for (const target of ['memory', 'sqlite']) {
      test(`imported into an empty ${target} store it exports the same bytes`, async () => {
        const into = await startStore(target);
        try {
          const res = await postJSON(into.srv, exported);
          assert.equal(res.status, 200, res.text);
          assert.equal(res.text, 'Imported 1 company, 1 assignment, 2 tasks, 4 sessions and 3 invoices.\n');
          assert.ok((await into.srv.get('/export.json')).body.equals(exported));
          // The kept PDF comes back byte for byte; new records go above the old ones.
          const doc = JSON.parse(exported.toString('utf8'));
          const k2 = doc.invoices[2];
          const pdf = await into.srv.get(`/invoices/${k2.id}/pdf`);
          assert.ok(pdf.body.equals(Buffer.from(k2.pdf, 'base64')));
          assert.ok(pdf.body.equals((await srv.get(`/invoices/${k2.id}/pdf`)).body));
          const main = (await into.srv.get(`/main?company_id=${acme}&assignment_id=${web}`)).text;
          assert.match(main, /<div class="running-bar">/);
          const added = await createCompany(into.srv, { name: 'New' });
          assert.equal(added, acme + 1);
          // Once it holds data, a second import is refused.
          assert.equal((await postJSON(into.srv, exported)).status, 409);
        } finally {
          await into.stop();
        }
      });
    }

    test('a newer, malformed or wrongly sent document is refused and the store stays empty', async () => {
      const into = await startStore(kind);
      try {
        const doc = JSON.parse(exported.toString('utf8'));
        const newer = JSON.stringify({ ...doc, schemaVersion: doc.schemaVersion + 1 });
        const cases = [
          [newer, {}, 422, `This export is from a newer version (${doc.schemaVersion + 1}) of brindlow-web.\n`],
          [exported.subarray(0, 100), {}, 422, /^This is not a readable brindlow-web export: it is not JSON/],
          [JSON.stringify({ ...doc, sessions: [{ ...doc.sessions[0], start: 'today' }] }), {}, 422,
            /^This is not a readable brindlow-web export: sessions\[0\]\.start: not a time/],
          [JSON.stringify({ ...doc, tasks: [] }), {}, 422,
            /^This export cannot be imported: session \d+ names task \d+, which is not in the export\.\n$/],
          [exported, { 'Content-Type': 'application/x-www-form-urlencoded' }, 415, 'Send the export as application/json.\n'],
          [exported, { Origin: 'http://evil.example', 'Sec-Fetch-Site': 'cross-site' }, 403, /./],
        ];
        for (const [body, headers, status, message] of cases) {
          const res = await postJSON(into.srv, body, headers);
          assert.equal(res.status, status, res.text);
          if (typeof message === 'string') assert.equal(res.text, message);
          else assert.match(res.text, message);
        }
        // The listener's body limit bounds an import.
        const tooLarge = await postJSON(into.srv, Buffer.alloc(10 * 1024 * 1024 + 1, 0x20));
        assert.equal(tooLarge.status, 413);
        const after = JSON.parse((await into.srv.get('/export.json')).text);
        assert.deepEqual([after.companies, after.sessions, after.invoices], [[], [], []]);
      } finally {
        await into.stop();
      }
    });
  });
}
