// The settings page and its save rules, and the about page, against the
// real executable. (That a reset restores the start-up values is a unit
// test: waiting ten minutes for the real one is not.)
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { attr, elements, texts } from '../lib/html.mjs';
import { defaultConfig, startServer } from '../lib/server.mjs';

// What the browser sends for the form as the page shows it, with changes.
function formFrom(cfg, changes = {}) {
  return {
    company_name: cfg.company_name,
    company_address: cfg.company_address,
    company_phone: cfg.company_phone,
    company_email: cfg.company_email,
    company_web: cfg.company_web,
    tax_id: cfg.tax_id,
    bank_info: cfg.bank_info,
    payment_terms_days: String(cfg.payment_terms_days),
    mvg_percent: String(cfg.mvg_percent),
    ...changes,
  };
}

function field(html, name) {
  const input = [...html.matchAll(/<input([^>]*)>/g)].find((m) => attr(m[1], 'name') === name);
  return input ? attr(input[1], 'value') : undefined;
}

describe('settings page', () => {
  let srv;
  before(async () => { srv = await startServer(); });
  after(() => srv.stop());

  test('shows the current settings in the specified order', async () => {
    const res = await srv.get('/settings');
    assert.equal(res.status, 200);
    assert.equal(res.headers['content-type'], 'text/html; charset=utf-8');
    const html = res.text;
    assert.match(html, /^<h2>Settings<\/h2>/);
    assert.doesNotMatch(html, /Saved\./);
    const form = elements(html, 'form')[0];
    assert.equal(attr(form.attrs, 'hx-post'), '/settings');
    assert.equal(attr(form.attrs, 'hx-target'), '#main');
    assert.equal(attr(form.attrs, 'hx-swap'), undefined);
    assert.deepEqual(texts(html, 'legend'), ['Sender / company details (used on invoices)', 'Invoice defaults']);
    const labels = texts(html, 'label');
    assert.deepEqual(labels.slice(0, 9), [
      'Company name', 'Address', 'Phone', 'Email', 'Web', 'V-tal (tax ID)', 'Bank info',
      'Payment terms (days)', 'MVG %',
    ].map((label, i) => (i === 6 ? `${label} ${defaultConfig.bank_info.replace('\n', ' ')}` : label)));
    // The rounding rule's label holds its choices, the default first.
    assert.equal(labels.length, 11);
    assert.match(labels[9], /^Rounding of billed time None \(hours to 0\.01\) Each session up to 1 min /);
    // Below the settings form, the import of a full export.
    assert.equal(labels[10], 'Import a full export');
    const importForm = elements(html, 'form')[1];
    assert.equal(attr(importForm.attrs, 'action'), '/import');
    assert.equal(attr(importForm.attrs, 'data-full-import'), '', 'static/import.js sends it');
    assert.match(html, /<a href="\/export\.json" download>Download a full export<\/a>/);
    for (const name of ['company_name', 'company_address', 'company_phone', 'company_email', 'company_web', 'tax_id']) {
      assert.equal(field(html, name), defaultConfig[name], name);
      assert.match(html, new RegExp(`<br><input type="text" name="${name}" value=`));
    }
    assert.match(html, /<textarea name="bank_info" rows="3">\nExample Bank\nIBAN FO00 0000 0000 0000 00<\/textarea>/);
    assert.match(html, /<input type="number" name="payment_terms_days" value="8">/);
    assert.match(html, /<input type="number" name="mvg_percent" step="0.01" value="25.00">/);
    const [save, back] = elements(html, 'button');
    assert.equal(save.text, 'Save');
    assert.equal(attr(save.attrs, 'type'), 'submit');
    assert.equal(back.text, 'Back');
    // Back to the selection the page was opened from; none here.
    assert.equal(attr(back.attrs, 'hx-get'), '/main?company_id=0&assignment_id=0');
    assert.equal(attr(back.attrs, 'hx-target'), '#main');
  });

  test('numbers are taken only when they read as positive numbers', async () => {
    const cases = [
      // [payment_terms_days, mvg_percent, shown terms, shown MVG]
      ['14', '12.5', '14', '12.50'],
      ['', '', '14', '12.50'],
      ['0', '0', '14', '12.50'],
      ['-5', '-5', '14', '12.50'],
      ['2.5', '12,5', '14', '12.50'],
      ['30', '25', '30', '25.00'],
      ['abc', 'nan', '30', '25.00'],
    ];
    for (const [terms, mvg, wantTerms, wantMVG] of cases) {
      const res = await srv.post('/settings', formFrom(defaultConfig, { payment_terms_days: terms, mvg_percent: mvg }));
      assert.equal(res.status, 200);
      const html = res.text;
      assert.match(html, /<h2>Settings<\/h2>\s*<p class="notice">Saved.<\/p>/, `${terms} / ${mvg}`);
      assert.equal(field(html, 'payment_terms_days'), wantTerms, `terms ${terms}`);
      assert.equal(field(html, 'mvg_percent'), wantMVG, `mvg ${mvg}`);
      // The page read afresh shows the same: the value is held, not echoed.
      const again = (await srv.get('/settings')).text;
      assert.equal(field(again, 'payment_terms_days'), wantTerms);
      assert.equal(field(again, 'mvg_percent'), wantMVG);
    }
  });

  test('texts are stored as sent, empty and missing ones included', async () => {
    let res = await srv.post('/settings', formFrom(defaultConfig, {
      company_name: '', company_address: '  Side  ', bank_info: 'Line 1\r\nLine <2>',
    }));
    assert.match(res.text, /<p class="notice">Saved.<\/p>/);
    let html = (await srv.get('/settings')).text;
    assert.equal(field(html, 'company_name'), '');
    assert.equal(field(html, 'company_address'), '  Side  ');
    assert.match(html, /rows="3">\nLine 1\r\nLine &lt;2&gt;<\/textarea>/);

    // A field missing from the request empties its setting.
    res = await srv.post('/settings', { company_name: 'Only this' });
    assert.match(res.text, /<p class="notice">Saved.<\/p>/);
    html = (await srv.get('/settings')).text;
    assert.equal(field(html, 'company_name'), 'Only this');
    assert.equal(field(html, 'company_phone'), '');
    assert.match(html, /rows="3">\n<\/textarea>/);
    assert.equal(field(html, 'payment_terms_days'), '8'); // unchanged by a missing number
  });

  test('Back brings the main screen with nothing selected', async () => {
    const html = (await srv.get('/main')).text;
    assert.deepEqual(texts(html, 'legend'), ['Company']);
  });
});

describe('about page', () => {
  let srv;
  before(async () => { srv = await startServer(); });
  after(() => srv.stop());

  test('explains the program and the reset', async () => {
    const res = await srv.get('/about');
    assert.equal(res.status, 200);
    const html = res.text;
    assert.match(html, /^<h2>About this POC<\/h2>\s*<section class="about-card">/);
    const card = html.match(/<section class="about-card">([\s\S]*?)<\/section>/)[1];
    assert.match(card, /<b>brindlow<\/b>/);
    assert.match(card, /<b>single executable<\/b>/);
    assert.match(card, /<br>/);
    assert.ok(texts(card, 'p').length >= 8);
    assert.match(html, /<\/section>\s*<p class="poc-warning"><b>POC reset:<\/b> all in-memory data is wiped every 10 minutes and whenever the process restarts.<\/p>/);
    const back = elements(html, 'button').at(-1);
    assert.equal(back.text, 'Back to timer');
    // Back to the selection the page was opened from; none here.
    assert.equal(attr(back.attrs, 'hx-get'), '/main?company_id=0&assignment_id=0');
    assert.equal(attr(back.attrs, 'hx-target'), '#main');
  });
});
