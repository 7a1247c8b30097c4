// The program behind Debian's nginx terminating TLS, as the README's site
// sets it up: nginx runs as an ordinary process on a loopback port with its
// own prefix, configuration and pid file in a temporary folder, and a
// self-signed certificate made here with openssl. Through the proxy: the
// login, a Secure cookie, HSTS, the forwarded client address in the log,
// the allowed host name. Straight to the program from an address that is
// no proxy: its X-Forwarded-For and X-Forwarded-Proto are ignored.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { passwordHash } from '../lib/login.mjs';
import { formBody, freePort, startServer } from '../lib/server.mjs';

const PASSWORD = 'behind the proxy';
const HOST = 'brindlow.test';

// nginx from PATH or Debian's place for it; scripts/bootstrap installs it.
function nginxPath() {
  for (const candidate of ['/usr/sbin/nginx', '/usr/bin/nginx']) {
    if (fs.existsSync(candidate)) return candidate;
  }
  try {
    return execFileSync('sh', ['-c', 'command -v nginx'], { encoding: 'utf8' }).trim();
  } catch {
    throw new Error('nginx is not installed (scripts/bootstrap installs nginx-light)');
  }
}

function nginxConfig(dir, port, appPort) {
  return `
daemon off;
master_process off;
worker_processes 1;
pid ${dir}/nginx.pid;
error_log ${dir}/error.log warn;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path ${dir}/body;
  proxy_temp_path ${dir}/proxy;
  fastcgi_temp_path ${dir}/fastcgi;
  uwsgi_temp_path ${dir}/uwsgi;
  scgi_temp_path ${dir}/scgi;
  server {
    listen 127.0.0.1:${port} ssl;
    server_name ${HOST};
    ssl_certificate ${dir}/cert.pem;
    ssl_certificate_key ${dir}/key.pem;
    location / {
      proxy_pass http://127.0.0.1:${appPort};
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_set_header Host $http_host;
      proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;
      proxy_set_header X-Forwarded-Proto $scheme;
    }
  }
}
`;
}

async function untilAccepting(port, ended) {
  for (let i = 0; i < 500; i++) {
    const ok = await new Promise((resolve) => {
      const s = net.connect(port, '127.0.0.1');
      s.once('connect', () => { s.destroy(); resolve(true); });
      s.once('error', () => resolve(false));
    });
    if (ok) return;
    if (ended()) throw new Error('nginx ended before listening');
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error(`nginx is not accepting on ${port}`);
}

// One HTTPS request through nginx, from the loopback address `from`.
function viaProxy(port, ca, method, p, { headers = {}, body, from = '127.0.0.2', host = `${HOST}:${port}` } = {}) {
  return new Promise((resolve, reject) => {
    const req = https.request({
      host: '127.0.0.1', port, method, path: p, ca, servername: HOST, localAddress: from, agent: false,
      headers: { Host: host, ...headers },
    }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, text: Buffer.concat(chunks).toString() }));
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

// One plain request straight to the program, from the loopback address `from`.
function direct(port, method, p, { headers = {}, body, from = '127.0.0.3' } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path: p, localAddress: from, agent: false, headers },
      (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, text: Buffer.concat(chunks).toString() }));
      });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

const FORM = { 'Content-Type': 'application/x-www-form-urlencoded' };

