// No slow neighbour: while maximal invoices are being built (1,000 extra
// lines with long descriptions, close to the 10 MiB body limit; PDFs of
// some 30 pages), a fresh GET /void is answered at once. A server that built
// them on its I/O threads would keep every request dealt to those threads
// waiting for the PDF.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import os from 'node:os';
import { performance } from 'node:perf_hooks';
import { Worker } from 'node:worker_threads';

import { createAssignment, createCompany } from '../lib/seed.mjs';
import { formBody, startServer } from '../lib/server.mjs';
import { connect, shown, sleep } from './clients.mjs';

// As many as the server has I/O threads (one per core): built on those,
// they would keep nearly every one of them busy.
const BUILDERS = os.cpus().length;
const SAMPLES = 20;
const BOUND_MS = 50;

let srv;
let fields;
before(async () => {
  srv = await startServer();
  const company = await createCompany(srv, { name: 'Acme', hourly_rate: '800' });
  const assignment = await createAssignment(srv, company, { name: 'Long job', hourly_rate: '0' });
  fields = [
    ['company_id', String(company)], ['assignment_id', String(assignment)], ['due_days', '8'], ['mvg', '25'],
    ['comment', 'c'.repeat(1000)], ['from_name', 'Testwick'], ['from_address', 'Road 1'], ['from_phone', ''],
    ['from_email', ''], ['from_web', ''], ['from_vat', ''], ['bank_info', 'Bank\r\nIBAN FO00'],
  ];
  for (let i = 0; i < 1000; i++) {
    fields.push(['extra_desc', `Line ${i}: ${'a long description '.repeat(400)}`],
                ['extra_qty', '1.5'], ['extra_unit', 'tímar'], ['extra_price', '123.45']);
  }
});
after(() => srv.stop());

test('a fresh request is answered while maximal invoices are built', { timeout: 240_000 }, async (t) => {
  let building = true;
  let built = 0;
  const failures = [];
  // Encoded once and sent over a plain socket, answers not decoded. Sending
  // the bodies keeps this thread's event loop busy for tens of milliseconds
  // at a time, so the requests are timed on a thread of their own.
  const rest = Buffer.from(formBody(fields));
  assert.ok(rest.length < 10 * 1024 * 1024 - 100, `the invoice body is ${rest.length} bytes`);
  const builder = async (k) => {
    for (let i = 0; building; i++) {
      const prefix = Buffer.from(`invoice_number=big-${k}-${i}&`);
      const sock = await connect(srv.port);
      sock.write(`POST /invoice HTTP/1.1\r\nHost: 127.0.0.1:${srv.port}\r\nConnection: close\r\n` +
                 'Content-Type: application/x-www-form-urlencoded\r\n' +
                 `Content-Length: ${prefix.length + rest.length}\r\n\r\n`);
      sock.write(prefix);
      sock.write(rest);
      const chunks = [];
      sock.on('data', (c) => chunks.push(c));
      await new Promise((resolve, reject) => { sock.on('end', resolve); sock.on('error', reject); });
      const head = Buffer.concat(chunks.slice(0, 1)).toString('latin1', 0, 1000);
      // A PDF of a page or two would mean the extra lines were dropped.
      const length = Number(/content-length: (\d+)/i.exec(head)?.[1] ?? 0);
      if (/^HTTP\/1\.1 200 /.test(head) && /content-type: application\/pdf/i.test(head) && length > 20_000) built += 1;
      else failures.push(head);
    }
  };
  const start = performance.now();
  const builders = Array.from({ length: BUILDERS }, (_, k) => builder(k));
  // Their bodies are sent; the PDFs are being made.
  await sleep(200);
  const sampler = new Worker(new URL('./void_sampler.mjs', import.meta.url),
    { workerData: { port: srv.port, samples: SAMPLES, gapMs: 20 } });
  const answers = await new Promise((resolve, reject) => {
    sampler.once('message', resolve);
    sampler.once('error', reject);
  });
  assert.deepEqual(answers.map((a) => a.status), Array(SAMPLES).fill(200));
  const samples = answers.map((a) => a.ms);
  const sampling = performance.now() - start;
  building = false;
  await Promise.all(builders);
  samples.sort((a, b) => a - b);
  t.diagnostic(`GET /void took ${shown(samples)} ms; ${built} invoices built in ${(sampling / 1000).toFixed(1)} s`);
  assert.deepEqual(failures, []);
  // The invoices were being built the whole time the requests were made.
  assert.ok(built >= BUILDERS, `only ${built} invoices built`);
  assert.ok(samples[SAMPLES - 2] < BOUND_MS, `GET /void took ${shown(samples)} ms`);
  assert.ok(samples[SAMPLES - 1] < 10 * BOUND_MS, `GET /void took ${shown(samples)} ms`);
});
