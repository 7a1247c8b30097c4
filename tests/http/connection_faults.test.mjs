// Connection faults: clients that vanish mid-request or mid-response, a
// client that sends one byte every 100 ms, and 2,000 idle keep-alive
// connections. None of them may hold up an ordinary request on a fresh
// connection. The bound is generous (a loaded two-core machine running a
// sanitizer build answers in a few milliseconds; a server that waits on one
// of these clients takes seconds or never answers).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import net from 'node:net';
import { performance } from 'node:perf_hooks';

import { startServer } from '../soak/server.mjs';

const BOUND_MS = 200;
const IDLE_CONNECTIONS = 2000;

let srv;
before(async () => {
  srv = await startServer({ bin: process.env.BRINDLOW_BIN, openFiles: 8192 });
});
after(async () => {
  const exit = await srv.stop();
  assert.equal(exit.signal, 'SIGTERM', `the server ended by itself: ${JSON.stringify(exit)}\n${srv.stderr}`);
});

function connect() {
  return new Promise((resolve, reject) => {
    const sock = net.connect({ port: srv.port, host: '127.0.0.1' });
    sock.once('connect', () => resolve(sock));
    sock.once('error', reject);
  });
}

// Resolves with everything received once `enough(text)` holds or the
// server closes; rejects after `timeout` ms.
function receive(sock, enough, timeout = 30_000) {
  return new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`no complete answer within ${timeout} ms: ${text.slice(0, 200)}`)), timeout);
    const done = () => { clearTimeout(timer); sock.off('data', onData); resolve(text); };
    const onData = (chunk) => { text += chunk.toString('latin1'); if (enough(text)) done(); };
    sock.on('data', onData);
    sock.once('end', done);
    sock.once('error', (e) => { clearTimeout(timer); reject(e); });
  });
}

const wholeAnswer = (text) => {
  const head = text.indexOf('\r\n\r\n');
  if (head < 0) return false;
  const length = text.slice(0, head).match(/\r\ncontent-length: (\d+)/i);
  return length !== null && text.length >= head + 4 + Number(length[1]);
};

// One ordinary request on a fresh connection: connect, GET /main, the
// whole answer. Returns the milliseconds it took.
async function ordinaryRequest() {
  const start = performance.now();
  const sock = await connect();
  sock.write(`GET /main HTTP/1.1\r\nHost: 127.0.0.1:${srv.port}\r\n\r\n`);
  const text = await receive(sock, wholeAnswer);
  const ms = performance.now() - start;
  sock.destroy();
  assert.match(text, /^HTTP\/1\.1 200 /, text.slice(0, 200));
  return ms;
}

// Five ordinary requests one after the other: the middle one of them must
// stay within the bound, and none may wait for seconds.
async function assertNotDelayed(what) {
  const samples = [];
  for (let i = 0; i < 5; i++) samples.push(await ordinaryRequest());
  samples.sort((a, b) => a - b);
  const shown = samples.map((s) => s.toFixed(1)).join(', ');
  assert.ok(samples[2] < BOUND_MS, `${what}: ordinary requests took ${shown} ms`);
  assert.ok(samples[4] < 10 * BOUND_MS, `${what}: ordinary requests took ${shown} ms`);
  console.log(`# ${what}: ordinary requests took ${shown} ms`);
  return samples[2];
}

test('an ordinary request is quick to begin with', async () => {
  await assertNotDelayed('idle server');
});

test('clients that disconnect in the middle of a request', async () => {
  const partial = [
    'GET /ma',
    'GET /main HTTP/1.1\r\nHost: 127.0.0.1\r\n',
    'POST /companies HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n' +
      'Content-Length: 1000\r\n\r\nname=half',
    'POST /companies HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nname=',
    'POST /invoice HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5000000\r\nExpect: 100-continue\r\n\r\n',
  ];
  const socks = [];
  for (let i = 0; i < 100; i++) {
    const sock = await connect();
    sock.on('error', () => {});
    sock.write(partial[i % partial.length]);
    socks.push(sock);
  }
  // While they hang half-sent...
  await assertNotDelayed('100 half-sent requests');
  // ...and once they are gone, half with a reset, half with a close.
  socks.forEach((s, i) => (i % 2 ? s.resetAndDestroy() : s.destroy()));
  await assertNotDelayed('after 100 clients left mid-request');
});

