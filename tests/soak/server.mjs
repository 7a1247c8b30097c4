// Starts the built program on a free loopback port with a configuration of
// its own, and collects what it writes. Shared by the soak and by the
// connection-fault and cross-site HTTP tests.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export function freePort(host = '127.0.0.1') {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.once('error', reject);
    srv.listen(0, host, () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

function connectOnce(port, host) {
  return new Promise((resolve) => {
    const sock = net.connect({ port, host });
    sock.once('connect', () => { sock.destroy(); resolve(true); });
    sock.once('error', () => resolve(false));
  });
}

// Options: bin (the executable), config (extra configuration keys),
// listenHost (default 127.0.0.1), env (added to the environment),
// openFiles (raise the server's open-file limit to this many first),
// onStdoutLine (called with each line of standard output).
export async function startServer({ bin, config = {}, listenHost = '127.0.0.1', env = {},
                                    openFiles, onStdoutLine } = {}) {
  if (!bin) throw new Error('no executable given (BRINDLOW_BIN)');
  const port = await freePort();
  const dir = mkdtempSync(join(tmpdir(), 'brindlow-test-'));
  const configPath = join(dir, 'config.json');
  writeFileSync(configPath, JSON.stringify({ listen_addr: `${listenHost}:${port}`, ...config }));

  const [cmd, args] = openFiles
    ? ['bash', ['-c', `ulimit -n ${openFiles} 2>/dev/null || ulimit -n hard; exec "$0" "$@"`,
                bin, '-config', configPath]]
    : [bin, ['-config', configPath]];
  const child = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'],
                                   env: { ...process.env, ...env } });
  const server = {
    port, child, stdout: '', stderr: '', exited: null,
    url: (path) => `http://127.0.0.1:${port}${path}`,
  };
  let partial = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    server.stdout += chunk;
    if (!onStdoutLine) return;
    partial += chunk;
    let nl;
    while ((nl = partial.indexOf('\n')) >= 0) {
      onStdoutLine(partial.slice(0, nl));
      partial = partial.slice(nl + 1);
    }
  });
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => { server.stderr += chunk; });
  server.exitPromise = new Promise((resolve) => {
    child.once('exit', (code, signal) => {
      server.exited = { code, signal };
      rmSync(dir, { recursive: true, force: true });
      resolve(server.exited);
    });
  });

  // Ready once the port takes connections; the banner comes just before.
  const deadline = Date.now() + 60_000;
  while (!(await connectOnce(port, '127.0.0.1'))) {
    if (server.exited) {
      throw new Error(`server ended at start (${JSON.stringify(server.exited)}): ${server.stderr}`);
    }
    if (Date.now() > deadline) throw new Error('server did not start listening within 60 s');
    await new Promise((r) => setTimeout(r, 20));
  }
  server.stop = async (signal = 'SIGTERM') => {
    if (!server.exited) child.kill(signal);
    return server.exitPromise;
  };
  return server;
}

// Reports a sanitizer has written on standard error.
export function sanitizerFindings(stderr) {
  const markers = [/ERROR: AddressSanitizer/, /ERROR: LeakSanitizer/, /WARNING: ThreadSanitizer/,
                   /runtime error:/, /SUMMARY: \w+Sanitizer/];
  return stderr.split('\n').filter((line) => markers.some((m) => m.test(line)));
}
