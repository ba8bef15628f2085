// The member's actions at the window's own size (480 × 660): the line that shows how
// an action went is brought into sight when it is not, the page stays where it is
// when it is, and nothing but the member's own action moves it. Enter in a field
// presses the button of its row.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { DEMO_TOKEN, Suite, configure, eventually } from './harness.mjs';

const suite = new Suite();
before(() => suite.start());
after(() => suite.stop());

// Whether the element is shown and wholly inside the window (to the pixel: the page
// scrolls by whole pixels, the layout's edges fall between them).
const inSight = (world, id) => world.page.evaluate((elementId) => {
  const element = document.getElementById(elementId);
  const box = element.getBoundingClientRect();
  return !element.hidden && box.height > 0 && box.top > -1 && box.bottom < window.innerHeight + 1;
}, id);
const answered = (world, cmd) => world.callsOf(cmd).filter((c) => c.done).length;
const scrollY = (world) => world.page.evaluate(() => window.scrollY);
// The page scrolled so that the element's edge ('start' or 'end') meets the window's.
const scrollTo = (world, id, block) => world.page.evaluate(({ elementId, edge }) => {
  document.getElementById(elementId).scrollIntoView({ block: edge });
}, { elementId: id, edge: block });

describe('the result of an action in sight', () => {
  // below: the line the result shows on, out of sight before the action (for the
  // error line, hidden until then, the sync line it follows is).
  const cases = [
    {
      name: 'Sync now without a SavedVariables file',
      options: { game: false },
      act: (world) => world.page.click('#sync-now'),
      line: 'error',
      text: 'Set the SavedVariables file path first.',
      below: 'sync-status',
    },
    {
      name: 'Verify & save with a token the website refuses',
      act: async (world) => {
        await world.page.fill('#token', 'not-a-token-of-this-guild');
        await world.page.click('#save-token');
      },
      line: 'error',
      text: /^The website rejected this token\./,
      below: 'sync-status',
    },
    {
      // At the window's smallest size the token line starts just under its foot.
      name: 'Verify & save, with the token line below the window',
      configured: { verify: false },
      height: 560,
      at: ['save-token', 'end'],
      act: async (world) => {
        await world.page.fill('#token', DEMO_TOKEN);
        await world.page.click('#save-token');
      },
      line: 'token-status',
      text: /^Token verified for Aldric/,
    },
    {
      name: 'Forget token, with the token line above the window',
      at: ['forget-token', 'start'],
      act: (world) => world.page.click('#forget-token'),
      line: 'token-status',
      text: 'No token saved. Ask a GM or Officer for one.',
    },
    {
      name: 'Save connection',
      act: (world) => world.page.click('#save-connection'),
      line: 'sync-status',
      // The line reads as before: the action has ended once its status is in.
      done: (world) => answered(world, 'save_sync_config') === 1 && answered(world, 'get_status') === 2,
    },
    {
      name: 'Apply, with the next update below the window',
      at: ['save-interval', 'end'],
      act: async (world) => {
        await world.page.fill('#interval', '45');
        await world.page.click('#save-interval');
      },
      line: 'next-update',
      done: (world) => answered(world, 'set_update_interval') === 1 && answered(world, 'get_status') === 2,
    },
    {
      name: 'Apply with an interval out of range',
      at: ['save-interval', 'end'],
      act: async (world) => {
        await world.page.fill('#interval', '0');
        await world.page.click('#save-interval');
      },
      line: 'error',
      text: 'Sync interval must be between 1 and 1440 minutes.',
      below: 'sync-status',
    },
    {
      name: 'Browse… with a file dialog that fails',
      options: { reject: { choose_saved_variables_file: 'The file dialog could not be opened.' } },
      act: (world) => world.page.click('#browse-saved-variables'),
      line: 'error',
      text: 'The file dialog could not be opened.',
      below: 'sync-status',
    },
    {
      name: 'Find with a search that fails',
      options: { reject: { find_saved_variables: 'The game folders could not be listed.' } },
      act: (world) => world.page.click('#find-saved-variables'),
      line: 'error',
      text: 'The game folders could not be listed.',
      below: 'sync-status',
    },
  ];

  test('is brought into sight when it is not', async (t) => {
    for (const c of cases) {
      await t.test(c.name, async (tc) => {
        const world = await suite.loaded(tc, { setup: (host, w) => configure(host, w, c.configured), ...c.options });
        if (c.height) await world.page.setViewportSize({ width: 480, height: c.height });
        if (c.at) await scrollTo(world, ...c.at);
        assert.equal(await inSight(world, c.below ?? c.line), false, 'out of sight before the action');
        await c.act(world);
        if (c.text) await world.waitForText(c.line, c.text);
        else await eventually(() => c.done(world), 'the action to end');
        await world.settle();
        assert.equal(await inSight(world, c.line), true, `#${c.line} in sight`);
      });
    }
  });

  // The line under Find and Browse… is in sight wherever their buttons are.
  const inPlace = [
    {
      name: 'Verify & save',
      act: async (world) => {
        await world.page.fill('#token', DEMO_TOKEN);
        await world.page.click('#save-token');
      },
      line: 'token-status',
      text: /^Token verified for Aldric/,
    },
    {
      name: 'Browse…',
      options: { resolve: { choose_saved_variables_file: '/games/Ember/WTF/Account/ORLIN/SavedVariables/Quellmoor.lua' } },
      act: (world) => world.page.click('#browse-saved-variables'),
      line: 'find-status',
      text: 'Chose the file. Press Save connection to use it.',
    },
  ];

  test('a line already in sight leaves the page where it is', async (t) => {
    for (const c of inPlace) {
      await t.test(c.name, async (tc) => {
        const world = await suite.loaded(tc, { setup: (host, w) => configure(host, w, { verify: false }), ...c.options });
        await world.page.evaluate(() => window.scrollTo(0, 40));
        await c.act(world);
        await world.waitForText(c.line, c.text);
        await world.settle();
        assert.equal(await inSight(world, c.line), true);
        assert.equal(await scrollY(world), 40);
      });
    }
  });

  test('a poll, the core\'s sync and its error move nothing', async (t) => {
    const world = await suite.loaded(t, { setup: (host, w) => configure(host, w) });
    await suite.site.next({ path: '/sync/savedvariables', status: 500, body: {} });
    await world.dispatch('sync-now');
    await world.syncsEnded();
    assert.equal(await world.text('error'), 'Upload failed (500): unknown error');
    await world.pollAfter(30 * 1000);
    assert.equal(await scrollY(world), 0);
    assert.equal(await inSight(world, 'error'), false);
  });

  test('Sync now brings the Syncing line into sight at once, and the result when it ends', async (t) => {
    const world = await suite.loaded(t, { setup: (host, w) => configure(host, w) });
    await suite.site.next({ path: '/sync/savedvariables', held: true });
    await world.page.click('#sync-now');
    await eventually(async () => (await suite.site.syncRequests()).length === 1, 'the upload');
    await world.settle();
    assert.equal(await world.text('sync-status'), 'Syncing… uploading SavedVariables');
    assert.equal(await inSight(world, 'sync-status'), true);

    // Back at the top, a second press joins the sync and follows it to its result.
    await world.page.evaluate(() => window.scrollTo(0, 0));
    await suite.site.next({ path: '/sync/webdata', status: 500, body: {} });
    await world.page.click('#sync-now');
    await suite.site.release();
    await world.syncsEnded();
    assert.match(await world.text('sync-status'), /^Last sync succeeded: /);
    assert.match(await world.text('addon-data-status'), /^The add-on's data was not updated: Download failed \(500\)/);
    assert.equal(await inSight(world, 'addon-data-status'), true);
    assert.equal(await inSight(world, 'sync-status'), true);
  });
});

describe('Enter in a field', () => {
  const fields = [
    { field: 'token', value: DEMO_TOKEN, command: 'save_token', args: { token: DEMO_TOKEN } },
    { field: 'api-url', value: 'guild.example.com/ember', command: 'save_sync_config', args: { apiBaseUrl: 'guild.example.com/ember' } },
    {
      field: 'saved-variables',
      value: '/games/Ember/WTF/Account/ORLIN/SavedVariables/Quellmoor.lua',
      command: 'save_sync_config',
      args: { savedVariablesPath: '/games/Ember/WTF/Account/ORLIN/SavedVariables/Quellmoor.lua' },
    },
    { field: 'interval', value: '45', command: 'set_update_interval', args: { minutes: 45 } },
  ];

  test('presses the button of its row', async (t) => {
    for (const c of fields) {
      await t.test(c.field, async (tc) => {
        const world = await suite.loaded(tc, { setup: (host, w) => configure(host, w, { verify: false }) });
        await world.page.evaluate(() => {
          window.__enterPrevented = [];
          document.addEventListener('keydown', (event) => {
            if (event.key === 'Enter') window.__enterPrevented.push(event.defaultPrevented);
          });
        });
        await world.page.fill(`#${c.field}`, c.value);
        await world.page.press(`#${c.field}`, 'Enter');
        await world.answered(c.command);
        await world.settle();
        const [call] = world.callsOf(c.command);
        for (const [key, value] of Object.entries(c.args)) assert.equal(call.args[key], value, key);
        assert.equal(call.ok, true, call.error);
        assert.deepEqual(await world.page.evaluate(() => window.__enterPrevented), [true]);
      });
    }
  });

  test('composing with an input method, Enter takes the composed text and presses nothing', async (t) => {
    const world = await suite.loaded(t, { setup: (host, w) => configure(host, w) });
    for (const c of fields) {
      const prevented = await world.page.evaluate((id) => {
        const event = new KeyboardEvent('keydown', {
          key: 'Enter', isComposing: true, bubbles: true, cancelable: true,
        });
        document.getElementById(id).dispatchEvent(event);
        return event.defaultPrevented;
      }, c.field);
      assert.equal(prevented, false, c.field);
    }
    await world.settle();
    for (const command of ['save_token', 'save_sync_config', 'set_update_interval', 'get_sync_config']) {
      assert.equal(world.callsOf(command).length, 0, command);
    }
  });
});
