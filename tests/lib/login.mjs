// The login for tests that run the program with a password.
//
//   const hash = passwordHash('s3cret');              // via -hash-password
//   const srv = await startServer({ config: { password_hash: hash } });
//   const cookie = await loginCookie(srv, 's3cret');  // 'brindlow_session=...'
//   await srv.get('/', { headers: { Cookie: cookie } });
import { execFileSync } from 'node:child_process';

import { binary, formBody } from './server.mjs';

const hashes = new Map();

// The encoded hash that `brindlow-web -hash-password` prints for `password`
// (one run per password and test process: each takes a fraction of a second).
export function passwordHash(password) {
  if (!hashes.has(password)) {
    const out = execFileSync(binary(), ['-hash-password'], { input: `${password}\n`, encoding: 'utf8' });
    const m = out.match(/^"password_hash": "(\$argon2id\$[^"]+)"\n$/);
    if (!m) throw new Error(`unexpected -hash-password output: ${JSON.stringify(out)}`);
    hashes.set(password, m[1]);
  }
  return hashes.get(password);
}

// Logs in and returns the Cookie header value of the new session.
export async function loginCookie(srv, password, { headers = {} } = {}) {
  const res = await srv.request('POST', '/login', {
    body: formBody({ password }),
    headers: { 'Content-Type': 'application/x-www-form-urlencoded', ...headers },
  });
  if (res.status !== 303) throw new Error(`login answered ${res.status}: ${res.text}`);
  return res.headers['set-cookie'][0].split(';')[0];
}
