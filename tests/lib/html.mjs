// Small readers of the server's HTML for tests. The pages are our own,
// regular markup, so a few patterns do; none of this is a general parser.
//
//   const main = mainOf(page.text);          // inside <main id="main">
//   texts(main, 'legend');                   // ['Company']
//   selectedValue(main, 'company_id');       // '3'

// Decodes the character references the templates produce.
export function decode(s) {
  return s
    .replaceAll('&lt;', '<')
    .replaceAll('&gt;', '>')
    .replaceAll('&quot;', '"')
    .replaceAll('&apos;', "'")
    .replaceAll('&#39;', "'")
    .replaceAll('&amp;', '&');
}

// The text of some markup: tags dropped, references decoded, blanks folded.
export function textOf(html) {
  return decode(html.replace(/<[^>]*>/g, ' ')).replace(/\s+/g, ' ').trim();
}

// The content of <main id="main"> of a whole page.
export function mainOf(page) {
  const m = page.match(/<main id="main">([\s\S]*)<\/main>/);
  if (!m) throw new Error('no <main id="main"> in the page');
  return m[1];
}

// Every element `tag` (not nested in itself) as { attrs, inner, text }, in
// document order. `attrs` holds the raw (still escaped) attribute text.
export function elements(html, tag) {
  const re = new RegExp(`<${tag}(\\s[^>]*)?>([\\s\\S]*?)</${tag}>`, 'g');
  return [...html.matchAll(re)].map((m) => ({ attrs: m[1] ?? '', inner: m[2], text: textOf(m[2]) }));
}

// The texts of every element `tag`.
export function texts(html, tag) {
  return elements(html, tag).map((e) => e.text);
}

// One attribute's decoded value from raw attribute text, or undefined.
export function attr(attrs, name) {
  const m = attrs.match(new RegExp(`(?:^|\\s)${name}(?:="([^"]*)")?(?=\\s|$)`));
  if (!m) return undefined;
  return m[1] === undefined ? '' : decode(m[1]);
}

// The value of the selected option of the select named `name`, or undefined.
export function selectedValue(html, name) {
  const select = elements(html, 'select').find((s) => attr(s.attrs, 'name') === name);
  if (!select) return undefined;
  const option = [...select.inner.matchAll(/<option([^>]*)>/g)].find((m) => attr(m[1], 'selected') !== undefined);
  return option ? attr(option[1], 'value') : undefined;
}
