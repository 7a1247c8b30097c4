// Crashes of the durable program: many clients write over HTTP, the
// program is killed with SIGKILL at a random moment, and started again on
// the same file. Every write that was answered with success must be in the
// file, every write that was under way must be there whole or not at all,
// and the file must pass SQLite's integrity and foreign-key checks. Several
// kills, all on one growing file.
//
// The kill moments come from a seed, printed with the results; to replay a
// run's moments: CRASH_SEED=N node --test tests/http/durable_crash.test.mjs
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { performance } from 'node:perf_hooks';

import { dataFolder, seededRandom, sqlite, startDurable } from '../lib/durable.mjs';
import { appError, notice, picker, selection, sessions, tasks } from '../lib/tracking.mjs';

const SEED = Number(process.env.CRASH_SEED ?? Math.floor(Math.random() * 2 ** 31));
const KILLS = 4;
const CLIENTS = 24;
// The kill comes this long after the clients begin, and not before this
// many of their writes have been answered (so that each round has
// acknowledged writes to lose), unless that takes longer than the wait.
const KILL_WINDOW_MS = [150, 2500];
const MIN_ANSWERED = 20;
const MAX_WAIT_FOR_ANSWERS_MS = 15_000;
const PAGES_CHECKED = 6;

// How a request ends when the program is killed under it.
const NETWORK_ERRORS = new Set(['ECONNRESET', 'ECONNREFUSED', 'EPIPE']);
const DAY_MS = 24 * 3600 * 1000;
const pad = (n) => String(n).padStart(2, '0');

// What the file must hold: every acknowledged write applied in order.
const model = {
  companies: new Map(),   // id -> { owner, n, ver }
  assignments: new Map(), // id -> { owner, companyId, name, made }  (made: sessions begun on it)
  tasks: new Map(),       // id -> { owner, assignmentId, number, base, ver }
  sessions: new Map(),    // id -> { assignmentId, taskId, startS, endS }
};

const companyFields = (owner, n, ver) => ({
  name: `Firm ${owner}.${n} v${ver}`, address: `Road ${ver}, ${owner}.${n}`,
  contact_email: `${owner}.${n}@example.fo`, contact_phone: String(ver), hourly_rate: String(100 + ver),
});
const taskName = (t) => (t.ver === 0 ? t.base : `${t.base} r${t.ver}`);
const taskLabel = (t) => `${t.number} - ${taskName(t)}`;

// Session k of an assignment starts k days after 2020-01-01 09:00 UTC, so
// that each new one is the newest of its assignment.
function sessionTimes(k) {
  const start = Date.UTC(2020, 0, 1, 9, 0) + k * DAY_MS;
  const minutes = 5 * (1 + (k % 7));
  const d = new Date(start);
  return {
    startS: start / 1000, endS: start / 1000 + minutes * 60,
    form: { date: `${pad(d.getUTCDate())}-${pad(d.getUTCMonth() + 1)}-${d.getUTCFullYear()}`,
            start: '09:00', end: `09:${pad(minutes)}` },
  };
}

class Client {
  constructor(id, rand) {
    this.id = id;
    this.rand = rand;
    this.n = 0;           // records made, for unique names
    this.inflight = null; // the write under way, as the verification resolves it
    this.answered = 0;
  }

  pick(list) { return list[Math.floor(this.rand() * list.length)]; }
  mine(map) { return [...map].filter(([, r]) => r.owner === this.id).map(([id]) => id); }

  // The writes this client can make now, with their weights.
  choices() {
    const companies = this.mine(model.companies);
    const assignments = this.mine(model.assignments);
    const taskIds = this.mine(model.tasks);
    const sessionIds = [...model.sessions].filter(([, s]) => model.assignments.get(s.assignmentId).owner === this.id)
      .map(([id]) => id);
    const out = [[8, () => this.createCompany()]];
    if (companies.length) out.push([10, () => this.renameCompany(this.pick(companies))],
                                   [12, () => this.createAssignment(this.pick(companies))]);
    if (assignments.length) out.push([15, () => this.createTask(this.pick(assignments))]);
    if (taskIds.length) out.push([8, () => this.renameTask(this.pick(taskIds))],
                                 [40, () => this.addSession(this.pick(taskIds))]);
    if (sessionIds.length) out.push([7, () => this.deleteSession(this.pick(sessionIds))]);
    return out;
  }

