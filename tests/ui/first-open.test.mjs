// The first minute and the game's rhythm: a page that opens on an empty path looks
// for the file itself, the Linux words for the path, a save of the game synced as
// soon as the shell says the schedule has moved, and a page loaded again after it was
// released catching up at once.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { DEMO_TOKEN, Suite } from './harness.mjs';

const suite = new Suite();
before(() => suite.start());
after(() => suite.stop());

const found = (account, edition, path) => ({
  path, account, gameFolder: path.replace(/\/WTF\/.*$/, ''), edition, modifiedUnixSeconds: 1700000000,
});
const CURRENT = found('ORLIN', '_current_', '/games/Embervault/_current_/WTF/Account/ORLIN/SavedVariables/Quellmoor.lua');
const HERITAGE = found('ORLIN', '_heritage_', '/games/Embervault/_heritage_/WTF/Account/ORLIN/SavedVariables/Quellmoor.lua');
const PLAIN = found('MAREVA', null, '/games/Lanterncall/WTF/Account/MAREVA/SavedVariables/Quellmoor.lua');

// A stored address the first-open search must leave as it is.
const ADDRESS = 'https://guild.example.com/members';

// Every call that would store a path.
const saves = (world) => world.callsOf('save_saved_variables_path').length + world.callsOf('save_sync_config').length;

async function firstOpen(t, options) {
  const world = await suite.loaded(t, {
    setup: (host) => host.call('save_sync_config', { apiBaseUrl: ADDRESS, savedVariablesPath: '' }),
    ...options,
  });
  await world.answered('find_saved_variables');
  await world.settle();
  return world;
}

describe('a page that opens on an empty path', () => {
  const saved = [
    { name: 'one file with an edition', file: CURRENT, line: 'Found your SavedVariables file for account ORLIN (_current_).' },
    { name: 'one file without one', file: PLAIN, line: 'Found your SavedVariables file for account MAREVA.' },
  ];
  test('finds exactly one file and saves it, the address unchanged', async (t) => {
    for (const c of saved) {
      await t.test(c.name, async (tc) => {
        const world = await firstOpen(tc, { resolve: { find_saved_variables: [c.file] } });
        // The path alone: the core keeps the address as stored.
        assert.deepEqual(world.callsOf('save_saved_variables_path').map((call) => call.args),
          [{ savedVariablesPath: c.file.path }]);
        assert.equal(world.callsOf('save_sync_config').length, 0);
        const status = await world.host.call('get_status');
        assert.equal(status.savedVariablesPath, c.file.path);
        assert.equal(status.apiBaseUrl, ADDRESS);
        assert.equal(await world.page.inputValue('#saved-variables'), c.file.path);
        assert.equal(await world.page.inputValue('#api-url'), ADDRESS);
        assert.equal(await world.text('find-status'), c.line);
        assert.equal(await world.text('sync-status'), 'Ready to upload SavedVariables.');
        assert.equal(await world.hidden('error'), true);
      });
    }
  });

  test('lists several, newest first, and saves nothing until the member picks and saves', async (t) => {
    const world = await firstOpen(t, { resolve: { find_saved_variables: [CURRENT, HERITAGE, PLAIN] } });
    assert.equal(await world.text('find-status'), 'Found 3 files, newest first. Pick yours:');
    assert.equal(await world.page.locator('#found-files button').count(), 3);
    assert.equal(saves(world), 0);
    assert.equal((await world.host.call('get_status')).savedVariablesPath, '');
  });

  const silent = [
    { name: 'none found', options: { resolve: { find_saved_variables: [] } } },
    { name: 'the search failing', options: { reject: { find_saved_variables: 'poisoned lock: another task failed inside' } } },
  ];
  test('says nothing and changes nothing when there is nothing to offer', async (t) => {
    for (const c of silent) {
      await t.test(c.name, async (tc) => {
        const world = await firstOpen(tc, c.options);
        assert.equal(await world.hidden('find-status'), true);
        assert.equal(await world.hidden('found-files'), true);
        assert.equal(await world.hidden('error'), true);
        assert.equal(await world.page.inputValue('#saved-variables'), '');
        assert.equal(saves(world), 0);
      });
    }
  });

  test('with a path stored, nothing is searched', async (t) => {
    const world = await suite.loaded(t, {
      setup: (host, w) => host.call('save_sync_config', { apiBaseUrl: ADDRESS, savedVariablesPath: w.game.savedVariables }),
      resolve: { find_saved_variables: [CURRENT] },
    });
    assert.equal(world.callsOf('find_saved_variables').length, 0);
    assert.equal(await world.hidden('find-status'), true);
  });

  test('a path the member typed meanwhile is theirs', async (t) => {
    let searchEnds;
    const searching = new Promise((resolve) => { searchEnds = resolve; });
    const world = await suite.loaded(t, {
      setup: (host) => host.call('save_sync_config', { apiBaseUrl: ADDRESS, savedVariablesPath: '' }),
      transform: { find_saved_variables: async () => { await searching; return [CURRENT]; } },
    });
    await world.page.fill('#saved-variables', '/games/typed/Quellmoor.lua');
    searchEnds();
    await world.answered('find_saved_variables');
    await world.settle();
    assert.equal(saves(world), 0);
    assert.equal(await world.page.inputValue('#saved-variables'), '/games/typed/Quellmoor.lua');
  });
});

