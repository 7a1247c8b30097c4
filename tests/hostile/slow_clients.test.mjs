// Slow clients against the shipped deadlines. The real 20 s bound is
// waited out for one kind only, headers sent one byte a second: each such
// connection is closed 20 s after it was accepted, although its bytes keep
// coming, and fresh requests are answered at once meanwhile. The other
// kinds (half a request line, a body trickled after 100 Continue, an idle
// keep-alive connection, an answer nobody reads) are closed by the same
// deadlines, checked with short ones in the listener's unit tests.
// Connections answered with 400 are let go 5 s later, whatever the client
// still sends.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { performance } from 'node:perf_hooks';

import { startServer } from '../soak/server.mjs';
import { freshTimes, openMany, receive, shown, sleep } from './clients.mjs';

const HEAD_DEADLINE_MS = 20_000;
const DRAIN_DEADLINE_MS = 5_000;
const LATE_MS = 3_000;  // how late a closing may come on a loaded machine
const SLOW = 300;

let srv;
before(async () => { srv = await startServer({ bin: process.env.BRINDLOW_BIN, openFiles: 4096 }); });
after(async () => {
  const exit = await srv.stop();
  assert.equal(exit.signal, 'SIGTERM', `the server ended by itself: ${JSON.stringify(exit)}\n${srv.stderr}`);
});

async function assertAnsweredAtOnce(t, what) {
  const samples = await freshTimes(srv.port, 5);
  t.diagnostic(`${what}: fresh requests took ${shown(samples)} ms`);
  assert.ok(samples[2] < 100 && samples[4] < 1000, `${what}: fresh requests took ${shown(samples)} ms`);
}

test(`${SLOW} headers sent one byte a second are closed 20 s after the accept`, { timeout: 60_000 }, async (t) => {
  const head = `GET /void HTTP/1.1\r\nHost: 127.0.0.1:${srv.port}\r\nX-Slow: ${'s'.repeat(100)}\r\n\r\n`;
  const opened = performance.now();
  const socks = await openMany(srv.port, SLOW);
  const closedAt = new Array(SLOW).fill(null);
  socks.forEach((s, i) => s.on('close', () => { closedAt[i] = performance.now() - opened; }));
  let sent = 0;
  const trickle = setInterval(() => {
    for (const s of socks) if (!s.gone && sent < head.length) s.write(head[sent]);
    sent += 1;
  }, 1000);
  try {
    await sleep(5_000);
    await assertAnsweredAtOnce(t, `${SLOW} slow headers at 5 s`);
    await sleep(10_000);
    await assertAnsweredAtOnce(t, `${SLOW} slow headers at 15 s`);
    while (closedAt.some((c) => c === null) && performance.now() - opened < HEAD_DEADLINE_MS + LATE_MS) {
      await sleep(100);
    }
  } finally {
    clearInterval(trickle);
    socks.forEach((s) => s.destroy());
  }
  const times = closedAt.filter((c) => c !== null).sort((a, b) => a - b);
  t.diagnostic(`closed after ${(times[0] / 1000).toFixed(2)} to ${(times[times.length - 1] / 1000).toFixed(2)} s`);
  assert.equal(times.length, SLOW, `${SLOW - times.length} still open after ${HEAD_DEADLINE_MS + LATE_MS} ms`);
  assert.ok(sent < head.length, 'the whole head arrived before the deadline');
  assert.ok(times[0] >= HEAD_DEADLINE_MS - 100, `one was closed after ${times[0]} ms`);
});

test('connections answered 400 are let go 5 s later, whatever they still send', { timeout: 60_000 }, async () => {
  const COUNT = 100;
  const socks = await openMany(srv.port, COUNT, { allowHalfOpen: true });
  const answered = await Promise.all(socks.map(async (s) => {
    s.write('NOT HTTP AT ALL\r\n\r\n');
    const { text } = await receive(s, (x) => x.includes('\r\n\r\n'), 10_000);
    return { text, at: performance.now() };
  }));
  for (const { text } of answered) assert.match(text, /^HTTP\/1\.1 400 /);
  // They keep sending; the server drops what comes, for a while.
  const keepSending = setInterval(() => socks.forEach((s) => { if (!s.gone) s.write('x'); }), 250);
  const start = performance.now();
  try {
    while (socks.some((s) => !s.gone) && performance.now() - start < DRAIN_DEADLINE_MS + LATE_MS) await sleep(100);
  } finally {
    clearInterval(keepSending);
  }
  const held = socks.filter((s) => !s.gone).length;
  socks.forEach((s) => s.destroy());
  assert.equal(held, 0, `${held} of ${COUNT} still held ${DRAIN_DEADLINE_MS + LATE_MS} ms after their 400`);
});
