// Reading the program's HTML answers: a well-formedness check for fragments
// and pages, and the parts of the main fragment the soak verifies.

const VOID = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta',
                      'source', 'track', 'wbr']);
const RAW_TEXT = new Set(['script', 'style', 'textarea', 'title']);

export function unescapeHtml(s) {
  return s.replace(/&(#x[0-9a-fA-F]+|#[0-9]+|amp|lt|gt|quot|apos);/g, (_, ref) => {
    switch (ref) {
      case 'amp': return '&';
      case 'lt': return '<';
      case 'gt': return '>';
      case 'quot': return '"';
      case 'apos': return "'";
      default:
        return String.fromCodePoint(ref[1] === 'x' ? parseInt(ref.slice(2), 16) : parseInt(ref.slice(1), 10));
    }
  });
}

// Null when every element is closed in order and every '&' starts a
// character reference; otherwise what is wrong.
export function htmlProblem(html) {
  const stack = [];
  const tag = /<!--[\s\S]*?-->|<!doctype[^>]*>|<(\/?)([a-zA-Z][a-zA-Z0-9-]*)((?:[^>"']|"[^"]*"|'[^']*')*)>/gi;
  let m;
  while ((m = tag.exec(html)) !== null) {
    if (!m[2]) continue;  // comment or doctype
    const name = m[2].toLowerCase();
    if (m[1]) {
      const open = stack.pop();
      if (open !== name) return `</${name}> closes <${open ?? 'nothing'}> at ${m.index}`;
    } else if (!VOID.has(name) && !m[3].endsWith('/')) {
      stack.push(name);
      if (RAW_TEXT.has(name)) {
        const end = html.toLowerCase().indexOf(`</${name}`, tag.lastIndex);
        if (end < 0) return `<${name}> never closed`;
        tag.lastIndex = end;
      }
    }
  }
  if (stack.length) return `unclosed <${stack.join('> <')}>`;
  const bare = html.search(/&(?!(#x[0-9a-fA-F]+|#[0-9]+|[a-zA-Z]+);)/);
  if (bare >= 0) return `bare & at ${bare}: ${JSON.stringify(html.slice(bare, bare + 20))}`;
  return null;
}

function options(html, selectName) {
  const start = html.indexOf(`<select name="${selectName}"`);
  if (start < 0) return null;
  const end = html.indexOf('</select>', start);
  const block = html.slice(start, end);
  const out = [];
  for (const m of block.matchAll(/<option value="(-?\d+)"( selected)?>([^<]*)<\/option>/g)) {
    out.push({ id: Number(m[1]), selected: !!m[2], text: unescapeHtml(m[3]) });
  }
  return out;
}

// The parts of the main fragment that the soak checks. Lists are empty
// (and `total` null) where the fragment does not show them.
export function parseMain(html) {
  const notice = html.match(/<p class="notice">([^<]*)<\/p>/);
  const error = html.match(/<p class="error">([^<]*)<\/p>/);
  const running = html.match(/hx-post="\/sessions\/(\d+)\/stop"/);
  const total = html.match(/Total: <b>(-?[\d.]+) hrs<\/b> = <b>(-?[\d.]+) DKK<\/b>/);
  const tasks = [];
  for (const m of html.matchAll(
    /<span class="pick">(\d+) - ([^<]*) <span class="muted">\((-?[\d.]+) hrs\)<\/span><\/span>\s*<button [^>]*hx-get="\/tasks\/(\d+)\/edit/g)) {
    tasks.push({ number: Number(m[1]), name: unescapeHtml(m[2]), hours: Number(m[3]), id: Number(m[4]) });
  }
  const sessions = [];
  for (const m of html.matchAll(
    // Time (with "+N" when it ends on a later day), hours, task (and its
    // note), actions; the day headings are rows of their own.
    /<tr id="session-\d+" tabindex="-1"( class="active")?>\s*<td>([\s\S]*?)<\/td>\s*<td>([^<]*)<\/td>\s*<td>([^<]*)(?:<div class="session-note">[\s\S]*?<\/div>)?<\/td>\s*<td class="row-actions">([\s\S]*?)<\/td>\s*<\/tr>/g)) {
    const id = m[5].match(/\/sessions\/(\d+)\/edit/);
    sessions.push({ open: !!m[1], hours: m[3], task: unescapeHtml(m[4]), id: id ? Number(id[1]) : null });
  }
  return {
    notice: notice ? unescapeHtml(notice[1]) : '',
    error: error ? unescapeHtml(error[1]) : '',
    companies: options(html, 'company_id') ?? [],
    assignments: options(html, 'assignment_id') ?? [],
    tasks,
    sessions,
    runningId: running ? Number(running[1]) : null,
    total: total ? { hours: Number(total[1]), amount: Number(total[2]) } : null,
  };
}