describe('the path in the words of the desktop', () => {
  const cases = [
    { platform: 'linux', placeholder: '…/drive_c/Program Files (x86)/…/WTF/Account/NAME/SavedVariables/Quellmoor.lua' },
    { platform: 'windows', placeholder: '...\\WTF\\Account\\NAME\\SavedVariables\\Quellmoor.lua' },
    { platform: undefined, placeholder: '...\\WTF\\Account\\NAME\\SavedVariables\\Quellmoor.lua' },
  ];
  test('the SavedVariables placeholder', async (t) => {
    for (const c of cases) {
      await t.test(String(c.platform), async (tc) => {
        const world = await suite.loaded(tc, { platform: c.platform });
        assert.equal(await world.page.getAttribute('#saved-variables', 'placeholder'), c.placeholder);
      });
    }
  });
});

describe('a save of the game', () => {
  // A stored path and token; the schedule an interval ahead until the test says the
  // game saved (the core then moves the next update to now).
  async function savedWorld(t, { dueAtLoad = false } = {}) {
    const schedule = { due: dueAtLoad };
    const world = await suite.world(t, {
      setup: async (host, w) => {
        await host.call('save_sync_config', { apiBaseUrl: suite.site.url, savedVariablesPath: w.game.savedVariables });
        await host.call('save_token', { token: DEMO_TOKEN });
      },
      transform: { get_status: (s) => (schedule.due ? { ...s, nextUpdateUnixSeconds: 1 } : s) },
    });
    await world.answered('get_status');
    await world.settle();
    return { world, schedule };
  }
  const uploads = async () => (await suite.site.syncRequests()).filter((r) => r.path === '/sync/savedvariables');

  test('is synced as soon as the bridge says the sync is due, not at the next poll', async (t) => {
    await suite.site.reset();
    const { world, schedule } = await savedWorld(t);
    assert.equal((await uploads()).length, 0);
    schedule.due = true;
    await world.dispatch('sync-now');
    await world.synced();
    assert.equal((await uploads()).length, 1, 'no poll tick has passed: the news started it');
  });

  test('a page loaded while the update is due runs it as it loads', async (t) => {
    await suite.site.reset();
    const { world } = await savedWorld(t, { dueAtLoad: true });
    await world.synced();
    assert.equal((await uploads()).length, 1);
    assert.equal(world.callsOf('get_status').length, 1, 'before any poll');
  });
});
