// One sync: the upload as the website sees it, the message and the recorded result,
// the download and the add-on data file, the relay and calendar sentences, and every
// way an upload can fail.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';
import {
  DEMO_TOKEN, DEMO_UPLOAD, DEMO_WEBDATA, OTHER_GUILD_TOKEN, Suite, configure, eventually,
} from './harness.mjs';

const suite = new Suite();
before(() => suite.start());
after(() => suite.stop());

const DEMO_MESSAGE = 'Uploaded 3 characters, 8 skills, 142 recipes, 17 equipped items, 64 bag items, 4 tenure records.';
const DEMO_RELAY = 'Relayed 5 guildmate characters, 9 sections updated, 1 stale section ignored.';
const MINUTE = 60 * 1000;

// SavedVariables text that must travel byte for byte: CR LF, quotes, backslashes,
// non-ASCII and a byte-order mark.
const SAVED_VARIABLES = '\uFEFFQuellmoorDB = {\r\n  ["note"] = "Ærwyn\'s \\"raid\\" — \u{1F409}",\r\n  ["meshRelay"] = {},\r\n}\r\n';

async function syncedWorld(t, options = {}) {
  const world = await suite.world(t, {
    game: { savedVariablesText: SAVED_VARIABLES },
    setup: (host, w) => configure(host, w),
    ...options,
  });
  await world.answered('get_status');
  await world.settle();
  return world;
}

async function clickSync(world, count = 1) {
  await world.page.click('#sync-now');
  await world.synced(count);
}

// The sync-down has ended when its write was answered, or when the download came
// back and nothing followed it.
async function downloadEnded(world) {
  await eventually(async () => (await suite.site.syncRequests()).some((r) => r.path === '/sync/webdata'), 'the download');
  await world.settle();
  await new Promise((resolve) => { setTimeout(resolve, 200); });
  await world.settle();
}

