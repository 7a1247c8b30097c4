// The invoice road in a real browser: from the main screen to the invoice
// form, extra lines added and removed, and the PDF download with its file
// name; then the PDF is checked with qpdf, read with pdftotext and drawn
// with pdftoppm to look at the page as a picture.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { after, before, describe, test } from 'node:test';

import { htmxSwap, launchBrowser, openPage } from '../lib/browser.mjs';
import { addManualSession, createAssignment, createCompany, createTask } from '../lib/seed.mjs';
import { startServer } from '../lib/server.mjs';

// The RGB pixels of an 8-bit RGB, non-interlaced PNG as pdftoppm writes it.
function readPng(file) {
  const buf = fs.readFileSync(file);
  let width = 0, height = 0;
  const idat = [];
  for (let at = 8; at < buf.length;) {
    const length = buf.readUInt32BE(at);
    const type = buf.toString('latin1', at + 4, at + 8);
    const data = buf.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      assert.equal(data[8], 8, 'bit depth');
      assert.equal(data[9], 2, 'colour type RGB');
    }
    if (type === 'IDAT') idat.push(data);
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * 3;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= 3 ? pixels[y * stride + x - 3] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= 3 && y > 0 ? pixels[(y - 1) * stride + x - 3] : 0;
      const p = a + b - c;
      const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      const predictor = [0, a, b, (a + b) >> 1, paeth][filter];
      pixels[y * stride + x] = (line[x] + predictor) & 0xff;
    }
  }
  return { width, height, pixel: (x, y) => [...pixels.subarray(y * stride + x * 3, y * stride + x * 3 + 3)] };
}

// How many pixels of a region (in mm of the A4 page) are not white, and how
// many of those are in the accent colour's blue-grey family.
function inkIn(png, [x1, y1, x2, y2]) {
  const px = (mm) => Math.round((mm / 210.0016) * png.width);
  const py = (mm) => Math.round((mm / 297.0001) * png.height);
  let ink = 0, accent = 0, total = 0;
  for (let y = py(y1); y < py(y2); y++) {
    for (let x = px(x1); x < px(x2); x++) {
      const [r, g, b] = png.pixel(x, y);
      total++;
      if (r > 235 && g > 235 && b > 235) continue;
      ink++;
      if (b > r + 15 && b > g) accent++;
    }
  }
  return { ink: ink / total, accent: accent / Math.max(ink, 1) };
}

