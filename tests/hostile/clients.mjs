// Raw loopback clients for the hostile tests: plain sockets, so that each
// test decides exactly which bytes go out and when.
import net from 'node:net';
import { performance } from 'node:perf_hooks';

export function connect(port, options = {}) {
  return new Promise((resolve, reject) => {
    const sock = net.connect({ port, host: '127.0.0.1', ...options });
    sock.once('connect', () => resolve(sock));
    sock.once('error', reject);
  });
}

// `count` connections opened 250 at a time; errors are ignored (the server
// may close them), and each one's `gone` turns true once it is closed.
export async function openMany(port, count, options = {}) {
  const socks = [];
  while (socks.length < count) {
    const batch = Math.min(250, count - socks.length);
    const opened = await Promise.all(Array.from({ length: batch }, () => connect(port, options)));
    for (const s of opened) {
      s.gone = false;
      s.on('error', () => {});
      s.on('close', () => { s.gone = true; });
    }
    socks.push(...opened);
  }
  return socks;
}

// Whether `text` holds a whole answer (a head with Content-Length and all
// of the body); interim 100 answers do not count.
export function wholeAnswer(text) {
  const start = text.startsWith('HTTP/1.1 100 ') ? text.indexOf('\r\n\r\n') + 4 : 0;
  const head = text.indexOf('\r\n\r\n', start);
  if (head < 0) return false;
  const length = text.slice(start, head).match(/\r\ncontent-length: (\d+)/i);
  return length !== null && text.length >= head + 4 + Number(length[1]);
}

// Resolves with everything received once `enough(text)` holds or the
// server closes ({ text, closed }); rejects after `timeout` ms.
export function receive(sock, enough = () => false, timeout = 30_000) {
  return new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => {
      cleanup();
      reject(new Error(`nothing complete within ${timeout} ms: ${JSON.stringify(text.slice(0, 200))}`));
    }, timeout);
    const cleanup = () => {
      clearTimeout(timer);
      sock.off('data', onData);
      sock.off('close', onClose);
    };
    const onData = (chunk) => {
      text += chunk.toString('latin1');
      if (enough(text)) {
        cleanup();
        resolve({ text, closed: false });
      }
    };
    const onClose = () => {
      cleanup();
      resolve({ text, closed: true });
    };
    sock.on('data', onData);
    sock.on('close', onClose);
  });
}

// One request on a fresh connection, the whole answer read. Resolves to
// { status, text, ms } with the milliseconds from connect to answer.
export async function freshRequest(port, bytes) {
  const start = performance.now();
  const sock = await connect(port);
  sock.on('error', () => {});
  sock.write(bytes);
  const { text } = await receive(sock, wholeAnswer);
  const ms = performance.now() - start;
  sock.destroy();
  const status = text.match(/^HTTP\/1\.[01] (\d{3}) /);
  return { status: status ? Number(status[1]) : 0, text, ms };
}

export const getVoid = (port) => `GET /void HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`;

// `n` fresh GET /void one after the other; the milliseconds each took,
// sorted. Each must be answered 200.
export async function freshTimes(port, n = 5) {
  const samples = [];
  for (let i = 0; i < n; i++) {
    const res = await freshRequest(port, getVoid(port));
    if (res.status !== 200) throw new Error(`GET /void answered ${res.status}: ${res.text.slice(0, 200)}`);
    samples.push(res.ms);
  }
  return samples.sort((a, b) => a - b);
}

export const shown = (samples) => samples.map((s) => s.toFixed(1)).join(', ');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
