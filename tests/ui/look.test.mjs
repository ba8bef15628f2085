// The page as a document: it loads under the application's content security policy
// without a single violation, holds the elements, labels and live regions the sync
// engine and assistive technology rely on, and draws with the bridge's palette.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { IDENTITY, Suite, UI_DIR, configure } from './harness.mjs';

const suite = new Suite();
before(() => suite.start());
after(() => suite.stop());

const loaded = (t, options) => suite.loaded(t, options);

describe('the document', () => {
  test('loads its style sheet and script under the policy with no violation and no error', async (t) => {
    const world = await loaded(t, { setup: (host, w) => configure(host, w) });
    const { page } = world;
    assert.deepEqual(await page.evaluate(() => window.__cspViolations), []);
    assert.deepEqual(world.consoleErrors, []);
    assert.deepEqual(world.pageErrors, []);
    // The script ran (the status is applied) and the style sheet is in force.
    assert.equal(await world.text('sync-status'), 'Ready to upload SavedVariables.');
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).minWidth), '360px');

    // The policy is really in force here: an inline style is refused and reported.
    await page.evaluate(() => {
      document.body.insertAdjacentHTML('beforeend', '<p id="probe" style="color: red">probe</p>');
    });
    await page.waitForFunction(() => window.__cspViolations.length > 0, null, { polling: 20, timeout: 5000 });
    assert.match((await page.evaluate(() => window.__cspViolations))[0], /^style-src/);
  });

  test('holds no inline script, style or event handler', () => {
    const html = fs.readFileSync(path.join(UI_DIR, 'index.html'), 'utf8');
    assert.doesNotMatch(html, /\sstyle\s*=/i);
    assert.doesNotMatch(html, /<style[\s>]/i);
    assert.doesNotMatch(html, /\son[a-z]+\s*=/i);
    assert.doesNotMatch(html, /javascript:/i);
    const scripts = [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/gi)];
    assert.equal(scripts.length, 1);
    assert.match(scripts[0][1], /\bsrc="app\.js"/);
    // A module script waits for the parsed document of itself, as defer did; it brings
    // website.js in through its import.
    assert.match(scripts[0][1], /\btype="module"/);
    assert.equal(scripts[0][2].trim(), '');
    assert.doesNotMatch(html, /<form[\s>]/i);
    // The start texts end in the one-character ellipsis, never three full stops.
    assert.doesNotMatch(html, /\w\.\.\.</);
  });

  test('has the head, the sections, the labels, the fields and the live regions', async (t) => {
    const world = await suite.world(t, { holdStart: true });
    const facts = await world.page.evaluate(() => {
      const $ = (id) => document.getElementById(id);
      const attrs = (id, names) => Object.fromEntries(names.map((n) => [n, $(id).getAttribute(n)]));
      const labelFor = (id) => document.querySelector(`label[for="${id}"]`)?.textContent.trim() ?? null;
      return {
        lang: document.documentElement.lang,
        charset: document.characterSet,
        viewport: document.querySelector('meta[name="viewport"]').content,
        title: document.title,
        stylesheets: [...document.querySelectorAll('link[rel="stylesheet"]')].map((l) => l.getAttribute('href')),
        mainChildren: [...document.querySelector('main').children].map((e) => e.id || e.tagName.toLowerCase()),
        eyebrow: document.querySelector('header .eyebrow').textContent,
        h1: document.querySelector('header h1').textContent,
        sections: [...document.querySelectorAll('section')].map((s) => {
          const heading = document.getElementById(s.getAttribute('aria-labelledby'));
          return [heading.id, heading.tagName, heading.textContent];
        }),
        labels: {
          'api-url': labelFor('api-url'),
          'saved-variables': labelFor('saved-variables'),
          token: labelFor('token'),
          interval: labelFor('interval'),
        },
        apiUrl: attrs('api-url', ['type', 'spellcheck', 'autocomplete', 'placeholder']),
        savedVariables: attrs('saved-variables', ['type', 'spellcheck', 'placeholder']),
        token: attrs('token', ['type', 'spellcheck', 'autocomplete', 'placeholder']),
        interval: { ...attrs('interval', ['type', 'inputmode', 'pattern', 'maxlength', 'autocomplete', 'spellcheck']), value: $('interval').value },
        tokenRows: [...document.querySelectorAll('.token-row')].map((row) => [...row.children].map((e) => e.id)),
        buttons: [...document.querySelectorAll('button')].map((b) => [b.id, b.type, b.className, b.textContent]),
        muted: [...document.querySelectorAll('section p.muted:not([id])')].map((p) => p.textContent),
        terms: [...document.querySelectorAll('dl div')].map((d) => [d.querySelector('dt').textContent, d.querySelector('dd').id]),
        checkbox: {
          label: $('startup-heading').parentElement.querySelector('label.checkbox').textContent.trim(),
          holdsBox: $('startup-heading').parentElement.querySelector('label.checkbox input') === $('autostart'),
          type: $('autostart').type,
        },
        regions: ['token-status', 'autostart-status', 'sync-status', 'addon-data-status', 'relay-status', 'error', 'release-status', 'diagnostics-status'].map((id) => [
          id, $(id).className, $(id).getAttribute('role'), $(id).getAttribute('aria-live'),
        ]),
      };
    });

    assert.deepEqual(facts, {
      lang: 'en',
      charset: 'UTF-8',
      viewport: 'width=device-width, initial-scale=1.0',
      title: 'Tovrin Bridge',
      stylesheets: ['style.css'],
      mainChildren: [
        'header', 'section', 'section', 'section', 'section', 'sync-status', 'addon-data-status', 'relay-status', 'error',
        'release-status', 'minimize', 'copy-diagnostics', 'diagnostics-status', 'diagnostics-text',
      ],
      eyebrow: 'Desktop companion',
      h1: 'Tovrin Bridge',
      sections: [
        ['connection-heading', 'H2', 'Website connection'],
        ['token-heading', 'H2', 'Member sync token'],
        ['schedule-heading', 'H2', 'Update schedule'],
        ['startup-heading', 'H2', 'Windows startup'],
      ],
      labels: {
        'api-url': 'Website URL or IP address',
        'saved-variables': 'SavedVariables file',
        token: 'Sync token',
        interval: 'Sync every (minutes)',
      },
      apiUrl: {
        type: 'text',
        spellcheck: 'false',
        autocomplete: 'off',
        placeholder: `${IDENTITY.kExampleWebAddress} or ${IDENTITY.kExampleIpAddress}`,
      },
      savedVariables: { type: 'text', spellcheck: 'false', placeholder: '...\\WTF\\Account\\NAME\\SavedVariables\\Quellmoor.lua' },
      token: { type: 'password', spellcheck: 'false', autocomplete: 'off', placeholder: 'Paste the token from your GM or Officer' },
      interval: {
        type: 'text', inputmode: 'numeric', pattern: '[0-9]*', maxlength: '4', autocomplete: 'off', spellcheck: 'false', value: '30',
      },
      tokenRows: [
        ['saved-variables', 'find-saved-variables', 'browse-saved-variables'],
        ['save-connection', 'sync-now'], ['token', 'save-token'], ['interval', 'save-interval'],
      ],
      buttons: [
        ['find-saved-variables', 'button', 'quiet-button', 'Find'],
        ['browse-saved-variables', 'button', 'quiet-button', 'Browse…'],
        ['save-connection', 'button', '', 'Save connection'],
        ['sync-now', 'button', '', 'Sync now'],
        ['save-token', 'button', '', 'Verify & save'],
        ['forget-token', 'button', 'link-button', 'Forget token'],
        ['save-interval', 'button', '', 'Apply'],
        ['open-release', 'button', 'link-button', 'Open the release page'],
        ['skip-release', 'button', 'link-button', 'Skip this version'],
        ['minimize', 'button', 'secondary', 'Minimize to tray'],
        ['copy-diagnostics', 'button', 'link-button diagnostics-link', 'Copy diagnostics'],
      ],
      muted: [
        'A GM or Officer creates this token for you on the guild website and gives it to you directly. Paste it here so the website can confirm this computer is allowed to sync.',
        'Numbers only, 1 to 1440. Default is 30 minutes.',
      ],
      terms: [['Last update', 'last-update'], ['Next update', 'next-update']],
      checkbox: { label: 'Start Tovrin Bridge when Windows starts (runs in the tray)', holdsBox: true, type: 'checkbox' },
      regions: [
        ['token-status', 'muted', 'status', 'polite'],
        ['autostart-status', 'muted', 'status', 'polite'],
        ['sync-status', 'notice', 'status', 'polite'],
        ['addon-data-status', 'notice addon-data-status', 'status', 'polite'],
        ['relay-status', 'muted', 'status', 'polite'],
        ['error', 'error', 'alert', 'assertive'],
        ['release-status', 'muted release-status', 'status', 'polite'],
        ['diagnostics-status', 'muted', 'status', 'polite'],
      ],
    });
    world.release();
  });

  test('the default website address the core stores is the one the page shows', async (t) => {
    const world = await loaded(t);
    assert.equal(await world.page.inputValue('#api-url'), IDENTITY.kDefaultApiBaseUrl);
  });
});

