// The durable store on files of years of records (bench/make_big_db.cpp):
// start-up with the file in the page cache and from a cold cache, the main
// fragment of the largest assignment without the main-screen cache, an
// invoice of that assignment, and the program's peak resident memory over
// all of these. One working copy of each kept file per run, so that the
// invoices posted here never change the kept file.
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { formBody, formFields, request } from './client.mjs';
import { cancel } from './invoice_load.mjs';
import * as proc from './processes.mjs';
import { rawConnection } from './raw_client.mjs';

const WARM_STARTS = 5;
const COLD_STARTS = 3;
const MAIN_RENDERS = 40;
const INVOICES = 10;
const WEEK_RENDERS = 20;
const CSV_EXPORTS = 5;
// The CSV export takes a span of months that holds about this many sessions.
const CSV_SESSIONS = 100000;
const SPAN_MONTHS = 60; // the five years of every file

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const msSince = (t0) => Number(process.hrtime.bigint() - t0) / 1e6;

export function removeDatabase(file) {
  for (const suffix of ['', '-wal', '-shm', '.lock']) rmSync(file + suffix, { force: true });
}

// Empties the kernel's page cache (root only). False when the kernel says no.
function dropCaches() {
  try {
    execFileSync('sync');
    writeFileSync('/proc/sys/vm/drop_caches', '3');
    return true;
  } catch {
    return false;
  }
}