  async step(srv) {
    const choices = this.choices();
    let roll = this.rand() * choices.reduce((s, [w]) => s + w, 0);
    const [, op] = choices.find(([w]) => (roll -= w) < 0) ?? choices[0];
    await op(srv);
  }

  // Sends a write; the answer must be a 200 main fragment with `wanted` as
  // its notice (or no notice when null) and no error.
  async send(path, fields, wanted) {
    const res = await this.srv.post(path, fields);
    const where = `client ${this.id}: POST ${path}`;
    if (res.status !== 200) throw new Error(`${where}: status ${res.status}`);
    if (appError(res.text) !== null) throw new Error(`${where}: error "${appError(res.text)}"`);
    if (notice(res.text) !== wanted) throw new Error(`${where}: notice "${notice(res.text)}", expected "${wanted}"`);
    this.answered += 1;
    return res.text;
  }

  async createCompany() {
    const n = ++this.n;
    const fields = companyFields(this.id, n, 0);
    this.inflight = { kind: 'create company', owner: this.id, n, name: fields.name };
    const html = await this.send('/companies', fields, 'Company created.');
    const id = selection(html).company;
    const shown = picker(html, 'company_id').options.find((o) => o.selected);
    if (!(id > 0) || shown?.text !== fields.name) throw new Error(`client ${this.id}: new company not selected`);
    model.companies.set(id, { owner: this.id, n, ver: 0 });
    this.inflight = null;
  }

  async renameCompany(id) {
    const c = model.companies.get(id);
    this.inflight = { kind: 'rename company', id, ver: c.ver + 1 };
    await this.send(`/companies/${id}`, companyFields(this.id, c.n, c.ver + 1), 'Company updated.');
    c.ver += 1;
    this.inflight = null;
  }

  async createAssignment(companyId) {
    const name = `Job ${this.id}.${++this.n}`;
    this.inflight = { kind: 'create assignment', owner: this.id, companyId, name };
    const html = await this.send('/assignments',
      { company_id: companyId, name, description: 'crash test', hourly_rate: '0' }, 'Assignment created.');
    const id = selection(html).assignment;
    if (!(id > 0)) throw new Error(`client ${this.id}: new assignment not selected`);
    model.assignments.set(id, { owner: this.id, companyId, name, made: 0 });
    this.inflight = null;
  }

  async createTask(assignmentId) {
    const a = model.assignments.get(assignmentId);
    const base = `Step ${this.id}.${++this.n}`;
    const number = 1 + Math.max(0, ...[...model.tasks.values()]
      .filter((t) => t.assignmentId === assignmentId).map((t) => t.number));
    this.inflight = { kind: 'create task', owner: this.id, assignmentId, number, base };
    const html = await this.send('/tasks', { company_id: a.companyId, assignment_id: assignmentId, name: base }, null);
    const made = tasks(html).find((t) => t.name === base);
    if (!made || made.number !== number) {
      throw new Error(`client ${this.id}: task "${base}" not shown as number ${number}: ${JSON.stringify(made)}`);
    }
    model.tasks.set(made.id, { owner: this.id, assignmentId, number, base, ver: 0 });
    this.inflight = null;
  }

  async renameTask(id) {
    const t = model.tasks.get(id);
    const a = model.assignments.get(t.assignmentId);
    this.inflight = { kind: 'rename task', id, ver: t.ver + 1 };
    await this.send(`/tasks/${id}`, { company_id: a.companyId, assignment_id: t.assignmentId,
                                       name: taskName({ ...t, ver: t.ver + 1 }) }, 'Task renamed.');
    t.ver += 1;
    this.inflight = null;
  }

