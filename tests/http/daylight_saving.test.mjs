// Typed clock times on the nights the clocks change, through the real
// executable with TZ set, on both stores: a session past midnight ends at
// the typed clock time on the next calendar day, lengths are elapsed time,
// a clock time the clocks skip is refused with the form kept, and one they
// show twice is taken at its first occurrence and says so.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { dataFolder, sqlite, startDurable } from '../lib/durable.mjs';
import { startServer } from '../lib/server.mjs';
import {
  appError, createAssignment, createCompany, createTask, inputValue, mainOf, notice, sessionDays,
  sessionFields, sessions,
} from '../lib/tracking.mjs';

// Each row: what is typed (date, start, and end or duration), the stored
// instants in UTC, the row's times and hours, and the day heading (the
// local date of the start).
const zones = {
  'Europe/Copenhagen': {
    entries: [
      // Ordinary nights, winter (UTC+1) and summer (UTC+2).
      { date: '15-01-2025', start: '23:00', end: '01:00', from: '2025-01-15T22:00:00Z', to: '2025-01-16T00:00:00Z',
        shown: '23:00–01:00 +1', hours: '2.00', day: 'Wed 15 Jan 2025' },
      { date: '01-07-2025', start: '22:30', end: '00:15', from: '2025-07-01T20:30:00Z', to: '2025-07-01T22:15:00Z',
        shown: '22:30–00:15 +1', hours: '1.75', day: 'Tue 1 Jul 2025' },
      // 30 March: 02:00 becomes 03:00, the night is an hour shorter.
      { date: '29-03-2025', start: '23:00', end: '04:00', from: '2025-03-29T22:00:00Z', to: '2025-03-30T02:00:00Z',
        shown: '23:00–04:00 +1', hours: '4.00', day: 'Sat 29 Mar 2025' },
      { date: '30-03-2025', start: '01:00', end: '03:30', from: '2025-03-30T00:00:00Z', to: '2025-03-30T01:30:00Z',
        shown: '01:00–03:30', hours: '1.50', day: 'Sun 30 Mar 2025' },
      // 26 October: 03:00 becomes 02:00, the night is an hour longer.
      { date: '25-10-2025', start: '23:00', end: '04:00', from: '2025-10-25T21:00:00Z', to: '2025-10-26T03:00:00Z',
        shown: '23:00–04:00 +1', hours: '6.00', day: 'Sat 25 Oct 2025' },
      { date: '26-10-2025', start: '01:00', end: '02:30', from: '2025-10-25T23:00:00Z', to: '2025-10-26T00:30:00Z',
        shown: '01:00–02:30 (first of two)', hours: '1.50', day: 'Sun 26 Oct 2025',
        doubled: 'The end 02:30 on 26-10-2025 happens twice: taken as 02:30 (first of two).' },
      { date: '26-10-2025', start: '02:15', end: '03:15', from: '2025-10-26T00:15:00Z', to: '2025-10-26T02:15:00Z',
        shown: '02:15 (first of two)–03:15', hours: '2.00', day: 'Sun 26 Oct 2025',
        doubled: 'The start 02:15 on 26-10-2025 happens twice: taken as 02:15 (first of two).' },
    ],
    durations: [
      { date: '15-01-2025', start: '23:00', duration: '2h', to: '2025-01-16T00:00:00Z',
        shown: '23:00–01:00 +1', hours: '2.00', ended: 'Ended 2 h after its start, at 01:00 +1.' },
      { date: '01-07-2025', start: '22:30', duration: '1h45', to: '2025-07-01T22:15:00Z',
        shown: '22:30–00:15 +1', hours: '1.75', ended: 'Ended 1 h 45 min after its start, at 00:15 +1.' },
      { date: '29-03-2025', start: '23:00', duration: '4h', to: '2025-03-30T02:00:00Z',
        shown: '23:00–04:00 +1', hours: '4.00', ended: 'Ended 4 h after its start, at 04:00 +1.' },
      { date: '25-10-2025', start: '23:00', duration: '4h', to: '2025-10-26T01:00:00Z',
        shown: '23:00–02:00 (second of two) +1', hours: '4.00',
        ended: 'Ended 4 h after its start, at 02:00 (second of two) +1.',
        remark: 'The end 02:00 on 26-10-2025 is the second of two: saving takes the first.' },
    ],
    missing: [
      { fields: { date: '30-03-2025', start: '02:30', end: '04:00' },
        error: '02:30 does not exist on 30-03-2025: the clocks go forward at 02:00.' },
      { fields: { date: '29-03-2025', start: '23:00', end: '02:00' },
        error: '02:00 does not exist on 30-03-2025: the clocks go forward at 02:00.' },
      { fields: { date: '30-03-2025', start: '01:00', end: '02:59' },
        error: '02:59 does not exist on 30-03-2025: the clocks go forward at 02:00.' },
    ],
    // A day's sessions by the local date of their start: UTC would put the
    // 01:00 one on the 25th.
    days: {
      sessions: [['25-10-2025', '08:00', '09:00'], ['25-10-2025', '23:00', '04:00'], ['26-10-2025', '01:00', '02:30']],
      headings: [{ date: 'Sun 26 Oct 2025', hours: '1.50' }, { date: 'Sat 25 Oct 2025', hours: '7.00' }],
    },
    timer: { start: { date: '26-10-2025', time: '02:30' }, stop: '02:45', missing: { date: '30-03-2025', time: '02:10' },
      missingError: '02:10 does not exist on 30-03-2025: the clocks go forward at 02:00.',
      from: '2025-10-26T00:30:00Z', to: '2025-10-26T00:45:00Z' },
  },
  'America/New_York': {
    entries: [
      // Ordinary nights, winter (UTC-5) and summer (UTC-4).
      { date: '15-01-2025', start: '23:00', end: '01:00', from: '2025-01-16T04:00:00Z', to: '2025-01-16T06:00:00Z',
        shown: '23:00–01:00 +1', hours: '2.00', day: 'Wed 15 Jan 2025' },
      { date: '01-07-2025', start: '22:30', end: '00:15', from: '2025-07-02T02:30:00Z', to: '2025-07-02T04:15:00Z',
        shown: '22:30–00:15 +1', hours: '1.75', day: 'Tue 1 Jul 2025' },
      // 9 March: 02:00 becomes 03:00.
      { date: '08-03-2025', start: '23:00', end: '04:00', from: '2025-03-09T04:00:00Z', to: '2025-03-09T08:00:00Z',
        shown: '23:00–04:00 +1', hours: '4.00', day: 'Sat 8 Mar 2025' },
      { date: '09-03-2025', start: '01:00', end: '03:30', from: '2025-03-09T06:00:00Z', to: '2025-03-09T07:30:00Z',
        shown: '01:00–03:30', hours: '1.50', day: 'Sun 9 Mar 2025' },
      // 2 November: 02:00 becomes 01:00.
      { date: '01-11-2025', start: '23:00', end: '04:00', from: '2025-11-02T03:00:00Z', to: '2025-11-02T09:00:00Z',
        shown: '23:00–04:00 +1', hours: '6.00', day: 'Sat 1 Nov 2025' },
      { date: '02-11-2025', start: '00:30', end: '01:30', from: '2025-11-02T04:30:00Z', to: '2025-11-02T05:30:00Z',
        shown: '00:30–01:30 (first of two)', hours: '1.00', day: 'Sun 2 Nov 2025',
        doubled: 'The end 01:30 on 02-11-2025 happens twice: taken as 01:30 (first of two).' },
    ],
    durations: [
      { date: '15-01-2025', start: '23:00', duration: '2h', to: '2025-01-16T06:00:00Z',
        shown: '23:00–01:00 +1', hours: '2.00', ended: 'Ended 2 h after its start, at 01:00 +1.' },
      { date: '01-07-2025', start: '22:30', duration: '1h45', to: '2025-07-02T04:15:00Z',
        shown: '22:30–00:15 +1', hours: '1.75', ended: 'Ended 1 h 45 min after its start, at 00:15 +1.' },
      { date: '08-03-2025', start: '23:00', duration: '4h', to: '2025-03-09T08:00:00Z',
        shown: '23:00–04:00 +1', hours: '4.00', ended: 'Ended 4 h after its start, at 04:00 +1.' },
      { date: '01-11-2025', start: '23:00', duration: '3h', to: '2025-11-02T06:00:00Z',
        shown: '23:00–01:00 (second of two) +1', hours: '3.00',
        ended: 'Ended 3 h after its start, at 01:00 (second of two) +1.',
        remark: 'The end 01:00 on 02-11-2025 is the second of two: saving takes the first.' },
    ],
    missing: [
      { fields: { date: '09-03-2025', start: '02:30', end: '04:00' },
        error: '02:30 does not exist on 09-03-2025: the clocks go forward at 02:00.' },
      { fields: { date: '08-03-2025', start: '23:00', end: '02:15' },
        error: '02:15 does not exist on 09-03-2025: the clocks go forward at 02:00.' },
    ],
    // UTC would put the 23:00 one on the 2nd.
    days: {
      sessions: [['01-11-2025', '08:00', '09:00'], ['01-11-2025', '23:00', '04:00'], ['02-11-2025', '00:30', '01:30']],
      headings: [{ date: 'Sun 2 Nov 2025', hours: '1.00' }, { date: 'Sat 1 Nov 2025', hours: '7.00' }],
    },
    timer: { start: { date: '02-11-2025', time: '01:30' }, stop: '01:45', missing: { date: '09-03-2025', time: '02:10' },
      missingError: '02:10 does not exist on 09-03-2025: the clocks go forward at 02:00.',
      from: '2025-11-02T05:30:00Z', to: '2025-11-02T05:45:00Z' },
  },
};

