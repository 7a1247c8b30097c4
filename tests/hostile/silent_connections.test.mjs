// 5,000 connections that never send a byte. With enough descriptors the
// server holds them all; with 512 (`ulimit -n 512`) its connection cap
// closes the oldest idle ones. Either way a fresh request is answered at
// once: a starved server answers in seconds or not at all.
import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';

import { startServer } from '../soak/server.mjs';
import { freshTimes, openMany, shown, sleep } from './clients.mjs';

const SILENT = 5000;
const BOUND_MS = 100;

async function assertAnsweredAtOnce(t, port, what) {
  const samples = await freshTimes(port, 5);
  t.diagnostic(`${what}: fresh requests took ${shown(samples)} ms`);
  assert.ok(samples[2] < BOUND_MS, `${what}: fresh requests took ${shown(samples)} ms`);
  assert.ok(samples[4] < 10 * BOUND_MS, `${what}: fresh requests took ${shown(samples)} ms`);
}

for (const openFiles of [20000, 512]) {
  describe(`${SILENT} silent connections, ${openFiles} descriptors`, () => {
    let srv;
    let silent = [];
    after(async () => {
      silent.forEach((s) => s.destroy());
      if (srv) {
        const exit = await srv.stop();
        assert.equal(exit.signal, 'SIGTERM', `the server ended by itself: ${JSON.stringify(exit)}\n${srv.stderr}`);
      }
    });

    test('a fresh request is answered while they are held', { timeout: 120_000 }, async (t) => {
      srv = await startServer({ bin: process.env.BRINDLOW_BIN, openFiles });
      silent = await openMany(srv.port, SILENT);
      const countOpen = () => silent.filter((s) => !s.gone).length;
      // The server has caught up with the accepts once no more close.
      for (let last = -1; last !== countOpen();) {
        last = countOpen();
        await sleep(300);
      }
      const open = countOpen();
      t.diagnostic(`${open} of ${SILENT} still open`);
      if (openFiles > 2 * SILENT) {
        assert.equal(open, SILENT, 'connections were closed below the cap');
      } else {
        // The cap keeps 64 descriptors free for the program's files, and
        // the newest connections open.
        const descriptors = fs.readdirSync(`/proc/${srv.child.pid}/fd`).length;
        t.diagnostic(`the server has ${descriptors} descriptors open`);
        assert.ok(descriptors <= openFiles - 60, `${descriptors} descriptors open of ${openFiles}`);
        assert.ok(open >= openFiles / 2, `only ${open} connections left open`);
        assert.ok(silent.slice(-open / 2).every((s) => !s.gone), 'newer connections were shed before older ones');
      }
      await assertAnsweredAtOnce(t, srv.port, `${open} silent connections held`);
      silent.forEach((s) => s.destroy());
      await sleep(200);
      await assertAnsweredAtOnce(t, srv.port, 'after they left');
    });
  });
}