  async addSession(taskId) {
    const t = model.tasks.get(taskId);
    const a = model.assignments.get(t.assignmentId);
    const times = sessionTimes(a.made++);
    this.inflight = { kind: 'add session', assignmentId: t.assignmentId, taskId, startS: times.startS, endS: times.endS };
    const html = await this.send('/sessions/manual',
      { company_id: a.companyId, assignment_id: t.assignmentId, task_id: taskId, ...times.form }, 'Session added.');
    const [top] = sessions(html);
    if (!top || model.sessions.has(top.id) || top.task !== taskLabel(t)) {
      throw new Error(`client ${this.id}: the new session is not the newest row: ${JSON.stringify(top)}`);
    }
    model.sessions.set(top.id, { assignmentId: t.assignmentId, taskId, startS: times.startS, endS: times.endS });
    this.inflight = null;
  }

  async deleteSession(id) {
    const s = model.sessions.get(id);
    const a = model.assignments.get(s.assignmentId);
    this.inflight = { kind: 'delete session', id };
    await this.send(`/sessions/${id}/delete?company_id=${a.companyId}&assignment_id=${s.assignmentId}`, {},
      'Session deleted.');
    model.sessions.delete(id);
    this.inflight = null;
  }

  // Writes until `stopped()`; a failed request then is the kill's doing.
  async run(srv, stopped) {
    this.srv = srv;
    while (!stopped()) {
      try {
        await this.step();
      } catch (err) {
        const cutOff = NETWORK_ERRORS.has(err.code) || /socket hang up|aborted/.test(err.message ?? '');
        if (stopped() && cutOff) return;
        throw err;
      }
    }
  }
}

// The file's records, read with the sqlite3 shell while the program runs.
function readFile(db) {
  const q = (sql) => sqlite(db, sql, { json: true });
  return {
    companies: new Map(q('SELECT id, name, address, contact_email, contact_phone, hourly_rate FROM companies')
      .map((r) => [r.id, r])),
    assignments: new Map(q('SELECT id, company_id, name, status FROM assignments').map((r) => [r.id, r])),
    tasks: new Map(q('SELECT id, assignment_id, number, name FROM tasks').map((r) => [r.id, r])),
    sessions: new Map(q('SELECT id, assignment_id, task_id, task_description, start_ns / 1000000000 AS start_s, ' +
      'end_ns / 1000000000 AS end_s, start_ns % 1000000000 AS start_frac, end_ns % 1000000000 AS end_frac ' +
      'FROM work_sessions').map((r) => [r.id, r])),
  };
}

// A write under way at the kill is in the file whole or not at all; the
// model takes whichever the file holds (and counts those that landed).
// Returns the problems found.
let landed = 0;
function resolveInflight(client, file) {
  const w = client.inflight;
  client.inflight = null;
  if (!w) return [];
  const sizeBefore = model.companies.size + model.assignments.size + model.tasks.size + model.sessions.size;
  const problems = resolveOne(client, w, file);
  const sizeAfter = model.companies.size + model.assignments.size + model.tasks.size + model.sessions.size;
  if (sizeAfter !== sizeBefore || w.landed) landed += 1;
  return problems;
}

