// The one results table: printed for people, written as JSON for tools.
import { writeFileSync } from 'node:fs';

function fmt(value, unit) {
  if (value === undefined || value === null || Number.isNaN(value)) return '—';
  if (unit.endsWith('/s')) return value >= 100 ? Math.round(value).toString() : value.toFixed(1);
  if (unit === 'ms') return value >= 100 ? value.toFixed(0) : value >= 10 ? value.toFixed(1) : value.toFixed(3);
  if (unit === 'MiB') return value.toFixed(1);
  return String(value);
}

// A row: what was measured, our figure, the reference figure (nginx, the
// libharu baseline or a memory limit), their ratio, and the goal if any.
// `goal` is { op, value } on the ratio (or on `ours` when `goalOn` is
// 'ours'), with op one of '>=', '<=', '<'.
const OPS = {
  '>=': { sign: '≥', test: (a, b) => a >= b },
  '<=': { sign: '≤', test: (a, b) => a <= b },
  '<': { sign: '<', test: (a, b) => a < b },
};
export function row(route, metric, unit, ours, reference, goal, goalOn = 'ratio') {
  const ratio = reference ? ours / reference : undefined;
  const subject = goalOn === 'ours' ? ours : ratio;
  const met = goal ? OPS[goal.op].test(subject, goal.value) : undefined;
  const goalText = goal ? `${goalOn === 'ours' ? '' : 'ratio '}${OPS[goal.op].sign} ${goal.value}${goalOn === 'ours' ? ` ${unit}` : ''}` : '';
  return { route, metric, unit, ours, reference, ratio, goal: goalText, met };
}

export function printTable(rows, out = process.stdout) {
  const cells = rows.map((r) => [
    r.route,
    r.metric,
    `${fmt(r.ours, r.unit)} ${r.unit}`,
    r.reference === undefined ? '—' : `${fmt(r.reference, r.unit)} ${r.unit}`,
    r.ratio === undefined ? '—' : r.ratio.toFixed(r.ratio < 0.1 ? 3 : 2),
    r.goal ? `${r.goal} ${r.met ? 'met' : 'MISSED'}` : '',
  ]);
  const head = ['route', 'metric', 'ours', 'reference', 'ratio', 'goal'];
  const width = head.map((h, i) => Math.max(h.length, ...cells.map((c) => [...c[i]].length)));
  const line = (c) => c.map((v, i) => v + ' '.repeat(width[i] - [...v].length)).join('  ').trimEnd();
  out.write(`${line(head)}\n${line(width.map((w) => '-'.repeat(w)))}\n`);
  for (const c of cells) out.write(`${line(c)}\n`);
}

export function writeJson(file, data) {
  writeFileSync(file, `${JSON.stringify(data, null, 2)}\n`);
}