describe('a successful sync', () => {
  test('uploads the SavedVariables text, records the counts, downloads the data and writes the add-on file', async (t) => {
    const world = await syncedWorld(t);
    await clickSync(world);
    await world.answered('write_web_sync_data');
    await world.waitForText('relay-status', `${DEMO_RELAY} 3 calendar events synced to the addon.`);

    const requests = await suite.site.requests();
    const preflight = requests.find((r) => r.method === 'OPTIONS' && r.path === '/sync/savedvariables');
    assert.ok(preflight, 'the upload was preflighted');
    assert.deepEqual(preflight.headers['access-control-request-headers'].split(',').sort(), ['authorization', 'content-type']);

    const sent = requests.filter((r) => r.method !== 'OPTIONS');
    assert.deepEqual(sent.map((r) => `${r.method} ${r.path}?${r.query}`), [
      'POST /sync/savedvariables?', 'GET /sync/webdata?character=Aldric',
    ]);
    const [upload, download] = sent;
    assert.equal(upload.headers.authorization, `Bearer ${DEMO_TOKEN}`);
    assert.equal(upload.headers['content-type'], 'application/json');
    assert.equal(upload.headers.origin, suite.pageServer.origin);
    assert.equal(upload.headers.cookie, undefined);
    assert.equal(upload.body, JSON.stringify({ text: SAVED_VARIABLES }));
    assert.deepEqual(JSON.parse(upload.body), { text: SAVED_VARIABLES });
    assert.equal(download.headers.authorization, `Bearer ${DEMO_TOKEN}`);
    assert.equal(download.headers['content-type'], undefined);
    assert.equal(download.body, '');

    const status = await world.status();
    assert.equal(status.lastSyncOk, true);
    assert.equal(status.lastSyncMessage, DEMO_MESSAGE);
    assert.notEqual(status.lastUpdateUnixSeconds, null);
    assert.deepEqual(await world.texts('sync-status', 'last-update', 'next-update'), {
      'sync-status': `Last sync succeeded: ${DEMO_MESSAGE}`,
      'last-update': await world.timeText(status.lastUpdateUnixSeconds),
      'next-update': await world.timeText(status.nextUpdateUnixSeconds),
    });
    assert.equal(await world.hidden('error'), true);
    assert.equal(await world.hidden('relay-status'), false);

    const [write] = world.callsOf('write_web_sync_data');
    assert.deepEqual(write.args, { webData: DEMO_WEBDATA });
    assert.ok(fs.existsSync(world.game.dataFile), 'WebSyncBridgeData.lua was written');
    const lua = fs.readFileSync(world.game.dataFile, 'utf8');
    assert.match(lua, /^-- WebSyncBridgeData\.lua/);
    assert.match(lua, /Ember Vault, first wing/);
    assert.match(lua, /Quillby/);
  });

  const downloadQueries = [
    { name: 'no armoryCharacter', armory: undefined, query: '', url: '/sync/webdata' },
    { name: 'an empty armoryCharacter', armory: '', query: '', url: '/sync/webdata' },
    { name: 'an armoryCharacter that is not text counts as none', armory: { name: 'Mira' }, query: '', url: '/sync/webdata' },
    { name: 'a name with a space', armory: 'Mira Dawn', query: 'character=Mira+Dawn', url: '/sync/webdata?character=Mira+Dawn' },
    {
      name: 'reserved and non-ASCII characters',
      armory: 'Ærwyn&co/1+1=2',
      query: 'character=%C3%86rwyn%26co%2F1%2B1%3D2',
      url: '/sync/webdata?character=%C3%86rwyn%26co%2F1%2B1%3D2',
    },
  ];
  test('the download asks for the upload\'s armoryCharacter only when it has one', async (t) => {
    const world = await syncedWorld(t);
    for (const [i, c] of downloadQueries.entries()) {
      await t.test(c.name, async () => {
        await suite.site.reset();
        const answer = { ...DEMO_UPLOAD };
        if (c.armory === undefined) delete answer.armoryCharacter;
        else answer.armoryCharacter = c.armory;
        await suite.site.next({ path: '/sync/savedvariables', body: answer });
        await clickSync(world, i + 1);
        await world.answered('write_web_sync_data', i + 1);
        const download = (await suite.site.syncRequests()).find((r) => r.path === '/sync/webdata');
        assert.equal(download.query, c.query);
        assert.equal(download.url, c.url);
      });
    }
  });

  const sentences = [
    {
      name: 'singular nouns throughout',
      upload: { relayPeers: 1, relayedCharacters: 1, relaySectionsApplied: 1, relaySectionsSkipped: 1, relayUnmatchedTalents: 0 },
      calendar: [{ id: 'a' }],
      line: 'Relayed 1 guildmate character, 1 section updated, 1 stale section ignored. 1 calendar event synced to the addon.',
    },
    {
      name: 'plural nouns throughout, unmatched talents included',
      upload: { relayPeers: 2, relayedCharacters: 2, relaySectionsApplied: 2, relaySectionsSkipped: 2, relayUnmatchedTalents: 2 },
      calendar: [{ id: 'a' }, { id: 'b' }],
      line: 'Relayed 2 guildmate characters, 2 sections updated, 2 stale sections ignored, 2 unmatched talent tokens. 2 calendar events synced to the addon.',
    },
    {
      name: 'one unmatched talent and missing counts as 0',
      upload: { relayPeers: 3, relayUnmatchedTalents: 1, relayedCharacters: null },
      calendar: [],
      line: 'Relayed 0 guildmate characters, 0 sections updated, 0 stale sections ignored, 1 unmatched talent token. 0 calendar events synced to the addon.',
    },
    {
      name: 'relay counts given as text count as 0',
      upload: { relayPeers: '1', relayedCharacters: '4', relaySectionsApplied: '1', relaySectionsSkipped: '0' },
      calendar: [{ id: 'a' }, { id: 'b' }, { id: 'c' }],
      line: '3 calendar events synced to the addon.',
    },
    {
      name: 'no relayed peers: the calendar sentence stands alone',
      upload: { relayPeers: 0, relayedCharacters: 5, relaySectionsApplied: 5, relaySectionsSkipped: 5, relayUnmatchedTalents: 5 },
      calendar: [{ id: 'a' }],
      line: '1 calendar event synced to the addon.',
    },
    {
      name: 'a peer count that is not a number',
      upload: { relayPeers: 'several', relayedCharacters: 5 },
      calendar: [{ id: 'a' }, { id: 'b' }],
      line: '2 calendar events synced to the addon.',
    },
    {
      name: 'a document without a calendar array counts 0 events',
      upload: {},
      calendar: undefined,
      line: '0 calendar events synced to the addon.',
    },
  ];
  test('relay and calendar line', async (t) => {
    const world = await syncedWorld(t);
    for (const [i, c] of sentences.entries()) {
      await t.test(c.name, async () => {
        await suite.site.next({ path: '/sync/savedvariables', body: { characters: 1, ...c.upload } });
        const document = { websiteUrl: 'http://guild.test' };
        if (c.calendar !== undefined) document.calendar = c.calendar;
        await suite.site.next({ path: '/sync/webdata', body: document });
        await clickSync(world, i + 1);
        await world.answered('write_web_sync_data', i + 1);
        await world.waitForText('relay-status', c.line);
        assert.equal(await world.hidden('relay-status'), false);
      });
    }
  });

  test('an upload answer that is not JSON succeeds with every count 0, no relay sentence and a plain download', async (t) => {
    const world = await syncedWorld(t);
    await suite.site.next({ path: '/sync/savedvariables', status: 200, body: 'Thanks!', raw: true });
    await clickSync(world);
    await world.answered('write_web_sync_data');
    const message = 'Uploaded 0 characters, 0 skills, 0 recipes, 0 equipped items, 0 bag items, 0 tenure records.';
    assert.equal((await world.status()).lastSyncMessage, message);
    assert.equal(await world.text('sync-status'), `Last sync succeeded: ${message}`);
    await world.waitForText('relay-status', '3 calendar events synced to the addon.');
    const download = (await suite.site.syncRequests()).find((r) => r.path === '/sync/webdata');
    assert.equal(download.url, '/sync/webdata');
  });

  test('counts are shown as the website sent them, nulls and text as 0', async (t) => {
    const world = await syncedWorld(t);
    await suite.site.next({
      path: '/sync/savedvariables',
      status: 201,
      body: { characters: 12, professionSkills: null, recipes: '7', equipment: 1, bags: 2.5 },
    });
    await clickSync(world);
    assert.equal((await world.status()).lastSyncMessage,
      'Uploaded 12 characters, 0 skills, 0 recipes, 1 equipped items, 2.5 bag items, 0 tenure records.');
  });

  const quietDownloads = [
    { name: 'a 204 answer', answer: { status: 204, body: '', raw: true } },
    { name: 'a 404 answer', answer: { status: 404, body: { error: 'No data yet.' } } },
    { name: 'a 500 answer', answer: { status: 500, body: DEMO_WEBDATA } },
    { name: 'the JSON value null', answer: { status: 200, body: 'null', raw: true } },
    { name: 'the JSON value false', answer: { status: 200, body: 'false', raw: true } },
    { name: 'the JSON value 0', answer: { status: 200, body: '0', raw: true } },
    { name: 'empty JSON text', answer: { status: 200, body: '""', raw: true } },
    { name: 'a body that is not JSON', answer: { status: 200, body: '<html>maintenance</html>', raw: true } },
    { name: 'no answer at all', answer: { drop: true } },
    { name: 'a document the core refuses', answer: { status: 200, body: { calendar: 'tonight' } }, written: 'refused' },
  ];
  test('a download that fails changes nothing and shows nothing', async (t) => {
    const world = await syncedWorld(t);
    for (const [i, c] of quietDownloads.entries()) {
      await t.test(c.name, async () => {
        await suite.site.reset();
        fs.writeFileSync(world.game.dataFile, '-- the previous file\n');
        const writesBefore = world.callsOf('write_web_sync_data').length;
        await suite.site.next({ path: '/sync/webdata', ...c.answer });
        await clickSync(world, i + 1);
        await downloadEnded(world);
        const writes = world.callsOf('write_web_sync_data').slice(writesBefore);
        if (c.written === 'refused') {
          await world.answered('write_web_sync_data', writesBefore + 1);
          assert.equal(writes.length, 1);
          assert.equal(writes[0].ok, false);
        } else {
          assert.equal(writes.length, 0);
        }
        assert.equal(fs.readFileSync(world.game.dataFile, 'utf8'), '-- the previous file\n');
        assert.equal(await world.text('relay-status'), DEMO_RELAY);
        assert.equal(await world.hidden('error'), true);
        const status = await world.status();
        assert.equal(status.lastSyncOk, true);
        assert.equal(status.lastSyncMessage, DEMO_MESSAGE);
      });
    }
  });

  test('a missing add-on folder fails the write silently', async (t) => {
    const world = await syncedWorld(t, { game: { addonFolder: false, savedVariablesText: SAVED_VARIABLES } });
    await clickSync(world);
    await world.answered('write_web_sync_data');
    await world.settle();
    assert.match(world.callsOf('write_web_sync_data')[0].error, /^Addon folder not found: /);
    assert.equal(await world.text('relay-status'), DEMO_RELAY);
    assert.equal(await world.hidden('error'), true);
    assert.equal((await world.status()).lastSyncOk, true);
  });

  test('a base address with a path of its own keeps it', async (t) => {
    const world = await syncedWorld(t, { setup: (host, w) => configure(host, w, { apiBaseUrl: `${suite.site.url}/guild///` }) });
    await clickSync(world);
    const [upload] = await suite.site.syncRequests();
    assert.equal(upload.path, '/guild/sync/savedvariables');
    // guild-site has nothing under /guild: its 404 is the outcome.
    assert.equal((await world.status()).lastSyncMessage, 'Upload failed (404): Not found.');
  });
});

