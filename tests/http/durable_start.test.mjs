// The durable program's start: its pages without the reset, its data
// across a restart, one program per file, the files it refuses (each with
// one line naming the file and the cause, and the file left as it was),
// and its backups.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { after, before, describe, test } from 'node:test';

import { dataFolder, fileHash, namesIn, sqlite, startDurable } from '../lib/durable.mjs';
import { runToExit } from '../lib/server.mjs';
import { addManualSession, createAssignment, createCompany, createTask } from '../lib/seed.mjs';
import { textOf } from '../lib/html.mjs';
import { picker, selection, sessions, tasks } from '../lib/tracking.mjs';

const STAMP = String.raw`\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}`;
const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const errorLine = (text) => new RegExp(`^ERROR\\t${STAMP} main\\.cpp:\\d+: ${text}$`);

const isFile = (p) => {
  try {
    return fs.statSync(p).isFile();
  } catch {
    return false;  // missing, or a path through a file
  }
};

// The schema version this program writes; a file one above it is newer.
const SCHEMA_VERSION = 10;

const companyNames = async (srv) =>
  picker((await srv.get('/main')).text, 'company_id').options.filter((o) => o.value !== '0').map((o) => o.text);

// A database file as the program leaves it (write-ahead log mode, the
// current schema version) with one company, its log folded into the file and closed,
// so that copies of it are whole.
async function madeDatabase(db) {
  const srv = await startDurable(db);
  try {
    await createCompany(srv, { name: 'Kept' });
  } finally {
    await srv.stop();
  }
  sqlite(db, 'PRAGMA wal_checkpoint(TRUNCATE)', { write: true });
  assert.deepEqual(namesIn(path.dirname(db)).filter((n) => n !== 'brindlow.db.lock'), [path.basename(db)]);
  return db;
}

describe('a durable program', () => {
  let data;
  let srv;
  before(async () => {
    data = dataFolder();
    srv = await startDurable(data.db);
  });
  after(async () => {
    await srv?.stop();
    data?.remove();
  });

  test('the banner names the file; the database and its folder are made', () => {
    assert.match(srv.stdout[0], new RegExp(`^INFO\\t${STAMP} brindlow-web \\S+ listening on 127\\.0\\.0\\.1:${srv.port} ` +
      `\\(data in ${escape(data.db)}\\)$`));
    assert.equal(sqlite(data.db, 'PRAGMA user_version'), String(SCHEMA_VERSION));
    assert.equal(sqlite(data.db, 'PRAGMA journal_mode'), 'wal');
  });

  test('the page has no reset banner, countdown or reset note in the footer', async () => {
    const page = (await srv.get('/')).text;
    for (const gone of ['reset-banner', 'reset-countdown', 'data-reset-at', 'POC reset', 'resets every', 'web-only POC']) {
      assert.ok(!page.includes(gone), gone);
    }
    assert.match(page, /<footer>brindlow-web \S+<\/footer>/);
  });

  test('the about page says where the data is kept, and nothing of a reset', async () => {
    const about = textOf((await srv.get('/about')).text);
    assert.match(about, /This installation keeps its data in an SQL database on this machine, saved with every change\./);
    assert.ok(about.includes(`Data: kept in the SQLite database ${data.db}, which survives restarts.`), about);
    assert.doesNotMatch(about, /reset|in memory only|wiped/i);
  });

  test('a second program on the same file is refused, the first goes on serving', async () => {
    const second = await runToExit({ config: { database: data.db } });
    assert.equal(second.code, 1);
    assert.deepEqual(second.stdout, [], 'no banner');
    assert.equal(second.stderr.length, 1, second.stderr.join('\n'));
    assert.match(second.stderr[0], errorLine(
      `database ${escape(data.db)} is in use by another brindlow-web \\(lock file ${escape(data.db)}\\.lock\\)`));
    const id = await createCompany(srv, { name: 'After the refusal' });
    assert.ok(id > 0);
    assert.ok((await companyNames(srv)).includes('After the refusal'));
  });
});

