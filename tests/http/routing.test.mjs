// Routing as the browser sees it: which pattern a request reaches, 405 with
// Allow, redirects of non-canonical paths, HEAD and /void.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer } from '../lib/server.mjs';

let srv;
before(async () => { srv = await startServer(); });
after(() => srv.stop());

describe('405 lists the methods that would match', () => {
  const cases = [
    ['POST', '/anything-else', 'GET, HEAD'],
    ['POST', '/companies/5/edit', 'GET, HEAD'],
    ['POST', '/static/app.css', 'GET, HEAD'],
    ['POST', '/void', 'GET, HEAD'],
    ['PUT', '/', 'GET, HEAD'],
    ['DELETE', '/companies/5/delete', 'GET, HEAD, POST'],
    ['DELETE', '/companies/5', 'GET, HEAD, POST'],
    ['PUT', '/settings', 'GET, HEAD, POST'],
    ['PATCH', '/sessions/start', 'GET, HEAD, POST'],
    ['OPTIONS', '/invoice', 'GET, HEAD, POST'],
  ];
  for (const [method, path, allow] of cases) {
    test(`${method} ${path}`, async () => {
      const res = await srv.request(method, path);
      assert.equal(res.status, 405);
      assert.equal(res.headers.allow, allow);
    });
  }
});

describe('requests that reach a handler', () => {
  // The handler's own answer: 200 and a piece of markup only it gives.
  const cases = [
    ['GET', '/companies/new', '<h2>New company</h2>'],
    ['POST', '/companies/new', 'Company created.'],   // matches /companies/{id}; "new" is no identifier
    ['POST', '/companies', 'Company created.'],
    ['POST', '/companies/5/delete', 'Cannot delete: remove its assignments first.'],
    ['POST', '/sessions/start', 'Pick an assignment first.'],
    ['POST', '/sessions/manual', 'Select a task.'],
    ['POST', '/sessions/7/stop', 'update failed'],
    ['GET', '/companies/5', '<main id="main">'],     // no GET pattern but '/': the full page
    ['GET', '/favicon.ico', '<main id="main">'],
    ['POST', '/invoice', 'record not found'],
    ['GET', '/invoice/line', '<div class="line" role="group"'],
  ];
  for (const [method, path, marker] of cases) {
    test(`${method} ${path}`, async () => {
      const res = method === 'POST' ? await srv.post(path, {}) : await srv.get(path);
      assert.equal(res.status, 200);
      assert.ok(res.text.includes(marker), `no ${JSON.stringify(marker)} in ${res.text.slice(0, 300)}`);
    });
  }

  test('GET and POST of /companies/new reach different handlers', async () => {
    const form = await srv.get('/companies/new');
    const save = await srv.post('/companies/new', { name: '' });
    assert.equal(form.status, 200);
    assert.equal(save.status, 200);
    assert.notEqual(form.text, save.text);
  });
});

describe('non-canonical paths are redirected permanently', () => {
  const cases = [
    ['/static', '/static/'],
    ['//main', '/main'],
    ['//main?company_id=3&x=a%20b', '/main?company_id=3&x=a%20b'],
    ['/companies/./new', '/companies/new'],
    ['/a/../main', '/main'],
    ['/static//app.css', '/static/app.css'],
  ];
  for (const [from, to] of cases) {
    test(from, async () => {
      const res = await srv.get(from);
      assert.equal(res.status, 301);
      assert.equal(res.headers.location, to);
    });
  }
});

describe('HEAD', () => {
  test('answers with the GET headers and no body', async () => {
    const get = await srv.get('/static/app.css');
    const head = await srv.head('/static/app.css');
    assert.equal(head.status, 200);
    assert.equal(head.headers['content-type'], get.headers['content-type']);
    assert.equal(head.headers['content-length'], String(get.body.length));
    assert.equal(head.body.length, 0);
  });

  test('on a raw connection no body bytes follow the headers', async () => {
    const reply = await srv.raw('HEAD /static/app.css HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n');
    const [headers, rest] = reply.split('\r\n\r\n');
    assert.match(headers, /^HTTP\/1\.1 200 /);
    assert.match(headers, /\r\nContent-Length: [1-9]\d*/i);
    assert.equal(rest, '');
  });
});

describe('/void', () => {
  test('GET answers 200 with an empty body and no content type', async () => {
    const res = await srv.get('/void');
    assert.equal(res.status, 200);
    assert.equal(res.body.length, 0);
    assert.equal(res.headers['content-type'], undefined);
  });

  test('HEAD as well', async () => {
    const res = await srv.head('/void');
    assert.equal(res.status, 200);
    assert.equal(res.headers['content-type'], undefined);
  });
});