describe('a failed sync', () => {
  const failures = [
    {
      name: '401',
      answer: { status: 401, body: { error: 'Token revoked.' } },
      message: 'Token rejected by the website (revoked or expired).',
      tokenLine: 'Token rejected — ask a GM or Officer for a new one and verify it again.',
    },
    {
      name: '403 from a token of another guild',
      token: OTHER_GUILD_TOKEN,
      message: 'This token was issued for a different guild.',
    },
    {
      name: '500 with an error and a message',
      answer: { status: 500, body: { error: 'Database is down.', message: 'not this one' } },
      message: 'Upload failed (500): Database is down.',
    },
    {
      name: '500 with only a message',
      answer: { status: 500, body: { message: 'Database is down.' } },
      message: 'Upload failed (500): unknown error',
    },
    {
      name: '500 with neither',
      answer: { status: 500, body: {} },
      message: 'Upload failed (500): unknown error',
    },
    {
      name: '502 with a body that is not JSON',
      answer: { status: 502, body: '<html><body>Bad gateway</body></html>', raw: true },
      message: 'Upload failed (502): unknown error',
    },
    {
      name: '400 with a null error',
      answer: { status: 400, body: { error: null } },
      message: 'Upload failed (400): unknown error',
    },
    {
      name: 'no answer at all',
      answer: { drop: true },
      // Chromium's own text for a request that got no answer. The sync then ends in its
      // error path, which records and shows the text but leaves the relay line alone.
      message: 'Failed to fetch',
      relayKept: true,
    },
  ];
  test('an upload that fails is recorded as failed and shown', async (t) => {
    const world = await syncedWorld(t);
    let records = 0;
    for (const c of failures) {
      await t.test(c.name, async () => {
        await world.host.call('save_token', { token: c.token ?? DEMO_TOKEN });
        await world.host.call('save_token_verification', { memberName: 'Aldric', guildName: 'Quellmoor Vanguard' });
        // A success first, so that the failure has a relay line to take away.
        await suite.site.reset();
        await suite.site.next({ path: '/sync/savedvariables', body: DEMO_UPLOAD });
        await suite.site.next({ path: '/sync/webdata', body: DEMO_WEBDATA });
        records += 1;
        await clickSync(world, records);
        await world.waitForText('relay-status', `${DEMO_RELAY} 3 calendar events synced to the addon.`);
        await suite.site.reset();

        if (c.answer) await suite.site.next({ path: '/sync/savedvariables', ...c.answer });
        records += 1;
        await clickSync(world, records);
        await world.settle();

        const status = await world.status();
        assert.equal(status.lastSyncOk, false);
        assert.equal(status.lastSyncMessage, c.message);
        assert.equal(await world.text('sync-status'), `Last sync failed: ${c.message}`);
        await world.waitForText('error', c.message);
        assert.equal(await world.hidden('error'), false);
        if (c.relayKept) {
          assert.equal(await world.text('relay-status'), `${DEMO_RELAY} 3 calendar events synced to the addon.`);
        } else {
          assert.equal(await world.hidden('relay-status'), true);
          assert.equal(await world.text('relay-status'), '');
        }
        assert.deepEqual((await suite.site.syncRequests()).map((r) => r.path), ['/sync/savedvariables']);
        if (c.tokenLine) {
          await world.waitForText('token-status', c.tokenLine);
        } else {
          assert.match(await world.text('token-status'), /^Token verified for Aldric/);
          assert.equal(status.verifiedMember, 'Aldric');
        }
      });
    }
  });

  test('after a 401 the verification is cleared, the token kept, and the next poll says it needs checking', async (t) => {
    const world = await syncedWorld(t);
    await suite.site.next({ path: '/sync/savedvariables', status: 401, body: {} });
    await clickSync(world);
    await world.answered('save_token_verification');
    await world.settle();
    assert.deepEqual(world.callsOf('save_token_verification').map((c) => c.args), [{ memberName: '', guildName: '' }]);
    assert.equal(await world.text('token-status'), 'Token rejected — ask a GM or Officer for a new one and verify it again.');
    const status = await world.status();
    assert.equal(status.verifiedMember, null);
    assert.equal(status.verifiedGuild, null);
    assert.equal(status.verifiedAtUnixSeconds, null);
    assert.equal(await world.host.call('get_token'), DEMO_TOKEN);

    await world.pollAfter(30 * 1000);
    assert.equal(await world.text('token-status'),
      'Token saved but not verified yet — click Verify & save to check it with the website.');
  });

  test('a failure to clear the verification after a 401 is swallowed', async (t) => {
    const world = await syncedWorld(t, { reject: { save_token_verification: 'poisoned lock: another task failed inside' } });
    await suite.site.next({ path: '/sync/savedvariables', status: 401, body: {} });
    await clickSync(world);
    await world.answered('save_token_verification');
    await world.settle();
    assert.equal(await world.text('error'), 'Token rejected by the website (revoked or expired).');
    assert.equal(await world.text('token-status'), 'Token rejected — ask a GM or Officer for a new one and verify it again.');
  });

  test('with no token stored, every due poll says so and nothing is recorded', async (t) => {
    const world = await syncedWorld(t, { setup: (host, w) => configure(host, w, { token: null }) });
    const noToken = 'No sync token stored. Ask a GM or Officer for one, then paste it above.';
    await world.pollAfter(31 * MINUTE);
    await world.answered('get_token', 1);
    await world.waitForText('error', noToken);
    await world.pollAfter(30 * 1000);
    await world.answered('get_token', 2);
    await world.waitForText('error', noToken);
    await world.pollAfter(30 * 1000);
    await world.answered('get_token', 3);
    await world.settle();
    assert.equal(await world.text('error'), noToken);
    assert.equal(world.callsOf('record_sync_result').length, 0);
    const status = await world.status();
    assert.equal(status.lastSyncOk, null);
    assert.equal(status.lastSyncMessage, null);
    assert.deepEqual(await suite.site.requests(), []);
    assert.equal(await world.text('sync-status'), 'Ready to upload SavedVariables.');
  });

  test('with no SavedVariables path the sync fails in the core, is recorded and moves the schedule on', async (t) => {
    const world = await syncedWorld(t, {
      game: false,
      setup: async (host) => {
        await host.call('save_sync_config', { apiBaseUrl: suite.site.url, savedVariablesPath: '' });
        await host.call('save_token', { token: DEMO_TOKEN });
      },
    });
    const before_ = await world.status();
    await world.pollAfter(31 * MINUTE);
    await world.synced();
    const message = 'Set the SavedVariables file path first.';
    const status = await world.status();
    assert.equal(status.lastSyncOk, false);
    assert.equal(status.lastSyncMessage, message);
    assert.ok(status.nextUpdateUnixSeconds < before_.nextUpdateUnixSeconds, 'the retry comes five minutes on');
    assert.equal(await world.text('error'), message);
    assert.equal(await world.text('sync-status'), 'Set the SavedVariables file path to enable uploads.');
    assert.equal(world.callsOf('get_token').length, 0);
    assert.deepEqual(await suite.site.requests(), []);
  });

  test('a SavedVariables file that is missing is recorded with the core\'s text', async (t) => {
    const world = await syncedWorld(t);
    fs.rmSync(world.game.savedVariables);
    await clickSync(world);
    const status = await world.status();
    assert.equal(status.lastSyncOk, false);
    assert.ok(status.lastSyncMessage.startsWith(`Cannot read ${world.game.savedVariables}: `), status.lastSyncMessage);
    assert.equal(await world.text('error'), status.lastSyncMessage);
  });

  test('a sync that cannot record its result still shows its message', async (t) => {
    const world = await syncedWorld(t, { reject: { record_sync_result: 'poisoned lock: another task failed inside' } });
    await suite.site.next({ path: '/sync/savedvariables', status: 500, body: { error: 'Database is down.' } });
    await world.page.click('#sync-now');
    await world.answered('record_sync_result', 2);
    await world.settle();
    // The upload's failure recorded (refused), then the refusal itself, best effort.
    assert.deepEqual(world.callsOf('record_sync_result').map((c) => c.args), [
      { ok: false, message: 'Upload failed (500): Database is down.' },
      { ok: false, message: 'poisoned lock: another task failed inside' },
    ]);
    assert.equal(await world.text('error'), 'poisoned lock: another task failed inside');
  });
});

