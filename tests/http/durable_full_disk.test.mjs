// A full disk under the durable program: the database on a small tmpfs of
// its own, filled up. Each write then answers with the main fragment and
// "Could not save: …", changes nothing, and the program goes on serving;
// once there is room again the same writes work, and the file is whole.
//
// Mounting needs root: where the mount is refused the test is skipped.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { dataFolder, sqlite, startDurable } from '../lib/durable.mjs';
import {
  appError, createAssignment, createCompany, createTask, notice, picker, sessionFields, sessions, tasks,
} from '../lib/tracking.mjs';

const DISK_SIZE = '2m';
const FULL = /^Could not save: database or disk is full$/;

function mountTmpfs(dir) {
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', `size=${DISK_SIZE},mode=0755`, 'brindlow-test-disk', dir],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    return null;
  } catch (err) {
    return `${err.stderr ?? ''}`.trim() || err.message;
  }
}

function unmount(dir) {
  try {
    execFileSync('umount', [dir], { stdio: ['ignore', 'pipe', 'pipe'] });
  } catch {
    execFileSync('umount', ['-l', dir], { stdio: ['ignore', 'pipe', 'pipe'] });
  }
}

// Writes `file` until the disk has no room left; returns its size.
function fillDisk(file) {
  const fd = fs.openSync(file, 'w');
  let size = 0;
  try {
    for (const chunk of [1 << 16, 4096, 512, 1]) {
      const bytes = Buffer.alloc(chunk, 0x5a);
      for (;;) {
        try {
          const n = fs.writeSync(fd, bytes);
          size += n;
          if (n < chunk) break;
        } catch (err) {
          if (err.code !== 'ENOSPC') throw err;
          break;
        }
      }
    }
  } finally {
    fs.closeSync(fd);
  }
  return size;
}

