// Soak under resets: the soak build of the program (a reset every 200 ms)
// serves 64 keep-alive connections that run a mixed workload for
// SOAK_SECONDS: companies, assignments, tasks, timer starts and stops,
// manual sessions, renames, deletes, invoice forms and PDFs, settings
// saves, static files and malformed requests, beside a share of hostile
// clients (fields that are not valid text, forms past the reader's limits,
// selections by the thousand that mostly name nothing). It fails on a
// crash, any sanitizer report or leak, an answer that is not well-formed
// (an HTML fragment, a PDF that passes qpdf --check, or the specified
// 4xx), on records that are missing or wrongly totalled within one reset
// period, and (with SOAK_MEMORY_CHECK=1) when resident memory after a
// reset is more than 20 % above its start.
//
// Memory: every MEMORY_EVERY_MS the workload pauses (no new requests, the
// ones under way finish), the next reset comes, and the server's VmRSS is
// read at that quiet point. The first reading after a warm-up with the
// workload running (a quarter of the soak, at least 3 s: each server
// thread's allocator arena and its bounded caches fill first) is the
// start; every later one must stay within 20 % of it. The check is made
// for the optimised build without sanitizers (CTest's hostile/soak): the
// sanitizers' own bookkeeping grows with every address and stack the
// program touches (AddressSanitizer's quarantine alone is 256 MiB), so
// their runs only report the readings, as does the durable store, which
// never resets.
//
// With SOAK_STORE=sqlite the same workload runs against the durable store
// (a database file in a temporary folder), where nothing resets: every
// episode must then run to its end, no failed check is excused, no reset
// may happen, and the file must pass SQLite's integrity and foreign-key
// checks afterwards.
//
// Resets and the check: each worker runs "episodes" that create their own
// records (with names unique to the episode) and verify every answer
// against what the episode has done so far. Every answer of a change is
// the main fragment, whose company picker shows whether the episode's
// company is still there under its own name; once it is not, a reset has
// cut the episode, which then stops. The operations sent since the last
// answer that showed the company are remembered as possibly stale: after a
// reset their identifiers may name another worker's new records. A failed
// check with the company still present is judged at the end: it is
// excused only if a possibly stale operation named one of the failing
// episode's records before the failing answer came; otherwise it is a
// failure.
//
//   BRINDLOW_SOAK_BIN=build/asan/brindlow-web-soak SOAK_SECONDS=20 node tests/soak/soak.mjs
//   SOAK_STORE=sqlite BRINDLOW_SOAK_BIN=... node tests/soak/soak.mjs
import { execFile, execFileSync } from 'node:child_process';
import { readFileSync, mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { cpus, tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { promisify } from 'node:util';

import { seededRandom as rng } from '../lib/random.mjs';
import { htmlProblem, parseMain, unescapeHtml } from './html.mjs';
import { sanitizerFindings, startServer } from './server.mjs';

const SECONDS = Number(process.env.SOAK_SECONDS ?? 20);
const CONNECTIONS = Number(process.env.SOAK_CONNECTIONS ?? 64);
const SEED = Number(process.env.SOAK_SEED ?? 1);
const STORE = process.env.SOAK_STORE ?? 'memory';
if (STORE !== 'memory' && STORE !== 'sqlite') throw new Error(`SOAK_STORE must be memory or sqlite, not ${STORE}`);
const DURABLE = STORE === 'sqlite';
const BIN = process.env.BRINDLOW_SOAK_BIN;
const SRC = process.env.BRINDLOW_SOURCE_DIR ?? process.cwd();
// All connections stay open and take turns: at most two requests per core
// are in the server at once, which keeps every server thread busy. One
// worker in eight is "deep": its requests go first, so that its episodes
// get far within one 200 ms reset period even on a slow machine, where 64
// workers sharing the server evenly would each get about one answer per
// period.
const IN_FLIGHT = Number(process.env.SOAK_IN_FLIGHT ?? Math.max(4, 2 * cpus().length));
const DEEP_EVERY = 8;
const REQUEST_TIMEOUT_MS = 120_000;
const PDF_SAMPLE_EVERY = 8;
const PDF_SAMPLES_MAX = 40;
const RESET_INTERVAL_MS = 200;
const MEMORY_EVERY_MS = 1000;
const MEMORY_WARMUP_MS = Math.max(3000, SECONDS * 250);
const MEMORY_GROWTH_ALLOWED = 0.2;
const MEMORY_CHECK = process.env.SOAK_MEMORY_CHECK === '1';

const stats = {
  requests: 0, resets: 0, steps: 0, episodesDone: 0, episodesCut: 0, pdfs: 0, pdfsChecked: 0,
  settingsSaves: 0, staticFiles: 0, malformed: 0, hostile: 0, kinds: {}, latencyMs: 0,
  depth: {},  // checked answers per records episode -> episodes
};
const failures = [];  // answers that are wrong whatever the resets did
const pending = [];   // failed checks with the company still present
const staleHits = []; // {kind, id, sentAt}
const pdfSamples = [];
const sampleDir = mkdtempSync(join(tmpdir(), 'brindlow-soak-'));
const database = DURABLE ? join(sampleDir, 'data', 'soak.db') : null;

// Admits at most `n` holders at a time: first those that asked with
// priority, each kind in arrival order. While paused it admits nobody;
// pause() resolves once every holder has left.
class Gate {
  constructor(n) { this.n = n; this.free = n; this.first = []; this.rest = []; this.paused = false; this.idle = null; }
  async enter(priority) {
    if (this.free > 0 && !this.paused) this.free -= 1;
    else await new Promise((resolve) => (priority ? this.first : this.rest).push(resolve));
  }
  leave() {
    const next = this.paused ? undefined : this.first.shift() ?? this.rest.shift();
    if (next) return next();
    this.free += 1;
    if (this.paused && this.free === this.n && this.idle) this.idle();
  }
  async pause() {
    this.paused = true;
    if (this.free < this.n) await new Promise((resolve) => { this.idle = resolve; });
    this.idle = null;
  }
  resume() {
    this.paused = false;
    while (this.free > 0) {
      const next = this.first.shift() ?? this.rest.shift();
      if (!next) break;
      this.free -= 1;
      next();
    }
  }
}
const gate = new Gate(IN_FLIGHT);

class Cut extends Error {}
class Abandoned extends Error {}

function fail(what) {
  failures.push(what);
  if (failures.length <= 20) console.error(`soak: FAIL ${what}`);
}


const STATIC_FILES = {
  'app.css': readFileSync(join(SRC, 'static/app.css')),
  'timer.js': readFileSync(join(SRC, 'static/timer.js')),
  'htmx.min.js': readFileSync(join(SRC, 'node_modules/htmx.org/dist/htmx.min.js')),
};

// The file-name part the program makes of an assignment name.
function sanitize(name) {
  let out = '';
  for (const ch of name) {
    if (/^[A-Za-z0-9_-]$/.test(ch)) out += ch;
    else if (ch === ' ') out += '_';
  }
  return out;
}

function pad(n) { return String(n).padStart(2, '0'); }

class Worker {
  constructor(id, port) {
    this.id = id;
    this.port = port;
    this.rand = rng(SEED * 1000 + id);
    this.agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
    this.episode = 0;
    this.deep = id % DEEP_EVERY === 0;
  }

  pick(n) { return Math.floor(this.rand() * n); }

  async send(method, path, opts = {}) {
    await gate.enter(this.deep);
    try {
      return await this.sendNow(method, path, opts);
    } finally {
      gate.leave();
    }
  }

  // `form` is encoded as a browser would; `body` goes as it is.
  sendNow(method, path, { form, body: rawBody, headers = {} } = {}) {
    const body = form ? new URLSearchParams(form).toString() : rawBody;
    const sentAt = performance.now();
    return new Promise((resolve, reject) => {
      const req = http.request({
        host: '127.0.0.1', port: this.port, method, path, agent: this.agent,
        headers: body === undefined ? headers
          : { 'Content-Type': 'application/x-www-form-urlencoded', 'Content-Length': Buffer.byteLength(body), ...headers },
        timeout: REQUEST_TIMEOUT_MS,
      }, (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => {
          stats.requests += 1;
          stats.latencyMs += performance.now() - sentAt;
          const buf = Buffer.concat(chunks);
          resolve({ status: res.statusCode, headers: res.headers, body: buf, text: buf.toString('utf8'),
                    sentAt, recvAt: performance.now(), method, path });
        });
        res.on('error', reject);
      });
      req.on('timeout', () => req.destroy(new Error(`no answer within ${REQUEST_TIMEOUT_MS} ms`)));
      req.on('error', reject);
      if (body !== undefined) req.write(body);
      req.end();
    });
  }

  // A well-formed HTML answer, else a failure.
  html(res, what) {
    const where = `${res.method} ${res.path} (${what})`;
    if (res.status !== 200) throw new Abandoned(fail(`${where}: status ${res.status}: ${res.text.slice(0, 200)}`));
    if (res.headers['content-type'] !== 'text/html; charset=utf-8') {
      throw new Abandoned(fail(`${where}: content type ${res.headers['content-type']}`));
    }
    const problem = htmlProblem(res.text);
    if (problem) throw new Abandoned(fail(`${where}: malformed HTML: ${problem}`));
    return res.text;
  }

  async run(deadline) {
    const kinds = [['book', 60], ['short', 15], ['settings', 8], ['static', 9], ['malformed', 8], ['hostile', 8]];
    const total = kinds.reduce((s, [, w]) => s + w, 0);
    while (performance.now() < deadline) {
      let roll = this.pick(total);
      const [kind] = kinds.find(([, w]) => (roll -= w) < 0);
      stats.kinds[kind] = (stats.kinds[kind] ?? 0) + 1;
      this.episode += 1;
      try {
        if (kind === 'book' || kind === 'short') {
          const book = new Book(this, kind === 'short');
          try {
            await book.run();
          } finally {
            stats.depth[book.checked] = (stats.depth[book.checked] ?? 0) + 1;
          }
        }
        else if (kind === 'settings') await this.settings();
        else if (kind === 'static') await this.staticFiles();
        else if (kind === 'hostile') await this.hostile();
        else await this.malformed();
        stats.episodesDone += kind === 'book' || kind === 'short' ? 1 : 0;
      } catch (e) {
        if (e instanceof Cut) {
          stats.episodesCut += 1;
          // Nothing resets the durable store: a vanished company is lost data.
          if (DURABLE) fail(`worker ${this.id} episode ${this.episode}: its company is gone without a reset`);
        }
        else if (!(e instanceof Abandoned)) fail(`worker ${this.id}: ${e.stack ?? e}`);
      }
    }
    this.agent.destroy();
  }

  async settings() {
    const tag = `w${this.id}e${this.episode}`;
    const values = {
      company_name: `Sender ${tag} <&>`, company_address: `Gøta ${tag}`, company_phone: tag,
      company_email: `${tag}@example.fo`, company_web: `https://${tag}.example.fo`, tax_id: `V${tag}`,
      bank_info: `Reg ${tag}\r\nKonto "${tag}"`, payment_terms_days: String(1 + this.pick(60)),
      mvg_percent: `${1 + this.pick(30)}.5`,
    };
    const res = await this.send('POST', '/settings', { form: values });
    const html = this.html(res, 'settings save');
    stats.settingsSaves += 1;
    // The answer shows the settings as this save left them, whatever else runs.
    if (!html.includes('<p class="notice">Saved.</p>')) fail(`settings save without "Saved."`);
    for (const [name, value] of Object.entries(values)) {
      if (name === 'bank_info') {
        const m = html.match(/<textarea name="bank_info"[^>]*>\n?([\s\S]*?)<\/textarea>/);
        if (!m || unescapeHtml(m[1]) !== value.replace(/\r\n/g, '\n') && unescapeHtml(m[1]) !== value) {
          fail(`settings save: bank_info shows ${JSON.stringify(m && m[1])}`);
        }
        continue;
      }
      const m = html.match(new RegExp(`name="${name}"[^>]*value="([^"]*)"`));
      const want = name === 'mvg_percent' ? Number(value).toFixed(2) : value;
      if (!m || unescapeHtml(m[1]) !== want) fail(`settings save: ${name} shows ${m && m[1]}, sent ${want}`);
    }
    this.html(await this.send('GET', '/settings'), 'settings page');
    this.html(await this.send('GET', '/about'), 'about page');
  }

  async staticFiles() {
    for (const [name, bytes] of Object.entries(STATIC_FILES)) {
      const res = await this.send('GET', `/static/${name}`);
      const type = name.endsWith('.css') ? 'text/css; charset=utf-8' : 'text/javascript; charset=utf-8';
      if (res.status !== 200 || res.headers['content-type'] !== type || !res.body.equals(bytes)) {
        fail(`GET /static/${name}: ${res.status} ${res.headers['content-type']}, ${res.body.length} bytes`);
      }
      stats.staticFiles += 1;
    }
    const head = await this.send('HEAD', '/static/app.css');
    if (head.status !== 200 || Number(head.headers['content-length']) !== STATIC_FILES['app.css'].length ||
        head.body.length !== 0) {
      fail(`HEAD /static/app.css: ${head.status}, length ${head.headers['content-length']}`);
    }
    const range = await this.send('GET', '/static/htmx.min.js', { headers: { Range: 'bytes=10-109' } });
    if (range.status !== 206 || !range.body.equals(STATIC_FILES['htmx.min.js'].subarray(10, 110))) {
      fail(`ranged GET /static/htmx.min.js: ${range.status}, ${range.body.length} bytes`);
    }
    const listing = await this.send('GET', '/static/');
    if (listing.status !== 200 || !Object.keys(STATIC_FILES).every((n) => listing.text.includes(n))) {
      fail(`GET /static/: ${listing.status}`);
    }
    const missing = await this.send('GET', '/static/missing.js');
    if (missing.status !== 404 || missing.text !== '404 page not found\n') fail(`GET /static/missing.js: ${missing.status}`);
    const folder = await this.send('GET', '/static');
    if (folder.status !== 301 || folder.headers.location !== '/static/') fail(`GET /static: ${folder.status} ${folder.headers.location}`);
    const empty = await this.send('GET', '/void');
    if (empty.status !== 200 || empty.body.length !== 0) fail(`GET /void: ${empty.status}, ${empty.body.length} bytes`);
  }

  // A hostile client: one of a field that is not valid text (refused with
  // its message, whatever the identifiers name), a form past the reader's
  // limits (413), or a run of selections, most of them made up.
  async hostile() {
    const roll = this.pick(3);
    if (roll === 0) {
      const ids = `company_id=${1 + this.pick(50)}&assignment_id=${1 + this.pick(50)}`;
      const cases = [
        ['/companies', 'name=%FF', 'Invalid text in Name.'],
        ['/companies', 'name=A%00B&hourly_rate=1', 'Invalid text in Name.'],
        [`/companies/${1 + this.pick(50)}`, 'name=A&hourly_rate=1e308', 'Rate is too large.'],
        ['/assignments', `${ids}&name=Job&description=%E2%82`, 'Invalid text in Description.'],
        ['/tasks', `${ids}&name=x%zz`, 'Invalid text in New task name.'],
        ['/sessions/manual', `${ids}&task_id=new&new_task_name=T&date=%1B&start=09:00&end=10:00`, 'Invalid text in Date.'],
        ['/invoice', `${ids}&invoice_number=%C3&mvg=25`, 'Invalid text in Invoice number.'],
        ['/invoice', `${ids}&invoice_number=H&mvg=1e400`, 'MVG is too large.'],
        ['/settings', 'company_name=%FF&mvg_percent=12', 'Invalid text in Company name.'],
      ];
      const [path, body, error] = cases[this.pick(cases.length)];
      const res = await this.send('POST', path, {
        body, headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      });
      const html = this.html(res, 'refused bad field');
      const shown = html.match(/<p class="error">([^<]*)<\/p>/);
      if (!shown || unescapeHtml(shown[1]) !== error || html.includes('class="notice"')) {
        fail(`POST ${path} ${body}: error ${shown && shown[1]}, expected "${error}"`);
      }
    } else if (roll === 1) {
      const [body, text] = this.pick(2) === 0
        ? [`name=Many&${'a&'.repeat(10_000)}`, '413 too many form fields\n']
        : [`name=${'x'.repeat(1024 * 1024 + 1)}`, '413 form field too large\n'];
      const res = await this.send('POST', '/companies', {
        body, headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      });
      if (res.status !== 413 || res.text !== text) fail(`oversized form: ${res.status} ${JSON.stringify(res.text.slice(0, 80))}`);
    } else {
      for (let i = 0; i < 10; i++) {
        const company = this.pick(4) === 0 ? 1 + this.pick(50) : 1_000_000 + this.pick(1_000_000_000);
        const res = await this.send('GET', `/main?company_id=${company}&assignment_id=${this.pick(1_000_000)}`);
        this.html(res, 'made-up selection');
      }
    }
    stats.hostile += 1;
  }

  async malformed() {
    const expect = async (method, path, status, check = () => null, opts = {}) => {
      const res = await this.send(method, path, opts);
      stats.malformed += 1;
      const problem = res.status !== status ? `status ${res.status}` : check(res);
      if (problem) fail(`${method} ${path}: ${problem}, expected ${status}`);
    };
    await expect('POST', '/nowhere', 405, (r) => r.headers.allow === 'GET, HEAD' ? null : `Allow ${r.headers.allow}`,
                 { form: { a: '1' } });
    await expect('DELETE', '/companies/5/delete', 405,
                 (r) => r.headers.allow === 'GET, HEAD, POST' ? null : `Allow ${r.headers.allow}`);
    await expect('GET', '/%zz', 400);
    await expect('GET', '/main?company_id=%zz', 200);
    await expect('GET', '/companies//new?x=1', 301,
                 (r) => r.headers.location === '/companies/new?x=1' ? null : `Location ${r.headers.location}`);
    await expect('POST', '/companies', 403, () => null,
                 { form: { name: 'cross-site' }, headers: { 'Sec-Fetch-Site': 'cross-site', Origin: 'https://evil.example' } });
    await expect('GET', '/', 403, () => null, { headers: { Host: 'rebound.example' } });

    // Bytes no client library would send, each on a connection of its own.
    const raw = [
      ['garbage', 'NOT HTTP AT ALL\r\n\r\n', [400]],
      ['no Host', 'GET /main HTTP/1.1\r\n\r\n', [400]],
      ['two Hosts', 'GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n', [400]],
      ['huge body announced', 'POST /companies HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10485761\r\n' +
        'Content-Type: application/x-www-form-urlencoded\r\nExpect: 100-continue\r\n\r\n', [413]],
      ['huge header', `GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: ${'x'.repeat(70 * 1024)}\r\n\r\n`, [431]],
      ['bad chunk', 'POST /companies HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n', [400]],
      ['pipelined', 'GET /void HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET /static/missing.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n' +
        'GET /void HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n', [200, 404, 200]],
      ['HTTP/1.0 with Host', 'GET /void HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n', [200]],
      // On a loopback listener a request must name a loopback host.
      ['HTTP/1.0 without Host', 'GET /void HTTP/1.0\r\n\r\n', [403]],
      // The last coding is not chunked: 400 and closed, the rest never read as a request.
      ['transfer coding not chunked', 'POST /companies HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: gzip\r\n\r\n' +
        'GET /void HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n', [400]],
    ];
    const [name, bytes, statuses] = raw[this.pick(raw.length)];
    await gate.enter(this.deep);
    const got = await rawExchange(this.port, bytes).finally(() => gate.leave());
    stats.requests += got.length;
    stats.malformed += 1;
    if (got.join() !== statuses.join()) fail(`raw request "${name}": answers ${got.join() || 'none'}, expected ${statuses.join()}`);
  }
}

// The statuses of the HTTP answers in `bytes`, in order (interim 100
// answers left out); stops at the first thing that is not an answer.
export function answerStatuses(bytes) {
  const statuses = [];
  let at = 0;
  for (;;) {
    const head = bytes.indexOf('\r\n\r\n', at);
    if (head < 0) break;
    const lines = bytes.slice(at, head).split('\r\n');
    const status = lines[0].match(/^HTTP\/1\.[01] (\d{3}) /);
    if (!status) break;
    const length = lines.find((l) => /^content-length:/i.test(l));
    at = head + 4 + (length ? Number(length.split(':')[1]) : 0);
    if (status[1] !== '100') statuses.push(Number(status[1]));
  }
  return statuses;
}

// Writes the bytes, half-closes, reads until the server closes; the
// statuses of the answers in order.
function rawExchange(port, bytes) {
  return new Promise((resolve, reject) => {
    const sock = net.connect({ port, host: '127.0.0.1' });
    const chunks = [];
    sock.setTimeout(REQUEST_TIMEOUT_MS, () => sock.destroy(new Error('raw exchange: no close')));
    sock.on('connect', () => sock.end(bytes));
    sock.on('data', (c) => chunks.push(c));
    sock.on('error', (e) => (e.code === 'ECONNRESET' ? finish() : reject(e)));
    sock.on('end', finish);
    let done = false;
    function finish() {
      if (done) return;
      done = true;
      resolve(answerStatuses(Buffer.concat(chunks).toString('latin1')));
    }
  });
}

// One episode: a company of its own, then (unless short is over) its
// assignment, tasks and sessions, an invoice, renames and deletes. `model`
// is what the episode expects the store to hold.
class Book {
  constructor(worker, short) {
    this.w = worker;
    this.short = short;
    this.tag = `w${worker.id}e${worker.episode}`;
    this.name = `Soak ${this.tag} & Søn <ltd>`;
    this.assignmentName = `Job ${this.tag} "q" – fase`;
    this.rate = 100 * (1 + worker.pick(9));
    this.owned = { company: new Set(), assignment: new Set(), task: new Set(), session: new Set() };
    this.unconfirmed = [];
    this.cx = 0;
    this.aa = 0;
    this.tasks = new Map();    // id -> {number, name}
    this.sessions = new Map(); // id -> {task, lo, hi, manualMinutes}
    this.open = null;          // {id, task, startSent}
    this.checked = 0;          // answers that passed every check
    this.unlearned = new Set(); // kinds of records the last change made but its answer lacks
  }

  get ids() { return `company_id=${this.cx}&assignment_id=${this.aa}`; }

  // A change: sends it, then checks the main fragment it answers with.
  async change(method, path, form, targets, expect) {
    const sentAt = performance.now();
    for (const t of targets) this.unconfirmed.push({ ...t, sentAt });
    this.unlearned.clear();
    const res = await this.w.send(method, path, { form });
    return this.check(res, expect);
  }

  // A record this change made that its answer does not show, so that its
  // identifier stays unknown: a stale delete may have removed it at once.
  missing(kind, problem) {
    this.unlearned.add(kind);
    return [problem];
  }

  intact(v) { return v.companies.some((c) => c.id === this.cx && c.text === this.name); }

  cut() {
    staleHits.push(...this.unconfirmed);
    this.unconfirmed = [];
    throw new Cut();
  }

  async check(res, expect) {
    const v = parseMain(this.w.html(res, 'main fragment'));
    if (!this.intact(v)) this.cut();
    this.unconfirmed = [];
    const problems = [...expect(v), ...this.modelProblems(v)];
    stats.steps += 1;
    if (problems.length === 0) {
      this.checked += 1;
      return v;
    }
    // Still here: a reset between the parts of one fragment shows in the
    // next one, which no longer has the company.
    const again = parseMain(this.w.html(await this.w.send('GET', `/main?${this.ids}`), 'main fragment'));
    if (!this.intact(again)) this.cut();
    pending.push({ episode: this.tag, where: `${res.method} ${res.path}`,
                   problems: [...problems, `notice "${v.notice}" error "${v.error}"`],
                   sentAt: res.sentAt, recvAt: res.recvAt, unlearned: [...this.unlearned],
                   owned: Object.fromEntries(Object.entries(this.owned).map(([k, s]) => [k, [...s]])) });
    throw new Abandoned();
  }

  minutesBounds(filter = () => true) {
    let lo = 0;
    let hi = 0;
    for (const s of this.sessions.values()) {
      if (!filter(s)) continue;
      lo += s.lo;
      hi += s.hi;
    }
    return [lo, hi];
  }

  modelProblems(v) {
    const p = [];
    const near = (printed, lo, hi) => printed >= lo - 0.0051 && printed <= hi + 0.0051;
    const selected = v.companies.filter((c) => c.selected);
    if (selected.length !== 1 || selected[0].id !== this.cx) p.push(`company ${this.cx} not selected`);
    if (!this.aa) return p;
    const a = v.assignments.find((x) => x.id === this.aa);
    if (!a || !a.selected || a.text !== `${this.assignmentName} (active)`) {
      p.push(`assignment ${this.aa} missing or not selected: ${JSON.stringify(a)}`);
      return p;
    }
    const shown = new Map(v.tasks.map((t) => [t.id, t]));
    if (shown.size !== this.tasks.size) p.push(`${v.tasks.length} tasks shown, ${this.tasks.size} made`);
    for (const [id, t] of this.tasks) {
      const s = shown.get(id);
      const [lo, hi] = this.minutesBounds((x) => x.task === id);
      if (!s) p.push(`task ${id} missing`);
      else if (s.number !== t.number || s.name !== t.name) p.push(`task ${id} shows ${s.number} - ${s.name}`);
      else if (!near(s.hours, lo / 60, hi / 60)) p.push(`task ${id} shows ${s.hours} hrs, expected ${lo / 60}..${hi / 60}`);
    }
    const closed = v.sessions.filter((s) => !s.open);
    const openRows = v.sessions.filter((s) => s.open);
    if (closed.length !== this.sessions.size) p.push(`${closed.length} closed sessions shown, ${this.sessions.size} kept`);
    for (const row of closed) {
      const s = this.sessions.get(row.id);
      const t = s && this.tasks.get(s.task);
      if (!s) p.push(`session ${row.id} shown but not made`);
      else if (t && row.task !== `${t.number} - ${t.name}`) p.push(`session ${row.id} labelled ${row.task}`);
      else if (s.manualMinutes !== undefined && row.hours !== (s.manualMinutes / 60).toFixed(2)) {
        p.push(`session ${row.id} shows ${row.hours} hrs, made ${s.manualMinutes} minutes`);
      }
    }
    if (openRows.length !== (this.open ? 1 : 0)) p.push(`${openRows.length} open sessions shown`);
    // One timer runs in the whole program: without one of its own, a
    // worker's screen may show another worker's timer, never one of its own.
    if (this.open ? v.runningId !== this.open.id : v.runningId !== null && this.owned.session.has(v.runningId)) {
      p.push(`running bar for ${v.runningId}`);
    }
    const [lo, hi] = this.minutesBounds();
    if (!v.total) p.push('no total');
    else {
      if (!near(v.total.hours, lo / 60, hi / 60)) p.push(`total ${v.total.hours} hrs, expected ${lo / 60}..${hi / 60}`);
      if (!near(v.total.amount, (lo / 60) * this.rate, (hi / 60) * this.rate)) {
        p.push(`total ${v.total.amount} DKK, expected ${(lo / 60) * this.rate}..${(hi / 60) * this.rate}`);
      }
    }
    return p;
  }

  notice(text) { return (v) => (v.notice === text && v.error === '' ? [] : [`notice "${v.notice}" error "${v.error}", expected notice "${text}"`]); }
  error(text) { return (v) => (v.error === text ? [] : [`error "${v.error}", expected "${text}"`]); }
  quiet() { return (v) => (v.notice === '' && v.error === '' ? [] : [`notice "${v.notice}" error "${v.error}"`]); }

  async run() {
    const w = this.w;
    // The company: nothing stale can be in this request.
    const res = await w.send('POST', '/companies', {
      form: { name: this.name, address: 'Gøta 1', contact_email: `${this.tag}@x.fo`, contact_phone: '1', hourly_rate: this.rate },
    });
    const first = parseMain(w.html(res, 'company created'));
    const mine = first.companies.find((c) => c.selected && c.text === this.name);
    if (!mine) throw new Cut();  // a reset between the insert and the answer
    this.cx = mine.id;
    this.owned.company.add(this.cx);
    const v0 = this.notice('Company created.')(first);
    if (v0.length) fail(`company create: ${v0}`);
    stats.steps += 1;
    this.checked += 1;

    // The assignment, at the company's rate (0 stands for it).
    await this.change('POST', '/assignments',
      { company_id: this.cx, name: this.assignmentName, description: 'soak', hourly_rate: '0' },
      [{ kind: 'company', id: this.cx }], (x) => {
        const a = x.assignments.find((y) => y.selected);
        if (!a || a.text !== `${this.assignmentName} (active)`) {
          return this.missing('assignment', `new assignment not selected: ${JSON.stringify(a)}`);
        }
        this.aa = a.id;
        this.owned.assignment.add(a.id);
        return this.notice('Assignment created.')(x);
      });

    // A task and its first session in one request, so that even a slow
    // server shows a total within one reset period.
    await this.manualNewTask(`Task 1 of ${this.tag} <b>`, 6 * (1 + w.pick(40)));
    if (this.short) {
      await this.invoice();
      return;
    }

    for (let i = 1, n = 2 + w.pick(2); i < n; i++) await this.addTask(`Task ${i + 1} of ${this.tag} <b>`);
    for (let i = 0, n = 1 + w.pick(3); i < n; i++) await this.manual(this.someTask(), 6 * (1 + w.pick(40)));
    await this.timer(this.someTask());
    await this.change('GET', `/main?${this.ids}`, undefined, [], this.quiet());
    if (w.pick(3) === 0) await this.invoice();

    // Renames and refused deletes.
    const t = this.someTask();
    await this.change('POST', `/tasks/${t}`, { company_id: this.cx, assignment_id: this.aa, name: `Renamed ${this.tag} 'x'` },
      [{ kind: 'task', id: t }], (x) => {
        this.tasks.get(t).name = `Renamed ${this.tag} 'x'`;
        return this.notice('Task renamed.')(x);
      });
    const withSessions = [...this.sessions.values()][0].task;
    await this.change('POST', `/tasks/${withSessions}/delete?${this.ids}`, undefined, [{ kind: 'task', id: withSessions }],
      this.error('Cannot delete: remove its work sessions first.'));
    await this.change('POST', `/assignments/${this.aa}/delete?company_id=${this.cx}`, undefined,
      [{ kind: 'assignment', id: this.aa }], this.error('Cannot delete: remove its tasks first.'));
    const s = [...this.sessions.keys()][w.pick(this.sessions.size)];
    await this.deleteSession(s);
    if (w.pick(2) === 0) return;

    // Take it all down again, in the order the store demands.
    for (const id of [...this.sessions.keys()]) await this.deleteSession(id);
    for (const id of [...this.tasks.keys()]) {
      await this.change('POST', `/tasks/${id}/delete?${this.ids}`, undefined, [{ kind: 'task', id }], (x) => {
        this.tasks.delete(id);
        return this.notice('Task deleted.')(x);
      });
    }
    const aa = this.aa;
    await this.change('POST', `/assignments/${aa}/delete?company_id=${this.cx}`, undefined,
      [{ kind: 'assignment', id: aa }], (x) => {
        this.aa = 0;
        const p = this.notice('Assignment deleted.')(x);
        if (x.assignments.some((y) => y.id === aa)) p.push(`assignment ${aa} still listed`);
        return p;
      });
    // The company's delete answer cannot show whose company it removed.
    staleHits.push({ kind: 'company', id: this.cx, sentAt: performance.now() });
    const gone = parseMain(w.html(await w.send('POST', `/companies/${this.cx}/delete`), 'company deleted'));
    stats.steps += 1;
    if (gone.notice !== 'Company deleted.') {
      if (!this.intact(gone)) throw new Cut();
      pending.push({ episode: this.tag, where: 'company delete', problems: [`notice "${gone.notice}" error "${gone.error}"`],
                     recvAt: performance.now(), owned: { company: [this.cx] } });
    }
  }

  someTask() { return [...this.tasks.keys()][this.w.pick(this.tasks.size)]; }

  newTaskFrom(x, name) {
    const fresh = x.tasks.filter((t) => !this.tasks.has(t.id));
    const number = Math.max(0, ...[...this.tasks.values()].map((t) => t.number)) + 1;
    if (fresh.length !== 1 || fresh[0].name !== name || fresh[0].number !== number) {
      const problem = `new task "${name}" not shown as number ${number}: ${JSON.stringify(fresh)}`;
      return fresh.length === 0 ? this.missing('task', problem) : [problem];
    }
    this.tasks.set(fresh[0].id, { number, name });
    this.owned.task.add(fresh[0].id);
    return [];
  }

  newSessionFrom(x, task, minutes) {
    const fresh = x.sessions.filter((s) => !s.open && s.id !== null && !this.sessions.has(s.id));
    if (fresh.length === 0) return this.missing('session', 'the new session is not shown');
    if (fresh.length !== 1) return [`${fresh.length} new sessions shown`];
    this.sessions.set(fresh[0].id, { task, lo: minutes, hi: minutes, manualMinutes: minutes });
    this.owned.session.add(fresh[0].id);
    return [];
  }

  async addTask(name) {
    await this.change('POST', '/tasks', { company_id: this.cx, assignment_id: this.aa, name },
      [{ kind: 'assignment', id: this.aa }], (x) => [...this.quiet()(x), ...this.newTaskFrom(x, name)]);
  }

  manualForm(minutes) {
    const start = this.w.pick(2) === 0 ? 23 * 60 : 8 * 60;  // some run past midnight
    const end = (start + minutes) % (24 * 60);
    return { date: `${pad(1 + this.w.pick(28))}-${pad(1 + this.w.pick(12))}-2025`,
             start: `${pad(Math.floor(start / 60))}:${pad(start % 60)}`,
             end: `${pad(Math.floor(end / 60))}:${pad(end % 60)}` };
  }

  async manual(task, minutes) {
    await this.change('POST', '/sessions/manual',
      { company_id: this.cx, assignment_id: this.aa, task_id: task, ...this.manualForm(minutes) },
      [{ kind: 'assignment', id: this.aa }, { kind: 'task', id: task }],
      (x) => [...this.notice('Session added.')(x), ...this.newSessionFrom(x, task, minutes)]);
  }

  async manualNewTask(name, minutes) {
    await this.change('POST', '/sessions/manual',
      { company_id: this.cx, assignment_id: this.aa, task_id: 'new', new_task_name: name, ...this.manualForm(minutes) },
      [{ kind: 'assignment', id: this.aa }], (x) => {
        const p = this.newTaskFrom(x, name);
        if (p.length) return p;
        const id = [...this.tasks.keys()].at(-1);
        return [...this.notice('Session added.')(x), ...this.newSessionFrom(x, id, minutes)];
      });
  }

  async timer(task) {
    const startSent = performance.now();
    let refused = false;
    await this.change('POST', '/sessions/start', { company_id: this.cx, assignment_id: this.aa, task_id: task },
      [{ kind: 'assignment', id: this.aa }, { kind: 'task', id: task }], (x) => {
        // Another worker's timer runs: one timer in the whole program.
        if (x.error.startsWith('A timer is already running on ')) {
          refused = true;
          return x.sessions.some((s) => s.open) ? ['timer start refused, yet an open row of this assignment'] : [];
        }
        const open = x.sessions.filter((s) => s.open);
        if (open.length === 0 && x.runningId === null) return this.missing('session', 'timer start: no running bar');
        if (open.length !== 1 || x.runningId === null || this.owned.session.has(x.runningId)) {
          return [`timer start: running bar ${x.runningId}, ${open.length} open rows`];
        }
        this.open = { id: x.runningId, task, startSent };
        this.owned.session.add(x.runningId);
        return this.quiet()(x);
      });
    if (refused || !this.open) return;
    const id = this.open.id;
    await this.change('POST', `/sessions/${id}/stop`, { company_id: this.cx, assignment_id: this.aa },
      [{ kind: 'session', id }], (x) => {
        this.sessions.set(id, { task, lo: 0, hi: (performance.now() - startSent) / 60000 });
        this.open = null;
        return this.quiet()(x);
      });
  }

  async deleteSession(id) {
    await this.change('POST', `/sessions/${id}/delete?${this.ids}`, undefined, [{ kind: 'session', id }], (x) => {
      this.sessions.delete(id);
      return this.notice('Session deleted.')(x);
    });
  }

  async invoice() {
    const w = this.w;
    const form = await w.send('GET', `/invoice?${this.ids}`);
    const html = w.html(form, 'invoice form');
    if (!html.includes('action="/invoice"')) {
      // The main fragment with an error: the assignment is gone.
      const v = parseMain(html);
      if (!this.intact(v)) this.cut();
      pending.push({ episode: this.tag, where: 'invoice form', problems: [`no form: error "${v.error}"`],
                     recvAt: form.recvAt, owned: { assignment: [this.aa] } });
      throw new Abandoned();
    }
    const number = `${this.tag}-inv`;
    const sentAt = performance.now();
    this.unconfirmed.push({ kind: 'assignment', id: this.aa, sentAt });
    const res = await w.send('POST', '/invoice', { form: {
      company_id: this.cx, assignment_id: this.aa, invoice_number: number, due_days: '30', mvg: '25',
      comment: 'Takk fyri\r\nfyri arbeiðið', from_name: 'Soak Sender', from_address: 'Gøta 2', from_phone: '1',
      from_email: 'a@b.fo', from_web: 'b.fo', from_vat: '123', bank_info: 'Reg 1\r\nKonto 2\r\n',
      extra_desc: 'Router', extra_qty: '2', extra_unit: 'stk', extra_price: '200',
    } });
    if (res.headers['content-type'] !== 'application/pdf') {
      const v = parseMain(w.html(res, 'invoice answer'));
      if (!this.intact(v)) this.cut();
      pending.push({ episode: this.tag, where: 'invoice', problems: [`no PDF: error "${v.error}"`],
                     recvAt: res.recvAt, owned: { assignment: [this.aa] } });
      throw new Abandoned();
    }
    stats.pdfs += 1;
    const want = `attachment; filename="faktura_${number}_${sanitize(this.assignmentName)}.pdf"`;
    // Another episode's assignment under our identifier: a reset came first.
    const named = String(res.headers['content-disposition']).match(/^attachment; filename="faktura_(.*)_(Job_w\d+e\d+_q__fase)\.pdf"$/);
    if (named && named[1] === number && named[2] !== sanitize(this.assignmentName)) this.cut();
    if (res.status !== 200 || res.headers['content-disposition'] !== want ||
        Number(res.headers['content-length']) !== res.body.length ||
        res.body.subarray(0, 5).toString() !== '%PDF-' || !res.body.subarray(-32).toString().includes('%%EOF')) {
      fail(`invoice PDF: ${res.status} ${res.headers['content-disposition']} ` +
           `${res.headers['content-length']}/${res.body.length} ${JSON.stringify(res.body.subarray(0, 8).toString())}`);
    }
    if (stats.pdfs % PDF_SAMPLE_EVERY === 1 && pdfSamples.length < PDF_SAMPLES_MAX) {
      const file = join(sampleDir, `${number}.pdf`);
      writeFileSync(file, res.body);
      pdfSamples.push({ file, texts: [number, this.name, 'Faktura'] });
    }
    await this.cancelInvoice(res);
  }

  // An invoice locks the time it bills; the episode goes on to change and
  // delete that time, so it cancels the invoice (a credit note) first.
  async cancelInvoice(res) {
    const kept = String(res.headers['content-location']).match(/^\/invoices\/(\d+)\/pdf$/);
    if (!kept) fail(`invoice PDF: no kept invoice named (Content-Location ${res.headers['content-location']})`);
    this.unconfirmed.push({ kind: 'assignment', id: this.aa, sentAt: performance.now() });
    const answer = await this.w.send('POST', `/invoices/${kept[1]}/cancel`, { form: { company_id: this.cx, assignment_id: this.aa } });
    const v = parseMain(this.w.html(answer, 'cancel answer'));
    if (!this.intact(v)) this.cut();
    if (!/^Invoice .* is cancelled by credit note .*; its time can be billed again\.$/.test(v.notice)) {
      pending.push({ episode: this.tag, where: 'invoice cancel', problems: [`not cancelled: error "${v.error}"`],
                     recvAt: answer.recvAt, owned: { assignment: [this.aa] } });
      throw new Abandoned();
    }
  }
}

// A sample of the PDFs: structurally sound, and showing the invoice number
// and the client they were made for.
async function checkPdfs() {
  const run = promisify(execFile);
  for (const { file, texts } of pdfSamples) {
    try {
      await run('qpdf', ['--check', file]);
      const { stdout } = await run('pdftotext', ['-layout', file, '-']);
      const missing = texts.filter((t) => !stdout.includes(t));
      if (missing.length) fail(`${file} does not show ${missing.join(', ')}:\n${stdout}`);
      else stats.pdfsChecked += 1;
    } catch (e) {
      fail(`qpdf --check ${file}: ${e.stdout ?? ''}${e.stderr ?? ''}`);
    }
  }
}

// A failed check is excused by a possibly stale operation sent before its
// answer came that named one of its episode's records, or, for a record
// the failing change made but never saw, any one of that kind sent while
// that change was under way (the stale request may have waited in line).
const STALE_WINDOW_MS = 5000;
function judge() {
  if (DURABLE) return { real: [...pending], excused: 0 };
  const real = [];
  for (const f of pending) {
    const hit = staleHits.find((h) => h.sentAt <= f.recvAt &&
      ((f.owned[h.kind] ?? []).includes(h.id) ||
       ((f.unlearned ?? []).includes(h.kind) && h.sentAt >= f.sentAt - STALE_WINDOW_MS)));
    if (!hit) real.push(f);
    else if (process.env.SOAK_VERBOSE) {
      console.log(`soak: excused ${f.episode} at ${f.where}: ${f.problems.join('; ')} (stale ${hit.kind} ${hit.id})`);
    }
  }
  return { real, excused: pending.length - real.length };
}

// The durable store's file after the soak: whole, every key pointing at
// a record. Read-only, so the check changes nothing.
function checkDatabase(file) {
  const ask = (sql) => execFileSync('sqlite3', ['-readonly', file, sql], { encoding: 'utf8' }).trim();
  const problems = [];
  try {
    const integrity = ask('PRAGMA integrity_check');
    if (integrity !== 'ok') problems.push(`integrity_check: ${integrity.slice(0, 2000)}`);
    const keys = ask('PRAGMA foreign_key_check');
    if (keys !== '') problems.push(`foreign_key_check: ${keys.slice(0, 2000)}`);
    console.log(`soak: the file holds ${ask('SELECT count(*) FROM companies')} companies and ` +
                `${ask('SELECT count(*) FROM work_sessions')} sessions; integrity_check ${integrity}`);
  } catch (e) {
    problems.push(`sqlite3: ${e.stderr ?? e.message}`);
  }
  return problems;
}

// The server's resident memory, in bytes.
function residentBytes(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(status.match(/^VmRSS:\s+(\d+) kB/m)[1]) * 1024;
}

// Every MEMORY_EVERY_MS until the deadline: pause the workload, wait for
// the next reset (the durable store has none: the quiet point alone), read
// VmRSS, go on.
async function watchMemory(server, deadline, readings) {
  const begun = performance.now();
  for (;;) {
    await new Promise((r) => setTimeout(r, MEMORY_EVERY_MS));
    if (performance.now() + MEMORY_EVERY_MS > deadline || server.exited) return;
    await gate.pause();
    try {
      if (!DURABLE) {
        const seen = stats.resets;
        const waitUntil = performance.now() + 10 * RESET_INTERVAL_MS + 5000;
        while (stats.resets === seen && performance.now() < waitUntil) await new Promise((r) => setTimeout(r, 5));
        if (stats.resets === seen) {
          fail('no reset within the wait for a memory reading');
          return;
        }
      }
      readings.push({ at: performance.now() - begun, bytes: residentBytes(server.child.pid) });
    } finally {
      gate.resume();
    }
  }
}

async function main() {
  const started = performance.now();
  let requestLines = 0;
  const server = await startServer({
    bin: BIN,
    config: { company_name: 'Soak start-up', payment_terms_days: 8, mvg_percent: 25,
              ...(DURABLE ? { database } : {}) },
    env: {
      // The machine's own zone, named: without TZ, glibc's mktime frees and
      // copies its zone name on every call under a lock of its own, which
      // ThreadSanitizer cannot see and reports as a race.
      TZ: process.env.TZ ?? ':/etc/localtime',
      ASAN_OPTIONS: process.env.SOAK_ASAN_OPTIONS ?? 'detect_leaks=1:abort_on_error=0:halt_on_error=1',
      UBSAN_OPTIONS: 'print_stacktrace=1:halt_on_error=1',
      TSAN_OPTIONS: `halt_on_error=0:second_deadlock_stack=1:suppressions=${join(SRC, 'tests/soak/tsan.supp')}`,
    },
    openFiles: 4096,
    onStdoutLine: (line) => {
      if (line.includes('in-memory proof-of-concept state reset after')) stats.resets += 1;
      else if (/^INFO\t\S+ \S+ [A-Z]+ \//.test(line)) requestLines += 1;
    },
  });
  console.log(`soak: ${BIN}, ${STORE} store${DURABLE ? ` in ${database}` : ''}, ${CONNECTIONS} connections ` +
              `(${IN_FLIGHT} requests in flight at most) for ${SECONDS} s, port ${server.port}`);

  let stopping = false;
  let crashed = false;
  server.exitPromise.then(() => { crashed = !stopping; });
  const deadline = performance.now() + SECONDS * 1000;
  const workers = Array.from({ length: CONNECTIONS }, (_, i) => new Worker(i + 1, server.port));
  const readings = [];
  await Promise.all([...workers.map((w) => w.run(deadline)), watchMemory(server, deadline, readings)]);

  stopping = true;
  const exit = await server.stop('SIGTERM');
  await checkPdfs();
  const fileProblems = DURABLE ? checkDatabase(database) : [];
  rmSync(sampleDir, { recursive: true, force: true });
  const { real, excused } = judge();
  const findings = sanitizerFindings(server.stderr);
  const minResets = Math.floor((SECONDS * 1000) / RESET_INTERVAL_MS / 2);

  console.log(`soak: ${stats.requests} requests answered (${requestLines} logged by the server) in ` +
              `${((performance.now() - started) / 1000).toFixed(1)} s; ${stats.resets} resets`);
  console.log(`soak: ${stats.steps} checked answers; episodes ${JSON.stringify(stats.kinds)}, ` +
              `${stats.episodesDone} records episodes completed, ${stats.episodesCut} cut by a reset, ` +
              `${excused} failed checks excused by stale identifiers`);
  console.log(`soak: mean answer time ${(stats.latencyMs / Math.max(1, stats.requests)).toFixed(1)} ms; ` +
              `records episodes by checked answers ${JSON.stringify(stats.depth)}`);
  console.log(`soak: ${stats.pdfs} invoice PDFs (${stats.pdfsChecked} of a sample passed qpdf --check and showed their number and client), ` +
              `${stats.settingsSaves} settings saves, ${stats.staticFiles} static files, ${stats.malformed} malformed requests`);
  const warm = readings.filter((r) => r.at >= MEMORY_WARMUP_MS);
  console.log(`soak: ${stats.hostile} hostile episodes; resident memory at quiet points ` +
              `${DURABLE ? '' : 'after resets '}(MiB; | ends the warm-up): ` +
              readings.map((r) => `${r === warm[0] ? '| ' : ''}${(r.bytes / 1048576).toFixed(1)}`).join(' '));
  console.log(`soak: sanitizer findings: ${findings.length}; exit ${JSON.stringify(exit)}`);

  let ok = true;
  const bad = (msg) => { ok = false; console.error(`soak: FAIL ${msg}`); };
  if (crashed) bad(`the server ended during the soak: ${JSON.stringify(exit)}`);
  if (exit.code !== 0) bad(`the server's exit after SIGTERM was ${JSON.stringify(exit)} (leak check)`);
  if (findings.length) bad(`sanitizer reports:\n${server.stderr.slice(0, 20000)}`);
  if (failures.length) bad(`${failures.length} wrong answers (first ones above)`);
  for (const f of real.slice(0, 20)) bad(`episode ${f.episode} at ${f.where}: ${f.problems.join('; ')}`);
  if (real.length) bad(`${real.length} failed checks not explained by a reset`);
  if (DURABLE && stats.resets > 0) bad(`${stats.resets} resets of the durable store`);
  if (!DURABLE && stats.resets < minResets) bad(`only ${stats.resets} resets, expected at least ${minResets}`);
  for (const p of fileProblems) bad(`the database file: ${p}`);
  if (stats.steps < CONNECTIONS) bad(`only ${stats.steps} checked answers`);
  if (MEMORY_CHECK && !DURABLE) {
    if (warm.length < 2) bad(`only ${warm.length} memory readings after the warm-up`);
    const start = warm[0]?.bytes;
    for (const r of warm) {
      if (r.bytes > start * (1 + MEMORY_GROWTH_ALLOWED)) {
        bad(`resident memory ${(r.at / 1000).toFixed(1)} s in was ${(r.bytes / 1048576).toFixed(1)} MiB, more than ` +
            `${MEMORY_GROWTH_ALLOWED * 100} % above the start's ${(start / 1048576).toFixed(1)} MiB`);
      }
    }
  }
  // A PDF of an episode that a reset cut is never sampled; on a slow machine
  // every one may be. Samples taken and none passing is a fault.
  if (stats.pdfsChecked === 0 && pdfSamples.length > 0) bad('no sampled PDF passed its checks');
  console.log(ok ? 'soak: passed' : 'soak: FAILED');
  process.exit(ok ? 0 : 1);
}

main().catch((e) => {
  console.error(`soak: ${e.stack ?? e}`);
  process.exit(1);
});