describe('one sync at a time', () => {
  test('while an upload waits for its answer, the button and the poll start no second sync', async (t) => {
    // The schedule says a sync is due at the first poll, 30 seconds on: well within the
    // upload's deadline, which a wait for the usual schedule would pass. Not due while
    // the page loads, or the page would run it then.
    const schedule = { due: false };
    const world = await syncedWorld(t, {
      transform: { get_status: (s) => (schedule.due ? { ...s, nextUpdateUnixSeconds: 1 } : s) },
    });
    await world.answered('get_sync_when_game_saves');
    await world.settle();
    schedule.due = true;
    await suite.site.next({ path: '/sync/savedvariables', hang: true });
    await world.page.click('#sync-now');
    await eventually(async () => (await suite.site.syncRequests()).length === 1, 'the upload');
    await world.page.click('#sync-now');
    await world.pollAfter(30 * 1000);
    await world.page.click('#sync-now');
    await world.settle();
    assert.equal(world.callsOf('get_sync_config').length, 1);
    assert.equal((await suite.site.syncRequests()).length, 1);
    assert.equal(world.callsOf('record_sync_result').length, 0);
  });

  test('the page tells the shell when each sync starts and when it has ended, whatever its outcome', async (t) => {
    const cases = [
      { name: 'a sync that succeeds and writes the add-on file', last: 'write_web_sync_data' },
      { name: 'a sync the website refuses', upload: { status: 500, body: {} }, last: 'record_sync_result' },
      { name: 'a sync with no token', setup: (host, w) => configure(host, w, { token: null }), last: 'get_token' },
    ];
    for (const c of cases) {
      await t.test(c.name, async (tc) => {
        const world = await syncedWorld(tc, c.setup ? { setup: c.setup } : {});
        if (c.upload) await suite.site.next({ path: '/sync/savedvariables', ...c.upload });
        await world.page.click('#sync-now');
        await world.answered('report_page_activity', 2);
        await world.settle();
        assert.deepEqual(world.callsOf('report_page_activity').map((x) => x.args), [{ syncing: true }, { syncing: false }]);
        const flow = world.calls.map((x) => x.cmd);
        const started = flow.indexOf('report_page_activity');
        const ended = flow.lastIndexOf('report_page_activity');
        assert.ok(started < flow.indexOf('get_sync_config'), `reported before the sync's first command: ${flow}`);
        assert.ok(ended > flow.lastIndexOf(c.last), `reported after the sync's last command: ${flow}`);
      });
    }
  });

  test('after a sync ends, the next one runs and the error line is cleared at its start', async (t) => {
    const world = await syncedWorld(t);
    await suite.site.next({ path: '/sync/savedvariables', status: 500, body: {} });
    await clickSync(world);
    assert.equal(await world.text('error'), 'Upload failed (500): unknown error');
    await clickSync(world, 2);
    assert.equal(await world.hidden('error'), true);
    assert.equal(await world.text('error'), '');
    assert.equal((await world.status()).lastSyncOk, true);
  });
});