test('a full disk: "Could not save" in the fragment, reads go on, nothing lost, writes work once there is room',
  async (t) => {
    const data = dataFolder();
    const disk = path.join(data.dir, 'disk');
    fs.mkdirSync(disk);
    const refused = mountTmpfs(disk);
    if (refused) {
      data.remove();
      t.skip(`mount/tmpfs is not available here: ${refused}`);
      return;
    }
    const db = path.join(disk, 'brindlow.db');
    let srv;
    t.after(async () => {
      try {
        await srv?.stop();
      } finally {
        unmount(disk);
        data.remove();
      }
    });
    srv = await startDurable(db);

    // The records the full disk must leave as they are, and spare ones to delete.
    const c = await createCompany(srv, { name: 'Kept', hourly_rate: '500' });
    const a = await createAssignment(srv, c, { name: 'Kept job' });
    const task = await createTask(srv, c, a, 'Kept step');
    for (const day of ['03', '04', '05']) {
      const res = await srv.post('/sessions/manual', sessionFields(c, a, task, { date: `${day}-03-2025` }));
      assert.equal(notice(res.text), 'Session added.');
    }
    const spareCompany = await createCompany(srv, { name: 'Spare' });
    const spareJob = await createAssignment(srv, c, { name: 'Spare job' });
    const spareStep = await createTask(srv, c, a, 'Spare step');
    await srv.post('/sessions/start', { company_id: c, assignment_id: a, task_id: task });
    const view = `/main?company_id=${c}&assignment_id=${a}`;
    const before = (await srv.get(view)).text;
    const [running, ...closed] = sessions(before);
    assert.equal(running.active, true);
    assert.equal(closed.length, 3);
    const runningId = Number(before.match(/hx-post="\/sessions\/(\d+)\/stop"/)[1]);
    // The running row's hours grow while the test runs.
    const stable = (rows) => rows.map((r) => (r.active ? { id: r.id, task: r.task, active: true } : r));

    // The writes tried on the full disk and again once there is room.
    const writes = [
      ['create a company', () => srv.post('/companies', { name: 'New firm' }), 'Company created.'],
      ['rename a company', () => srv.post(`/companies/${c}`, { name: 'Kept renamed', hourly_rate: '500' }), 'Company updated.'],
      ['create an assignment', () => srv.post('/assignments', { company_id: c, name: 'New job' }), 'Assignment created.'],
      ['create a task', () => srv.post('/tasks', { company_id: c, assignment_id: a, name: 'New step' }), null],
      ['rename a task', () => srv.post(`/tasks/${task}`, { company_id: c, assignment_id: a, name: 'Kept step 2' }),
        'Task renamed.'],
      ['add a manual session', () => srv.post('/sessions/manual', sessionFields(c, a, task, { date: '06-03-2025' })),
        'Session added.'],
      ['edit a session', () => srv.post(`/sessions/${closed[0].id}`, sessionFields(c, a, task, { date: '07-03-2025' })),
        'Session updated.'],
      ['stop the timer', () => srv.post(`/sessions/${runningId}/stop`, { company_id: c, assignment_id: a }), null],
      ['delete a session', () => srv.post(`/sessions/${closed[2].id}/delete?company_id=${c}&assignment_id=${a}`),
        'Session deleted.'],
      ['delete a task', () => srv.post(`/tasks/${spareStep}/delete?company_id=${c}&assignment_id=${a}`),
        'Task deleted.'],
      ['delete an assignment', () => srv.post(`/assignments/${spareJob}/delete?company_id=${c}`),
        'Assignment deleted.'],
      ['delete a company', () => srv.post(`/companies/${spareCompany}/delete`), 'Company deleted.'],
      ['save the settings', () => srv.post('/settings', { company_name: 'Renamed sender', payment_terms_days: '9' }),
        'Saved.'],
    ];

    // Fill the disk, then write big records until the first is refused.
    const filler = path.join(disk, 'filler');
    fillDisk(filler);
    const big = 'x'.repeat(16 * 1024);
    const savedWhileFilling = [];
    let refusal = null;
    for (let i = 1; i <= 200 && !refusal; i++) {
      const res = await srv.post('/companies', { name: `Big ${i}`, address: big });
      assert.equal(res.status, 200);
      if (notice(res.text) === 'Company created.') savedWhileFilling.push(`Big ${i}`);
      else refusal = res;
    }
    assert.ok(refusal, 'no write failed on the full disk');
    assert.match(appError(refusal.text) ?? '', FULL);
    assert.equal(notice(refusal.text), null);

    for (const [what, send] of writes) {
      const res = await send();
      assert.equal(res.status, 200, what);
      assert.equal(res.headers['content-type'], 'text/html; charset=utf-8', what);
      assert.match(appError(res.text) ?? `no error: notice "${notice(res.text)}"`, FULL, what);
      assert.equal(notice(res.text), null, what);
      // Reads go on, and show the records as they were.
      const now = (await srv.get(view)).text;
      assert.deepEqual(tasks(now), tasks(before), `tasks after: ${what}`);
      assert.deepEqual(stable(sessions(now)), stable(sessions(before)), `sessions after: ${what}`);
    }
    assert.deepEqual(picker((await srv.get('/main')).text, 'company_id').options.map((o) => o.text).slice(1).sort(),
      ['Kept', 'Spare', ...savedWhileFilling].sort());
    for (const page of ['/about', '/settings', '/companies/new', `/sessions/new?company_id=${c}&assignment_id=${a}`]) {
      assert.equal((await srv.get(page)).status, 200, page);
    }

    // Room again: every write works.
    fs.unlinkSync(filler);
    for (const [what, send, wanted] of writes) {
      const res = await send();
      assert.equal(appError(res.text), null, what);
      assert.equal(notice(res.text), wanted, what);
    }
    const after = (await srv.get(view)).text;
    assert.deepEqual(tasks(after).map((x) => x.name), ['Kept step 2', 'New step']);
    const rows = sessions(after);
    assert.deepEqual(rows.map((r) => r.active), [false, false, false, false], 'the timer stopped');
    assert.deepEqual(rows.slice(1).map((r) => r.date), ['Fri 7 Mar 2025', 'Thu 6 Mar 2025', 'Tue 4 Mar 2025']);

    // And it is all in the file, which is whole.
    await srv.stop();
    srv = await startDurable(db);
    assert.equal(sqlite(db, 'PRAGMA integrity_check'), 'ok');
    assert.equal(sqlite(db, 'PRAGMA foreign_key_check'), '');
    const names = picker((await srv.get('/main')).text, 'company_id').options.map((o) => o.text).slice(1).sort();
    assert.deepEqual(names, ['Kept renamed', 'New firm', ...savedWhileFilling].sort());
    assert.equal(sqlite(db, 'SELECT count(*) FROM work_sessions WHERE end_ns IS NULL'), '0', 'the timer stopped');
  });
