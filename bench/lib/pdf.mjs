// Counts what a PDF draws, so that the libharu baseline can draw the same:
// pages, text-showing operators, line segments, rectangles and the
// characters shown. Reads the content streams uncompressed through qpdf.
import { readFileSync } from 'node:fs';
import { run } from './processes.mjs';

export async function drawnShape(pdfFile, tmpFile) {
  await run('qpdf', 'qpdf', ['--qdf', '--object-streams=disable', pdfFile, tmpFile]);
  const text = readFileSync(tmpFile, 'latin1');
  // Strings are (…) with backslash escapes; libharu writes one operator
  // per line.
  const shows = [...text.matchAll(/^\((.*)\) ?Tj$/gm)];
  const chars = shows.reduce((n, m) => n + m[1].replace(/\\(\d{1,3}|.)/g, 'x').length, 0);
  return {
    pages: [...text.matchAll(/\/Type\s*\/Page\b(?!s)/g)].length,
    texts: shows.length + [...text.matchAll(/^<[0-9A-Fa-f]*> ?Tj$|^\[.*\] ?TJ$/gm)].length,
    lines: [...text.matchAll(/^[-\d.]+ [-\d.]+ l$/gm)].length,
    rects: [...text.matchAll(/^[-\d.]+ [-\d.]+ [-\d.]+ [-\d.]+ re$/gm)].length,
    chars,
  };
}

// The quantities of an invoice PDF's lines in "tímar", in hundredths, in
// the order printed (from `pdftotext -layout`, one table row a line).
export async function hourLines(pdfFile) {
  const text = await run('pdftotext', 'pdftotext', ['-layout', pdfFile, '-']);
  return [...text.matchAll(/(-?\d+\.\d\d)\s+tímar/g)].map((m) => Math.round(Number(m[1]) * 100));
}
