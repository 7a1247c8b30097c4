// The durable program in tests: a data folder of its own, the program
// started on a database file in it, and the sqlite3 command-line shell on
// that file.
//
//   const data = dataFolder();                 // data.db: <folder>/brindlow.db
//   after(() => data.remove());
//   const srv = await startDurable(data.db);
//   ... srv.stop() ...
//   const rows = sqlite(data.db, 'SELECT id, name FROM companies', { json: true });
//   assert.equal(sqlite(data.db, 'PRAGMA integrity_check'), 'ok');
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { startServer } from './server.mjs';

// A fresh temporary folder; `db` is a database path in it (not made).
export function dataFolder(prefix = 'brindlow-data-') {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  return {
    dir,
    db: path.join(dir, 'brindlow.db'),
    remove: () => fs.rmSync(dir, { recursive: true, force: true }),
  };
}

// The program with `database` set to `db`. Local time is UTC, so that a
// typed clock time is stored as the same instant on every machine.
export function startDurable(db, { config = {}, env = {}, ...rest } = {}) {
  return startServer({ config: { database: db, ...config }, env: { TZ: 'UTC', ...env }, ...rest });
}

// Runs `sql` with the sqlite3 shell. Without `write` the file is opened
// read-only, so that neither the shell nor its exit (which would otherwise
// checkpoint the log into the file) changes it. Returns the output without
// its final line break, or with `json` the rows as objects (an empty list
// for none). Integers above 2^53 do not survive JSON: select them divided.
export function sqlite(db, sql, { json = false, write = false } = {}) {
  const args = [...(write ? [] : ['-readonly']), '-bail', ...(json ? ['-json'] : []), db, sql];
  const out = execFileSync('sqlite3', args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  if (json) return out.trim() === '' ? [] : JSON.parse(out);
  return out.replace(/\n$/, '');
}

// The SHA-256 of a file's bytes, or null when it does not exist.
export function fileHash(file) {
  if (!fs.existsSync(file)) return null;
  return crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
}

// The names in a folder, sorted.
export const namesIn = (dir) => fs.readdirSync(dir).sort();

export { seededRandom } from './random.mjs';