describe('behind nginx with TLS', () => {
  let dir;
  let srv;
  let nginx;
  let nginxExit = null;
  let port;
  let ca;
  before(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'brindlow-proxy-'));
    execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1',
      '-keyout', path.join(dir, 'key.pem'), '-out', path.join(dir, 'cert.pem'),
      '-subj', `/CN=${HOST}`, '-addext', `subjectAltName=DNS:${HOST}`], { stdio: 'ignore' });
    ca = fs.readFileSync(path.join(dir, 'cert.pem'));
    srv = await startServer({
      config: { password_hash: passwordHash(PASSWORD), trusted_proxies: ['127.0.0.1'], allowed_hosts: [HOST] },
    });
    port = await freePort();
    fs.writeFileSync(path.join(dir, 'nginx.conf'), nginxConfig(dir, port, srv.port));
    nginx = spawn(nginxPath(), ['-p', dir, '-c', path.join(dir, 'nginx.conf'), '-e', path.join(dir, 'error.log')],
      { stdio: ['ignore', 'ignore', 'pipe'] });
    let nginxErr = '';
    nginx.stderr.on('data', (c) => { nginxErr += c; });
    nginx.on('exit', (code) => { nginxExit = { code, stderr: nginxErr }; });
    await untilAccepting(port, () => nginxExit);
  });
  after(async () => {
    if (nginx && !nginxExit) {
      nginx.kill('SIGTERM');
      await new Promise((r) => nginx.once('exit', r));
    }
    await srv?.stop();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  test('the health check and the redirect to the login, with HSTS', async () => {
    const health = await viaProxy(port, ca, 'GET', '/healthz');
    assert.equal(health.status, 200);
    assert.equal(health.text, 'ok\n');
    const page = await viaProxy(port, ca, 'GET', '/');
    assert.equal(page.status, 303);
    assert.equal(page.headers.location, '/login');
    assert.match(page.headers['strict-transport-security'] ?? '', /^max-age=\d+/);
  });

  test('login through the proxy: a Secure cookie and the forwarded client in the log', async () => {
    const from = srv.stdout.length;
    // A browser's form post: Origin is the public https origin. The client
    // also sends an X-Forwarded-For of its own, which nginx appends to.
    const res = await viaProxy(port, ca, 'POST', '/login', {
      headers: { ...FORM, Origin: `https://${HOST}:${port}`, 'X-Forwarded-For': '198.51.100.66' },
      body: formBody({ password: PASSWORD, next: '/about' }),
    });
    assert.equal(res.status, 303, res.text);
    assert.equal(res.headers.location, '/about');
    const [cookie] = res.headers['set-cookie'];
    assert.match(cookie, /^brindlow_session=[0-9a-f]{64}; Path=\/; Max-Age=\d+; HttpOnly; SameSite=Strict; Secure$/);
    await srv.waitForLine(/ login from 127\.0\.0\.2$/, { from });
    assert.ok(!srv.stdout.slice(from).some((l) => l.includes('198.51.100.66')), 'the spoofed hop is not the client');

    const main = await viaProxy(port, ca, 'GET', '/', { headers: { Cookie: cookie.split(';')[0] } });
    assert.equal(main.status, 200);
    assert.match(main.text, />Log out</);
    // An htmx post from the page: same origin over https.
    const saved = await viaProxy(port, ca, 'POST', '/companies', {
      headers: { ...FORM, Cookie: cookie.split(';')[0], Origin: `https://${HOST}:${port}`, 'HX-Request': 'true' },
      body: formBody({ name: 'Proxied Ltd' }),
    });
    assert.equal(saved.status, 200);
    assert.match(saved.text, /Proxied Ltd/);
  });

  test('the guard: an http Origin through https and a host not allowed are refused', async () => {
    const wrongScheme = await viaProxy(port, ca, 'POST', '/login', {
      headers: { ...FORM, Origin: `http://${HOST}:${port}` }, body: formBody({ password: PASSWORD }),
    });
    assert.equal(wrongScheme.status, 403);
    const otherHost = await viaProxy(port, ca, 'GET', '/healthz', { host: `evil.example:${port}` });
    assert.equal(otherHost.status, 403);
    assert.equal(otherHost.text, 'Forbidden: unknown host\n');
  });

  test('forwarding headers from a client that is no proxy are ignored', async () => {
    const from = srv.stdout.length;
    const spoof = { 'X-Forwarded-For': '198.51.100.77', 'X-Forwarded-Proto': 'https' };
    const failed = await direct(srv.port, 'POST', '/login', {
      headers: { ...FORM, ...spoof }, body: formBody({ password: 'wrong' }),
    });
    assert.equal(failed.status, 401);
    await srv.waitForLine(/ login failed from 127\.0\.0\.3$/, { from });
    const ok = await direct(srv.port, 'POST', '/login', {
      headers: { ...FORM, ...spoof }, body: formBody({ password: PASSWORD }),
    });
    assert.equal(ok.status, 303);
    assert.ok(!ok.headers['set-cookie'][0].includes('Secure'), 'no HTTPS claimed by a client counts');
    assert.equal(ok.headers['strict-transport-security'], undefined);
    assert.ok(!srv.stdout.slice(from).some((l) => l.includes('198.51.100.77')));
  });
});
