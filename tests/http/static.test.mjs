// The embedded static files: bytes, content types, ranges, listing, 404.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startServer } from '../lib/server.mjs';

const root = process.env.BRINDLOW_SOURCE_DIR ?? process.cwd();
const files = {
  'access.js': { source: path.join(root, 'static/access.js'), type: 'text/javascript; charset=utf-8' },
  'app.css': { source: path.join(root, 'static/app.css'), type: 'text/css; charset=utf-8' },
  'htmx.min.js': { source: path.join(root, 'node_modules/htmx.org/dist/htmx.min.js'),
    type: 'text/javascript; charset=utf-8' },
  'timer.js': { source: path.join(root, 'static/timer.js'), type: 'text/javascript; charset=utf-8' },
  'import.js': { source: path.join(root, 'static/import.js'), type: 'text/javascript; charset=utf-8' },
};

let srv;
before(async () => { srv = await startServer(); });
after(() => srv.stop());

describe('files are served byte for byte', () => {
  for (const [name, { source, type }] of Object.entries(files)) {
    test(name, async () => {
      const res = await srv.get(`/static/${name}`);
      assert.equal(res.status, 200);
      assert.equal(res.headers['content-type'], type);
      const expected = fs.readFileSync(source);
      assert.equal(res.headers['content-length'], String(expected.length));
      assert.ok(res.body.equals(expected), `${name} differs from ${source}`);
      // Embedded files have no modification time to offer.
      assert.equal(res.headers['last-modified'], undefined);
      assert.equal(res.headers.etag, undefined);
    });
  }

  test('htmx is the pinned version', async () => {
    const res = await srv.get('/static/htmx.min.js');
    assert.match(res.text, /version:"2\.0\.10"/);
  });
});

describe('byte ranges', () => {
  const htmx = fs.readFileSync(files['htmx.min.js'].source);
  const size = htmx.length;
  const cases = [
    ['bytes=0-9', 0, 9],
    ['bytes=100-', 100, size - 1],
    ['bytes=-20', size - 20, size - 1],
    [`bytes=${size - 5}-${size + 100}`, size - 5, size - 1],
  ];
  for (const [range, first, last] of cases) {
    test(range, async () => {
      const res = await srv.get('/static/htmx.min.js', { headers: { Range: range } });
      assert.equal(res.status, 206);
      assert.equal(res.headers['content-range'], `bytes ${first}-${last}/${size}`);
      assert.equal(res.headers['content-length'], String(last - first + 1));
      assert.ok(res.body.equals(htmx.subarray(first, last + 1)));
    });
  }

  test('an unsatisfiable range answers 416', async () => {
    const res = await srv.get('/static/htmx.min.js', { headers: { Range: `bytes=${size}-` } });
    assert.equal(res.status, 416);
    assert.equal(res.headers['content-range'], `bytes */${size}`);
  });
});

test('the folder lists the five files in name order', async () => {
  const res = await srv.get('/static/');
  assert.equal(res.status, 200);
  assert.match(res.headers['content-type'], /^text\/html/);
  const links = [...res.text.matchAll(/<a [^>]*href="([^"]+)"/g)].map((m) => m[1].replace(/^\/static\//, ''));
  assert.deepEqual(links, ['access.js', 'app.css', 'htmx.min.js', 'import.js', 'timer.js']);
});

describe('missing files answer 404', () => {
  for (const p of ['/static/missing.js', '/static/APP.CSS', '/static/app.css.gz']) {
    test(p, async () => {
      const res = await srv.get(p);
      assert.equal(res.status, 404);
      assert.match(res.text, /^404 page not found\n?$/);
      assert.match(res.headers['content-type'], /^text\/plain/);
    });
  }
});
