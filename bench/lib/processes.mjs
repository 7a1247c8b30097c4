// Child processes of the benchmark: every one is recorded by its process id
// and ended by that id when the run finishes, fails or is interrupted.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import net from 'node:net';

const children = new Map(); // pid -> { name, child }
const extraPids = new Set(); // processes we caused but did not spawn (nginx workers)

// Starts `command` (optionally pinned with taskset to `cpus`) and records it.
export function start(name, command, args, { cpus, stdio = 'ignore', env } = {}) {
  const [cmd, argv] = cpus ? ['taskset', ['-c', cpus, command, ...args]] : [command, args];
  const child = spawn(cmd, argv, { stdio, env: env ?? process.env });
  // A failed spawn is reported by the check below, not as an uncaught event.
  child.on('error', () => {});
  if (!child.pid) throw new Error(`${name}: could not start ${command}`);
  children.set(child.pid, { name, child });
  child.on('exit', () => children.delete(child.pid));
  return child;
}

// Runs a command to its end and returns its standard output; fails on a
// non-zero exit with its standard error.
export function run(name, command, args, { cpus, env } = {}) {
  return new Promise((resolve, reject) => {
    const child = start(name, command, args, { cpus, env, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (err += d));
    child.on('error', reject);
    child.on('exit', (code, signal) => {
      if (code === 0) resolve(out);
      else reject(new Error(`${name} failed (${signal ?? code}): ${err.trim() || out.trim()}`));
    });
  });
}

export function remember(pid) {
  extraPids.add(pid);
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// Sends SIGTERM to `pid`, waits up to `ms` for it to go, then SIGKILL.
export async function stop(pid, ms = 3000) {
  if (!alive(pid)) return;
  try {
    process.kill(pid, 'SIGTERM');
  } catch {
    return;
  }
  const until = Date.now() + ms;
  while (alive(pid) && Date.now() < until) await sleep(20);
  if (alive(pid)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {}
  }
}

// Ends every recorded process by its id. Synchronous, so that it can run
// from an 'exit' handler; a process that ignores SIGTERM gets SIGKILL.
export function stopAllNow() {
  const pids = [...children.keys(), ...extraPids];
  for (const pid of pids) {
    try {
      process.kill(pid, 'SIGTERM');
    } catch {}
  }
  const until = Date.now() + 2000;
  while (pids.some(alive) && Date.now() < until) {
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 20);
  }
  for (const pid of pids.filter(alive)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {}
  }
  children.clear();
  extraPids.clear();
}

export async function stopAll() {
  const pids = [...children.keys(), ...extraPids];
  await Promise.all(pids.map((pid) => stop(pid)));
  extraPids.clear();
}

export function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

// A loopback port that was free a moment ago.
export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

// Waits until something accepts connections on the port, or fails when the
// child has ended or the time is up.
export async function waitForPort(port, child, ms = 15000) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    if (child.exitCode !== null || child.signalCode !== null) {
      throw new Error(`process ${child.pid} ended (${child.signalCode ?? child.exitCode}) before listening`);
    }
    const ok = await new Promise((resolve) => {
      const s = net.connect(port, '127.0.0.1');
      s.on('connect', () => (s.destroy(), resolve(true)));
      s.on('error', () => resolve(false));
    });
    if (ok) return;
    await sleep(50);
  }
  throw new Error(`nothing listens on 127.0.0.1:${port} after ${ms} ms`);
}

function statusField(pid, field) {
  const m = readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`^${field}:\\s*(\\d+)`, 'm'));
  if (!m) throw new Error(`/proc/${pid}/status has no ${field}`);
  return Number(m[1]);
}

// Peak resident memory of the process in MiB.
// The CPU time a process has used so far (user and system, all its
// threads), in ms, from /proc/PID/stat (in clock ticks of 10 ms).
export function cpuMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  // After the name: state is field 3, utime 14 and stime 15.
  return (Number(fields[11]) + Number(fields[12])) * 10;
}

export function peakMiB(pid) {
  return statusField(pid, 'VmHWM') / 1024;
}

export function threadCount(pid) {
  return statusField(pid, 'Threads');
}

// The direct children of a process (nginx's workers).
export function childPids(pid) {
  return readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number);
}
