// Runs wrk and reads its --latency report.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { run } from './processes.mjs';

const luaDir = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'wrk');

function ms(text) {
  const m = text.match(/^([\d.]+)(us|ms|s|m)$/);
  if (!m) throw new Error(`unreadable wrk time "${text}"`);
  return Number(m[1]) * { us: 0.001, ms: 1, s: 1000, m: 60000 }[m[2]];
}

export function parse(out) {
  const num = (re) => {
    const m = out.match(re);
    return m ? Number(m[1]) : undefined;
  };
  const pct = (p) => {
    const m = out.match(new RegExp(`^\\s+${p}%\\s+(\\S+)`, 'm'));
    if (!m) throw new Error(`wrk printed no ${p}% latency:\n${out}`);
    return ms(m[1]);
  };
  const rps = num(/^Requests\/sec:\s+([\d.]+)/m);
  if (rps === undefined) throw new Error(`wrk printed no Requests/sec:\n${out}`);
  const socket = out.match(/Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)/);
  const extra = {};
  for (const m of out.matchAll(/^BENCH (\w+)=(\S+)$/gm)) extra[m[1]] = Number(m[2]);
  return {
    rps,
    requests: num(/^\s+(\d+) requests in/m),
    p50: pct(50),
    p99: pct(99),
    non2xx: num(/Non-2xx or 3xx responses:\s+(\d+)/) ?? 0,
    socketErrors: socket ? socket.slice(1).map(Number).reduce((a, b) => a + b, 0) : 0,
    extra,
  };
}

// One wrk run. `script` names a file in bench/wrk/; `env` is passed to it.
export async function wrk({ url, threads, connections, seconds, script, env = {}, cpus }) {
  const args = ['-t', String(Math.min(threads, connections)), '-c', String(connections), '-d', `${seconds}s`, '--latency', '--timeout', '10s'];
  if (script) args.push('-s', path.join(luaDir, script));
  args.push(url);
  const strings = Object.fromEntries(Object.entries(env).map(([k, v]) => [k, String(v)]));
  return parse(await run('wrk', 'wrk', args, { cpus, env: { ...process.env, ...strings } }));
}
