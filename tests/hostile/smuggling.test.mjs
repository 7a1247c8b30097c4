// Request smuggling through the framing headers. A Transfer-Encoding whose
// last coding is not chunked leaves the body's length unknowable (RFC 9112):
// the server answers 400 and closes, so the request hidden in the body is
// never read as one of its own. Duplicate and conflicting framing is refused
// the same way. Afterwards no hidden request has created its company.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';

import { startServer } from '../lib/server.mjs';
import { connect, receive, wholeAnswer } from './clients.mjs';

let srv;
before(async () => { srv = await startServer(); });
after(() => srv.stop());

function hidden(port, name) {
  const form = `name=${encodeURIComponent(name)}&hourly_rate=1`;
  return `POST /companies HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n` +
    `Content-Type: application/x-www-form-urlencoded\r\nContent-Length: ${form.length}\r\n\r\n${form}`;
}

// [name, request line version, framing headers given the hidden request's length]
const variants = [
  ['gzip', '1.1', () => 'Transfer-Encoding: gzip\r\n'],
  ['identity', '1.1', () => 'Transfer-Encoding: identity\r\n'],
  ['xchunked', '1.1', () => 'Transfer-Encoding: xchunked\r\n'],
  ['chunked, gzip', '1.1', () => 'Transfer-Encoding: chunked, gzip\r\n'],
  ['chunked then gzip in two fields', '1.1', () => 'Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n'],
  ['gzip, then a Content-Length', '1.1', (n) => `Transfer-Encoding: gzip\r\nContent-Length: ${n}\r\n`],
  ['a Content-Length, then gzip', '1.1', (n) => `Content-Length: ${n}\r\nTransfer-Encoding: gzip\r\n`],
  ['chunked in HTTP/1.0', '1.0', () => 'Host: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n'],
  ['a Content-Length and chunked', '1.1', (n) => `Content-Length: ${n}\r\nTransfer-Encoding: chunked\r\n`],
  ['chunked and a Content-Length', '1.1', (n) => `Transfer-Encoding: chunked\r\nContent-Length: ${n}\r\n`],
  ['two different Content-Lengths', '1.1', (n) => `Content-Length: 0\r\nContent-Length: ${n}\r\n`],
  ['a list of different Content-Lengths', '1.1', (n) => `Content-Length: 0, ${n}\r\n`],
  ['a blank before the colon', '1.1', () => 'Transfer-Encoding : chunked\r\n'],
];

for (const [name, version, framing] of variants) {
  test(`${name}: 400, closed, the hidden request never runs`, async () => {
    const inner = hidden(srv.port, `Smuggled ${name}`);
    const host = version === '1.1' ? `Host: 127.0.0.1:${srv.port}\r\n` : '';
    const sock = await connect(srv.port);
    sock.on('error', () => {});
    sock.write(`POST /settings HTTP/${version}\r\n${host}${framing(inner.length)}\r\n${inner}`);
    const { text, closed } = await receive(sock, () => false, 10_000);
    sock.destroy();
    assert.ok(closed, 'the connection stayed open');
    assert.match(text, /^HTTP\/1\.1 400 /, text.slice(0, 200));
    assert.ok(wholeAnswer(text), text.slice(0, 200));
    assert.equal(text.match(/HTTP\/1\.[01] \d{3} /g).length, 1, `more than one answer: ${text.slice(0, 400)}`);
  });
}

test('no hidden request created its company', async () => {
  const page = await srv.get('/main');
  assert.equal(page.status, 200);
  assert.doesNotMatch(page.text, /Smuggled/);
  assert.ok(!srv.stdout.some((l) => / POST \/companies /.test(l)), srv.stdout.join('\n'));
  // The way the hidden requests would have gone does work.
  const sock = await connect(srv.port);
  sock.write(hidden(srv.port, 'Made openly'));
  const { text } = await receive(sock, wholeAnswer, 10_000);
  sock.destroy();
  assert.match(text, /^HTTP\/1\.1 200 /);
  assert.match((await srv.get('/main')).text, /Made openly/);
});
