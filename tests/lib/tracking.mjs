// Reading the main fragment and the tracking forms in HTTP tests, and
// setting up companies, assignments, tasks and sessions through the same
// requests the pages send.
//
//   const c = await createCompany(srv, { name: 'Acme', hourly_rate: '150' });
//   const a = await createAssignment(srv, c, { name: 'Backend' });
//   const t = await createTask(srv, c, a, 'Design');
//   const res = await srv.post('/sessions/manual', sessionFields(c, a, t, { start: '23:00' }));
//   assert.equal(notice(res.text), 'Session added.');
import { decode } from './html.mjs';
import * as seed from './seed.mjs';

function paragraph(html, cls) {
  const m = html.match(new RegExp(`<p class="${cls}"[^>]*>([\\s\\S]*?)</p>`));
  return m ? decode(m[1]) : null;
}

// The texts of the notice and error paragraphs, or null when absent.
export const notice = (html) => paragraph(html, 'notice');
export const appError = (html) => paragraph(html, 'error');

// The <select name="NAME"> of the fragment: its options and the selected value.
export function picker(html, name) {
  const m = html.match(new RegExp(`<select name="${name}"[^>]*>([\\s\\S]*?)</select>`));
  if (!m) return null;
  const options = [...m[1].matchAll(/<option value="([^"]*)"( selected)?>([^<]*)<\/option>/g)].map(
    (o) => ({ value: decode(o[1]), selected: Boolean(o[2]), text: decode(o[3]) }));
  const chosen = options.find((o) => o.selected);
  return { options, selected: chosen ? chosen.value : null };
}

// The selected company and assignment of a main fragment, as numbers (0 for none).
export function selection(html) {
  const company = picker(html, 'company_id');
  const assignment = picker(html, 'assignment_id');
  return {
    company: Number(company?.selected ?? 0),
    assignment: Number(assignment?.selected ?? 0),
  };
}

// The task rows of the main fragment: { id, number, name, hours }.
export function tasks(html) {
  return [...html.matchAll(
    /<span class="pick">(\d+) - ([^<]*) <span class="muted">\(([\d.]+) hrs\)<\/span><\/span>\s*<button [^>]*hx-get="\/tasks\/(\d+)\/edit/g,
  )].map((m) => ({ id: Number(m[4]), number: Number(m[1]), name: decode(m[2]), hours: m[3] }));
}

// The session table's rows: { id (0 for an open session), date (the
// heading of its day), time, hours, task, note, active }. Day headings and
// "Show older" are not rows.
export function sessions(html) {
  const body = html.match(/<tbody>([\s\S]*?)<\/tbody>/);
  return sessionRows(body ? body[1] : '');
}

// The same over a run of rows, as "Show older" answers them.
export function sessionRows(html) {
  const out = [];
  let day = null;
  // A session's row also carries its id and tabindex, before the class.
  for (const row of html.matchAll(/<tr(?: id="[^"]*" tabindex="-1")?( class="[^"]*")?>([\s\S]*?)<\/tr>/g)) {
    if (row[1] === ' class="day"') {
      day = decode(row[2].match(/<th[^>]*>([\s\S]*?)<\/th>/)[1].trim());
      continue;
    }
    if (row[1] === ' class="older"' || row[2].includes('colspan')) continue;
    const cells = [...row[2].matchAll(/<td[^>]*>([\s\S]*?)<\/td>/g)].map((c) => c[1]);
    const edit = cells[3].match(/\/sessions\/(\d+)\/edit/);
    const note = cells[2].match(/<div class="session-note">([\s\S]*?)<\/div>/);
    out.push({
      id: edit ? Number(edit[1]) : 0,
      date: day,
      time: decode(cells[0].replace(/<[^>]*>/g, '').trim()),
      hours: decode(cells[1].trim()),
      task: decode(cells[2].replace(/<div class="session-note">[\s\S]*?<\/div>/, '').trim()),
      note: note ? decode(note[1]) : '',
      active: row[1] === ' class="active"',
    });
  }
  return out;
}

// The day headings of the session table: { date, hours }.
export function sessionDays(html) {
  return [...html.matchAll(/<tr class="day">\s*<th[^>]*>([^<]*)<\/th>\s*<td class="day-hours">([^<]*)<\/td>/g)]
    .map((m) => ({ date: decode(m[1].trim()), hours: m[2] }));
}

// The request of the "Show older" button, or null when there is none.
export function olderURL(html) {
  const m = html.match(/<tr class="older">[\s\S]*?hx-get="([^"]*)"/);
  return m ? decode(m[1]) : null;
}

// "Total: H hrs = A DKK" of the session column: { hours, amount } as texts.
export function total(html) {
  const m = html.match(/Total: <b>([^ ]+) hrs<\/b> = <b>([^ ]+) DKK<\/b>/);
  return m ? { hours: m[1], amount: m[2] } : null;
}

// The value="" of the named input of a form.
export function inputValue(html, name) {
  const m = html.match(new RegExp(`<input [^>]*name="${name}"[^>]*>`));
  if (!m) return null;
  const v = m[0].match(/value="([^"]*)"/);
  return v ? decode(v[1]) : '';
}

// The form's hx-post target.
export function formAction(html) {
  const m = html.match(/<form [^>]*hx-post="([^"]*)"/);
  return m ? decode(m[1]) : null;
}

export const heading = (html) => {
  const m = html.match(/<h2>([^<]*)<\/h2>/);
  return m ? decode(m[1]) : null;
};

// The seeding helpers of seed.mjs, with a name when the test gives none.
export const createCompany = (srv, fields = {}) => seed.createCompany(srv, { name: 'Acme', ...fields });
export const createAssignment = (srv, c, fields = {}) => seed.createAssignment(srv, c, { name: 'Backend', ...fields });
export const createTask = seed.createTask;

// The fields of a session form save, with defaults for the ones not given.
export function sessionFields(c, a, taskID, fields = {}) {
  return {
    company_id: c, assignment_id: a, task_id: taskID,
    date: '14-03-2025', start: '09:00', end: '17:00', new_task_name: '', ...fields,
  };
}

export const mainOf = (srv, c, a) => srv.get(`/main?company_id=${c}&assignment_id=${a}`);