const data = dataFolder();
after(() => data.remove());

const iso = (seconds) => (seconds === null ? null : new Date(seconds * 1000).toISOString().replace('.000Z', 'Z'));

for (const [zone, table] of Object.entries(zones)) {
  const stores = [
    ['memory', () => startServer({ env: { TZ: zone } })],
    ['durable', () => startDurable(`${data.db}-${zone.replace('/', '-')}`, { env: { TZ: zone } })],
  ];
  for (const [kind, start] of stores) {
    describe(`clock times in ${zone} (${kind} store)`, () => {
      let srv;
      let db;
      let c;
      before(async () => {
        srv = await start();
        db = kind === 'durable' ? `${data.db}-${zone.replace('/', '-')}` : null;
        c = await createCompany(srv, { name: 'Acme' });
      });
      after(() => srv?.stop());

      // A fresh assignment with one task, so that its table shows one session.
      async function fresh() {
        const a = await createAssignment(srv, c, { name: 'Night work', hourly_rate: '800' });
        return { a, t: await createTask(srv, c, a, 'Deploy') };
      }
      const save = (s, fields, path = '/sessions/manual') => srv.post(path, sessionFields(c, s.a, s.t, fields));
      async function onlyRow(s) {
        const html = (await mainOf(srv, c, s.a)).text;
        const rows = sessions(html);
        assert.equal(rows.length, 1, html);
        return { row: rows[0], days: sessionDays(html) };
      }
      // The stored instants; the memory store keeps them to itself.
      function stored(id) {
        if (!db) return null;
        const [r] = sqlite(db, `SELECT start_ns / 1000000000 AS s, end_ns / 1000000000 AS e FROM work_sessions WHERE id = ${id}`,
          { json: true });
        return { from: iso(r.s), to: iso(r.e) };
      }

      async function check(s, e, what) {
        const { row, days } = await onlyRow(s);
        assert.equal(row.time, e.shown, `${what}: shown`);
        assert.equal(row.hours, e.hours, `${what}: hours`);
        if (e.day) assert.deepEqual(days, [{ date: e.day, hours: e.hours }], `${what}: day`);
        const at = stored(row.id);
        if (at) assert.deepEqual(at, { from: e.from, to: e.to }, `${what}: stored`);
        return row;
      }

      test('manual entry: the typed end on the next calendar day, real elapsed hours', async () => {
        for (const e of table.entries) {
          const what = `${e.date} ${e.start}–${e.end}`;
          const s = await fresh();
          const res = await save(s, { date: e.date, start: e.start, end: e.end });
          assert.equal(appError(res.text), null, what);
          assert.equal(notice(res.text), e.doubled ? `Session added. ${e.doubled}` : 'Session added.', what);
          const row = await check(s, e, what);
          // The edit form gives back what was typed.
          const form = (await srv.get(`/sessions/${row.id}/edit?company_id=${c}&assignment_id=${s.a}`)).text;
          assert.deepEqual([inputValue(form, 'date'), inputValue(form, 'start'), inputValue(form, 'end')],
            [e.date, e.start, e.end], what);
        }
      });

      test('edit: an ordinary session moved onto each night', async () => {
        for (const e of table.entries) {
          const what = `edit to ${e.date} ${e.start}–${e.end}`;
          const s = await fresh();
          await save(s, { date: '14-05-2025', start: '09:00', end: '10:00' });
          const { row } = await onlyRow(s);
          const res = await save(s, { date: e.date, start: e.start, end: e.end }, `/sessions/${row.id}`);
          assert.equal(appError(res.text), null, what);
          assert.equal(notice(res.text), e.doubled ? `Session updated. ${e.doubled}` : 'Session updated.', what);
          const edited = await check(s, e, what);
          assert.equal(edited.id, row.id, what);
        }
      });

      test('entry by duration: the end is that long after the start, shown as the clock reads it', async () => {
        for (const e of table.durations) {
          const what = `${e.date} ${e.start} + ${e.duration}`;
          const s = await fresh();
          const res = await save(s, { date: e.date, start: e.start, end: '', duration: e.duration });
          assert.equal(appError(res.text), null, what);
          assert.equal(notice(res.text), `Session added. ${e.ended}`, what);
          const { row } = await onlyRow(s);
          assert.equal(row.time, e.shown, what);
          assert.equal(row.hours, e.hours, what);
          const at = stored(row.id);
          if (at) assert.equal(at.to, e.to, what);
          // The form cannot hold the second of two readings: it says so.
          const form = (await srv.get(`/sessions/${row.id}/edit?company_id=${c}&assignment_id=${s.a}`)).text;
          const remark = form.match(/<p class="muted">(The [^<]*)<\/p>/)?.[1] ?? null;
          assert.equal(remark, e.remark ?? null, what);
        }
      });

      test('a clock time the clocks skip is refused, the form kept as typed, nothing stored', async () => {
        for (const m of table.missing) {
          const what = JSON.stringify(m.fields);
          const s = await fresh();
          for (const path of ['/sessions/manual', 'edit']) {
            let target = path;
            if (path === 'edit') {
              await save(s, { date: '14-05-2025', start: '09:00', end: '10:00' });
              target = `/sessions/${(await onlyRow(s)).row.id}`;
            }
            const res = await save(s, { ...m.fields, note: 'night shift' }, target);
            assert.equal(appError(res.text), m.error, `${what} ${path}`);
            for (const [name, value] of Object.entries(m.fields)) {
              assert.equal(inputValue(res.text, name), value, `${what} ${path}: ${name} kept`);
            }
            assert.match(res.text, /<textarea name="note"[^>]*>\nnight shift<\/textarea>/, `${what} ${path}: note kept`);
          }
          // Only the session the edit case made, unchanged.
          const { row } = await onlyRow(s);
          assert.equal(row.time, '09:00–10:00', what);
        }
      });

      test('the day headings and totals go by the local date of the start', async () => {
        const s = await fresh();
        for (const [date, from, to] of table.days.sessions) {
          const res = await save(s, { date, start: from, end: to });
          assert.equal(appError(res.text), null, `${date} ${from}`);
        }
        assert.deepEqual(sessionDays((await mainOf(srv, c, s.a)).text), table.days.headings);
      });

      test("the running timer's edited start and its Stop at", async () => {
        const tm = table.timer;
        const s = await fresh();
        await srv.post('/sessions/start', { company_id: c, assignment_id: s.a, task_id: s.t });
        const open = (await mainOf(srv, c, s.a)).text.match(/hx-post="\/sessions\/(\d+)\/stop"/);
        assert.ok(open, 'a timer runs');
        const id = open[1];
        const edit = (fields) => srv.post(`/sessions/${id}`, { ...sessionFields(c, s.a, s.t, fields), running: '1' });

        let res = await edit({ date: tm.missing.date, start: tm.missing.time, end: '' });
        assert.equal(appError(res.text), tm.missingError);
        assert.equal(inputValue(res.text, 'start'), tm.missing.time);

        res = await edit({ date: tm.start.date, start: tm.start.time, end: '' });
        assert.equal(notice(res.text),
          `Timer updated. The start ${tm.start.time} on ${tm.start.date} happens twice: taken as ${tm.start.time} (first of two).`);

        const stop = (date, time) => srv.post(`/sessions/${id}/stop`,
          { company_id: c, assignment_id: s.a, stop_date: date, stop_time: time });
        res = await stop(tm.missing.date, tm.missing.time);
        assert.equal(appError(res.text), tm.missingError);
        assert.match(res.text, new RegExp(`name="stop_time"[^>]*value="${tm.missing.time}"|value="${tm.missing.time}"[^>]*name="stop_time"`));

        res = await stop(tm.start.date, tm.stop);
        assert.equal(appError(res.text), null);
        assert.equal(notice(res.text), `Timer stopped at ${tm.start.date} ${tm.stop} (first of two).`);
        const { row } = await onlyRow(s);
        assert.equal(row.time, `${tm.start.time} (first of two)–${tm.stop} (first of two)`);
        assert.equal(row.hours, '0.25');
        const at = stored(row.id);
        if (at) assert.deepEqual(at, { from: tm.from, to: tm.to });
      });
    });
  }
}
