// Start-up: the banner, the request log, configuration failures and the
// exit statuses of the command line.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { runToExit, startServer } from '../lib/server.mjs';

const STAMP = String.raw`\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}`;
const SPAN = String.raw`(0s|\d+ms|\d+(\.\d+)?s)`;
const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

describe('a running server', () => {
  let srv;
  before(async () => { srv = await startServer(); });
  after(() => srv.stop());

  test('the banner is the first line on standard output', () => {
    const banner = new RegExp(`^INFO\\t${STAMP} brindlow-web \\S+ listening on 127\\.0\\.0\\.1:${srv.port} ` +
      String.raw`\(web-only POC; in-memory state resets every 10m0s\)$`);
    assert.match(srv.stdout[0], banner);
    assert.deepEqual(srv.stderr, []);
  });

  test('each request leaves one line with method, decoded path and span', async () => {
    const cases = [
      ['GET', '/main?company_id=1', 'GET /main'],
      ['GET', '/static/app.css', 'GET /static/app.css'],
      ['GET', '/caf%C3%A9%20menu', 'GET /café menu'],
      ['POST', '/anything-else', 'POST /anything-else'],   // 405
      ['GET', '//main', 'GET //main'],                     // redirect
      ['HEAD', '/static/missing.js', 'HEAD /static/missing.js'], // 404
    ];
    for (const [method, target, logged] of cases) {
      const from = srv.stdout.length;
      await srv.request(method, target);
      const line = await srv.waitForLine(new RegExp(`^INFO\\t${STAMP} ${escape(logged)} ${SPAN}$`), { from });
      assert.ok(line, `${method} ${target}`);
    }
  });
});

describe('configuration failures end the program with status 1', () => {
  const cases = [
    { name: 'missing file', args: ['-config', '/nonexistent/brindlow.json'],
      line: 'config: cannot read config /nonexistent/brindlow.json: No such file or directory' },
    { name: 'not JSON', configText: '{"company_name": ', line: 'config: cannot parse config: ' },
    { name: 'not an object', configText: '[1, 2]', line: 'config: cannot parse config: ' },
    { name: 'fraction for payment_terms_days', configText: '{"payment_terms_days": 8.5}',
      line: 'config: cannot parse config: ' },
    { name: 'text for mvg_percent', configText: '{"mvg_percent": "25"}', line: 'config: cannot parse config: ' },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const r = await runToExit(c);
      assert.equal(r.code, 1);
      assert.deepEqual(r.stdout, [], 'no banner');
      assert.equal(r.stderr.length, 1, r.stderr.join('\n'));
      assert.match(r.stderr[0], new RegExp(`^ERROR\\t${STAMP} main\\.cpp:\\d+: ${escape(c.line)}`));
    });
  }
});

test('an address in use: the banner, then the error, status 1', async () => {
  const first = await startServer();
  try {
    const r = await runToExit({ config: { listen_addr: `127.0.0.1:${first.port}` }, merge: true });
    assert.equal(r.code, 1);
    assert.equal(r.output.length, 2, r.output.join('\n'));
    assert.match(r.output[0], new RegExp(`^INFO\\t${STAMP} brindlow-web \\S+ listening on 127\\.0\\.0\\.1:${first.port} `));
    assert.match(r.output[1], new RegExp(`^ERROR\\t${STAMP} main\\.cpp:\\d+: \\S`));
    assert.match(r.output[1], /in use/i);
  } finally {
    await first.stop();
  }
});

test('a malformed listen address fails after the banner', async () => {
  const r = await runToExit({ config: { listen_addr: 'no-port-here', login: 'off' }, merge: true });
  assert.equal(r.code, 1);
  assert.match(r.output[0], / listening on no-port-here /);
  assert.match(r.output[1], new RegExp(`^ERROR\\t${STAMP} main\\.cpp:\\d+: \\S`));
});

describe('the command line', () => {
  test('-config=PATH and --config PATH', async () => {
    for (const args of [['-config={config}'], ['--config', '{config}']]) {
      const srv = await startServer({ args });
      await srv.stop();
    }
  });

  test('arguments after the first non-option are ignored', async () => {
    const srv = await startServer({ args: ['-config', '{config}', 'extra', '-bogus'] });
    await srv.stop();
  });

  for (const flag of ['-h', '-help', '--help']) {
    test(`${flag} prints the usage and exits 0`, async () => {
      const r = await runToExit({ args: [flag] });
      assert.equal(r.code, 0);
      const usage = r.stdout.join('\n');
      assert.match(usage, /-config/);
      assert.match(usage, /path to config\.json/);
      assert.match(usage, /default "config\.json"/);
    });
  }

  test('an undefined option prints the usage on standard error and exits 2', async () => {
    const r = await runToExit({ args: ['-port', '80'] });
    assert.equal(r.code, 2);
    assert.deepEqual(r.stdout, []);
    const text = r.stderr.join('\n');
    assert.match(text, /-port/);
    assert.match(text, /path to config\.json/);
  });

  test('-config without a value exits 2', async () => {
    const r = await runToExit({ args: ['-config'] });
    assert.equal(r.code, 2);
  });
});