test('the records are there after a restart, and identifiers go on counting', async (t) => {
  const data = dataFolder();
  let srv = await startDurable(data.db);
  t.after(async () => {
    await srv.stop();
    data.remove();
  });
  const c = await createCompany(srv, { name: 'Tórshavn & Co', hourly_rate: '812.5' });
  const a = await createAssignment(srv, c, { name: 'Backend' });
  const task = await createTask(srv, c, a, 'Design <ui>');
  await addManualSession(srv, c, a, task, { date: '14-03-2025', start: '09:15', end: '17:45' });
  const before = (await srv.get(`/main?company_id=${c}&assignment_id=${a}`)).text;
  await srv.stop();

  srv = await startDurable(data.db);
  const afterRestart = (await srv.get(`/main?company_id=${c}&assignment_id=${a}`)).text;
  assert.deepEqual(selection(afterRestart), { company: c, assignment: a });
  assert.deepEqual(tasks(afterRestart), tasks(before));
  assert.deepEqual(sessions(afterRestart), sessions(before));
  assert.deepEqual(sessions(afterRestart).map((s) => [s.date, s.time, s.hours]), [['Fri 14 Mar 2025', '09:15–17:45', '8.50']]);
  assert.ok((await srv.get(`/companies/${c}/edit`)).text.includes('value="812.50"'));
  const next = await createCompany(srv, { name: 'Second' });
  assert.equal(next, c + 1, 'the identifier after the last one handed out');
});

// The settings page's save is kept in the file and read at the next start,
// over the configuration file's values for the fields it sets; the rest of
// the file's settings stay the file's.
test('what the settings page saved is there after a restart', async (t) => {
  const data = dataFolder();
  const config = { company_name: 'From the file', tax_id: '111111', long_timer_hours: 3 };
  let srv = await startDurable(data.db, { config });
  t.after(async () => {
    await srv.stop();
    data.remove();
  });
  const value = (html, name) => html.match(new RegExp(`name="${name}"[^>]*value="([^"]*)"`))?.[1];
  let res = await srv.post('/settings', {
    company_name: 'Saved & kept', company_address: 'Gøta 1', tax_id: '222222', bank_info: 'Bank\r\nKonto 1',
    payment_terms_days: '21', mvg_percent: '12.5', rounding: 'up 15',
  });
  assert.match(res.text, /<p class="notice">Saved.<\/p>/);
  await srv.stop();

  srv = await startDurable(data.db, { config });
  const page = (await srv.get('/settings')).text;
  assert.equal(value(page, 'company_name'), 'Saved &amp; kept');
  assert.equal(value(page, 'company_address'), 'Gøta 1');
  assert.equal(value(page, 'tax_id'), '222222');
  assert.equal(value(page, 'payment_terms_days'), '21');
  assert.equal(value(page, 'mvg_percent'), '12.50');
  assert.match(page, /rows="3">\nBank\r\nKonto 1<\/textarea>/);
  assert.match(page, /<option value="up 15" selected>/);
  // Only the page's fields come from the file: the database and the
  // address cannot be moved by what a save left there.
  assert.equal(JSON.parse(sqlite(data.db, 'SELECT json FROM saved_settings')).database, undefined);
  sqlite(data.db, `UPDATE saved_settings SET json = json_set(json, '$.listen_addr', '127.0.0.1:1', '$.tax_id', '333333')`,
    { write: true });
  await srv.stop();
  srv = await startDurable(data.db, { config });
  assert.equal(value((await srv.get('/settings')).text, 'tax_id'), '333333');

  // Unreadable saved settings leave the file's, and say so.
  await srv.stop();
  sqlite(data.db, `UPDATE saved_settings SET json = '{"mvg_percent": "much"}'`, { write: true });
  srv = await startDurable(data.db, { config });
  assert.equal(value((await srv.get('/settings')).text, 'company_name'), 'From the file');
  assert.ok(srv.stderr.some((l) => l.includes('settings: saved settings: cannot parse config: "mvg_percent" must be a number')),
    srv.stderr.join('\n'));
});

