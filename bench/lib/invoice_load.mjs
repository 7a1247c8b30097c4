// The POST /invoice rows: every measured request bills 2,000 sessions.
//
// An invoice bills what is not billed yet and marks it, so a second POST
// on the same assignment would bill nothing. Each client therefore works
// on an assignment of its own, and the run goes in rounds: every client
// posts one invoice at the same time (timed), then every client cancels
// its invoice (not timed), which makes its sessions billable again. No
// cancellation runs while an invoice is timed. The rate is the invoices
// over the time of the posting phases; a phase ends with its slowest
// invoice, so with several clients the rate is a little low rather than
// high.
import { request } from './client.mjs';
import { rawConnection } from './raw_client.mjs';

const cancelled = /is cancelled by credit note/;

const msSince = (t0) => Number(process.hrtime.bigint() - t0) / 1e6;

// `clients`: [{ company, assignment, body(number) }]. Runs rounds until
// `seconds` of posting have passed or `most` rounds are done. Resolves to
// { rps, p50, p99, requests } like a wrk run. Each client posts over a
// connection of its own through the lean client (raw_client.mjs), as wrk
// would: the time is the program's, not Node's HTTP parser's.
export async function invoiceLoad(port, clients, { seconds, most, run }) {
  const times = [];
  let posting = 0;
  const connections = await Promise.all(clients.map(() => rawConnection(port)));
  try {
    for (let round = 0; round < most && posting < seconds * 1000; round++) {
      posting += await postRound(port, clients, connections, round, run, times);
    }
  } finally {
    for (const conn of connections) conn.close();
  }
  const sorted = [...times].sort((a, b) => a - b);
  const at = (p) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
  return { rps: (times.length * 1000) / posting, p50: at(0.5), p99: at(0.99), requests: times.length, non2xx: 0, socketErrors: 0, extra: {} };
}

// One round: every client posts one invoice at once (timed), then each is
// cancelled (not timed). Resolves to the posting phase's milliseconds.
async function postRound(port, clients, connections, round, run, times) {
  const phase = process.hrtime.bigint();
  const answers = await Promise.all(clients.map(async (c, k) => {
    const t0 = process.hrtime.bigint();
    const res = await connections[k].request('POST', '/invoice', c.body(`${run}-${k}-${round}`));
    times.push(msSince(t0));
    if (res.status !== 200 || res.headers['content-type'] !== 'application/pdf') {
      throw new Error(`POST /invoice answered ${res.status} ${res.headers['content-type']}: ${res.body.toString('utf8').slice(0, 300)}`);
    }
    return res;
  }));
  const ms = msSince(phase);
  await Promise.all(clients.map((c, k) => cancel(port, c, answers[k])));
  return ms;
}

// Cancels the invoice that `res` delivered, so its sessions bill again.
export async function cancel(port, { company, assignment }, res) {
  const kept = res.headers['content-location']?.match(/^\/invoices\/(\d+)\/pdf$/);
  if (!kept) throw new Error(`POST /invoice named no kept invoice (Content-Location ${res.headers['content-location']})`);
  const answer = await request(port, 'POST', `/invoices/${kept[1]}/cancel`, `company_id=${company}&assignment_id=${assignment}`);
  const text = answer.body.toString('utf8');
  if (answer.status !== 200 || !cancelled.test(text)) {
    throw new Error(`POST /invoices/${kept[1]}/cancel answered ${answer.status}: ${text.slice(0, 300)}`);
  }
}