test('clients that disconnect in the middle of an answer', async () => {
  // Each asks for the htmx library 200 times over and reads nothing, so
  // the server's writes to it stall; then it goes away.
  const many = `GET /static/htmx.min.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n`.repeat(200);
  const stalled = [];
  for (let i = 0; i < 20; i++) {
    const sock = await connect();
    sock.on('error', () => {});
    sock.pause();
    sock.write(many);
    stalled.push(sock);
  }
  // One that reads the first bytes of its answer and then resets.
  const reader = await connect();
  reader.on('error', () => {});
  reader.write(many);
  await new Promise((resolve) => reader.once('data', resolve));
  reader.resetAndDestroy();

  await assertNotDelayed('20 clients not reading their answers');
  stalled.forEach((s, i) => (i % 2 ? s.resetAndDestroy() : s.destroy()));
  await assertNotDelayed('after 20 clients left mid-answer');
});

test('a client that sends one byte every 100 ms', async () => {
  const request = `GET /void HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n`;
  const slow = await connect();
  const answer = receive(slow, wholeAnswer, 60_000);
  let sent = 0;
  const waiting = [];  // [byte count, resolve]
  const dribble = setInterval(() => {
    slow.write(request[sent]);
    sent += 1;
    waiting.filter(([n]) => n <= sent).forEach(([, resolve]) => resolve());
    if (sent === request.length) clearInterval(dribble);
  }, 100);
  const reached = (n) => new Promise((resolve) => waiting.push([n, resolve]));
  try {
    // Measured at points along the ~4 s the slow request takes to arrive.
    for (const n of [3, 13, 23, 33]) {
      await reached(n);
      await assertNotDelayed(`slow client at byte ${n} of ${request.length}`);
    }
    assert.ok(sent < request.length, 'the slow request was whole before the last measurement');
  } finally {
    await answer.catch(() => {});
    clearInterval(dribble);
  }
  // The slow client is served too, once its request is whole.
  assert.match(await answer, /^HTTP\/1\.1 200 /);
  slow.destroy();
});

test(`${IDLE_CONNECTIONS} idle keep-alive connections`, async (t) => {
  // The server and this process each hold one descriptor per connection;
  // Node raises its own limit to the hard one and the server inherits it.
  const limit = Number(execFileSync('bash', ['-c', 'ulimit -n']).toString().trim());
  const count = Math.min(IDLE_CONNECTIONS, limit - 200);
  if (count < IDLE_CONNECTIONS) {
    t.diagnostic(`open-file limit ${limit}: only ${count} idle connections`);
  }
  const idle = [];
  try {
    for (let batch = 0; batch < count; batch += 200) {
      const opened = await Promise.all(Array.from({ length: Math.min(200, count - batch) }, async () => {
        const sock = await connect();
        sock.on('error', () => {});
        sock.write(`GET /void HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n`);
        const text = await receive(sock, wholeAnswer);
        assert.match(text, /^HTTP\/1\.1 200 /);
        return sock;
      }));
      idle.push(...opened);
    }
    assert.equal(idle.length, count);
    await assertNotDelayed(`${count} idle keep-alive connections`);
    // They are still open and still served.
    for (const sock of idle.filter((_, i) => i % 100 === 0)) {
      sock.write(`GET /void HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n`);
      assert.match(await receive(sock, wholeAnswer), /^HTTP\/1\.1 200 /);
    }
  } finally {
    idle.forEach((s) => s.destroy());
  }
});
