#!/usr/bin/env node
// make bench: the program side by side with nginx serving the same bytes,
// and with bare libharu drawing the same PDF. See bench/README.md.
//
//   node bench/run.mjs [BUILD_DIR]      (default build/bench)
//
// Environment: BENCH_SECONDS (per wrk run, default 5), BENCH_ROUNDS (runs
// per target and route, the median counts; default 1), BENCH_SERVER_CPUS and
// BENCH_CLIENT_CPUS (taskset lists; default: nothing pinned), BENCH_BIG_SIZES
// (the session counts of the durable store's big files, default
// 10000,100000,1000000).
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { formBody, request } from './lib/client.mjs';
import { cancel, invoiceLoad } from './lib/invoice_load.mjs';
import { measureBigFiles, printGrowth, removeDatabase } from './lib/bigfile.mjs';
import { startNginx, writeConfig } from './lib/nginx.mjs';
import { drawnShape, hourLines } from './lib/pdf.mjs';
import * as proc from './lib/processes.mjs';
import { printTable, row, writeJson } from './lib/report.mjs';
import * as seed from './lib/seed.mjs';
import { wrk } from './lib/wrk.mjs';

const buildDir = path.resolve(process.argv[2] ?? 'build/bench');
const program = path.join(buildDir, 'brindlow-web');
const baseline = path.join(buildDir, 'pdf_baseline');
const commitBaseline = path.join(buildDir, 'sqlite_commit_baseline');
const makeBigDb = path.join(buildDir, 'make_big_db');
// The durable store's files: on the same disk as the commit baseline's.
const durableDir = path.join(buildDir, 'durable');
const BIG_SIZES = (process.env.BENCH_BIG_SIZES ?? '10000,100000,1000000').split(',').filter(Boolean).map(Number);
const BIG_GOALS_AT = 1000000;
const SECONDS = Number(process.env.BENCH_SECONDS ?? 5);
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 1);
const CONNECTIONS = [16, 256];
const MORE_SESSIONS = 10000;

// By default nothing is pinned: on a virtual machine a wake-up across CPUs
// can cost more than the request (see README), and the scheduler keeps a
// client and its server together when it can. BENCH_SERVER_CPUS and
// BENCH_CLIENT_CPUS (taskset lists) pin the servers and wrk apart.
function cpuPlan() {
  const n = os.cpus().length;
  const count = (list) => list.split(',').reduce((k, part) => {
    const [a, b] = part.split('-').map(Number);
    return k + (b === undefined ? 1 : b - a + 1);
  }, 0);
  const server = process.env.BENCH_SERVER_CPUS || undefined;
  const client = process.env.BENCH_CLIENT_CPUS || undefined;
  return { server, client, clientCount: client ? count(client) : n };
}
const cpus = cpuPlan();
// wrk splits the connections evenly over its threads, so a power of two.
const WRK_THREADS = 2 ** Math.floor(Math.log2(Math.min(8, cpus.clientCount)));
const PDF_CONNECTIONS = 16;

const log = (...a) => console.error('bench:', ...a);

// `database`: the durable store's file; without it the in-memory store.
function writeProgramConfig(dir, port, database) {
  const file = path.join(dir, 'config.json');
  writeFileSync(file, JSON.stringify({
    listen_addr: `127.0.0.1:${port}`,
    company_name: 'Brindlow Ráðgeving',
    company_address: 'Heimavegur 7, FO-100 Tórshavn',
    company_phone: '+298 000000',
    company_email: 'invoices@brindlow.example',
    company_web: 'brindlow.example',
    tax_id: '000000',
    bank_info: 'Example Bank\nReg. 0000 Konto 0000000000\nIBAN FO00 0000 0000 0000 00',
    payment_terms_days: 8,
    mvg_percent: 25,
    ...(database ? { database } : {}),
  }));
  return file;
}

