// Runs the real executable for HTTP and browser tests.
//
//   import { startServer } from '../lib/server.mjs';
//   const srv = await startServer({ config: { company_name: 'Acme' } });
//   after(() => srv.stop());
//   const res = await srv.get('/main?company_id=1');     // { status, headers, body, text }
//   await srv.post('/companies', { name: 'Acme' });       // URL-encoded, like htmx
//   await srv.waitForLine(/GET \/main /);                 // a line of the request log
//
// The executable is process.env.BRINDLOW_BIN. Each server listens on a free
// 127.0.0.1 port with a temporary configuration file: the default below with
// the test's overrides merged onto it.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

export const defaultConfig = {
  company_name: 'Testwick Consulting',
  company_address: 'Example Road 1, FO-000 Nowhere',
  company_phone: '+298 000000',
  company_email: 'billing@testwick.example',
  company_web: 'testwick.example',
  tax_id: '000000',
  bank_info: 'Example Bank\nIBAN FO00 0000 0000 0000 00',
  payment_terms_days: 8,
  mvg_percent: 25,
};

const BANNER = / listening on /;
const START_TIMEOUT_MS = 15000;

export function binary() {
  const bin = process.env.BRINDLOW_BIN;
  if (!bin) throw new Error('BRINDLOW_BIN is not set (run the tests through ctest)');
  return bin;
}

// A port that was free a moment ago.
export async function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.unref();
    probe.on('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// Writes the configuration into a fresh temporary directory; `text` (raw
// file content) wins over `config` (overrides of defaultConfig).
function writeConfig({ config, configText, port }) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'brindlow-test-'));
  const file = path.join(dir, 'config.json');
  const content =
    configText ?? JSON.stringify({ ...defaultConfig, listen_addr: `127.0.0.1:${port}`, ...config });
  fs.writeFileSync(file, content);
  return { dir, file };
}

// Starts the program and resolves once the banner is on standard output.
// Options:
//   config      object merged onto defaultConfig (listen_addr defaults to the free port)
//   configText  the configuration file's exact content instead
//   args        command line instead of ['-config', FILE]; '{config}' stands for FILE
//   env         extra environment variables
// Resolves to a server handle (see below); rejects when the program ends or
// stays silent before the banner.
export async function startServer(options = {}) {
  // Another test may take the probed port before the program binds it:
  // try a fresh port then, unless the test fixed the configuration itself.
  for (let attempt = 1; ; attempt++) {
    try {
      return await startOnce(options);
    } catch (err) {
      const portTaken = /address already in use/.test(err.message);
      if (!portTaken || options.configText !== undefined || attempt >= 3) throw err;
    }
  }
}

