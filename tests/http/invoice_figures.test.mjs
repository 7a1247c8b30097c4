// Invoices that add up: random sessions, rates, extra lines and VAT
// percentages, and the PDF read back with pdftotext. Every line's quantity
// times its price is its amount to the øre, the subtotal is the sum of the
// lines, the VAT is the subtotal times the percentage rounded half away
// from zero, the total is their sum, and the main screen's total is the sum
// of the time lines. All arithmetic here is in BigInt ten-thousandths.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { seededRandom } from '../lib/random.mjs';
import { addManualSession, createAssignment, createCompany, createTask } from '../lib/seed.mjs';
import { startServer } from '../lib/server.mjs';

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'brindlow-figures-'));
after(() => fs.rmSync(tmp, { recursive: true, force: true }));

const seed = Number(process.env.BRINDLOW_SEED ?? Date.now() % 1e9);
const random = seededRandom(seed);
const int = (lo, hi) => lo + Math.floor(random() * (hi - lo + 1));

// "12.345" -> 123450n ten-thousandths; "-0.05" -> -500n.
function tenThousandths(text) {
  const m = text.match(/^(-?)(\d+)(?:\.(\d{1,4}))?$/);
  assert.ok(m, `not a figure: ${text}`);
  const v = BigInt(m[2]) * 10000n + BigInt((m[3] ?? '').padEnd(4, '0'));
  return m[1] ? -v : v;
}
// n / d rounded half away from zero, d > 0.
function divideRounded(n, d) {
  const q = n / d, r = n % d;
  const abs = r < 0n ? -r : r;
  return 2n * abs >= d ? q + (n < 0n ? -1n : 1n) : q;
}
// A random figure of up to `decimals` decimals as text.
function figure(maxWhole, decimals, negative = false) {
  const whole = int(0, maxWhole);
  const places = int(0, decimals);
  let text = String(whole);
  if (places > 0) text += '.' + Array.from({ length: places }, () => int(0, 9)).join('');
  if (tenThousandths(text) === 0n) text = '1';
  return negative && random() < 0.2 ? '-' + text : text;
}
// As the invoice prints a figure: two decimals, or up to four.
function printed(v) {
  const abs = v < 0n ? -v : v;
  let frac = String(abs % 10000n).padStart(4, '0').replace(/0+$/, '');
  frac = frac.padEnd(2, '0');
  return `${v < 0n ? '-' : ''}${abs / 10000n}.${frac}`;
}
const pad = (n) => String(n).padStart(2, '0');

describe(`invoice figures add up (seed ${seed})`, () => {
  let srv;
  before(async () => { srv = await startServer(); });
  after(() => srv.stop());

  for (let round = 0; round < 6; round++) {
    test(`random invoice ${round + 1}`, async () => {
      const rate = figure(2000, 4);
      const company = await createCompany(srv, { name: `Client ${round}`, hourly_rate: '0' });
      const assignment = await createAssignment(srv, company, { name: `Work ${round}`, hourly_rate: rate });
      const taskCount = int(1, 5);
      let day = 0;  // one session a day: sessions never overlap
      for (let t = 0; t < taskCount; t++) {
        const task = await createTask(srv, company, assignment, `Task ${t}`);
        for (let s = int(1, 4); s > 0; s--) {
          const start = int(0, 20 * 60);
          const end = start + int(1, 200);
          day += 1;
          await addManualSession(srv, company, assignment, task, {
            date: `${pad(day)}-03-2025`,
            start: `${pad(Math.floor(start / 60))}:${pad(start % 60)}`,
            end: `${pad(Math.floor(end / 60))}:${pad(end % 60)}`,
          });
        }
      }
      const extras = Array.from({ length: int(0, 4) }, (_, i) => [
        ['extra_desc', `Extra ${i}`], ['extra_qty', figure(50, 4)], ['extra_unit', 'stk'],
        ['extra_price', figure(5000, 4, true)],
      ]).flat();
      const mvg = figure(30, 2);

      const main = await srv.get(`/main?company_id=${company}&assignment_id=${assignment}`);
      const screen = main.text.match(/Total: <b>(-?[\d.]+) hrs<\/b> = <b>(-?[\d.]+) DKK<\/b>/);
      assert.ok(screen, main.text);

      const res = await srv.post('/invoice', [
        ['company_id', String(company)], ['assignment_id', String(assignment)],
        ['invoice_number', `P-${seed}-${round}`], ['due_days', '8'], ['mvg', mvg],
        ['from_name', 'Testwick'], ...extras,
      ]);
      assert.equal(res.headers['content-type'], 'application/pdf', res.text);
      const file = path.join(tmp, `${round}.pdf`);
      fs.writeFileSync(file, res.body);
      const text = execFileSync('pdftotext', ['-layout', file, '-']).toString('utf8');

      const lines = [...text.matchAll(/^\s*(?:Task \d|Extra \d)\s+(-?[\d.]+)\s+(tímar|stk)\s+(-?[\d.]+)\s+(-?[\d.]+)\s*$/gm)];
      assert.equal(lines.length, taskCount + extras.length / 4, text);
      let subtotal = 0n, timeHours = 0n, timeAmount = 0n;
      for (const [row, qty, unit, price, amount] of lines) {
        const product = tenThousandths(qty) * tenThousandths(price);  // 10^-8
        assert.equal(tenThousandths(amount), divideRounded(product, 1000000n) * 100n, row);
        subtotal += tenThousandths(amount);
        if (unit === 'tímar') {
          assert.equal(price, printed(tenThousandths(rate)), row);
          timeHours += tenThousandths(qty);
          timeAmount += tenThousandths(amount);
        }
      }
      const total = (label) => {
        const m = text.match(new RegExp(`${label}\\s+(-?[\\d.]+)`));
        assert.ok(m, `${label} in ${text}`);
        return tenThousandths(m[1]);
      };
      assert.equal(total('Í alt DKK uttan MVG'), subtotal);
      const shortMvg = mvg.includes('.') ? mvg.replace(/0+$/, '').replace(/\.$/, '') : mvg;
      const vat = total(`${shortMvg.replace('.', '\\.')}% MVG`);
      // subtotal (10^-4) × percent (10^-4) / 100 -> øre (10^-2)
      assert.equal(vat, divideRounded(subtotal * tenThousandths(mvg), 100n * 1000000n) * 100n);
      assert.equal(total('Í alt DKK við MVG'), subtotal + vat);
      assert.equal(tenThousandths(screen[1]), timeHours);
      assert.equal(tenThousandths(screen[2]), timeAmount);
    });
  }
});