// Holds a write transaction on `db` with the sqlite3 shell until release().
async function holdWriteLock(db, begin) {
  const shell = spawn('sqlite3', [db], { stdio: ['pipe', 'pipe', 'pipe'] });
  const exited = new Promise((resolve) => shell.on('exit', resolve));
  const lines = readline.createInterface({ input: shell.stdout });
  const held = new Promise((resolve, reject) => {
    lines.on('line', (l) => l === 'held' && resolve());
    shell.on('exit', (code) => reject(new Error(`sqlite3 ended (${code}) before taking the lock`)));
  });
  shell.stdin.write(`${begin};\nSELECT 'held';\n`);
  await held;
  return async () => {
    shell.stdin.end('ROLLBACK;\n');
    await exited;
  };
}

// Each refused file: `prepare(dir, fixture)` makes it and returns the
// configured path; the program must exit 1 before its banner with one
// line "Cannot open the database PATH: CAUSE", leaving the file's bytes
// and its folder (but for the lock file beside it) as they were.
describe('files the program refuses to start on', { concurrency: true }, () => {
  let fixtureData;
  let fixture; // a whole database file made by the program
  before(async () => {
    fixtureData = dataFolder();
    fixture = await madeDatabase(fixtureData.db);
  });
  after(() => fixtureData?.remove());

  const copyOf = (dir, src, name = 'brindlow.db') => {
    const file = path.join(dir, name);
    fs.copyFileSync(src, file);
    return file;
  };
  const cases = [
    {
      name: 'a path under a regular file',
      prepare: (dir) => {
        fs.writeFileSync(path.join(dir, 'plain'), 'a file, not a folder\n');
        return path.join(dir, 'plain', 'sub', 'brindlow.db');
      },
      cause: (dir) => `cannot create folder ${escape(path.join(dir, 'plain', 'sub'))}: Not a directory`,
    },
    {
      name: 'a folder',
      prepare: (dir) => {
        fs.mkdirSync(path.join(dir, 'brindlow.db'));
        return path.join(dir, 'brindlow.db');
      },
      cause: () => String.raw`cannot open or create the file \(Is a directory\)`,
    },
    {
      name: 'a file that is not an SQLite database',
      prepare: (dir) => {
        const file = path.join(dir, 'brindlow.db');
        fs.writeFileSync(file, 'company;hours\nAcme;12.5\n'.repeat(400));
        return file;
      },
      cause: () => 'not an SQLite database',
    },
    {
      name: 'a corrupt SQLite file (bytes in the middle overwritten)',
      prepare: (dir, src) => {
        // Enough records that the middle of the file is a table page.
        const file = copyOf(dir, src);
        sqlite(file, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) " +
          "INSERT INTO companies (name, address, contact_email, contact_phone, hourly_rate, created_at_ns) " +
          "SELECT 'Company ' || i, hex(randomblob(40)), '', '', 100, 0 FROM n; PRAGMA wal_checkpoint(TRUNCATE)",
        { write: true });
        const size = fs.statSync(file).size;
        const fd = fs.openSync(file, 'r+');
        fs.writeSync(fd, Buffer.alloc(4096, 0xA5), 0, 4096, Math.floor(size / 2 / 4096) * 4096);
        fs.closeSync(fd);
        return file;
      },
      cause: () => String.raw`the file is corrupt \(.+\)`,
    },
    {
      name: 'a file of another program (tables, schema version 0)',
      prepare: (dir) => {
        const file = path.join(dir, 'brindlow.db');
        sqlite(file, 'CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT); INSERT INTO notes (text) VALUES (\'mine\')',
          { write: true });
        return file;
      },
      cause: () => String.raw`it holds tables of another program \(schema version 0\)`,
    },
    {
      name: 'a file from a newer program',
      prepare: (dir, src) => {
        const file = copyOf(dir, src);
        sqlite(file, `PRAGMA user_version = ${SCHEMA_VERSION + 1}`, { write: true });
        return file;
      },
      cause: () => `its schema version ${SCHEMA_VERSION + 1} is newer than this program knows \\(${SCHEMA_VERSION}\\)`,
    },
    {
      name: 'a file another program holds a write lock on (write-ahead log)',
      prepare: (dir, src) => copyOf(dir, src),
      lock: 'BEGIN EXCLUSIVE',
      cause: () => String.raw`database is locked \(another program is using it\)`,
    },
    {
      name: 'a file another program holds a write lock on (rollback journal)',
      prepare: (dir, src) => {
        const file = copyOf(dir, src);
        sqlite(file, 'PRAGMA journal_mode = DELETE', { write: true });
        return file;
      },
      lock: 'BEGIN IMMEDIATE',
      cause: () => String.raw`database is locked \(another program is using it\)`,
    },
  ];
  for (const c of cases) {
    test(c.name, async (t) => {
      const data = dataFolder();
      t.after(() => data.remove());
      const db = c.prepare(data.dir, fixture);
      const folder = path.dirname(db);
      const namesBefore = fs.existsSync(folder) ? namesIn(folder) : null;
      const hashBefore = isFile(db) ? fileHash(db) : null;
      const release = c.lock ? await holdWriteLock(db, c.lock) : null;
      let r;
      try {
        r = await runToExit({ config: { database: db }, timeout: 30000 });
      } finally {
        await release?.();
      }
      assert.equal(r.code, 1, r.stderr.join('\n'));
      assert.deepEqual(r.stdout, [], 'no banner');
      assert.equal(r.stderr.length, 1, r.stderr.join('\n'));
      assert.match(r.stderr[0], errorLine(`Cannot open the database ${escape(db)}: ${c.cause(data.dir)}`));
      if (hashBefore) assert.equal(fileHash(db), hashBefore, 'the file\'s bytes');
      if (namesBefore) {
        const lock = `${path.basename(db)}.lock`;
        assert.deepEqual(namesIn(folder).filter((n) => n !== lock), namesBefore.filter((n) => n !== lock),
          'no journal, log or other file left beside it');
      }
    });
  }
});