function resolveOne(client, w, file) {
  const bad = (what) => [`client ${client.id}, ${w.kind} under way at the kill: ${what}`];
  const found = (map, test) => [...map.values()].filter(test);
  switch (w.kind) {
    case 'create company': {
      const rows = found(file.companies, (r) => r.name === w.name);
      if (rows.length > 1) return bad(`${rows.length} companies named ${w.name}`);
      if (rows.length === 1) model.companies.set(rows[0].id, { owner: w.owner, n: w.n, ver: 0 });
      return [];
    }
    case 'rename company': {
      const c = model.companies.get(w.id);
      const row = file.companies.get(w.id);
      const next = companyFields(c.owner, c.n, w.ver);
      if (row && row.name === next.name) {
        c.ver = w.ver;
        w.landed = true;
      }  // else the old version, checked with the rest
      return [];
    }
    case 'create assignment': {
      const rows = found(file.assignments, (r) => r.name === w.name);
      if (rows.length > 1) return bad(`${rows.length} assignments named ${w.name}`);
      if (rows.length === 1) model.assignments.set(rows[0].id, { owner: w.owner, companyId: w.companyId, name: w.name, made: 0 });
      return [];
    }
    case 'create task': {
      const rows = found(file.tasks, (r) => r.assignment_id === w.assignmentId && r.name === w.base);
      if (rows.length > 1) return bad(`${rows.length} tasks named ${w.base}`);
      if (rows.length === 1) {
        model.tasks.set(rows[0].id, { owner: w.owner, assignmentId: w.assignmentId, number: w.number, base: w.base, ver: 0 });
      }
      return [];
    }
    case 'rename task': {
      const t = model.tasks.get(w.id);
      const row = file.tasks.get(w.id);
      if (row && row.name === taskName({ ...t, ver: w.ver })) {
        t.ver = w.ver;
        w.landed = true;
      }
      return [];
    }
    case 'add session': {
      const rows = found(file.sessions, (r) => r.assignment_id === w.assignmentId && r.start_s === w.startS);
      if (rows.length > 1) return bad(`${rows.length} sessions starting at ${w.startS}`);
      if (rows.length === 1) {
        model.sessions.set(rows[0].id, { assignmentId: w.assignmentId, taskId: w.taskId, startS: w.startS, endS: w.endS });
      }
      return [];
    }
    case 'delete session':
      if (!file.sessions.has(w.id)) model.sessions.delete(w.id);
      return [];
    default:
      return bad('unknown write');
  }
}

// Differences between the model and the file, record by record.
function compare(file) {
  const problems = [];
  const same = (kind, id, want, got) => {
    if (!got) return problems.push(`${kind} ${id} is missing`);
    for (const [k, v] of Object.entries(want)) {
      if (got[k] !== v) problems.push(`${kind} ${id}: ${k} is ${JSON.stringify(got[k])}, expected ${JSON.stringify(v)}`);
    }
  };
  const extra = (kind, fileMap, modelMap) => {
    for (const id of fileMap.keys()) if (!modelMap.has(id)) problems.push(`${kind} ${id} is in the file but was never made`);
  };
  for (const [id, c] of model.companies) {
    const f = companyFields(c.owner, c.n, c.ver);
    same('company', id, { ...f, hourly_rate: Number(f.hourly_rate) }, file.companies.get(id));
  }
  for (const [id, a] of model.assignments) {
    same('assignment', id, { company_id: a.companyId, name: a.name, status: 'active' }, file.assignments.get(id));
  }
  for (const [id, t] of model.tasks) {
    same('task', id, { assignment_id: t.assignmentId, number: t.number, name: taskName(t) }, file.tasks.get(id));
  }
  for (const [id, s] of model.sessions) {
    // A renamed task's sessions all carry its current name.
    same('session', id, { assignment_id: s.assignmentId, task_id: s.taskId, start_s: s.startS, end_s: s.endS,
                          start_frac: 0, end_frac: 0, task_description: taskLabel(model.tasks.get(s.taskId)) },
         file.sessions.get(id));
  }
  extra('company', file.companies, model.companies);
  extra('assignment', file.assignments, model.assignments);
  extra('task', file.tasks, model.tasks);
  extra('session', file.sessions, model.sessions);
  return problems;
}

