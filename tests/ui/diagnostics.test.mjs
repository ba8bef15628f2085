// "Copy diagnostics": the bridge's report on the clipboard, read back from it, the
// line that says so, and the report shown for copying by hand where the clipboard
// refuses it. The report itself is bridge-host's, never the token.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { DEMO_TOKEN, IDENTITY, Suite, configure } from './harness.mjs';

const suite = new Suite();
before(() => suite.start());
after(() => suite.stop());

const COPIED = 'Diagnostics copied. Paste them where you ask for help.';
const REFUSED = 'The clipboard refused the diagnostics. Select the text below and copy it yourself.';

// A member set up, with a sync log in the bridge's state folder whose last line quotes
// the token (a website that echoed it, say).
function member(host, world) {
  const folder = path.join(world.stateHome, IDENTITY.kAppId);
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, 'sync.log'), '2026-12-14T14:05:09+01:00 ok Uploaded 3 characters.\n'
    + `2026-12-14T14:35:10+01:00 failed website-error The website said: ${DEMO_TOKEN}\n`);
  return configure(host, world);
}

async function loadedWithClipboard(t, options = {}) {
  const world = await suite.loaded(t, { setup: member, ...options });
  await world.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: suite.pageServer.origin });
  t.after(() => world.context.clearPermissions());
  return world;
}

// Ways the engine's clipboard can refuse, put in place before the click.
const refusals = {
  // A ClipboardItem refused, and writeText too: the copy command is left.
  asyncClipboard: () => {
    const refuse = () => Promise.reject(new DOMException('Write permission denied.', 'NotAllowedError'));
    Object.defineProperty(navigator.clipboard, 'write', { value: refuse, configurable: true });
    Object.defineProperty(navigator.clipboard, 'writeText', { value: refuse, configurable: true });
  },
  copyCommand: () => {
    document.execCommand = () => false;
  },
};

async function refuse(world, ...ways) {
  for (const way of ways) await world.page.evaluate(refusals[way]);
}

describe('Copy diagnostics', () => {
  test('sits at the end of the page, after "Minimize to tray", as a link, with nothing said yet', async (t) => {
    const world = await suite.loaded(t);
    const order = await world.page.evaluate(() => {
      const main = document.querySelector('main');
      return [...main.children].slice(-4).map((element) => element.id);
    });
    assert.deepEqual(order, ['minimize', 'copy-diagnostics', 'diagnostics-status', 'diagnostics-text']);
    assert.equal(await world.text('copy-diagnostics'), 'Copy diagnostics');
    assert.equal(await world.page.locator('#copy-diagnostics').getAttribute('class'), 'link-button diagnostics-link');
    assert.equal(await world.hidden('diagnostics-status'), true);
    assert.equal(await world.page.locator('#diagnostics-status').getAttribute('aria-live'), 'polite');
    assert.equal(await world.hidden('diagnostics-text'), true);
    assert.equal(world.callsOf('get_diagnostics').length, 0, 'the report is made only when asked for');
  });

  const copies = [
    { name: 'through the asynchronous clipboard', refused: [] },
    { name: 'through the copy command where the asynchronous clipboard refuses', refused: ['asyncClipboard'] },
  ];
  for (const c of copies) {
    test(`copies the bridge's report ${c.name}`, async (t) => {
      const world = await loadedWithClipboard(t);
      await refuse(world, ...c.refused);
      await world.page.click('#copy-diagnostics');
      await world.waitForText('diagnostics-status', COPIED);
      assert.equal(await world.hidden('diagnostics-status'), false);
      assert.equal(await world.hidden('diagnostics-text'), true);

      const report = world.lastAnswer('get_diagnostics');
      assert.equal(await world.page.evaluate(() => navigator.clipboard.readText()), report);
      const lines = report.split('\n');
      assert.equal(lines[0], 'Tovrin Bridge diagnostics');
      assert.match(lines[1], /^Made: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
      assert.equal(lines[2], `Version: ${IDENTITY.kVersion}`);
      assert.ok(lines.includes(`Website address: ${world.site.url}`), report);
      assert.ok(lines.includes('Token stored: yes'), report);
      assert.ok(lines.includes('Verified member: Aldric'), report);
      assert.ok(lines.includes('  2026-12-14T14:35:10+01:00 failed website-error The website said: [token]'), report);
      assert.ok(!report.includes(DEMO_TOKEN), 'never the token');
      assert.equal(await world.text('error'), '');
    });
  }

  test('shows the report for copying by hand where every way to the clipboard refuses', async (t) => {
    const world = await loadedWithClipboard(t);
    await world.page.evaluate(() => navigator.clipboard.writeText('what was there before'));
    await refuse(world, 'asyncClipboard', 'copyCommand');
    await world.page.click('#copy-diagnostics');
    await world.waitForText('diagnostics-status', REFUSED);

    const field = world.page.locator('#diagnostics-text');
    assert.equal(await world.hidden('diagnostics-text'), false);
    assert.equal(await field.isVisible(), true);
    assert.equal(await field.getAttribute('readonly'), '');
    const report = world.lastAnswer('get_diagnostics');
    assert.equal(await field.inputValue(), report);
    // Selected whole and focused, ready for the member's own copy.
    assert.deepEqual(await field.evaluate((element) => [
      document.activeElement === element, element.selectionStart, element.selectionEnd]), [true, 0, report.length]);
    assert.equal(await world.page.evaluate(() => navigator.clipboard.readText()), 'what was there before');

    // The next click that copies takes the field away again.
    await world.page.evaluate(() => { delete document.execCommand; });
    await world.page.click('#copy-diagnostics');
    await world.waitForText('diagnostics-status', COPIED);
    assert.equal(await world.hidden('diagnostics-text'), true);
  });

  test('a report the bridge cannot make is said on the error line, and nothing is copied', async (t) => {
    const world = await loadedWithClipboard(t, { reject: { get_diagnostics: 'The bridge is still starting.' } });
    await world.page.evaluate(() => navigator.clipboard.writeText('what was there before'));
    await world.page.click('#copy-diagnostics');
    await world.waitForText('error', 'The bridge is still starting.');
    assert.equal(await world.hidden('diagnostics-status'), true);
    assert.equal(await world.hidden('diagnostics-text'), true);
    assert.equal(await world.page.evaluate(() => navigator.clipboard.readText()), 'what was there before');
  });
});
