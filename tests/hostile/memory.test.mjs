// Memory under hostile input, against the optimised executable as shipped:
// a form body of ten mebibytes of "a&" is refused at the field limit, not
// after millions of pairs; the cache of rendered HTML keeps within its
// budget however many selections are asked for, existing or made up. The
// bounds are functional limits, far above what the program needs, read
// from the kernel's own counters (VmHWM, the peak resident set, and VmRSS
// in /proc/PID/status). Loopback only; each test starts its own program.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import { describe, test } from 'node:test';

import { startServer } from '../lib/server.mjs';

const MiB = 1024 * 1024;

function memory(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const kib = (name) => Number(status.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))[1]);
  return { rss: kib('VmRSS') * 1024, peak: kib('VmHWM') * 1024 };
}

const mib = (bytes) => `${(bytes / MiB).toFixed(1)} MiB`;

// GETs every path over `connections` keep-alive connections; resolves to
// the statuses, in order. Bodies are read and dropped.
async function getAll(port, paths, connections) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: connections });
  const statuses = new Array(paths.length);
  let next = 0;
  const worker = async () => {
    while (next < paths.length) {
      const i = next++;
      statuses[i] = await new Promise((resolve, reject) => {
        http.get({ host: '127.0.0.1', port, path: paths[i], agent }, (res) => {
          res.resume();
          res.on('end', () => resolve(res.statusCode));
          res.on('error', reject);
        }).on('error', reject);
      });
    }
  };
  await Promise.all(Array.from({ length: connections }, worker));
  agent.destroy();
  return statuses;
}

const form = (fields) => new URLSearchParams(fields).toString();

async function create(srv, path, fields) {
  const res = await srv.request('POST', path, {
    body: form(fields), headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
  });
  assert.equal(res.status, 200);
  const id = res.text.match(new RegExp(`<select name="${path === '/companies' ? 'company_id' : 'assignment_id'}"[\\s\\S]*?<option value="(\\d+)" selected>`));
  assert.ok(id, `${path}: nothing selected in the answer`);
  return Number(id[1]);
}

describe('a form body of 10 MiB of "a&"', () => {
  test('peaks under 64 MiB resident, cross-site or not', { timeout: 60_000 }, async () => {
    const srv = await startServer();
    try {
      const body = 'a&'.repeat(5 * MiB);
      for (const headers of [{}, { 'Sec-Fetch-Site': 'cross-site', Origin: 'https://evil.example' }]) {
        const crossSite = 'Origin' in headers;
        try {
          const res = await srv.request('POST', '/void', {
            body, headers: { 'Content-Type': 'application/x-www-form-urlencoded', ...headers },
          });
          assert.ok(res.status === (crossSite ? 403 : 413), `status ${res.status}`);
        } catch (err) {
          // A cross-site request is refused on its head: the server answers
          // and closes without reading the body, so the client's write of
          // the rest may fail first.
          if (!crossSite || !['EPIPE', 'ECONNRESET'].includes(err.code)) throw err;
        }
      }
      const { peak } = memory(srv.pid);
      console.log(`peak resident memory ${mib(peak)}`);
      assert.ok(peak < 64 * MiB, `peak resident memory ${mib(peak)}`);
      assert.equal((await srv.get('/void')).status, 200);
    } finally {
      await srv.stop();
    }
  });
});

describe('the cache of rendered HTML', () => {
  test('holds its budget against 10,000 distinct selections', { timeout: 240_000 }, async () => {
    const srv = await startServer();
    try {
      // 20 companies named with 4 KiB of '<' (16 KiB each once escaped, in
      // every fragment's picker), 49 assignments each: fragments of about
      // 330 KiB, 1,000 selections that exist.
      const selections = [];
      for (let i = 0; i < 20; i++) {
        const c = await create(srv, '/companies', { name: `${i} ${'<'.repeat(4096)}` });
        selections.push(`/main?company_id=${c}`);
        for (let j = 0; j < 49; j++) {
          const a = await create(srv, '/assignments', { company_id: c, name: `Job ${j}` });
          selections.push(`/main?company_id=${c}&assignment_id=${a}`);
        }
      }
      // 9,000 that name nothing: unknown companies, unknown assignments of
      // a known company, assignments without their company.
      for (let i = 0; i < 9000; i++) {
        const made = 100_000 + i;
        selections.push([`/main?company_id=${made}`, `/main?company_id=1&assignment_id=${made}`,
                         `/main?assignment_id=${made}`][i % 3]);
      }
      assert.equal(new Set(selections).size, 10_000);
      const before = memory(srv.pid).rss;
      const statuses = await getAll(srv.port, selections, 4);
      assert.ok(statuses.every((s) => s === 200), 'every fragment answered');
      const after = memory(srv.pid);
      console.log(`resident ${mib(before)} before the selections, ${mib(after.rss)} after, peak ${mib(after.peak)}`);
      // The budget is 8 MiB; the rest is four fragments in flight and the
      // allocator's slack. Without a budget the 10,000 fragments are 3 GiB.
      assert.ok(after.peak - before < 48 * MiB, `peak ${mib(after.peak)} from ${mib(before)}`);
      assert.ok(after.rss - before < 48 * MiB, `resident ${mib(after.rss)} from ${mib(before)}`);
    } finally {
      await srv.stop();
    }
  });

  test('holds its budget when one company is named with 1 MiB of "<"', { timeout: 120_000 }, async () => {
    const srv = await startServer();
    try {
      const c = await create(srv, '/companies', { name: '<'.repeat(MiB) });
      const selections = [];
      for (let j = 0; j < 16; j++) {
        const a = await create(srv, '/assignments', { company_id: c, name: `Job ${j}` });
        selections.push(`/main?company_id=${c}&assignment_id=${a}`);
      }
      // Every fragment is over 4 MiB: two fit the budget. The case
      // was 256 identifiers that name nothing.
      for (let i = 0; i < 256; i++) selections.push(`/main?company_id=${100_000 + i}`);
      const before = memory(srv.pid).rss;
      const statuses = await getAll(srv.port, selections, 2);
      assert.ok(statuses.every((s) => s === 200), 'every fragment answered');
      const after = memory(srv.pid);
      console.log(`resident ${mib(before)} before the selections, ${mib(after.rss)} after, peak ${mib(after.peak)}`);
      // Two fragments in flight, each with its copies of the name, take
      // some 30 MiB apiece; without a budget the fragments alone were
      // over 1 GiB.
      assert.ok(after.peak - before < 128 * MiB, `peak ${mib(after.peak)} from ${mib(before)}`);
      assert.ok(after.rss - before < 48 * MiB, `resident ${mib(after.rss)} from ${mib(before)}`);
    } finally {
      await srv.stop();
    }
  });
});
