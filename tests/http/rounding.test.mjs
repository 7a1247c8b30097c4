// The rounding rule of billed time: each session rounded by the rule, then
// summed per task; the main screen, the invoice form and the PDF agree,
// the stored times never change, and a change of the rule shows at once
// (the kept main screens name the rule).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { dataFolder, startDurable } from '../lib/durable.mjs';
import { addManualSession, createAssignment, createCompany, createTask } from '../lib/seed.mjs';
import { startServer } from '../lib/server.mjs';

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'brindlow-rounding-'));
after(() => fs.rmSync(tmp, { recursive: true, force: true }));

// Design: sessions of 7, 22 and 38 minutes; Review: one of 1 minute. At 600 DKK.
const cases = [
  { rule: 'none', design: '1.12', review: '0.02', hours: '1.14', amount: '684.00' },
  { rule: 'up 1', design: '1.12', review: '0.02', hours: '1.14', amount: '684.00' },
  { rule: 'up 5', design: '1.25', review: '0.08', hours: '1.33', amount: '798.00' },
  { rule: 'up 6', design: '1.30', review: '0.10', hours: '1.40', amount: '840.00' },
  { rule: 'up 15', design: '1.50', review: '0.25', hours: '1.75', amount: '1050.00' },
  // Nearest: half a step goes up (7 of 15 goes down, 7.5 would go up).
  { rule: 'nearest 10', design: '1.17', review: '0.00', hours: '1.17', amount: '702.00' },
  { rule: 'nearest 15', design: '1.00', review: '0.00', hours: '1.00', amount: '600.00' },
  { rule: 'nearest 30', design: '1.00', review: '0.00', hours: '1.00', amount: '600.00' },
];

const stores = [
  { name: 'memory', start: () => startServer() },
  { name: 'durable', start: () => startDurable(dataFolder().db) },
];

for (const store of stores) {
  describe(`rounding rules (${store.name} store)`, () => {
    let srv, company, assignment;
    before(async () => {
      srv = await store.start();
      company = await createCompany(srv, { name: 'Acme', hourly_rate: '0' });
      assignment = await createAssignment(srv, company, { name: 'Build', hourly_rate: '600' });
      const design = await createTask(srv, company, assignment, 'Design');
      const review = await createTask(srv, company, assignment, 'Review');
      await addManualSession(srv, company, assignment, design, { date: '03-03-2025', start: '09:00', end: '09:07' });
      await addManualSession(srv, company, assignment, design, { date: '04-03-2025', start: '09:00', end: '09:22' });
      await addManualSession(srv, company, assignment, design, { date: '05-03-2025', start: '09:00', end: '09:38' });
      await addManualSession(srv, company, assignment, review, { date: '06-03-2025', start: '09:00', end: '09:01' });
    });
    after(() => srv.stop());

    // One assignment under every rule in turn: the rule changes nothing stored.
    for (const c of cases) {
      test(`${c.rule}: the screen, the form and the PDF bill the same`, async () => {
        const saved = await srv.post('/settings', [['company_name', 'Testwick'], ['rounding', c.rule]]);
        assert.match(saved.text, /Saved\./);

        const main = (await srv.get(`/main?company_id=${company}&assignment_id=${assignment}`)).text;
        assert.match(main, new RegExp(`Total: <b>${c.hours} hrs</b> = <b>${c.amount} DKK</b>`));
        assert.match(main, new RegExp(`1 - Design <span class="muted">\\(${c.design} hrs\\)`));
        assert.match(main, new RegExp(`2 - Review <span class="muted">\\(${c.review} hrs\\)`));
        // The sessions' own lengths are untouched.
        assert.match(main, /09:00–09:07<\/td>\s*<td>0\.12<\/td>/);

        const form = (await srv.get(`/invoice?company_id=${company}&assignment_id=${assignment}`)).text;
        assert.match(form, new RegExp(`${c.hours} hrs to bill = ${c.amount} DKK before MVG`));
        assert.match(form, /Rounding of billed time: /);

        // Each invoice is cancelled again, so that the next rule bills the same time.
        const number = `R-${store.name}-${c.rule.replace(' ', '')}`;
        const res = await srv.post('/invoice', [
          ['company_id', String(company)], ['assignment_id', String(assignment)],
          ['invoice_number', number], ['due_days', '8'], ['mvg', '25'], ['from_name', 'Testwick'],
        ]);
        assert.equal(res.headers['content-type'], 'application/pdf', res.text);
        const file = path.join(tmp, `${number}.pdf`);
        fs.writeFileSync(file, res.body);
        const text = execFileSync('pdftotext', ['-layout', file, '-']).toString('utf8');
        assert.match(text, new RegExp(`Design\\s+${c.design.replace('.', '\\.')}\\s+tímar\\s+600\\.00`), text);
        assert.match(text, new RegExp(`Review\\s+${c.review.replace('.', '\\.')}\\s+tímar\\s+600\\.00`), text);
        assert.match(text, new RegExp(`Í alt DKK uttan MVG\\s+${c.amount.replace('.', '\\.')}`), text);

        const id = res.headers['content-location']?.match(/\/invoices\/(\d+)/)?.[1];
        assert.ok(id, `Content-Location of the invoice: ${res.headers['content-location']}`);
        const cancelled = await srv.post(`/invoices/${id}/cancel`, [
          ['company_id', String(company)], ['assignment_id', String(assignment)],
        ]);
        assert.equal(cancelled.status, 200, cancelled.text);
      });
    }
  });
}