describe('backups', () => {
  test('-backup while the program runs and writes: a checked copy that opens with the data', async (t) => {
    const data = dataFolder();
    const srv = await startDurable(data.db);
    let restored;
    t.after(async () => {
      await srv.stop();
      await restored?.stop();
      data.remove();
    });
    for (let i = 1; i <= 20; i++) await createCompany(srv, { name: `Before ${i}` });

    // Writers keep going while the copy is taken.
    let writing = true;
    const answered = [];
    const writers = Array.from({ length: 4 }, async (_, w) => {
      for (let i = 1; writing; i++) {
        const name = `During ${w}.${i}`;
        await createCompany(srv, { name });
        answered.push(name);
      }
    });
    while (answered.length < 10) await new Promise((r) => setTimeout(r, 5));
    const answeredAtStart = [...answered];
    const out = path.join(data.dir, 'copies', 'copy.db');
    fs.mkdirSync(path.dirname(out));
    const r = await runToExit({ config: { database: data.db }, args: ['-config', '{config}', '-backup', out] });
    const answeredAtEnd = [...answered];
    writing = false;
    await Promise.all(writers);

    assert.equal(r.code, 0, r.stderr.join('\n'));
    assert.deepEqual(r.stderr, []);
    assert.deepEqual(r.stdout.length, 1);
    assert.match(r.stdout[0], new RegExp(`^INFO\\t${STAMP} backup of ${escape(data.db)} written to ${escape(out)} and checked$`));
    assert.deepEqual(namesIn(path.dirname(out)), ['copy.db'], 'no partial file left');
    assert.equal(sqlite(out, 'PRAGMA integrity_check'), 'ok');
    assert.equal(sqlite(out, 'PRAGMA user_version'), String(SCHEMA_VERSION));

    // The copy is one moment of the store: everything answered before it
    // began, nothing that was not yet asked for when it ended.
    const inCopy = sqlite(out, 'SELECT name FROM companies', { json: true }).map((row) => row.name);
    for (let i = 1; i <= 20; i++) assert.ok(inCopy.includes(`Before ${i}`), `Before ${i}`);
    for (const name of answeredAtStart) assert.ok(inCopy.includes(name), name);
    const during = inCopy.filter((n) => n.startsWith('During'));
    assert.ok(during.length <= answeredAtEnd.length + 4, `${during.length} of ${answeredAtEnd.length} answered`);

    // Restoring is starting a program on the copy.
    restored = await startDurable(out);
    assert.deepEqual((await companyNames(restored)).sort(), [...inCopy].sort());
  });

  const refusals = [
    {
      name: 'a configuration without a database',
      config: () => ({}),
      line: () => String.raw`backup: \S+/config\.json names no database`,
    },
    {
      name: 'a database that does not exist',
      config: (dir) => ({ database: path.join(dir, 'missing.db') }),
      line: (dir) => `backup: cannot open database ${escape(path.join(dir, 'missing.db'))}: .+`,
      unmade: (dir) => path.join(dir, 'missing.db'),
    },
    {
      name: 'an output file that exists already',
      config: (dir) => ({ database: path.join(dir, 'brindlow.db') }),
      prepare: async (dir) => {
        await madeDatabase(path.join(dir, 'brindlow.db'));
        fs.writeFileSync(path.join(dir, 'out.db'), 'an older backup\n');
      },
      line: (dir) => `backup: backup ${escape(path.join(dir, 'out.db'))} exists already`,
    },
  ];
  for (const c of refusals) {
    test(`-backup refuses ${c.name}: exit 1, one line, no copy written`, async (t) => {
      const data = dataFolder();
      t.after(() => data.remove());
      await c.prepare?.(data.dir);
      const out = path.join(data.dir, 'out.db');
      const outBefore = fileHash(out);
      const r = await runToExit({ config: c.config(data.dir), args: ['-config', '{config}', '-backup', out] });
      assert.equal(r.code, 1);
      assert.deepEqual(r.stdout, []);
      assert.equal(r.stderr.length, 1, r.stderr.join('\n'));
      assert.match(r.stderr[0], errorLine(c.line(data.dir)));
      assert.equal(fileHash(out), outBefore, 'the output untouched');
      assert.ok(!fs.existsSync(`${out}.partial`));
      if (c.unmade) assert.ok(!fs.existsSync(c.unmade(data.dir)), 'the missing database is not made');
    });
  }

  test('backup_dir: the program writes today\'s backup at start, and it opens', async (t) => {
    const data = dataFolder();
    const backups = path.join(data.dir, 'backups', 'daily');
    const startedAt = new Date();
    const srv = await startDurable(data.db, { config: { backup_dir: backups } });
    t.after(async () => {
      await srv.stop();
      data.remove();
    });
    // The program's local time is UTC (startDurable); the day may turn
    // while it starts.
    const days = [startedAt, new Date()].map((d) => d.toISOString().slice(0, 10));
    const line = await srv.waitForLine(new RegExp(`^INFO\\t${STAMP} backup written to ` +
      `${escape(backups)}/brindlow-(${days.join('|')})\\.db$`));
    const today = line.match(/brindlow-(\d{4}-\d{2}-\d{2})\.db$/)[1];
    const file = path.join(backups, `brindlow-${today}.db`);
    assert.deepEqual(namesIn(backups), [`brindlow-${today}.db`]);
    assert.equal(sqlite(file, 'PRAGMA integrity_check'), 'ok');
    assert.equal(sqlite(file, 'PRAGMA user_version'), String(SCHEMA_VERSION));
    assert.equal(sqlite(file, "SELECT count(*) FROM sqlite_schema WHERE name = 'companies'"), '1');
  });
});
