// The POST /invoice rows: every measured request bills 2,000 sessions.
//
// An invoice bills what is not billed yet and marks it, so a second POST
// on the same assignment would bill nothing. Each client therefore works
// on an assignment of its own, and after each invoice (timed) cancels it
// (not timed), which makes the sessions billable again for the next one.
// The rate is the clients' count over the mean time of an invoice
// (Little's law): what the clients would get if they only posted
// invoices; with several clients, their cancellations share the server
// meanwhile, so it is a little low rather than high.
import { request } from './client.mjs';

const cancelled = /is cancelled by credit note/;

// `clients`: [{ company, assignment, body(number) }]. Runs until `seconds`
// have passed or each client made `most` invoices. Resolves to
// { rps, p50, p99, requests }.
export async function invoiceLoad(port, clients, { seconds, most, run }) {
  const deadline = Date.now() + seconds * 1000;
  const times = [];
  await Promise.all(clients.map(async (c, k) => {
    for (let i = 0; i < most && Date.now() < deadline; i++) {
      const t0 = process.hrtime.bigint();
      const res = await request(port, 'POST', '/invoice', c.body(`${run}-${k}-${i}`));
      times.push(Number(process.hrtime.bigint() - t0) / 1e6);
      if (res.status !== 200 || res.headers['content-type'] !== 'application/pdf') {
        throw new Error(`POST /invoice answered ${res.status} ${res.headers['content-type']}: ${res.body.toString('utf8').slice(0, 300)}`);
      }
      await cancel(port, c, res);
    }
  }));
  const sorted = [...times].sort((a, b) => a - b);
  const at = (p) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
  const mean = times.reduce((a, b) => a + b, 0) / times.length;
  return { rps: (clients.length * 1000) / mean, p50: at(0.5), p99: at(0.99), requests: times.length, non2xx: 0, socketErrors: 0, extra: {} };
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