// The restarted program shows the records too: every company in the
// picker, and a sample of assignments with their tasks and newest sessions.
async function pageProblems(srv, rand) {
  const problems = [];
  const listed = picker((await srv.get('/main')).text, 'company_id').options.filter((o) => o.value !== '0')
    .map((o) => o.text).sort();
  const made = [...model.companies.values()].map((c) => companyFields(c.owner, c.n, c.ver).name).sort();
  if (JSON.stringify(listed) !== JSON.stringify(made)) {
    problems.push(`the company picker lists ${listed.length} companies, ${made.length} made`);
  }
  const ids = [...model.assignments.keys()];
  for (let i = 0; i < Math.min(PAGES_CHECKED, ids.length); i++) {
    const id = ids[Math.floor(rand() * ids.length)];
    const a = model.assignments.get(id);
    const html = (await srv.get(`/main?company_id=${a.companyId}&assignment_id=${id}`)).text;
    const shownTasks = tasks(html).map((t) => `${t.id}:${t.number} - ${t.name}`);
    const wantTasks = [...model.tasks].filter(([, t]) => t.assignmentId === id)
      .sort(([, x], [, y]) => x.number - y.number).map(([tid, t]) => `${tid}:${taskLabel(t)}`);
    if (JSON.stringify(shownTasks) !== JSON.stringify(wantTasks)) {
      problems.push(`assignment ${id} shows tasks ${JSON.stringify(shownTasks)}, expected ${JSON.stringify(wantTasks)}`);
    }
    const shownRows = sessions(html).map((s) => `${s.id}:${s.task}`);
    const wantRows = [...model.sessions].filter(([, s]) => s.assignmentId === id)
      .sort(([, x], [, y]) => y.startS - x.startS).slice(0, 20)
      .map(([sid, s]) => `${sid}:${taskLabel(model.tasks.get(s.taskId))}`);
    if (JSON.stringify(shownRows) !== JSON.stringify(wantRows)) {
      problems.push(`assignment ${id} shows sessions ${JSON.stringify(shownRows)}, expected ${JSON.stringify(wantRows)}`);
    }
  }
  return problems;
}

const delay = (ms) => new Promise((r) => setTimeout(r, ms));

test(`acknowledged writes survive SIGKILL, over ${KILLS} kills on one file (seed ${SEED})`, async (t) => {
  const data = dataFolder();
  const rand = seededRandom(SEED);
  const clients = Array.from({ length: CLIENTS }, (_, i) => new Client(i + 1, seededRandom(SEED * 31 + i)));
  const began = performance.now();
  const replay = `(replay the kill moments with CRASH_SEED=${SEED})`;

  let srv = await startDurable(data.db);
  t.after(async () => {
    await srv.stop();
    data.remove();
  });
  for (let round = 1; round <= KILLS; round++) {
    const killAfter = Math.round(KILL_WINDOW_MS[0] + rand() * (KILL_WINDOW_MS[1] - KILL_WINDOW_MS[0]));
    let stopped = false;
    const answeredBefore = clients.reduce((s, c) => s + c.answered, 0);
    const answered = () => clients.reduce((s, c) => s + c.answered, 0) - answeredBefore;
    const loops = clients.map((c) => c.run(srv, () => stopped));
    const failed = Promise.all(loops).then(() => null, (err) => err);

    const loadBegan = performance.now();
    await Promise.race([delay(killAfter), failed]);
    while (answered() < MIN_ANSWERED && performance.now() - loadBegan < MAX_WAIT_FOR_ANSWERS_MS) await delay(5);
    stopped = true;
    await srv.stop('SIGKILL');
    const err = await failed;
    if (err) throw new Error(`round ${round}: ${err.message} ${replay}`);
    const exit = await srv.exited;
    assert.equal(exit.signal, 'SIGKILL', `round ${round}: the program ended by itself: ${JSON.stringify(exit)}`);
    const underWay = clients.filter((c) => c.inflight).length;
    t.diagnostic(`round ${round}: killed ${Math.round(performance.now() - loadBegan)} ms into the load ` +
                 `(drawn ${killAfter} ms), ${answered()} writes answered, ${underWay} under way`);

    srv = await startDurable(data.db);
    assert.equal(sqlite(data.db, 'PRAGMA integrity_check'), 'ok', `round ${round} ${replay}`);
    assert.equal(sqlite(data.db, 'PRAGMA foreign_key_check'), '', `round ${round} ${replay}`);
    const file = readFile(data.db);
    const landedBefore = landed;
    const problems = clients.flatMap((c) => resolveInflight(c, file));
    t.diagnostic(`round ${round}: ${landed - landedBefore} of the ${underWay} writes under way are in the file`);
    problems.push(...compare(file), ...(await pageProblems(srv, rand)));
    assert.deepEqual(problems.slice(0, 20), [], `round ${round} ${replay}`);
  }
  t.diagnostic(`${model.companies.size} companies, ${model.assignments.size} assignments, ${model.tasks.size} tasks, ` +
               `${model.sessions.size} sessions in the file after ${KILLS} kills, ` +
               `${((performance.now() - began) / 1000).toFixed(1)} s`);
});