describe('the invoice from the main screen', () => {
  let srv, browser, tmp;
  let company, assignment;
  before(async () => {
    srv = await startServer({ config: { company_name: 'Testwick Ráðgeving' } });
    browser = await launchBrowser();
    tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'brindlow-invoice-browser-'));
    company = await createCompany(srv, {
      name: 'Acme Føroyar', address: 'Havnargøta 3, Tórshavn', contact_email: 'bokhald@acme.fo',
      contact_phone: '+298 654321', hourly_rate: '850',
    });
    assignment = await createAssignment(srv, company, { name: 'Web shop – fase 2', hourly_rate: '0' });
    const design = await createTask(srv, company, assignment, 'Design');
    const build = await createTask(srv, company, assignment, 'Backend and payments');
    await addManualSession(srv, company, assignment, design, { date: '03-03-2025', start: '09:00', end: '10:30' });
    await addManualSession(srv, company, assignment, build, { date: '04-03-2025', start: '09:00', end: '13:15' });
  });
  after(async () => {
    await browser?.close();
    await srv?.stop();
    if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
  });

  test('extra lines, the download and how the PDF looks', async () => {
    const { context, page } = await openPage(
      browser, `${srv.baseURL}/?company_id=${company}&assignment_id=${assignment}`);
    try {
      await htmxSwap(page, () => page.click('button:has-text("Generate invoice (PDF)")'));
      assert.equal(await page.textContent('#main h2'), 'Invoice — Web shop – fase 2');
      assert.match(await page.textContent('#main p.muted'), /Acme Føroyar · 5\.75 hrs to bill = 4887\.50 DKK before MVG/);
      const number = await page.inputValue('input[name="invoice_number"]');
      assert.match(number, /^\d{4}-\d\d-\d\d_1$/);

      const rows = page.locator('#extra-lines .line');
      for (let i = 1; i <= 3; i++) {
        // Until the swap has settled, the new line may still take the
        // focus, and typing meant for another line would land in it.
        await htmxSwap(page, () => page.click('button:has-text("Add line")'));
        assert.equal(await rows.count(), i);
      }
      const fill = async (row, desc, qty, unit, price) => {
        await rows.nth(row).locator('input[name="extra_desc"]').fill(desc);
        await rows.nth(row).locator('input[name="extra_qty"]').fill(qty);
        await rows.nth(row).locator('select[name="extra_unit"]').selectOption(unit);
        await rows.nth(row).locator('input[name="extra_price"]').fill(price);
      };
      await fill(0, 'Hosting, March', '1', 'stk', '350');
      await fill(1, 'Removed line', '9', 'stk', '999');
      await fill(2, 'Support call', '0.5', 'tímar', '850');
      await rows.nth(1).locator('button:has-text("×")').click();
      await page.waitForFunction(() => document.querySelectorAll('#extra-lines .line').length === 2);
      // The removal hands the focus to "Add line" right after the swap.
      await page.waitForFunction(() => document.activeElement?.id === 'add-line');
      assert.deepEqual(await page.locator('#extra-lines input[name="extra_desc"]').evaluateAll(
        (inputs) => inputs.map((i) => i.value)), ['Hosting, March', 'Support call']);
      await page.fill('textarea[name="comment"]', 'Takk fyri samstarvið.\nArbeiðið í mars.');

      const [download] = await Promise.all([
        page.waitForEvent('download'),
        page.click('button:has-text("Generate PDF")'),
      ]);
      assert.equal(download.suggestedFilename(), `faktura_${number}_Web_shop__fase_2.pdf`);
      const pdf = path.join(tmp, 'invoice.pdf');
      await download.saveAs(pdf);
      assert.deepEqual(page.errors, []);

      execFileSync('qpdf', ['--check', pdf]);
      const text = execFileSync('pdftotext', ['-layout', pdf, '-']).toString('utf8');
      assert.match(text, /Hosting, March\s+1\.00\s+stk\s+350\.00\s+350\.00/);
      assert.match(text, /Support call\s+0\.50\s+tímar\s+850\.00\s+425\.00/);
      assert.doesNotMatch(text, /Removed line/);
      assert.match(text, /Takk fyri samstarvið\.\s+Arbeiðið í mars\./);
      assert.match(text, /Í alt DKK uttan MVG\s+5662\.50/);
      assert.match(text, /25% MVG\s+1415\.63/);  // 1415.625 exactly: the half goes away from zero
      assert.match(text, /Í alt DKK við MVG\s+7078\.13/);
      assert.match(text, /Síða 1 av 1/);

      // The page as a picture: an A4 page at 80 dpi, mostly white paper, the
      // letterhead and the headings in the accent colour, the table rows in
      // dark grey, the footer in light grey at the foot.
      execFileSync('pdftoppm', ['-png', '-r', '80', '-singlefile', pdf, path.join(tmp, 'invoice')]);
      const png = readPng(path.join(tmp, 'invoice.png'));
      assert.deepEqual([png.width, png.height], [662, 936]);
      const page1 = inkIn(png, [0, 0, 210, 297]);
      assert.ok(page1.ink > 0.01 && page1.ink < 0.15, `ink ${page1.ink}`);
      const letterhead = inkIn(png, [100, 20, 200, 30]);
      assert.ok(letterhead.ink > 0.05 && letterhead.accent > 0.5, JSON.stringify(letterhead));
      const leftOfLetterhead = inkIn(png, [10, 20, 60, 30]);
      assert.equal(leftOfLetterhead.ink, 0);  // right-aligned: the left stays blank
      // Three recipient lines and two comment lines put the title at 91.
      const title = inkIn(png, [10, 91, 40, 99]);
      assert.ok(title.accent > 0.5, JSON.stringify(title));
      const footer = inkIn(png, [20, 278, 190, 288]);
      assert.ok(footer.ink > 0.005 && footer.accent < 0.5, JSON.stringify(footer));
      // Its last line, the page number, ends above 291.
      const pageNumber = inkIn(png, [90, 287, 120, 291]);
      assert.ok(pageNumber.ink > 0.005 && pageNumber.accent < 0.5, JSON.stringify(pageNumber));
      const belowFooter = inkIn(png, [0, 291.5, 210, 297]);
      assert.equal(belowFooter.ink, 0);
      fs.copyFileSync(path.join(tmp, 'invoice.png'), path.join(os.tmpdir(), 'brindlow-invoice-last.png'));
    } finally {
      await context.close();
    }
  });
});