async function startOnce({ config = {}, configText, args, env } = {}) {
  const port = await freePort();
  const { dir, file } = writeConfig({ config, configText, port });
  const argv = (args ?? ['-config', '{config}']).map((a) => a.replaceAll('{config}', file));
  const child = spawn(binary(), argv, {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });

  const stdout = [];
  const stderr = [];
  const waiters = new Set();
  const notify = () => waiters.forEach((w) => w());
  readline.createInterface({ input: child.stdout }).on('line', (l) => { stdout.push(l); notify(); });
  readline.createInterface({ input: child.stderr }).on('line', (l) => { stderr.push(l); notify(); });
  const exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => { resolve({ code, signal }); notify(); });
    child.on('error', (err) => { resolve({ error: err.message }); notify(); });
  });
  let exit = null;
  exited.then((e) => { exit = e; });

  // Resolves with the first line of `stream` matching `pattern` from index
  // `from` on; rejects after `timeout` ms or when the program has ended.
  function waitForLine(pattern, { stream = 'stdout', from = 0, timeout = 20000 } = {}) {
    const lines = stream === 'stderr' ? stderr : stdout;
    return new Promise((resolve, reject) => {
      const check = () => {
        const found = lines.slice(from).find((l) => pattern.test(l));
        if (found !== undefined) return done(() => resolve(found));
        if (exit) return done(() => reject(new Error(`program ended (${JSON.stringify(exit)}) ` +
          `without a ${stream} line matching ${pattern}; stderr:\n${stderr.join('\n')}`)));
      };
      const timer = setTimeout(() => done(() => reject(new Error(
        `no ${stream} line matching ${pattern} within ${timeout} ms; ${stream}:\n${lines.join('\n')}`))), timeout);
      const done = (settle) => { clearTimeout(timer); waiters.delete(check); settle(); };
      waiters.add(check);
      check();
    });
  }

  try {
    await waitForLine(BANNER, { timeout: START_TIMEOUT_MS });
    // The banner comes before the socket listens: wait until it accepts.
    await untilAccepting(port, child.pid, () => exit, START_TIMEOUT_MS, () => stderr.join('\n'));
  } catch (err) {
    child.kill('SIGKILL');
    fs.rmSync(dir, { recursive: true, force: true });
    throw err;
  }

  const baseURL = `http://127.0.0.1:${port}`;
  return {
    port,
    pid: child.pid,  // of the program itself (no shell between)
    baseURL,
    configFile: file,
    stdout,    // lines so far, without line breaks
    stderr,
    exited,    // resolves to { code, signal }
    waitForLine,
    request: (method, p, opts) => request(port, method, p, opts),
    get: (p, opts) => request(port, 'GET', p, opts),
    head: (p, opts) => request(port, 'HEAD', p, opts),
    post: (p, fields = {}, opts = {}) =>
      request(port, 'POST', p, {
        ...opts,
        body: formBody(fields),
        headers: { 'Content-Type': 'application/x-www-form-urlencoded', ...opts.headers },
      }),
    raw: (bytes, opts) => raw(port, bytes, opts),
    // Ends the program (SIGTERM unless told otherwise) and removes its
    // configuration file.
    async stop(signal = 'SIGTERM') {
      if (!exit) child.kill(signal);
      await exited;
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Resolves once the program `pid` listens on the port and a connection to
// it succeeds; rejects when `ended()` reports the program's end or after
// `timeout` ms. A connection alone is not enough: another test's program
// may have taken the probed port first, and would answer in its place
// until this one gives up on binding it.
async function untilAccepting(port, pid, ended, timeout, stderrText) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const accepted = await new Promise((resolve) => {
      const sock = net.connect(port, '127.0.0.1');
      sock.once('connect', () => { sock.destroy(); resolve(true); });
      sock.once('error', () => resolve(false));
    });
    if (accepted && listensOn(pid, port)) return;
    if (ended()) throw new Error(`program ended (${JSON.stringify(ended())}) before listening; stderr:\n${stderrText()}`);
    if (Date.now() > deadline) throw new Error(`port ${port} not accepting within ${timeout} ms`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

// Whether process `pid` holds a listening TCP socket on `port`: its open
// sockets' inodes against the kernel's tables of TCP sockets.
function listensOn(pid, port) {
  const inodes = new Set();
  try {
    for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
      try {
        const inode = /^socket:\[(\d+)\]$/.exec(fs.readlinkSync(`/proc/${pid}/fd/${fd}`))?.[1];
        if (inode) inodes.add(inode);
      } catch {
        // closed meanwhile
      }
    }
  } catch {
    return false;  // the process is gone
  }
  const local = `:${port.toString(16).toUpperCase().padStart(4, '0')}`;
  const LISTEN = '0A';
  return ['/proc/net/tcp', '/proc/net/tcp6'].some((table) => {
    let text = '';
    try {
      text = fs.readFileSync(table, 'utf8');
    } catch {
      return false;
    }
    return text.split('\n').slice(1).some((line) => {
      const f = line.trim().split(/\s+/);
      return f.length > 9 && f[1].endsWith(local) && f[3] === LISTEN && inodes.has(f[9]);
    });
  });
}

// Runs the program to its end (options as for startServer). Resolves to
// { code, signal, stdout, stderr } (lists of lines); with `merge` both
// streams go into one file instead, so `output` keeps the order in which
// the lines were written. Kills the program after `timeout` ms.
export async function runToExit({ config = {}, configText, args, env, merge = false, timeout = 15000 } = {}) {
  const port = await freePort();
  const { dir, file } = writeConfig({ config, configText, port });
  const argv = (args ?? ['-config', '{config}']).map((a) => a.replaceAll('{config}', file));
  const files = merge ? ['output', 'output'] : ['stdout', 'stderr'];
  const fds = {};
  for (const name of new Set(files)) fds[name] = fs.openSync(path.join(dir, name), 'w');
  const child = spawn(binary(), argv, {
    env: { ...process.env, ...env },
    stdio: ['ignore', fds[files[0]], fds[files[1]]],
  });
  const timer = setTimeout(() => child.kill('SIGKILL'), timeout);
  const { code, signal } = await new Promise((resolve, reject) => {
    child.on('error', reject);
    child.on('exit', (c, sig) => resolve({ code: c, signal: sig }));
  });
  clearTimeout(timer);
  const result = { code, signal };
  for (const [name, fd] of Object.entries(fds)) {
    fs.closeSync(fd);
    const text = fs.readFileSync(path.join(dir, name), 'utf8');
    result[name] = text === '' ? [] : text.replace(/\n$/, '').split('\n');
  }
  fs.rmSync(dir, { recursive: true, force: true });
  return result;
}

// URL-encoded form body from an object or from [name, value] pairs (for
// repeated names), spaces as '+', as browsers and htmx send it.
export function formBody(fields) {
  return new URLSearchParams(Array.isArray(fields) ? fields : Object.entries(fields)).toString();
}

// One HTTP request on a fresh connection; the path is sent exactly as given
// (no normalisation, no redirects followed). Resolves to { status, headers
// (lower-case names), body (Buffer), text }.
export function request(port, method, p, { headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(
      { host: '127.0.0.1', port, method, path: p, headers, agent: false },
      (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => {
          const buf = Buffer.concat(chunks);
          resolve({ status: res.statusCode, headers: res.headers, body: buf, text: buf.toString('utf8') });
        });
        res.on('error', reject);
      },
    );
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

// Writes `bytes` (a string, sent as latin1, or a Buffer) on a fresh
// connection, closes the sending side and resolves with everything the
// server sent (a latin1 string) once it closes the connection, or after
// `timeout` ms.
export function raw(port, bytes, { timeout = 5000 } = {}) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    const sock = net.connect(port, '127.0.0.1');
    const finish = () => { clearTimeout(timer); sock.destroy(); resolve(Buffer.concat(chunks).toString('latin1')); };
    const timer = setTimeout(finish, timeout);
    sock.on('connect', () => sock.end(typeof bytes === 'string' ? Buffer.from(bytes, 'latin1') : bytes));
    sock.on('data', (c) => chunks.push(c));
    sock.on('end', finish);
    sock.on('close', finish);
    sock.on('error', (err) => (chunks.length ? finish() : (clearTimeout(timer), reject(err))));
  });
}
