// Cross-site and foreign-host requests are refused on their head: the 403
// comes before any body is read (no 100 Continue first, and no waiting for
// a body that is never sent), the connection closes, nothing changes, and
// each refusal has its line in the request log like every other answer.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';

import { startServer } from '../lib/server.mjs';
import { connect, receive, sleep, wholeAnswer } from './clients.mjs';

const ANNOUNCED = 10 * 1024 * 1024;  // the largest body the server takes

let srv;
before(async () => { srv = await startServer(); });
after(() => srv.stop());

// [name, request line version, headers]; PORT stands for the server's.
const refused = [
  ['another site\'s form', '1.1', 'Host: 127.0.0.1:PORT\r\nSec-Fetch-Site: cross-site\r\nOrigin: https://evil.example\r\n'],
  ['an older browser on another site', '1.1', 'Host: 127.0.0.1:PORT\r\nOrigin: https://evil.example\r\n'],
  ['an origin of another scheme', '1.1', 'Host: 127.0.0.1:PORT\r\nOrigin: foo://127.0.0.1:PORT\r\n'],
  ['a foreign Host (DNS rebinding)', '1.1', 'Host: evil.example:PORT\r\n'],
  ['a loopback literal followed by a name', '1.1', 'Host: [::1]evil.example\r\n'],
  ['a name that begins like a loopback address', '1.1', 'Host: 127.0.0.1.evil:PORT\r\n'],
  ['an empty Host', '1.1', 'Host: \r\n'],
  ['HTTP/1.0 without Host', '1.0', ''],
];

let refusals = 0;
for (const [name, version, headers] of refused) {
  for (const expectContinue of [true, false]) {
    test(`${name}${expectContinue ? ', waiting for 100 Continue' : ', body not sent yet'}: 403 on the head`, async () => {
      const sock = await connect(srv.port);
      sock.on('error', () => {});
      sock.write(`POST /companies HTTP/${version}\r\n${headers.replaceAll('PORT', String(srv.port))}` +
                 `Content-Type: application/x-www-form-urlencoded\r\nContent-Length: ${ANNOUNCED}\r\n` +
                 `${expectContinue ? 'Expect: 100-continue\r\n' : ''}\r\n`);
      // Only the head went out: a server that read the body first would
      // still be waiting for it.
      const { text, closed } = await receive(sock, () => false, 10_000);
      sock.destroy();
      refusals += 1;
      assert.ok(closed, 'the connection stayed open');
      assert.match(text, new RegExp(`^HTTP/${version} 403 `), `the first answer: ${text.slice(0, 200)}`);
      assert.ok(wholeAnswer(text));
      assert.match(text, /\r\ncontent-type: text\/plain; charset=utf-8\r\n/i);
      // HTTP/1.0 closes unless asked otherwise, so only 1.1 says it.
      if (version === '1.1') assert.match(text, /\r\nconnection: close\r\n/i);
      assert.match(text, /\r\n\r\nForbidden: /);
    });
  }
}

test('the refusals changed nothing and each has its log line', async () => {
  // A refused request logged a line like any answer ("POST /companies 0s").
  const logged = () => srv.stdout.filter((l) => /^INFO\t.* POST \/companies \S+$/.test(l)).length;
  for (let i = 0; i < 50 && logged() < refusals; i++) await sleep(20);
  assert.equal(logged(), refusals, srv.stdout.join('\n'));
  const page = await srv.get('/main');
  assert.doesNotMatch(page.text, /<option value="[1-9]/);
});
