// Fills a freshly started program through the same requests its pages send:
// the company form, the assignment form, the inline task form, the manual
// session form and the invoice form with its "Add line" rows. The store
// numbers every kind from 1, so in a fresh process the records created here
// have known identifiers; each answer is still checked for its notice.
import { formBody, formFields, request } from './client.mjs';

export const COMPANIES = 20;
export const TASKS = 40;
export const SESSIONS = 2000;
export const EXTRA_LINES = 20;
// The seeded sessions' hours as an invoice bills them: each task has 50
// sessions of one length (15, 25, 35 or 45 minutes by task), so four
// tasks bill 12.50 + 20.83 + 29.17 + 37.50 = 100.00 hours.
export const SEEDED_HOURS = (TASKS / 4) * 100;

// The benchmark's records, as the store numbers them.
export const COMPANY = 1;
export const ASSIGNMENT = 1;

async function post(port, path, pairs, expect) {
  const res = await request(port, 'POST', path, formBody(pairs));
  const text = res.body.toString('utf8');
  if (res.status !== 200 || (expect && !text.includes(expect))) {
    throw new Error(`POST ${path} answered ${res.status} without "${expect}": ${text.slice(0, 300)}`);
  }
  return text;
}

async function get(port, path, expect) {
  const res = await request(port, 'GET', path);
  const text = res.body.toString('utf8');
  if (res.status !== 200 || (expect && !text.includes(expect))) {
    throw new Error(`GET ${path} answered ${res.status} without "${expect}": ${text.slice(0, 300)}`);
  }
  return text;
}

// Runs `jobs` (functions returning promises) with at most `width` at once.
async function inParallel(jobs, width) {
  let next = 0;
  const lanes = Array.from({ length: width }, async () => {
    while (next < jobs.length) await jobs[next++]();
  });
  await Promise.all(lanes);
}

const two = (n) => String(n).padStart(2, '0');
const dmy = (d) => `${two(d.getDate())}-${two(d.getMonth() + 1)}-${d.getFullYear()}`;

// The i-th seeded session: eight one-hour slots a day, going back a day per
// eight sessions, so that every start time is distinct.
// `firstTask` is the identifier of the assignment's first task.
function sessionFields(i, now = new Date(), assignment = ASSIGNMENT, firstTask = 1) {
  const day = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1 - Math.floor(i / 8), 12);
  const hour = 8 + (i % 8);
  return [
    ['company_id', COMPANY],
    ['assignment_id', assignment],
    ['task_id', (i % TASKS) + firstTask],
    ['new_task_name', ''],
    ['date', dmy(day)],
    ['start', `${two(hour)}:00`],
    ['end', `${two(hour)}:${two(15 + (i % 4) * 10)}`],
  ];
}

// The body of one manual session today, 07:00 to 07:45, on the first task:
// what the write-path benchmark posts over and over.
export function manualSessionBody() {
  return formBody([
    ['company_id', COMPANY], ['assignment_id', ASSIGNMENT], ['task_id', 1], ['new_task_name', ''],
    ['date', dmy(new Date())], ['start', '07:00'], ['end', '07:45'],
  ]);
}

export async function seedRecords(port) {
  for (let c = 1; c <= COMPANIES; c++) {
    await get(port, '/companies/new', 'name="name"');
    await post(port, '/companies', [
      ['name', `Kunda ${two(c)} Sp/f`],
      ['address', `Vegurin ${c}, FO-100 Tórshavn`],
      ['contact_email', `bokhald${c}@kunda.example`],
      ['contact_phone', `+298 ${100000 + c}`],
      ['hourly_rate', (550 + 25 * c).toFixed(2)],
    ], 'Company created.');
  }
  await get(port, `/assignments/new?company_id=${COMPANY}`, 'name="name"');
  await post(port, '/assignments', [
    ['company_id', COMPANY],
    ['name', 'Nýggj heimasíða og bókhaldsskipan'],
    ['description', 'Greining, skipan og menning av nýggjari heimasíðu'],
    ['hourly_rate', '0'],
  ], 'Assignment created.');
  for (let t = 1; t <= TASKS; t++) {
    await get(port, `/tasks/new?company_id=${COMPANY}&assignment_id=${ASSIGNMENT}`);
    const name = `Uppgáva ${t}: greining og menning`;
    await post(port, '/tasks', [
      ['company_id', COMPANY],
      ['assignment_id', ASSIGNMENT],
      ['name', name],
    ], name);
  }
  await addSessions(port, 0, SESSIONS);
}

// Adds sessions number `from` to `from + count - 1` through the manual
// session form, a few requests at a time.
export async function addSessions(port, from, count) {
  await get(port, `/sessions/new?company_id=${COMPANY}&assignment_id=${ASSIGNMENT}`, 'name="task_id"');
  const now = new Date();
  const jobs = Array.from({ length: count }, (_, k) => () =>
    post(port, '/sessions/manual', sessionFields(from + k, now), 'Session added.'));
  await inParallel(jobs, 4);
}

// `count` more assignments of COMPANY shaped like ASSIGNMENT (TASKS tasks,
// SESSIONS sessions), for the invoice rows: an invoice bills its
// assignment's unbilled sessions, so each client of those rows bills one
// of its own. Call it after seedRecords, before any other assignment or
// task is made: the store numbers them on from ASSIGNMENT and its tasks.
// Returns their identifiers.
export async function seedInvoiceAssignments(port, count) {
  const ids = [];
  const now = new Date();
  for (let k = 1; k <= count; k++) {
    const id = ASSIGNMENT + k;
    await post(port, '/assignments', [
      ['company_id', COMPANY], ['name', `Fakturering ${k}`], ['description', ''], ['hourly_rate', '0'],
    ], 'Assignment created.');
    for (let t = 1; t <= TASKS; t++) {
      const name = `Uppgáva ${t}: greining og menning`;
      await post(port, '/tasks', [['company_id', COMPANY], ['assignment_id', id], ['name', name]], name);
    }
    const firstTask = TASKS * k + 1;
    const jobs = Array.from({ length: SESSIONS }, (_, i) => () =>
      post(port, '/sessions/manual', sessionFields(i, now, id, firstTask), 'Session added.'));
    await inParallel(jobs, 8);
    ids.push(id);
  }
  return ids;
}

// Opens the invoice form, presses "Add line" EXTRA_LINES times, fills the
// rows and returns the body that the browser would submit, plus the
// proposed invoice number.
export async function invoiceForm(port) {
  const html = await get(port, `/invoice?company_id=${COMPANY}&assignment_id=${ASSIGNMENT}`, 'name="invoice_number"');
  const pairs = formFields(html).map(([k, v]) => (k === 'comment' ? [k, 'Takk fyri samstarvið.'] : [k, v]));
  const proposed = pairs.find(([k]) => k === 'invoice_number')?.[1];
  for (let i = 1; i <= EXTRA_LINES; i++) {
    const row = formFields(`<form>${await get(port, '/invoice/line', 'name="extra_desc"')}</form>`);
    const typed = {
      extra_desc: `Hýsing og viðlíkahald, mánaður ${i}`,
      extra_qty: String(1 + (i % 3)),
      extra_price: (125 + 5 * i).toFixed(2),
    };
    for (const [k, v] of row) pairs.push([k, typed[k] ?? (k === 'extra_unit' && i % 2 ? 'tímar' : v)]);
  }
  return { pairs, proposed };
}
