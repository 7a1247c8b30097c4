// Seeds a running server with records through the same requests the pages
// send, and reads the new identifiers back from the answers.
//
//   const c = await createCompany(srv, { name: 'Acme', hourly_rate: 800 });
//   const a = await createAssignment(srv, c, { name: 'Backend', hourly_rate: 800 });
//   const t = await createTask(srv, c, a, 'Design');
//   await addManualSession(srv, c, a, t, { date: '14-03-2025', start: '09:00', end: '10:30' });
//   await startSession(srv, c, a, t);
import { attr, elements, selectedValue } from './html.mjs';

// Every helper throws when the server does not answer as the page expects,
// so a test that seeds records fails, never passes on an empty screen.
async function ok(res, what) {
  if (res.status !== 200) throw new Error(`${what}: status ${res.status}: ${res.text}`);
  const error = res.text.match(/<p class="error">([\s\S]*?)<\/p>/);
  if (error) throw new Error(`${what}: ${error[1]}`);
  return res.text;
}

// A record's identifier read back from an answer: a positive integer or a throw.
function identifier(value, what, html) {
  const id = Number(value);
  if (!Number.isInteger(id) || id <= 0) throw new Error(`${what}: no new identifier in the answer: ${html}`);
  return id;
}

// The identifier of the new company, selected in the answer.
export async function createCompany(srv, fields) {
  const html = await ok(await srv.post('/companies', fields), 'create company');
  return identifier(selectedValue(html, 'company_id'), 'create company', html);
}

export async function createAssignment(srv, companyID, fields) {
  const html = await ok(await srv.post('/assignments', { company_id: companyID, ...fields }), 'create assignment');
  return identifier(selectedValue(html, 'assignment_id'), 'create assignment', html);
}

// The identifier of the new task: the last task row's Edit button names it.
export async function createTask(srv, companyID, assignmentID, name) {
  const html = await ok(
    await srv.post('/tasks', { company_id: companyID, assignment_id: assignmentID, name }),
    'create task',
  );
  const ids = elements(html, 'button')
    .map((b) => (attr(b.attrs, 'hx-get') ?? '').match(/^\/tasks\/(\d+)\/edit/))
    .filter(Boolean)
    .map((m) => Number(m[1]));
  return identifier(ids[ids.length - 1], 'create task', html);
}

// { date: 'DD-MM-YYYY', start: 'HH:MM', end: 'HH:MM' }
export async function addManualSession(srv, companyID, assignmentID, taskID, { date, start, end }) {
  const html = await ok(
    await srv.post('/sessions/manual', {
      company_id: companyID, assignment_id: assignmentID, task_id: taskID, date, start, end,
    }),
    'add manual session',
  );
  if (!html.includes('<p class="notice">Session added.</p>')) throw new Error(`add manual session: not added: ${html}`);
  return html;
}

export async function startSession(srv, companyID, assignmentID, taskID) {
  const html = await ok(
    await srv.post('/sessions/start', { company_id: companyID, assignment_id: assignmentID, task_id: taskID }),
    'start session',
  );
  if (!html.includes('<div class="running-bar">')) throw new Error(`start session: nothing running: ${html}`);
  return html;
}

// Stops whatever timer runs, so that a server shared by several tests has
// none running for the next one (one timer runs in the whole program).
export async function stopRunning(srv) {
  for (;;) {
    const html = await ok(await srv.get('/main'), 'main');
    const stop = html.match(/hx-post="\/sessions\/(\d+)\/stop"/);
    if (!stop) return;
    await ok(await srv.post(`/sessions/${stop[1]}/stop`, { company_id: 0, assignment_id: 0 }), 'stop session');
  }
}