// Starts the program on a free loopback port; its request log (one line
// per request on standard output) goes to /dev/null.
async function startProgram(dir, name, database) {
  const port = await proc.freePort();
  const config = writeProgramConfig(dir, port, database);
  const child = proc.start(name, program, ['-config', config], {
    cpus: cpus.server,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  // The error log is kept, not shown: a few lines of it go into the report.
  const errors = { lines: 0, first: [] };
  let partial = '';
  child.stderr.on('data', (d) => {
    const lines = (partial + d).split('\n');
    partial = lines.pop();
    errors.lines += lines.length;
    for (const l of lines) if (errors.first.length < 3) errors.first.push(l);
  });
  await proc.waitForPort(port, child);
  await proc.sleep(200);
  return { child, port, pid: child.pid, errors };
}

async function capture(port, urlPath) {
  const res = await request(port, 'GET', urlPath);
  if (res.status !== 200) throw new Error(`GET ${urlPath} answered ${res.status}`);
  return { bytes: res.body, contentType: res.headers['content-type'] };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The machine's CPU time so far, from the first line of /proc/stat: all of
// it, and the share the hypervisor gave to other guests (steal).
function cpuTimes() {
  const fields = readFileSync('/proc/stat', 'utf8').split('\n')[0].trim().split(/\s+/).slice(1).map(Number);
  // user nice system idle iowait irq softirq steal (guest time is in user)
  return { total: fields.slice(0, 8).reduce((a, b) => a + b, 0), steal: fields[7] ?? 0 };
}
const stealPercent = (from, to) =>
  to.total > from.total ? +((100 * (to.steal - from.steal)) / (to.total - from.total)).toFixed(1) : 0;
// Steal per measured run: on a shared virtual machine it explains most of
// the spread between runs.
const steal = [];

// Wrong answers end the run; socket errors (time-outs under load) are
// reported and kept in the JSON.
const socketErrors = [];
function check(result, what) {
  if (result.non2xx) throw new Error(`${what}: ${result.non2xx} answers were not 2xx`);
  if (result.socketErrors) {
    log(`warning: ${what}: ${result.socketErrors} socket errors`);
    socketErrors.push({ what, errors: result.socketErrors });
  }
  return result;
}

// Runs ours and the reference alternately (the order swapping every time)
// and returns the median figures of each.
let turn = 0;
async function sideBySide(what, ours, reference) {
  const runs = { ours: [], reference: [] };
  for (let r = 0; r < ROUNDS; r++) {
    const order = turn++ % 2 === 0 ? ['ours', 'reference'] : ['reference', 'ours'];
    for (const side of order) {
      log(`${what}: ${side}`);
      const before = cpuTimes();
      runs[side].push(check(await (side === 'ours' ? ours : reference)(), `${what} (${side})`));
      steal.push({ what, side, percent: stealPercent(before, cpuTimes()) });
    }
  }
  const pick = (list) => ({
    rps: median(list.map((x) => x.rps)),
    p50: median(list.map((x) => x.p50)),
    p99: median(list.map((x) => x.p99)),
    requests: list[list.length - 1].requests,
    extra: list[list.length - 1].extra,
  });
  return { ours: pick(runs.ours), reference: pick(runs.reference) };
}

function machine() {
  // nginx prints its version on standard error, wrk with its usage text.
  const version = (cmd, args) => {
    const r = spawnSync(cmd, args, { encoding: 'utf8' });
    return `${r.stdout ?? ''}\n${r.stderr ?? ''}`.split('\n').map((l) => l.trim()).find(Boolean) ?? '';
  };
  let commit = '';
  try {
    commit = execFileSync('git', ['rev-parse', '--short', 'HEAD'], { encoding: 'utf8' }).trim();
  } catch {}
  return {
    nproc: os.cpus().length,
    cpu: os.cpus()[0]?.model,
    memoryGiB: +(os.totalmem() / 2 ** 30).toFixed(1),
    loadAverage: os.loadavg().map((x) => +x.toFixed(2)),
    kernel: os.release(),
    nginx: version('nginx', ['-v']),
    wrk: version('wrk', ['-v']),
    commit,
    date: new Date().toISOString(),
  };
}

async function measureMemory(dir) {
  const app = await startProgram(dir, 'brindlow-web (memory)');
  const atStart = proc.peakMiB(app.pid);
  await seed.seedRecords(app.port);
  await seed.invoiceForm(app.port);
  const seeded = proc.peakMiB(app.pid);
  log(`memory: adding ${MORE_SESSIONS} sessions`);
  await seed.addSessions(app.port, seed.SESSIONS, MORE_SESSIONS);
  const more = proc.peakMiB(app.pid);
  await proc.stop(app.pid);
  return { atStart, seeded, more };
}

// The temporary folder: configurations, captured bytes, nginx's files.
const dir = mkdtempSync(path.join(os.tmpdir(), 'brindlow-bench-'));

async function main() {
  for (const exe of [program, baseline, commitBaseline, makeBigDb]) {
    if (!existsSync(exe)) throw new Error(`${exe} is missing: build it first (make bench does)`);
  }
  const out = path.join(buildDir, 'results.json');
  mkdirSync(buildDir, { recursive: true });
  try {
    const info = machine();
    log(`servers on CPUs ${cpus.server ?? 'all'}, wrk on ${cpus.client ?? 'all'} with ${WRK_THREADS} threads, ${SECONDS} s per run`);

    log('memory: start, seed, more sessions');
    const memory = await measureMemory(dir);

    log('seeding the benchmark instance');
    const app = await startProgram(dir, 'brindlow-web');
    const threads = proc.threadCount(app.pid);
    // Every thread but the reset task serves HTTP.
    const workers = Math.max(1, threads - 1);
    const seedStart = Date.now();
    await seed.seedRecords(app.port);
    const { pairs: invoicePairs } = await seed.invoiceForm(app.port);
    // An assignment of its own per client of the invoice rows, and one more
    // whose invoice is downloaded again.
    const invoiceAssignments = await seed.seedInvoiceAssignments(app.port, PDF_CONNECTIONS + 1);
    log(`seeded in ${((Date.now() - seedStart) / 1000).toFixed(1)} s`);
    // The invoice form as submitted for `assignment`, numbered `number`.
    const invoiceBodyOf = (assignment) => (number) => formBody(invoicePairs.map(([k, v]) =>
      (k === 'invoice_number' ? [k, `${v}-${number}`] : k === 'assignment_id' ? [k, assignment] : [k, v])));
    const downloadAssignment = invoiceAssignments.pop();
    const kept = await request(app.port, 'POST', '/invoice', invoiceBodyOf(downloadAssignment)('kept'));
    const keptPath = kept.headers['content-location'];
    if (kept.status !== 200 || !keptPath) throw new Error(`POST /invoice answered ${kept.status} without a kept invoice`);

    const mainPath = `/main?company_id=${seed.COMPANY}&assignment_id=${seed.ASSIGNMENT}`;
    const routes = [
      { name: 'GET /main (2,000 sessions)', path: mainPath, file: 'main.html', location: '/main' },
      { name: 'GET /', path: '/', file: 'index.html', location: '/' },
      { name: 'GET /static/htmx.min.js', path: '/static/htmx.min.js', file: 'htmx.min.js', location: '/static/htmx.min.js' },
      // A kept invoice downloaded again: its stored bytes, read as they are.
      { name: `GET ${keptPath} (kept invoice)`, path: keptPath, file: 'invoice.pdf', location: keptPath },
    ];
    const files = {};
    for (const r of routes) {
      const got = await capture(app.port, r.path);
      r.bytes = got.bytes.length;
      files[r.file] = { ...got, location: r.location };
      log(`captured ${r.path}: ${got.bytes.length} bytes, ${got.contentType}`);
    }

    const ngxPort = await proc.freePort();
    const conf = writeConfig(dir, ngxPort, workers, files, 'main.html');
    const ngx = await startNginx(dir, conf, ngxPort, workers, cpus.server);
    for (const r of routes) {
      const got = await capture(ngxPort, r.path);
      const want = files[r.file];
      if (!got.bytes.equals(want.bytes) || got.contentType !== want.contentType) {
        throw new Error(`nginx does not serve the same ${r.path} (${got.contentType}, ${got.bytes.length} bytes)`);
      }
    }

    const rows = [];
    const base = (port) => `http://127.0.0.1:${port}`;
    const load = (port, urlPath, c, extra = {}) => () =>
      wrk({ url: base(port) + urlPath, threads: WRK_THREADS, connections: c, seconds: SECONDS, cpus: cpus.client, ...extra });

    // Reading: the three captured routes.
    for (const r of routes) {
      for (const c of CONNECTIONS) {
        const res = await sideBySide(`${r.path} c=${c}`, load(app.port, r.path, c), load(ngxPort, r.path, c));
        const isMain = r.path === mainPath;
        const isHtmx = r.file === 'htmx.min.js';
        const label = `${r.name} c=${c}`;
        rows.push(row(label, 'req/s', 'req/s', res.ours.rps, res.reference.rps,
          isMain ? { op: '>=', value: 0.5 } : isHtmx ? { op: '>=', value: 0.8 } : undefined));
        rows.push(row(label, 'p50', 'ms', res.ours.p50, res.reference.p50));
        rows.push(row(label, 'p99', 'ms', res.ours.p99, res.reference.p99, isMain ? { op: '<=', value: 3 } : undefined));
      }
    }
    const after = await capture(app.port, mainPath);
    if (after.bytes.length !== files['main.html'].bytes.length) {
      log(`warning: /main changed during the run (${after.bytes.length} bytes now); was the store reset?`);
    }

    // The invoice PDF against bare libharu.
    const one = await request(app.port, 'POST', '/invoice', invoiceBodyOf(seed.ASSIGNMENT)('sample'));
    if (one.status !== 200 || one.headers['content-type'] !== 'application/pdf') {
      throw new Error(`POST /invoice answered ${one.status} ${one.headers['content-type']}: ${one.body.toString('utf8').slice(0, 300)}`);
    }
    // Its sessions billable again for the measured invoices.
    await cancel(app.port, { company: seed.COMPANY, assignment: seed.ASSIGNMENT }, one);
    const pdfFile = path.join(buildDir, 'invoice-sample.pdf');
    writeFileSync(pdfFile, one.body);
    const shape = await drawnShape(pdfFile, path.join(dir, 'invoice-qdf.pdf'));
    log(`invoice PDF: ${one.body.length} bytes, ${JSON.stringify(shape)}`);
    // What is measured must be an invoice of every seeded session, one line
    // per task: check the sample, and again after the load runs.
    // The time lines come first, one per task; half the extra lines are in
    // hours too.
    const billsEverySession = async (file, when) => {
      const lines = await hourLines(file);
      const timeLines = lines.slice(0, seed.TASKS);
      const hours = timeLines.reduce((a, b) => a + b, 0) / 100;
      if (lines.length !== seed.TASKS + seed.EXTRA_LINES / 2 || hours !== seed.SEEDED_HOURS) {
        throw new Error(`POST /invoice ${when} printed ${lines.length} lines in hours, the first ${seed.TASKS} of them ${hours} hours, `
          + `not the ${seed.SESSIONS} sessions' ${seed.TASKS} lines of ${seed.SEEDED_HOURS} hours and ${seed.EXTRA_LINES / 2} extra lines: `
          + 'the benchmark would not measure that invoice');
      }
    };
    await billsEverySession(pdfFile, 'at first');
    const bare = JSON.parse(await proc.run('pdf_baseline', baseline, [
      '--pages', shape.pages, '--texts', shape.texts, '--lines', shape.lines, '--rects', shape.rects,
      '--chars', shape.chars, '--min-seconds', 2, '--out', path.join(buildDir, 'baseline-sample.pdf'),
    ].map(String), { cpus: cpus.server?.split(/[-,]/)[0] }));
    // Each measured invoice bills its client's 2,000 sessions; between two
    // invoices the client cancels the first (bench/lib/invoice_load.mjs).
    log('POST /invoice c=1');
    const single = check(await invoiceLoad(app.port, [
      { company: seed.COMPANY, assignment: seed.ASSIGNMENT, body: invoiceBodyOf(seed.ASSIGNMENT) },
    ], { seconds: SECONDS, most: 400, run: 'a' }), 'POST /invoice c=1');
    log(`POST /invoice c=${PDF_CONNECTIONS}`);
    const parallel = check(await invoiceLoad(app.port, invoiceAssignments.map((assignment) => (
      { company: seed.COMPANY, assignment, body: invoiceBodyOf(assignment) })), { seconds: SECONDS, most: 60, run: 'b' }), 'POST /invoice');
    const pdfLabel = `POST /invoice (${seed.SESSIONS} sessions, ${seed.EXTRA_LINES} extra lines)`;
    rows.push(row(`${pdfLabel} c=1`, 'median per PDF', 'ms', single.p50, bare.median_ms, { op: '<=', value: 2 }));
    rows.push(row(`${pdfLabel} c=1`, 'PDFs/s', 'PDF/s', single.rps, 1000 / bare.median_ms));
    rows.push(row(`${pdfLabel} c=${PDF_CONNECTIONS}`, 'PDFs/s', 'PDF/s', parallel.rps, undefined));
    rows.push(row(`${pdfLabel} c=${PDF_CONNECTIONS}`, 'p50', 'ms', parallel.p50, undefined));

    const underLoad = proc.peakMiB(app.pid);
    await proc.stop(app.pid);
    const errorLines = { lines: app.errors.lines, first: [...app.errors.first] };

    // Writing: timer cycles and manual sessions against nginx answering
    // the same POSTs with the main fragment's bytes. Every run adds
    // sessions, so each of ours gets a freshly seeded instance and starts
    // from the same 2,000.
    // `prepare(port)` runs after the seeding, before the load.
    const onFresh = (urlPath, c, extra, prepare) => async () => {
      log('seeding a fresh instance');
      const fresh = await startProgram(dir, 'brindlow-web (write path)');
      try {
        await seed.seedRecords(fresh.port);
        if (prepare) await prepare(fresh.port);
        return await load(fresh.port, urlPath, c, extra)();
      } finally {
        await proc.stop(fresh.pid);
        errorLines.lines += fresh.errors.lines;
        errorLines.first.push(...fresh.errors.first.slice(0, Math.max(0, 3 - errorLines.first.length)));
      }
    };
    // One timer runs in the whole program: the cycles run on one
    // connection, and more connections meet the refusal of a second start.
    const timerEnv = (mode) => ({
      BENCH_MODE: mode, BENCH_COMPANY: seed.COMPANY, BENCH_ASSIGNMENT: seed.ASSIGNMENT, BENCH_TASKS: seed.TASKS,
    });
    const cyclesScript = { script: 'timer.lua', env: timerEnv('cycles'), threads: 1 };
    const refusedScript = { script: 'timer.lua', env: timerEnv('refused') };
    const startOneTimer = async (port) => {
      const res = await request(port, 'POST', '/sessions/start',
        formBody([['company_id', seed.COMPANY], ['assignment_id', seed.ASSIGNMENT], ['task_id', 1]]));
      if (res.status !== 200 || !res.body.toString().includes('class="running-bar')) throw new Error('the timer did not start');
    };
    const checkTimer = (what, extra, mode) => {
      if (mode === 'cycles' && extra.refused) throw new Error(`${what}: ${extra.refused} starts refused during the cycles`);
      if (mode === 'refused' && extra.other) throw new Error(`${what}: ${extra.other} starts not refused while a timer ran`);
    };
    const manualBody = { BENCH_BODY: seed.manualSessionBody() };
    const writes = [];
    {
      const res = await sideBySide('timer cycles c=1',
        onFresh('/sessions/start', 1, cyclesScript), load(ngxPort, '/sessions/start', 1, cyclesScript));
      checkTimer('timer cycles', res.ours.extra, 'cycles');
      const label = 'POST /sessions/start + /stop, cycles on one connection';
      rows.push(row(label, 'cycles', 'cycles/s', res.ours.rps / 2, res.reference.rps / 2));
      rows.push(row(label, 'p50', 'ms', res.ours.p50, res.reference.p50));
      rows.push(row(label, 'p99', 'ms', res.ours.p99, res.reference.p99));
      writes.push({ route: 'timer cycles', connections: 1, ...res.ours.extra });
    }
    for (const c of CONNECTIONS) {
      const res = await sideBySide(`timer refused c=${c}`,
        onFresh('/sessions/start', c, refusedScript, startOneTimer), load(ngxPort, '/sessions/start', c, refusedScript));
      checkTimer(`timer refused c=${c}`, res.ours.extra, 'refused');
      const label = `POST /sessions/start, refused while a timer runs c=${c}`;
      rows.push(row(label, 'req/s', 'req/s', res.ours.rps, res.reference.rps, { op: '>=', value: 0.3 }));
      rows.push(row(label, 'p99', 'ms', res.ours.p99, res.reference.p99));
      writes.push({ route: 'timer refused', connections: c, ...res.ours.extra });
    }
    for (const c of CONNECTIONS) {
      const manual = { script: 'form_post.lua', env: manualBody };
      const res = await sideBySide(`manual c=${c}`,
        onFresh('/sessions/manual', c, manual), load(ngxPort, '/sessions/manual', c, manual));
      const label = `POST /sessions/manual c=${c}`;
      rows.push(row(label, 'req/s', 'req/s', res.ours.rps, res.reference.rps));
      rows.push(row(label, 'p99', 'ms', res.ours.p99, res.reference.p99));
      writes.push({ route: 'manual', connections: c, sessionsAdded: res.ours.requests });
    }
    await proc.stop(ngx.pid);

    // The durable store: GET /main beside nginx serving its bytes, and the
    // timer cycles beside plain SQLite committing the same transactions
    // (sqlite_commit_baseline), its file on the same disk. The instance of
    // the reading runs is seeded as above; every timer run starts on a copy
    // of its file, so that it follows the baseline's run within a second
    // (the disk's flushes slow down and speed up with the machine's other
    // work, over tens of seconds).
    mkdirSync(durableDir, { recursive: true });
    const benchFile = path.join(durableDir, 'bench.db');
    const seededFile = path.join(durableDir, 'seeded.db');
    removeDatabase(benchFile);
    removeDatabase(seededFile);
    const copySeeded = () => {
      removeDatabase(benchFile);
      for (const suffix of ['', '-wal']) {
        if (existsSync(seededFile + suffix)) copyFileSync(seededFile + suffix, benchFile + suffix);
      }
      return benchFile;
    };
    const durableRows = [];
    log('seeding the durable instance');
    const durable = await startProgram(dir, 'brindlow-web (durable)', benchFile);
    await seed.seedRecords(durable.port);
    const durableFiles = { 'main.html': { ...(await capture(durable.port, mainPath)), location: '/main' } };
    const dngxDir = path.join(dir, 'nginx-durable');
    mkdirSync(dngxDir, { recursive: true });
    const dngxPort = await proc.freePort();
    const dngx = await startNginx(dngxDir, writeConfig(dngxDir, dngxPort, workers, durableFiles, 'main.html'),
      dngxPort, workers, cpus.server);
    const dngxMain = await capture(dngxPort, mainPath);
    if (!dngxMain.bytes.equals(durableFiles['main.html'].bytes)) throw new Error('nginx does not serve the durable /main');
    for (const c of CONNECTIONS) {
      const res = await sideBySide(`durable ${mainPath} c=${c}`, load(durable.port, mainPath, c), load(dngxPort, mainPath, c));
      const label = `GET /main (2,000 sessions) c=${c}, durable store`;
      durableRows.push(row(label, 'req/s', 'req/s', res.ours.rps, res.reference.rps, { op: '>=', value: 0.8 }));
      durableRows.push(row(label, 'p50', 'ms', res.ours.p50, res.reference.p50));
      durableRows.push(row(label, 'p99', 'ms', res.ours.p99, res.reference.p99));
    }
    await proc.stop(durable.pid);
    await proc.stop(dngx.pid);
    errorLines.lines += durable.errors.lines;
    // The file and its log as the stopped program left them: a copy opens
    // as the file did.
    for (const suffix of ['', '-wal']) {
      if (existsSync(benchFile + suffix)) copyFileSync(benchFile + suffix, seededFile + suffix);
    }

    // Both sides in cycles per second: ours is half wrk's request rate.
    const commitFloor = async () => {
      const out = await proc.run('sqlite_commit_baseline', commitBaseline,
        ['--db', path.join(durableDir, 'commit-baseline.db'), '--seconds', String(SECONDS)],
        { cpus: cpus.server?.split(/[-,]/)[0] });
      const r = JSON.parse(out);
      return { rps: r.cycles_per_s, p50: r.median_ms, p99: r.p99_ms, requests: r.cycles, extra: {} };
    };
    {
      const cycles = async () => {
        const fresh = await startProgram(dir, 'brindlow-web (durable, write path)', copySeeded());
        try {
          const r = await load(fresh.port, '/sessions/start', 1, cyclesScript)();
          return { ...r, rps: r.rps / 2, requestRate: r.rps };
        } finally {
          await proc.stop(fresh.pid);
          errorLines.lines += fresh.errors.lines;
        }
      };
      const res = await sideBySide('durable timer cycles c=1', cycles, commitFloor);
      checkTimer('durable timer cycles', res.ours.extra, 'cycles');
      const label = 'POST /sessions/start + /stop, cycles on one connection, durable store';
      durableRows.push(row(label, 'cycles', 'cycles/s', res.ours.rps, res.reference.rps, { op: '>=', value: 0.5 }));
      durableRows.push(row(label, 'p50', 'ms', res.ours.p50, undefined));
      durableRows.push(row(label, 'p99', 'ms', res.ours.p99, undefined));
      writes.push({ route: 'timer cycles, durable store', connections: 1, ...res.ours.extra });
    }
    for (const c of CONNECTIONS) {
      const fresh = await startProgram(dir, 'brindlow-web (durable, refused start)', copySeeded());
      try {
        await startOneTimer(fresh.port);
        log(`durable timer refused c=${c}`);
        const res = check(await load(fresh.port, '/sessions/start', c, refusedScript)(), `durable timer refused c=${c}`);
        checkTimer(`durable timer refused c=${c}`, res.extra, 'refused');
        const label = `POST /sessions/start, refused while a timer runs c=${c}, durable store`;
        durableRows.push(row(label, 'req/s', 'req/s', res.rps, undefined));
        durableRows.push(row(label, 'p50', 'ms', res.p50, undefined));
        durableRows.push(row(label, 'p99', 'ms', res.p99, undefined));
        writes.push({ route: 'timer refused, durable store', connections: c, ...res.extra });
      } finally {
        await proc.stop(fresh.pid);
        errorLines.lines += fresh.errors.lines;
      }
    }
    for (const file of [benchFile, seededFile, path.join(durableDir, 'commit-baseline.db')]) removeDatabase(file);

    // Big files: start-up, the main fragment without its cache, an invoice
    // and peak memory, at each size; the goals at a million sessions.
    const bigFiles = await measureBigFiles({
      program, makeBigDb, buildDir, workDir: durableDir, sizes: BIG_SIZES, cpus: cpus.server, log,
      writeConfig: (database, port) => writeProgramConfig(dir, port, database),
    });
    for (const f of bigFiles) {
      const goal = (g) => (f.sessions === BIG_GOALS_AT ? g : undefined);
      const limit = (v) => (f.sessions === BIG_GOALS_AT ? v : undefined);
      const n = f.sessions.toLocaleString('en');
      const file = `durable file of ${n} sessions (${(f.bytes / 2 ** 20).toFixed(0)} MiB)`;
      durableRows.push(row(file, 'start-up, cached', 'ms', f.startWarmMs, limit(1000), goal({ op: '<', value: 1000 }), 'ours'));
      durableRows.push(row(file, 'start-up, cold', 'ms', f.startColdMs, undefined));
      const largest = `largest assignment (${f.largestSessions.toLocaleString('en')} sessions) of the ${n}`;
      durableRows.push(row(`GET /main, no cache, ${largest}`, 'median', 'ms', f.mainMs, limit(5), goal({ op: '<', value: 5 }), 'ours'));
      durableRows.push(row(`POST /invoice, ${largest}`, 'median', 'ms', f.invoiceMs, limit(100), goal({ op: '<', value: 100 }), 'ours'));
      durableRows.push(row(`GET /week a year back, ${n} sessions`, 'median', 'ms', f.weekMs, limit(20), goal({ op: '<', value: 20 }), 'ours'));
      // Streamed: at least 50 MB/s (decimal megabytes) for 100,000 sessions,
      // and the peak memory after it stays under 64 MiB.
      const csv = `CSV export of months a year back (${(f.csvSessions ?? 0).toLocaleString('en')} sessions) of the ${n}`;
      const csvMBps = f.csvMiBps === undefined ? undefined : (f.csvMiBps * 2 ** 20) / 1e6;
      durableRows.push(row(csv, 'rate', 'MB/s', csvMBps, limit(50), goal({ op: '>=', value: 50 }), 'ours'));
      durableRows.push(row(csv, 'VmHWM after', 'MiB', f.hwmAfterReports, limit(64), goal({ op: '<', value: 64 }), 'ours'));
      durableRows.push(row(file, 'VmHWM', 'MiB', f.hwm, limit(64), goal({ op: '<', value: 64 }), 'ours'));
    }

    rows.push(row('memory after start', 'VmHWM', 'MiB', memory.atStart, 20, { op: '<', value: 20 }, 'ours'));
    rows.push(row(`memory after seeding (${seed.SESSIONS} sessions)`, 'VmHWM', 'MiB', memory.seeded, undefined));
    rows.push(row(`memory with ${seed.SESSIONS + MORE_SESSIONS} sessions`, 'VmHWM', 'MiB', memory.more, 64, { op: '<', value: 64 }, 'ours'));
    rows.push(row('memory after the reading and invoice runs', 'VmHWM', 'MiB', underLoad, undefined));
    rows.push(...durableRows);

    console.log(`\nbrindlow-web ${info.commit} against nginx and bare libharu; ${info.nproc} CPUs (${info.cpu}), ${info.memoryGiB} GiB`);
    console.log(`program: ${threads} threads (${workers} HTTP), nginx: ${workers} workers; servers on CPUs ${cpus.server ?? 'all'}, wrk -t${WRK_THREADS} on ${cpus.client ?? 'all'}, ${SECONDS} s per run\n`);
    printTable(rows);
    printGrowth(bigFiles);
    const worst = steal.reduce((a, b) => (b.percent > a.percent ? b : a), { percent: 0 });
    console.log(`\nCPU steal during the side-by-side runs: median ${median(steal.map((x) => x.percent))} %, ` +
      `highest ${worst.percent} % (${worst.what ?? '—'}, ${worst.side ?? '—'})`);
    writeJson(out, {
      machine: info,
      settings: { seconds: SECONDS, rounds: ROUNDS, serverCpus: cpus.server, clientCpus: cpus.client, wrkThreads: WRK_THREADS, programThreads: threads, httpThreads: workers, nginxWorkers: workers, nginxAccessLog: '/dev/null, one line per request' },
      captured: Object.fromEntries(routes.map((r) => [r.path, { bytes: r.bytes, contentType: files[r.file].contentType }])),
      invoice: { pdfBytes: one.body.length, drawn: shape, baseline: bare },
      writes,
      bigFiles,
      socketErrors,
      steal,
      programErrorLog: errorLines,
      rows,
    });
    if (errorLines.lines) {
      console.log(`\nthe program wrote ${errorLines.lines} lines to its error log, the first: ${errorLines.first.join(' | ')}`);
    }
    console.log(`\nwritten to ${path.relative(process.cwd(), out)}`);
  } finally {
    await proc.stopAll();
  }
}

// Also on failure and on Ctrl-C: every process by its id, then the folder.
process.on('exit', () => {
  proc.stopAllNow();
  rmSync(dir, { recursive: true, force: true });
});
for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(sig, () => process.exit(130));
main().catch((e) => {
  console.error(`bench: ${e.stack ?? e}`);
  process.exitCode = 1;
});
