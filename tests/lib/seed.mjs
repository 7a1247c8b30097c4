// Seeds a running server with records through the same requests the pages
// send, and reads the new identifiers back from the answers.
//
//   const c = await createCompany(srv, { name: 'Acme', hourly_rate: 800 });
//   const a = await createAssignment(srv, c, { name: 'Backend', hourly_rate: 800 });
//   const t = await createTask(srv, c, a, 'Design');
//   await addManualSession(srv, c, a, t, { date: '14-03-2025', start: '09:00', end: '10:30' });
//   await startSession(srv, c, a, t);
import { attr, elements, selectedValue } from './html.mjs';

async function ok(res, what) {
  if (res.status !== 200) throw new Error(`${what}: status ${res.status}: ${res.text}`);
  const error = res.text.match(/<p class="error">([\s\S]*?)<\/p>/);
  if (error) throw new Error(`${what}: ${error[1]}`);
  return res.text;
}

// The identifier of the new company, selected in the answer.
export async function createCompany(srv, fields) {
  const html = await ok(await srv.post('/companies', fields), 'create company');
  return Number(selectedValue(html, 'company_id'));
}

export async function createAssignment(srv, companyID, fields) {
  const html = await ok(await srv.post('/assignments', { company_id: companyID, ...fields }), 'create assignment');
  return Number(selectedValue(html, 'assignment_id'));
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
  return ids[ids.length - 1];
}

// { date: 'DD-MM-YYYY', start: 'HH:MM', end: 'HH:MM' }
export async function addManualSession(srv, companyID, assignmentID, taskID, { date, start, end }) {
  return ok(
    await srv.post('/sessions/manual', {
      company_id: companyID, assignment_id: assignmentID, task_id: taskID, date, start, end,
    }),
    'add manual session',
  );
}

export async function startSession(srv, companyID, assignmentID, taskID) {
  return ok(
    await srv.post('/sessions/start', { company_id: companyID, assignment_id: assignmentID, task_id: taskID }),
    'start session',
  );
}

// Whether the server has the work-tracking routes (a build without them
// answers their forms with 501). Tests that seed records skip without them.
export async function trackingAvailable(srv) {
  return (await srv.get('/companies/new')).status === 200;
}
export const NO_TRACKING = 'the work-tracking routes are not in this build yet';
