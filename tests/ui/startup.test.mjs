// Start-up: the page's own start texts, the first status, and what starts a sync
// unasked: the core's word that one is due, and the 30-second poll behind it.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Suite, configure } from './harness.mjs';

const suite = new Suite();
before(() => suite.start());
after(() => suite.stop());

const START_TEXTS = {
  'token-status': 'Checking token status…',
  'last-update': 'Not yet synced',
  'next-update': 'Loading…',
  'autostart-status': 'Checking startup setting…',
  'sync-status': 'Sync engine is not connected yet.',
  'relay-status': '',
  error: '',
};

const MINUTE = 60 * 1000;

describe('start-up', () => {
  test('the page shows its start texts until the first status arrives', async (t) => {
    const world = await suite.world(t, { holdStart: true });
    const { page } = world;
    assert.deepEqual(await world.texts(...Object.keys(START_TEXTS)), START_TEXTS);
    assert.equal(await world.hidden('relay-status'), true);
    assert.equal(await world.hidden('error'), true);
    assert.equal(await page.inputValue('#interval'), '30');
    assert.equal(await page.inputValue('#api-url'), '');
    assert.equal(await page.inputValue('#saved-variables'), '');
    // The ellipsis is the one character U+2026.
    assert.match(await world.text('next-update'), /\u2026$/);
    assert.deepEqual(world.calls.map((c) => c.cmd), ['has_token']);

    world.release();
    await world.answered('get_status');
    await world.settle();
    const status = await world.status();
    assert.deepEqual(await world.texts('token-status', 'last-update', 'next-update', 'autostart-status', 'sync-status'), {
      'token-status': 'No token saved. Ask a GM or Officer for one.',
      'last-update': 'Not yet synced',
      'next-update': await world.timeText(world.lastAnswer('get_status').nextUpdateUnixSeconds),
      'autostart-status': 'Does not start automatically at Windows login.',
      'sync-status': 'Set the SavedVariables file path to enable uploads.',
    });
    assert.equal(await page.inputValue('#api-url'), status.apiBaseUrl);
    assert.equal(await page.inputValue('#interval'), '30');
    assert.equal(await page.isChecked('#autostart'), false);
    await world.answered('get_sync_when_game_saves');
    // No path stored yet: the page looks for the file by itself, without waiting.
    assert.deepEqual(world.calls.map((c) => c.cmd),
      ['has_token', 'get_status', 'find_saved_variables', 'get_sync_when_game_saves']);
  });

  const firstStatusCases = [
    {
      name: 'verified token and a SavedVariables path',
      setup: (host, world) => configure(host, world),
      tokenLine: (checked) => `Token verified for Aldric in Quellmoor Vanguard (checked ${checked}).`,
      syncLine: 'Ready to upload SavedVariables.',
    },
    {
      name: 'token stored but not verified',
      setup: (host, world) => configure(host, world, { verify: false }),
      tokenLine: () => 'Token saved but not verified yet — click Verify & save to check it with the website.',
      syncLine: 'Ready to upload SavedVariables.',
    },
    {
      name: 'verified with a guild name only',
      setup: async (host, world) => {
        await configure(host, world, { verify: false });
        await host.call('save_token_verification', { memberName: '  ', guildName: 'Quellmoor Vanguard' });
      },
      tokenLine: (checked) => `Token verified for this member in Quellmoor Vanguard (checked ${checked}).`,
      syncLine: 'Ready to upload SavedVariables.',
    },
    {
      name: 'verified with a member name only and no check time',
      setup: async (host, world) => {
        await configure(host, world, { verify: false });
        await host.call('save_token_verification', { memberName: 'Aldric', guildName: '' });
      },
      transform: { get_status: (s) => ({ ...s, verifiedAtUnixSeconds: null }) },
      tokenLine: () => 'Token verified for Aldric.',
      syncLine: 'Ready to upload SavedVariables.',
    },
    {
      name: 'verification time 0 leaves the time out',
      setup: (host, world) => configure(host, world),
      transform: { get_status: (s) => ({ ...s, verifiedAtUnixSeconds: 0 }) },
      tokenLine: () => 'Token verified for Aldric in Quellmoor Vanguard.',
      syncLine: 'Ready to upload SavedVariables.',
    },
    {
      name: 'a verification record without a token',
      setup: (host) => host.call('save_token_verification', { memberName: 'Aldric', guildName: 'Quellmoor Vanguard' }),
      tokenLine: (checked) => `Token verified for Aldric in Quellmoor Vanguard (checked ${checked}).`,
      syncLine: 'Set the SavedVariables file path to enable uploads.',
    },
    {
      name: 'launch at login enabled and another interval',
      setup: async (host) => {
        await host.call('set_autostart', { enabled: true });
        await host.call('set_update_interval', { minutes: 45 });
      },
      tokenLine: () => 'No token saved. Ask a GM or Officer for one.',
      syncLine: 'Set the SavedVariables file path to enable uploads.',
      autostart: true,
      interval: '45',
    },
    {
      name: 'an earlier successful sync in this run',
      setup: async (host, world) => {
        await configure(host, world);
        await host.call('record_sync_result', { ok: true, message: 'Uploaded earlier.' });
      },
      tokenLine: (checked) => `Token verified for Aldric in Quellmoor Vanguard (checked ${checked}).`,
      syncLine: 'Last sync succeeded: Uploaded earlier.',
    },
    {
      name: 'an earlier failed sync with no message',
      setup: async (host, world) => {
        await configure(host, world);
        await host.call('record_sync_result', { ok: false, message: '' });
      },
      transform: { get_status: (s) => ({ ...s, lastSyncMessage: null }) },
      tokenLine: (checked) => `Token verified for Aldric in Quellmoor Vanguard (checked ${checked}).`,
      syncLine: 'Last sync failed: ',
    },
  ];

  test('the first status', async (t) => {
    let world = null;
    for (const c of firstStatusCases) {
      await t.test(c.name, async () => {
        // One page, loaded again over a fresh bridge-host for each case.
        if (world === null) world = await suite.world(t, { setup: c.setup, transform: c.transform });
        else await world.restart({ setup: c.setup, transform: c.transform });
        await world.answered('get_status');
        await world.settle();
        const status = await world.status();
        const checked = status.verifiedAtUnixSeconds ? await world.timeText(status.verifiedAtUnixSeconds) : null;
        assert.equal(await world.text('token-status'), c.tokenLine(checked));
        assert.equal(await world.text('sync-status'), c.syncLine);
        assert.equal(await world.text('last-update'), status.lastUpdateUnixSeconds === null
          ? 'Not yet synced' : await world.timeText(status.lastUpdateUnixSeconds));
        assert.equal(await world.text('next-update'), await world.timeText(world.lastAnswer('get_status').nextUpdateUnixSeconds));
        assert.equal(await world.page.isChecked('#autostart'), Boolean(c.autostart));
        assert.equal(await world.text('autostart-status'), c.autostart
          ? 'Starts automatically at Windows login.' : 'Does not start automatically at Windows login.');
        assert.equal(await world.page.inputValue('#interval'), c.interval ?? '30');
        assert.equal(await world.page.inputValue('#api-url'), status.apiBaseUrl);
        assert.equal(await world.page.inputValue('#saved-variables'), status.savedVariablesPath);
        assert.equal(await world.hidden('error'), true);
      });
    }
  });

  test('a failing has_token is shown, the fields keep their start values, and the first poll fills only the status lines', async (t) => {
    const world = await suite.world(t, {
      setup: (host, w) => configure(host, w),
      reject: { has_token: 'Couldn\'t access platform secure storage: no keyring' },
    });
    await world.waitForText('error', 'Couldn\'t access platform secure storage: no keyring');
    await world.settle();
    assert.equal(world.callsOf('get_status').length, 0);
    assert.equal(await world.text('token-status'), START_TEXTS['token-status']);
    assert.equal(await world.text('sync-status'), START_TEXTS['sync-status']);

    await world.pollAfter(30 * 1000);
    assert.equal(await world.text('sync-status'), 'Ready to upload SavedVariables.');
    assert.match(await world.text('token-status'), /^Token verified for Aldric in Quellmoor Vanguard/);
    assert.notEqual(await world.text('next-update'), START_TEXTS['next-update']);
    assert.equal(await world.page.inputValue('#api-url'), '');
    assert.equal(await world.page.inputValue('#saved-variables'), '');
    assert.equal(await world.page.inputValue('#interval'), '30');
    // A tick that starts no sync leaves the error line alone.
    assert.equal(await world.text('error'), 'Couldn\'t access platform secure storage: no keyring');
  });
});

