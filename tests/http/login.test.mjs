// The login of the real program: the refusal to start exposed without a
// password hash, -hash-password, the login over HTTP (redirects, the health
// check, the cookie, the throttle, the log), the browser policies on every
// kind of answer, and durable sessions across a restart.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import { dataFolder, startDurable } from '../lib/durable.mjs';
import { loginCookie, passwordHash } from '../lib/login.mjs';
import { binary, freePort, runToExit, startServer } from '../lib/server.mjs';

const PASSWORD = 'correct horse battery staple';
const CSP = "default-src 'self'; frame-ancestors 'none'; form-action 'self'; base-uri 'none'";

describe('starting exposed', () => {
  const cases = [
    { name: 'on all interfaces without a hash', config: (p) => ({ listen_addr: `0.0.0.0:${p}` }),
      reason: /listen_addr 0\.0\.0\.0:\d+ is reachable from other machines/ },
    { name: 'on an empty host without a hash', config: (p) => ({ listen_addr: `:${p}` }),
      reason: /listen_addr :\d+ is reachable/ },
    { name: 'behind a proxy without a hash', config: (p) => ({ listen_addr: `127.0.0.1:${p}`, trusted_proxies: ['127.0.0.1'] }),
      reason: /trusted_proxies is set/ },
    { name: 'login on without a hash', config: (p) => ({ listen_addr: `127.0.0.1:${p}`, login: 'on' }),
      reason: /"login" is "on"/ },
  ];
  for (const c of cases) {
    test(`refuses ${c.name}`, async () => {
      const r = await runToExit({ config: c.config(await freePort()) });
      assert.equal(r.code, 1);
      assert.deepEqual(r.stdout, [], 'no banner: it never listens');
      assert.equal(r.stderr.length, 1);
      assert.match(r.stderr[0], /^ERROR\t.* config: refusing to start: /);
      assert.match(r.stderr[0], c.reason);
      assert.match(r.stderr[0], /-hash-password/);
      assert.match(r.stderr[0], /"login": "off"/);
    });
  }

  test('a password_hash that is no Argon2id hash is a bad configuration', async () => {
    const r = await runToExit({ config: { password_hash: PASSWORD } });
    assert.equal(r.code, 1);
    assert.match(r.stderr[0], /config: cannot parse config: "password_hash" is not an Argon2id hash/);
  });
});