describe('the style', () => {
  const rgb = (hex) => {
    const n = Number.parseInt(hex.slice(1), 16);
    return `rgb(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255})`;
  };
  const palette = [
    ['html', 'color', rgb('#e6edf3')],
    ['html', 'background-color', rgb('#0d1117')],
    ['html', 'font-size', '14px'],
    ['html', 'line-height', '21px'],
    ['body', 'margin-top', '0px'],
    ['main', 'max-width', '600px'],
    ['main', 'padding-left', '28px'],
    // rem follows the root's 14 px.
    ['h1', 'font-size', '25.2px'],
    ['h2', 'font-size', '14.7px'],
    ['h2', 'margin-bottom', '14px'],
    ['.eyebrow', 'font-size', '10.5px'],
    ['.eyebrow', 'letter-spacing', '0.84px'],
    ['.eyebrow', 'color', rgb('#79c0ff')],
    ['.eyebrow', 'text-transform', 'uppercase'],
    ['.eyebrow', 'font-weight', '700'],
    ['section', 'background-color', rgb('#161b22')],
    ['section', 'border-top-color', rgb('#30363d')],
    ['section', 'border-top-left-radius', '8px'],
    ['section', 'padding-top', '18px'],
    ['section', 'margin-top', '24px'],
    ['label[for="api-url"]', 'color', rgb('#aab4c0')],
    ['label[for="api-url"]', 'display', 'block'],
    ['dt', 'color', rgb('#aab4c0')],
    ['#api-url', 'background-color', rgb('#0d1117')],
    ['#api-url', 'border-top-color', rgb('#484f58')],
    ['#api-url', 'box-sizing', 'border-box'],
    ['#api-url', 'color', rgb('#e6edf3')],
    ['#interval', 'width', '130px'],
    ['#token', 'flex-grow', '1'],
    ['.token-row', 'display', 'flex'],
    ['.token-row', 'column-gap', '8px'],
    ['#save-connection', 'background-color', rgb('#1f6feb')],
    ['#save-connection', 'color', rgb('#ffffff')],
    ['#save-connection', 'border-top-style', 'none'],
    ['#save-connection', 'cursor', 'pointer'],
    ['#minimize', 'background-color', rgb('#21262d')],
    ['#minimize', 'border-top-color', rgb('#484f58')],
    ['#minimize', 'margin-top', '18px'],
    ['#forget-token', 'color', rgb('#79c0ff')],
    ['#forget-token', 'background-color', 'rgba(0, 0, 0, 0)'],
    ['#forget-token', 'text-decoration-line', 'underline'],
    ['#forget-token', 'font-size', '11.9px'],
    ['#forget-token', 'padding-left', '0px'],
    ['.checkbox', 'display', 'flex'],
    ['.checkbox', 'color', rgb('#e6edf3')],
    ['#autostart', 'accent-color', rgb('#1f6feb')],
    ['#autostart', 'width', '16px'],
    ['#autostart', 'height', '16px'],
    ['dl div', 'justify-content', 'space-between'],
    ['dl div', 'border-top-color', rgb('#30363d')],
    ['dd', 'text-align', 'right'],
    ['#token-status', 'color', rgb('#aab4c0')],
    ['#sync-status', 'color', rgb('#e3b341')],
    ['#sync-status', 'margin-top', '16px'],
    ['#addon-data-status', 'color', rgb('#e3b341')],
    ['#addon-data-status', 'margin-top', '6px'],
    ['#error', 'color', rgb('#ff7b72')],
    ['#error', 'overflow-wrap', 'anywhere'],
  ];

  test('draws with the palette and the layout rules', async (t) => {
    const world = await loaded(t);
    const found = await world.page.evaluate((rules) => rules.map(([selector, property]) => [
      selector, property, getComputedStyle(document.querySelector(selector)).getPropertyValue(property),
    ]), palette);
    assert.deepEqual(found, palette);
  });

  test('under the pointer: buttons brighten, the link keeps no background', async (t) => {
    const world = await loaded(t);
    const background = (id) => world.page.locator(`#${id}`).evaluate((e) => getComputedStyle(e).backgroundColor);
    const color = (id) => world.page.locator(`#${id}`).evaluate((e) => getComputedStyle(e).color);
    await world.page.hover('#minimize');
    assert.equal(await background('minimize'), rgb('#388bfd'));
    await world.page.hover('#save-token');
    assert.equal(await background('save-token'), rgb('#388bfd'));
    assert.equal(await background('minimize'), rgb('#21262d'));
    await world.page.hover('#forget-token');
    assert.equal(await background('forget-token'), 'rgba(0, 0, 0, 0)');
    assert.equal(await color('forget-token'), rgb('#a5d6ff'));
  });

  test('a long error without spaces wraps inside the 480-pixel window', async (t) => {
    const long = `Could not write /${'a'.repeat(600)}/WebSyncBridgeData.lua`;
    const world = await loaded(t, { reject: { set_autostart: long.replaceAll(' ', '_') } });
    await world.page.click('#autostart');
    await world.waitForText('error', long.replaceAll(' ', '_'));
    const box = await world.page.locator('#error').boundingBox();
    const widths = await world.page.evaluate(() => ({
      scroll: document.documentElement.scrollWidth,
      client: document.documentElement.clientWidth,
      lineHeight: Number.parseFloat(getComputedStyle(document.getElementById('error')).lineHeight),
    }));
    assert.equal(widths.client, 480);
    assert.ok(widths.scroll <= widths.client, `the page is ${widths.scroll} px wide`);
    assert.ok(box.x + box.width <= 480, `the error line reaches ${box.x + box.width} px`);
    assert.ok(box.height > 3 * widths.lineHeight, 'the text wrapped onto several lines');
  });

  test('below 360 pixels the page scrolls sideways instead of squeezing', async (t) => {
    const world = await loaded(t);
    await world.page.setViewportSize({ width: 320, height: 660 });
    const scrollWidth = await world.page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(scrollWidth >= 360, `the page is ${scrollWidth} px wide`);
  });
});