// Starts the program and returns it with the time from the spawn to its
// first answer to GET /, in ms.
async function timedStart(program, config, port, cpus) {
  const t0 = process.hrtime.bigint();
  const child = proc.start('brindlow-web (big file)', program, ['-config', config], {
    cpus,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const until = Date.now() + 30000;
  for (;;) {
    if (child.exitCode !== null || child.signalCode !== null) {
      throw new Error(`the program ended before answering: ${stderr.trim()}`);
    }
    try {
      const res = await request(port, 'GET', '/');
      if (res.status === 200) return { child, pid: child.pid, ms: msSince(t0), stderr: () => stderr };
    } catch {}
    if (Date.now() > until) throw new Error(`no answer on port ${port} after 30 s: ${stderr.trim()}`);
    await proc.sleep(1);
  }
}

// One request over the lean client's connection (raw_client.mjs), timed.
async function timed(conn, method, urlPath, body, check) {
  const t0 = process.hrtime.bigint();
  const res = await conn.request(method, urlPath, body);
  const ms = msSince(t0);
  check(res);
  return ms;
}

// The invoice form of the assignment as a browser submits it, with a
// placeholder for a number of its own per request.
async function invoiceBody(port, companyID, assignmentID) {
  const res = await request(port, 'GET', `/invoice?company_id=${companyID}&assignment_id=${assignmentID}`);
  const html = res.body.toString('utf8');
  if (res.status !== 200 || !html.includes('name="invoice_number"')) {
    throw new Error(`GET /invoice answered ${res.status}: ${html.slice(0, 300)}`);
  }
  return formBody(formFields(html).map(([k, v]) => (k === 'invoice_number' ? [k, `BIG-NUMBER-${v}`] : [k, v])));
}

// Measures one kept file. `writeConfig(database, port)` writes a program
// configuration and returns its path.
async function measureFile({ program, made, workDir, writeConfig, cpus, log }) {
  const work = path.join(workDir, 'big-run.db');
  removeDatabase(work);
  copyFileSync(made.file, work);
  const port = await proc.freePort();
  const config = writeConfig(work, port);
  const { company_id: company, assignment_id: assignment, sessions } = made.largest;
  const figures = { sessions: made.sessions, bytes: made.bytes, largestSessions: sessions };
  try {
    // In the page cache: the copy was just written; one start to warm the
    // program's own files too.
    const warm = [];
    for (let i = 0; i <= WARM_STARTS; i++) {
      const app = await timedStart(program, config, port, cpus);
      if (i > 0) warm.push(app.ms);
      if (i < WARM_STARTS) await proc.stop(app.pid);
      else figures.app = app;
    }
    figures.startWarmMs = median(warm);
    figures.startWarmAll = warm;
    const app = figures.app;
    delete figures.app;
    figures.hwmAfterStart = proc.peakMiB(app.pid);
    const conn = await rawConnection(port);

    // The main fragment without the cache: a refused delete (company 1 has
    // assignments) counts as a write, so every GET renders anew.
    const mainPath = `/main?company_id=${company}&assignment_id=${assignment}`;
    const expectMain = (res) => {
      const text = res.body.toString('utf8');
      if (res.status !== 200 || !text.includes(`/assignments/${assignment}/edit?company_id=${company}`)) {
        throw new Error(`GET ${mainPath} answered ${res.status}: ${text.slice(0, 300)}`);
      }
    };
    const main = [];
    for (let i = 0; i < MAIN_RENDERS + 2; i++) {
      const refused = await request(port, 'POST', `/companies/${company}/delete`, '');
      if (!refused.body.toString('utf8').includes('Cannot delete')) throw new Error('the delete of company 1 was not refused');
      const ms = await timed(conn, 'GET', mainPath, undefined, expectMain);
      if (i >= 2) main.push(ms);
    }
    figures.mainMs = median(main);
    figures.hwmAfterMain = proc.peakMiB(app.pid);

    // The week view of a week a year back (in every file's span), and the
    // CSV export of the months up to that one that hold CSV_SESSIONS
    // sessions (the sessions are spread over the file's five years; a
    // smaller file exports them all): its median time and its bytes per
    // second, and the peak memory after it.
    const yearBack = new Date(Date.now() - 365 * 86400e3).toISOString().slice(0, 10);
    const weekPath = `/week?date=${yearBack}`;
    const expectWeek = (res) => {
      if (res.status !== 200 || !res.body.toString('utf8').includes('class="week-grid"')) {
        throw new Error(`GET ${weekPath} answered ${res.status}: ${res.body.toString('utf8').slice(0, 300)}`);
      }
    };
    const week = [];
    for (let i = 0; i < WEEK_RENDERS + 2; i++) {
      const ms = await timed(conn, 'GET', weekPath, undefined, expectWeek);
      if (i >= 2) week.push(ms);
    }
    figures.weekMs = median(week);
    const months = Math.min(SPAN_MONTHS, Math.ceil(CSV_SESSIONS / (made.sessions / SPAN_MONTHS)));
    const lastMonth = new Date(`${yearBack.slice(0, 7)}-01T00:00:00Z`);
    const firstMonth = new Date(Date.UTC(lastMonth.getUTCFullYear(), lastMonth.getUTCMonth() - (months - 1), 1));
    const csvPath = `/month/export.csv?month=${firstMonth.toISOString().slice(0, 7)}&through=${yearBack.slice(0, 7)}`;
    const csv = [];
    for (let i = 0; i < CSV_EXPORTS + 1; i++) {
      let bytes = 0;
      const ms = await timed(conn, 'GET', csvPath, undefined, (res) => {
        if (res.status !== 200 || !String(res.headers['content-type']).startsWith('text/csv')) {
          throw new Error(`GET ${csvPath} answered ${res.status}: ${res.body.toString('utf8').slice(0, 300)}`);
        }
        bytes = res.body.length;
        figures.csvSessions = res.body.toString('utf8').split('\r\n').length - 2;
      });
      if (i > 0) csv.push(bytes / 2 ** 20 / (ms / 1000));
    }
    figures.csvMiBps = median(csv);
    figures.hwmAfterReports = proc.peakMiB(app.pid);

    const body = await invoiceBody(port, company, assignment);
    const expectPdf = (res) => {
      if (res.status !== 200 || res.headers['content-type'] !== 'application/pdf') {
        throw new Error(`POST /invoice answered ${res.status} ${res.headers['content-type']}: ${res.body.toString('utf8').slice(0, 300)}`);
      }
    };
    // Each invoice bills every session of the assignment: the one before
    // it is cancelled (not timed), which makes them billable again.
    const invoices = [];
    for (let i = 0; i < INVOICES + 1; i++) {
      let delivered;
      const ms = await timed(conn, 'POST', '/invoice', body.replace('BIG-NUMBER-', `big-${i}-`), (res) => {
        expectPdf(res);
        delivered = res;
      });
      if (i > 0) invoices.push(ms);
      await cancel(port, { company, assignment }, delivered);
    }
    figures.invoiceMs = median(invoices);
    figures.hwm = proc.peakMiB(app.pid);
    conn.close();
    await proc.stop(app.pid);
    if (app.stderr()) log(`warning: the program wrote to its error log: ${app.stderr().slice(0, 300)}`);

    // From a cold page cache: the file, the program and its libraries all
    // come from the disk.
    const cold = [];
    for (let i = 0; i < COLD_STARTS; i++) {
      if (!dropCaches()) break;
      const again = await timedStart(program, config, port, cpus);
      cold.push(again.ms);
      await proc.stop(again.pid);
    }
    figures.startColdMs = cold.length ? median(cold) : undefined;
    figures.startColdAll = cold;
    return figures;
  } finally {
    await proc.stopAll();
    removeDatabase(work);
  }
}

// Builds (when missing) and measures each kept file, smallest first.
export async function measureBigFiles({ program, makeBigDb, buildDir, workDir, sizes, writeConfig, cpus, log }) {
  if (!existsSync(makeBigDb)) throw new Error(`${makeBigDb} is missing: build it first (make bench does)`);
  const results = [];
  for (const sessions of sizes) {
    const file = path.join(buildDir, `big-${sessions}.db`);
    log(`big file: ${sessions} sessions (${file})`);
    const made = JSON.parse(await proc.run('make_big_db', makeBigDb, ['--sessions', String(sessions), '--out', file]));
    if (made.built) log(`made ${file} in ${made.seconds} s, ${(made.bytes / 2 ** 20).toFixed(1)} MiB`);
    results.push(await measureFile({ program, made: { ...made, sessions }, workDir, writeConfig, cpus, log }));
  }
  return results;
}

// How each big-file figure grows with the file: one column per size and
// the factor from the smallest to the largest.
export function printGrowth(files, out = process.stdout) {
  if (files.length === 0) return;
  const figure = (name, unit, pick) => [name, ...files.map((f) => pick(f)), unit];
  const lines = [
    figure('sessions in the largest assignment', '', (f) => f.largestSessions),
    figure('file size', 'MiB', (f) => f.bytes / 2 ** 20),
    figure('start-up, cached', 'ms', (f) => f.startWarmMs),
    figure('start-up, cold', 'ms', (f) => f.startColdMs),
    figure('GET /main of the largest, no cache', 'ms', (f) => f.mainMs),
    figure('POST /invoice of the largest', 'ms', (f) => f.invoiceMs),
    figure('GET /week a year back', 'ms', (f) => f.weekMs),
    figure('sessions in the CSV of the months to then', '', (f) => f.csvSessions),
    figure('CSV export of those months', 'MiB/s', (f) => f.csvMiBps),
    figure('VmHWM after the CSV exports', 'MiB', (f) => f.hwmAfterReports),
    figure('VmHWM', 'MiB', (f) => f.hwm),
  ];
  const show = (v) => (v === undefined ? '—' : v >= 100 ? Math.round(v).toLocaleString('en') : v.toFixed(v >= 10 ? 1 : 2));
  const head = ['durable store, sessions in the file', ...files.map((f) => f.sessions.toLocaleString('en')), 'growth'];
  const cells = lines.map(([name, ...rest]) => {
    const unit = rest.pop();
    const first = rest[0];
    const last = rest[rest.length - 1];
    const growth = first && last !== undefined ? `${(last / first).toFixed(1)}x` : '—';
    return [unit ? `${name} (${unit})` : name, ...rest.map(show), growth];
  });
  const width = head.map((h, i) => Math.max(h.length, ...cells.map((c) => c[i].length)));
  const line = (c) => c.map((v, i) => (i === 0 ? v.padEnd(width[i]) : v.padStart(width[i]))).join('  ');
  out.write(`\n${line(head)}\n${line(width.map((w) => '-'.repeat(w)))}\n`);
  for (const c of cells) out.write(`${line(c)}\n`);
}