describe('-hash-password', () => {
  test('prints the line for the configuration, and refuses an empty password', () => {
    const out = execFileSync(binary(), ['-hash-password'], { input: `${PASSWORD}\n`, encoding: 'utf8' });
    assert.match(out, /^"password_hash": "\$argon2id\$v=19\$m=\d+,t=\d+,p=\d+\$[A-Za-z0-9+/]+\$[A-Za-z0-9+/]+"\n$/);
    assert.ok(!out.includes(PASSWORD));
    for (const input of ['', '\n']) {
      const r = spawnSync(binary(), ['-hash-password'], { input, encoding: 'utf8' });
      assert.equal(r.status, 1, JSON.stringify(input));
      assert.equal(r.stdout, '');
      assert.match(r.stderr, /no password/);
    }
  });

  // On a terminal (script(1) from bsdutils, part of every Debian, makes
  // one) the prompt goes out and the typed password is not echoed.
  test('on a terminal it prompts and does not echo', async () => {
    const child = spawn('script', ['-qec', `${binary()} -hash-password`, '/dev/null'], { stdio: ['pipe', 'pipe', 'inherit'] });
    let out = '';
    const waiters = [];
    child.stdout.on('data', (c) => { out += c; waiters.forEach((w) => w()); });
    const until = (pattern) => new Promise((resolve) => {
      const check = () => { if (pattern.test(out)) resolve(); };
      waiters.push(check);
      check();
    });
    const exited = new Promise((resolve) => child.on('exit', resolve));
    // Typed only once the prompt is out, when echo is already off.
    await until(/Password: /);
    child.stdin.write(`${PASSWORD}\n`);
    await until(/"password_hash": "[^"]+"/);
    child.stdin.end();
    await exited;
    assert.match(out, /^Password: (\r?\n)+"password_hash": "\$argon2id\$/);
    assert.ok(!out.includes(PASSWORD), JSON.stringify(out));
  });
});

describe('with a password', () => {
  let srv;
  before(async () => {
    srv = await startServer({ config: { password_hash: passwordHash(PASSWORD) } });
  });
  after(() => srv?.stop());

  test('without a session every page sends the browser to the login', async () => {
    const page = await srv.get('/?company_id=1');
    assert.equal(page.status, 303);
    assert.equal(page.headers.location, '/login?next=/%3Fcompany_id%3D1');
    const fragment = await srv.get('/main', { headers: { 'HX-Request': 'true', 'HX-Current-URL': `${srv.baseURL}/` } });
    assert.equal(fragment.status, 401);
    assert.equal(fragment.headers['hx-redirect'], '/login');
    const change = await srv.post('/companies', { name: 'Sneaky' });
    assert.equal(change.status, 303);

    const health = await srv.get('/healthz');
    assert.equal(health.status, 200);
    assert.equal(health.text, 'ok\n');
    assert.equal((await srv.get('/static/app.css')).status, 200);
    const login = await srv.get('/login?next=/about');
    assert.equal(login.status, 200);
    assert.match(login.text, /<input type="password" id="password" name="password"/);
    assert.match(login.text, /<label for="password">Password<\/label>/);
    assert.match(login.text, /name="next" value="\/about"/);
  });

  test('the login sets an HttpOnly, SameSite=Strict cookie, not Secure over plain HTTP', async () => {
    const res = await srv.post('/login', { password: PASSWORD, next: '/about' });
    assert.equal(res.status, 303);
    assert.equal(res.headers.location, '/about');
    const [cookie] = res.headers['set-cookie'];
    assert.match(cookie, /^brindlow_session=[0-9a-f]{64}; Path=\/; Max-Age=2592000; HttpOnly; SameSite=Strict$/);
    const session = cookie.split(';')[0];
    const page = await srv.get('/', { headers: { Cookie: session } });
    assert.equal(page.status, 200);
    assert.match(page.text, /<form class="logout" method="post" action="\/logout"><button type="submit">Log out<\/button><\/form>/);
    assert.equal((await srv.post('/companies', { name: 'Acme' }, { headers: { Cookie: session } })).status, 200);
    await srv.waitForLine(/ login from 127\.0\.0\.1$/);
  });

  test('five failures from one client, then 429 with Retry-After', async () => {
    const from = srv.stdout.length;
    for (let i = 0; i < 5; i++) {
      const res = await srv.post('/login', { password: `guess ${i}` });
      assert.equal(res.status, 401);
      assert.match(res.text, /<p class="error" role="alert">Wrong password\.<\/p>/);
    }
    const refused = await srv.post('/login', { password: PASSWORD });
    assert.equal(refused.status, 429);
    const wait = Number(refused.headers['retry-after']);
    assert.ok(wait > 890 && wait <= 900, `Retry-After ${refused.headers['retry-after']}`);
    assert.equal(refused.headers['set-cookie'], undefined);
    const lines = srv.stdout.slice(from).join('\n');
    assert.equal(lines.match(/ login failed from 127\.0\.0\.1$/gm).length, 5);
    assert.match(lines, / login refused from 127\.0\.0\.1: too many failed attempts$/m);
    assert.ok(!lines.includes('guess'), 'never the password');
  });

  test('every kind of answer carries the browser policies', async () => {
    const answers = {
      page: await srv.get('/login'),
      redirect: await srv.get('/'),
      health: await srv.get('/healthz'),
      static: await srv.get('/static/timer.js'),
      missing: await srv.get('/static/missing.js'),
      refused: await srv.post('/login', { password: 'x' }, { headers: { Origin: 'https://evil.example' } }),
    };
    assert.equal(answers.refused.status, 403);
    for (const [name, res] of Object.entries(answers)) {
      assert.equal(res.headers['content-security-policy'], CSP, name);
      assert.equal(res.headers['x-content-type-options'], 'nosniff', name);
      assert.equal(res.headers['referrer-policy'], 'same-origin', name);
      assert.equal(res.headers['cross-origin-opener-policy'], 'same-origin', name);
      assert.equal(res.headers['strict-transport-security'], undefined, `${name}: plain HTTP`);
    }
    // The listener's own refusal of a request it cannot read.
    const malformed = await srv.raw(`GET /%ZZ HTTP/1.1\r\nHost: 127.0.0.1:${srv.port}\r\n\r\n`);
    assert.match(malformed, /^HTTP\/1\.1 400 /);
    assert.ok(malformed.includes(`\r\nContent-Security-Policy: ${CSP}\r\n`), malformed);
    assert.ok(malformed.includes('\r\nX-Content-Type-Options: nosniff\r\n'), malformed);
  });
});

describe('durable sessions', () => {
  const data = dataFolder();
  after(() => data.remove());

  test('a login survives a restart; the file keeps only the token\'s hash', async () => {
    const config = { password_hash: passwordHash(PASSWORD) };
    let srv = await startDurable(data.db, { config });
    const cookie = await loginCookie(srv, PASSWORD);
    await srv.stop();
    srv = await startDurable(data.db, { config });
    try {
      assert.equal((await srv.get('/', { headers: { Cookie: cookie } })).status, 200);
      const token = cookie.split('=')[1];
      const dump = execFileSync('sqlite3', ['-readonly', data.db, '.dump'], { encoding: 'utf8' });
      assert.ok(dump.includes('login_sessions'));
      assert.ok(!dump.includes(token), 'the token itself is nowhere in the file');
      const forged = `brindlow_session=${'0'.repeat(64)}`;
      assert.equal((await srv.get('/', { headers: { Cookie: forged } })).status, 303);
    } finally {
      await srv.stop();
    }
  });
});