describe('the poll', () => {
  test('ticks every 30 seconds, the first 30 seconds after load, and starts nothing before the next-update time', async (t) => {
    const world = await suite.world(t, { setup: (host, w) => configure(host, w) });
    await world.answered('get_status');
    await world.page.clock.fastForward(29 * 1000);
    await world.settle();
    assert.equal(world.callsOf('get_status').length, 1, 'no tick before 30 seconds');

    await world.pollAfter(1000);
    await world.pollAfter(30 * 1000);
    await world.pollAfter(20 * MINUTE);
    assert.equal(world.callsOf('get_status').length, 4);
    assert.equal(world.callsOf('get_sync_config').length, 0);
    assert.deepEqual(await suite.site.requests(), []);
    assert.equal((await world.status()).lastSyncOk, null);
  });

  test('a status whose next-update time is 0 never starts a sync', async (t) => {
    const world = await suite.world(t, {
      setup: (host, w) => configure(host, w),
      transform: { get_status: (s) => ({ ...s, nextUpdateUnixSeconds: 0 }) },
    });
    await world.answered('get_status');
    await world.pollAfter(3 * 24 * 60 * MINUTE);
    await world.pollAfter(30 * 1000);
    assert.equal(world.callsOf('get_sync_config').length, 0);
    assert.deepEqual(await suite.site.requests(), []);
  });

  test('a tick after the next-update time runs one sync, and the recorded result moves the schedule on', async (t) => {
    const world = await suite.world(t, { setup: (host, w) => configure(host, w) });
    await world.answered('get_status');
    const before = await world.status();

    // Past the core's next-update time (start-up plus the 30-minute interval).
    await world.pollAfter(31 * MINUTE);
    await world.synced();
    const uploads = (await suite.site.syncRequests()).filter((r) => r.path === '/sync/savedvariables');
    assert.equal(uploads.length, 1);
    const after_ = await world.status();
    assert.equal(after_.lastSyncOk, true);
    assert.ok(after_.nextUpdateUnixSeconds >= before.nextUpdateUnixSeconds);
    assert.equal(await world.text('next-update'), await world.timeText(world.lastAnswer('record_sync_result').nextUpdateUnixSeconds));
  });

  test('a status that says a sync is due runs one, at load and at a tick, whatever the next-update time', async (t) => {
    const schedule = { due: true };
    const world = await suite.world(t, {
      setup: (host, w) => configure(host, w),
      transform: { get_status: (s) => ({ ...s, syncDue: schedule.due }) },
    });
    await world.syncsEnded(1);
    assert.equal(world.callsOf('get_status').length, 1, 'at load, before any poll');
    schedule.due = false;
    await world.pollAfter(30 * 1000);
    assert.equal(world.callsOf('record_sync_result').length, 1);
    schedule.due = true;
    await world.pollAfter(30 * 1000);
    await world.syncsEnded(2);
    const uploads = (await suite.site.syncRequests()).filter((r) => r.path === '/sync/savedvariables');
    assert.equal(uploads.length, 2);
  });

  test('the core\'s word that a sync is due runs one at once, without a poll tick', async (t) => {
    const world = await suite.loaded(t, { setup: (host, w) => configure(host, w) });
    await world.dispatch('sync-now');
    await world.syncsEnded(1);
    assert.equal(world.callsOf('get_status').length, 1);
    const status = await world.status();
    assert.equal(status.lastSyncOk, true);
    assert.equal(status.lastSyncReason, 'ok');
    assert.equal((await suite.site.syncRequests()).filter((r) => r.path === '/sync/savedvariables').length, 1);
  });

  test('a shorter interval makes the sync due sooner', async (t) => {
    const world = await suite.world(t, {
      setup: async (host, w) => {
        await configure(host, w);
        await host.call('set_update_interval', { minutes: 1 });
      },
    });
    await world.answered('get_status');
    await world.pollAfter(30 * 1000);
    assert.equal(world.callsOf('get_sync_config').length, 0, 'not due 30 seconds in');
    await world.pollAfter(2 * MINUTE);
    await world.synced();
    assert.equal((await world.status()).lastSyncOk, true);
  });
});
