// A plain HTTP/1.1 client for seeding and capturing: keep-alive, no
// provenance headers (like wrk), bodies as raw bytes.
import http from 'node:http';

const agent = new http.Agent({ keepAlive: true, maxSockets: 16 });

export function request(port, method, path, body) {
  return new Promise((resolve, reject) => {
    const headers = {};
    if (body !== undefined) {
      headers['Content-Type'] = 'application/x-www-form-urlencoded';
      headers['Content-Length'] = Buffer.byteLength(body);
    }
    const req = http.request({ host: '127.0.0.1', port, method, path, headers, agent }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
      res.on('error', reject);
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

// A URL-encoded body from [name, value] pairs, in order (names may repeat),
// encoded as a browser encodes a form: spaces as '+'.
export function formBody(pairs) {
  return pairs
    .map(([k, v]) => `${encodeURIComponent(k)}=${encodeURIComponent(String(v))}`.replace(/%20/g, '+'))
    .join('&');
}

function decodeEntities(s) {
  return s.replace(/&(#x[0-9a-f]+|#\d+|amp|lt|gt|quot|apos);/gi, (_, e) => {
    const named = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" }[e.toLowerCase()];
    if (named) return named;
    return String.fromCodePoint(e[1] === 'x' || e[1] === 'X' ? parseInt(e.slice(2), 16) : parseInt(e.slice(1), 10));
  });
}

function attr(tag, name) {
  const m = tag.match(new RegExp(`\\s${name}\\s*=\\s*(?:"([^"]*)"|'([^']*)'|([^\\s>]+))`, 'i'));
  if (!m) return tag.match(new RegExp(`\\s${name}(?=[\\s/>])`, 'i')) ? '' : undefined;
  return decodeEntities(m[1] ?? m[2] ?? m[3]);
}

// The name/value pairs that a browser submits for the first <form> in
// `html`, in document order: inputs (not disabled, not buttons), textareas
// and the selected (or first) option of each select. Good enough for our
// own templates; not a general HTML parser.
export function formFields(html) {
  const start = html.search(/<form[\s>]/i);
  const end = html.indexOf('</form>', start);
  if (start < 0 || end < 0) throw new Error('no <form> in the page');
  const form = html.slice(start, end);
  const pairs = [];
  const re = /<(input|textarea|select)\b[^>]*>/gi;
  let m;
  while ((m = re.exec(form))) {
    const tag = m[0];
    const kind = m[1].toLowerCase();
    const name = attr(tag, 'name');
    if (!name || attr(tag, 'disabled') !== undefined) continue;
    if (kind === 'input') {
      const type = (attr(tag, 'type') ?? 'text').toLowerCase();
      if (['button', 'submit', 'reset', 'image', 'file'].includes(type)) continue;
      if ((type === 'checkbox' || type === 'radio') && attr(tag, 'checked') === undefined) continue;
      pairs.push([name, attr(tag, 'value') ?? '']);
    } else if (kind === 'textarea') {
      const close = form.indexOf('</textarea>', re.lastIndex);
      // The first line break after <textarea> is not part of the value.
      pairs.push([name, decodeEntities(form.slice(re.lastIndex, close).replace(/^\r?\n/, ''))]);
    } else {
      const close = form.indexOf('</select>', re.lastIndex);
      const options = [...form.slice(re.lastIndex, close).matchAll(/<option\b[^>]*>([^<]*)/gi)];
      const chosen = options.find((o) => attr(o[0], 'selected') !== undefined) ?? options[0];
      if (chosen) pairs.push([name, attr(chosen[0], 'value') ?? decodeEntities(chosen[1]).trim()]);
    }
  }
  return pairs;
}
