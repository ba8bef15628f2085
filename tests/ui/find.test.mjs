// Finding the SavedVariables file: "Find", "Browse…", and the option to sync when
// the game saves the file. Neither Find nor Browse saves anything.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Suite } from './harness.mjs';

const suite = new Suite();
before(() => suite.start());
after(() => suite.stop());

// With a path stored, as a member has who presses Find: a page that opens on an empty
// path looks for the file by itself (first-open.test.mjs).
const loaded = (t, options) => suite.loaded(t, {
  setup: (host, w) => host.call('save_sync_config', { apiBaseUrl: '', savedVariablesPath: w.game.savedVariables }),
  ...options,
});

const found = (account, edition, path, modified) => ({
  path, account, gameFolder: path.replace(/\/WTF\/.*$/, ''), edition, modifiedUnixSeconds: modified,
});
const CURRENT = found('ORLIN', '_current_', '/games/Embervault/_current_/WTF/Account/ORLIN/SavedVariables/Quellmoor.lua', 1700000000);
const HERITAGE = found('ORLIN', '_heritage_', '/games/Embervault/_heritage_/WTF/Account/ORLIN/SavedVariables/Quellmoor.lua', 1690000000);
const PLAIN = found('MAREVA', null, '/games/Lanterncall/WTF/Account/MAREVA/SavedVariables/Quellmoor.lua', 1600000000);

async function clickFind(world) {
  const answer = world.nextAnswer('find_saved_variables');
  await world.page.click('#find-saved-variables');
  await answer();
  await world.settle();
}

describe('"Find"', () => {
  test('with no file found says so and changes nothing', async (t) => {
    const world = await loaded(t, { resolve: { find_saved_variables: [] } });
    const before = await world.page.inputValue('#saved-variables');
    await clickFind(world);
    assert.equal(await world.text('find-status'), 'No SavedVariables file of Quellmoor found. Use Browse… to pick it.');
    assert.equal(await world.page.inputValue('#saved-variables'), before);
    assert.equal(await world.hidden('found-files'), true);
    assert.equal(world.callsOf('save_sync_config').length, 0);
  });

  test('with one file fills the field, without saving', async (t) => {
    const world = await loaded(t, { resolve: { find_saved_variables: [CURRENT] } });
    await clickFind(world);
    assert.equal(await world.page.inputValue('#saved-variables'), CURRENT.path);
    assert.equal(await world.text('find-status'),
      'Found the file of ORLIN — _current_. Press Save connection to use it.');
    assert.equal(await world.hidden('found-files'), true);
    assert.equal(world.callsOf('save_sync_config').length, 0);
  });

  test('with several lists them newest first, and a pick fills the field', async (t) => {
    const world = await loaded(t, { resolve: { find_saved_variables: [CURRENT, HERITAGE, PLAIN] } });
    await clickFind(world);
    assert.equal(await world.text('find-status'), 'Found 3 files, newest first. Pick yours:');
    const choices = world.page.locator('#found-files button');
    assert.deepEqual(await choices.allTextContents(), [
      `ORLIN — _current_${CURRENT.path}`,
      `ORLIN — _heritage_${HERITAGE.path}`,
      `MAREVA${PLAIN.path}`,
    ]);
    await choices.nth(2).click();
    assert.equal(await world.page.inputValue('#saved-variables'), PLAIN.path);
    assert.equal(await world.hidden('found-files'), true);
    assert.equal(await world.text('find-status'), 'Chose the file of MAREVA. Press Save connection to use it.');
    assert.equal(world.callsOf('save_sync_config').length, 0);
  });

  test('through the real core finds the files beside the path that is set', async (t) => {
    const world = await loaded(t);
    await world.page.fill('#saved-variables', world.game.savedVariables);
    await world.page.click('#save-connection');
    await world.answered('get_status', 2);
    await clickFind(world);
    assert.equal(await world.page.inputValue('#saved-variables'), world.game.savedVariables);
    assert.match(await world.text('find-status'), /^Found the file of /);
  });

  test('a failure shows its text on the error line', async (t) => {
    const world = await loaded(t, { reject: { find_saved_variables: 'poisoned lock: another task failed inside' } });
    await clickFind(world);
    assert.equal(await world.text('error'), 'poisoned lock: another task failed inside');
    assert.equal(await world.hidden('find-status'), true);
  });
});

describe('"Browse…"', () => {
  const cases = [
    { name: 'cancelled leaves the field as it was', answer: null, field: '', line: null },
    { name: 'a chosen file fills the field', answer: '/games/Embervault/WTF/Account/ORLIN/SavedVariables/Quellmoor.lua',
      field: '/games/Embervault/WTF/Account/ORLIN/SavedVariables/Quellmoor.lua',
      line: 'Chose the file. Press Save connection to use it.' },
  ];
  for (const c of cases) {
    test(c.name, async (t) => {
      const world = await loaded(t, { resolve: { choose_saved_variables_file: c.answer } });
      await world.page.fill('#saved-variables', '');
      const answer = world.nextAnswer('choose_saved_variables_file');
      await world.page.click('#browse-saved-variables');
      await answer();
      await world.settle();
      assert.equal(await world.page.inputValue('#saved-variables'), c.field);
      if (c.line === null) assert.equal(await world.hidden('find-status'), true);
      else assert.equal(await world.text('find-status'), c.line);
      assert.equal(world.callsOf('save_sync_config').length, 0);
    });
  }

  test('without a desktop to show the dialog says so', async (t) => {
    const world = await loaded(t);
    const answer = world.nextAnswer('choose_saved_variables_file');
    await world.page.click('#browse-saved-variables');
    await answer();
    await world.waitForText('error', 'No file dialog is available here.');
  });
});

describe('"Also sync when the game saves the file"', () => {
  test('shows the saved choice and keeps a change', async (t) => {
    const world = await loaded(t);
    await world.answered('get_sync_when_game_saves');
    assert.equal(await world.page.isChecked('#sync-on-save'), true);

    const answer = world.nextAnswer('set_sync_when_game_saves');
    await world.page.click('#sync-on-save');
    await answer();
    assert.deepEqual(world.callsOf('set_sync_when_game_saves')[0].args, { enabled: false });

    assert.equal(await world.host.call('get_sync_when_game_saves'), false, 'the core keeps it');
    assert.equal(await world.page.isChecked('#sync-on-save'), false);
  });

  test('a refused change puts the box back and shows why', async (t) => {
    const world = await loaded(t, { reject: { set_sync_when_game_saves: 'Permission denied (os error 13)' } });
    await world.answered('get_sync_when_game_saves');
    await world.page.click('#sync-on-save');
    await world.waitForText('error', 'Permission denied (os error 13)');
    assert.equal(await world.page.isChecked('#sync-on-save'), true);
  });
});
