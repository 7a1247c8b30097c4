// Cross-site request protection and the Host check, as browsers send their
// requests: the program's own pages (htmx requests and the invoice form's
// ordinary submission) get through; another site's forms and scripts, and
// pages that reach the program under a foreign host name (DNS rebinding),
// get 403 and change nothing.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';

import { startServer } from '../soak/server.mjs';

function send(port, method, path, { headers = {}, form } = {}) {
  const body = form === undefined ? undefined : new URLSearchParams(form).toString();
  return new Promise((resolve, reject) => {
    const req = http.request({
      host: '127.0.0.1', port, method, path, agent: false,
      headers: body === undefined ? headers
        : { 'Content-Type': 'application/x-www-form-urlencoded', 'Content-Length': Buffer.byteLength(body), ...headers },
    }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, text: Buffer.concat(chunks).toString('utf8') }));
      res.on('error', reject);
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

// What a browser adds to a request from the program's own page.
const fromOwnPage = (origin) => ({ 'Sec-Fetch-Site': 'same-origin', 'Sec-Fetch-Mode': 'cors', Origin: origin, 'HX-Request': 'true' });

describe('listening on a loopback address', () => {
  let srv;
  let origin;
  const req = (method, path, opts) => send(srv.port, method, path, opts);
  const companyNames = async () => [...(await req('GET', '/main')).text.matchAll(/<option value="[1-9]\d*"[^>]*>([^<]*)<\/option>/g)].map((m) => m[1]);

  before(async () => {
    srv = await startServer({ bin: process.env.BRINDLOW_BIN, config: { company_name: 'Start-up name' } });
    origin = `http://127.0.0.1:${srv.port}`;
    // A company, assignment and task of our own, made as the page makes them.
    const own = fromOwnPage(origin);
    assert.equal((await req('POST', '/companies', { headers: own, form: { name: 'Kept', hourly_rate: '500' } })).status, 200);
    assert.equal((await req('POST', '/assignments', { headers: own, form: { company_id: '1', name: 'Job', hourly_rate: '0' } })).status, 200);
    assert.equal((await req('POST', '/tasks', { headers: own, form: { company_id: '1', assignment_id: '1', name: 'Work' } })).status, 200);
  });
  after(() => srv.stop());

  test('the page\'s own htmx requests are served', async () => {
    const res = await req('POST', '/companies', { headers: fromOwnPage(origin), form: { name: 'Second', hourly_rate: '1' } });
    assert.equal(res.status, 200);
    assert.match(res.text, /Company created\./);
    const del = await req('POST', '/companies/2/delete', { headers: fromOwnPage(origin) });
    assert.equal(del.status, 200);
    assert.match(del.text, /Company deleted\./);
  });

  test('the invoice form\'s ordinary submission gets its PDF', async () => {
    const form = await req('GET', '/invoice?company_id=1&assignment_id=1',
      { headers: { 'Sec-Fetch-Site': 'same-origin', 'HX-Request': 'true' } });
    assert.equal(form.status, 200);
    assert.match(form.text, /action="\/invoice"/);
    const res = await req('POST', '/invoice', {
      headers: { 'Sec-Fetch-Site': 'same-origin', 'Sec-Fetch-Mode': 'navigate', 'Sec-Fetch-Dest': 'document',
                 'Sec-Fetch-User': '?1', Origin: origin },
      form: { company_id: '1', assignment_id: '1', invoice_number: 'own-1', due_days: '8', mvg: '25' },
    });
    assert.equal(res.status, 200);
    assert.equal(res.headers['content-type'], 'application/pdf');
  });

  const allowed = [
    ['a request typed into the address bar', { 'Sec-Fetch-Site': 'none' }],
    ['a client without provenance headers', {}],
    ['an older browser from the same origin', { Origin: 'ORIGIN' }],
    ['localhost by name', { Host: 'localhost:PORT', Origin: 'http://localhost:PORT' }],
    ['localhost in capitals', { Host: 'LOCALHOST:PORT' }],
    ['the IPv6 loopback name', { Host: '[::1]:PORT', Origin: 'http://[::1]:PORT' }],
  ];
  for (const [name, headers] of allowed) {
    test(`allowed: ${name}`, async () => {
      const h = Object.fromEntries(Object.entries(headers).map(([k, v]) =>
        [k, v.replace('ORIGIN', origin).replaceAll('PORT', String(srv.port))]));
      const res = await req('POST', '/settings', { headers: h, form: { company_name: `Saved by ${name}` } });
      assert.equal(res.status, 200, res.text);
      assert.match(res.text, /Saved\./);
    });
  }

  test('reading pages stays open to other sites (they cannot read the answer)', async () => {
    const res = await req('GET', '/main?company_id=1', { headers: { 'Sec-Fetch-Site': 'cross-site', Origin: 'https://evil.example' } });
    assert.equal(res.status, 200);
  });

  const refused = [
    ['another site\'s hidden form', { 'Sec-Fetch-Site': 'cross-site', Origin: 'https://evil.example' }],
    ['a sibling site', { 'Sec-Fetch-Site': 'same-site', Origin: 'http://127.0.0.1:1' }],
    ['an older browser on another site', { Origin: 'https://evil.example' }],
    ['another port of this machine', { Origin: 'http://127.0.0.1:1' }],
    ['an opaque origin (sandboxed frame, data: page)', { Origin: 'null' }],
  ];
  const changes = [
    ['delete the company', 'POST', '/companies/1/delete', undefined],
    ['rename the company', 'POST', '/companies/1', { name: 'Hijacked', hourly_rate: '0' }],
    ['change the bank details', 'POST', '/settings', { company_name: 'Hijacked', bank_info: 'Hijacked' }],
    ['make an invoice', 'POST', '/invoice', { company_id: '1', assignment_id: '1', invoice_number: 'evil-1' }],
    ['start a timer', 'POST', '/sessions/start', { company_id: '1', assignment_id: '1', task_id: '1' }],
  ];
  for (const [who, headers] of refused) {
    for (const [what, method, path, form] of changes) {
      test(`refused: ${who} cannot ${what}`, async () => {
        const res = await req(method, path, { headers, form });
        assert.equal(res.status, 403);
        assert.equal(res.headers['content-type'], 'text/plain; charset=utf-8');
        assert.match(res.text, /^Forbidden/);
      });
    }
  }

  test('refused requests changed nothing', async () => {
    assert.deepEqual(await companyNames(), ['Kept']);
    const settings = await req('GET', '/settings');
    assert.doesNotMatch(settings.text, /Hijacked/);
    const main = await req('GET', '/main?company_id=1&assignment_id=1');
    assert.doesNotMatch(main.text, /running-bar/);
    // Only the own invoice was recorded: the next proposal counts one.
    const form = await req('GET', '/invoice?company_id=1&assignment_id=1');
    assert.match(form.text, /name="invoice_number" value="\d{4}-\d{2}-\d{2}_1"/);
  });

  const rebound = ['evil.example', 'evil.example:PORT', '127.0.0.1.evil.example:PORT', 'localhost.evil.example'];
  for (const host of rebound) {
    for (const method of ['GET', 'POST']) {
      test(`refused: Host ${host} (${method}), as after DNS rebinding`, async () => {
        const res = await req(method, method === 'GET' ? '/main?company_id=1' : '/companies/1/delete',
          { headers: { Host: host.replace('PORT', String(srv.port)), 'Sec-Fetch-Site': 'same-origin' } });
        assert.equal(res.status, 403);
        assert.match(res.text, /^Forbidden/);
        assert.doesNotMatch(res.text, /Kept/);
      });
    }
  }
});

describe('listening on all interfaces', () => {
  let srv;
  const req = (method, path, opts) => send(srv.port, method, path, opts);
  before(async () => {
    // Open on purpose: without "login": "off" it would refuse to start.
    srv = await startServer({ bin: process.env.BRINDLOW_BIN, listenHost: '', config: { login: 'off' } });
  });
  after(() => srv.stop());

  test('any host name reaches it (it is meant to be reached by name)', async () => {
    const res = await req('GET', '/main', { headers: { Host: `tracker.lan:${srv.port}` } });
    assert.equal(res.status, 200);
    const own = await req('POST', '/companies', {
      headers: { Host: `tracker.lan:${srv.port}`, 'Sec-Fetch-Site': 'same-origin', Origin: `http://tracker.lan:${srv.port}` },
      form: { name: 'By name' },
    });
    assert.equal(own.status, 200);
  });

  test('another site\'s requests are still refused', async () => {
    const res = await req('POST', '/companies/1/delete', {
      headers: { Host: `tracker.lan:${srv.port}`, 'Sec-Fetch-Site': 'cross-site', Origin: 'https://evil.example' },
    });
    assert.equal(res.status, 403);
  });
});
