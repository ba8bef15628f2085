// One sync: the upload as the website sees it, the message and the recorded result with
// its reason, the download and the add-on data file, the relay and calendar sentences,
// every way an upload or a download can fail, and a refused token's check.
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
const ZEROS = 'Uploaded 0 characters, 0 skills, 0 recipes, 0 equipped items, 0 bag items, 0 tenure records.';
const REJECTED = 'Token rejected by the website (revoked or expired).';
const OTHER_GUILD = 'This token was issued for a different guild.';
const REJECTED_LINE = 'Token rejected — ask a GM or Officer for a new one and verify it again.';
const UNVERIFIED_LINE = 'Token saved but not verified yet — click Verify & save to check it with the website.';
const NO_TOKEN = 'No sync token stored. Ask a GM or Officer for one, then paste it above.';
const webPage = (status) => `The website answered with a web page (status ${status}), not a sync answer.`;
const HTML_PAGE = '<!DOCTYPE html>\n<html><head><title>Quellmoor Vanguard</title></head><body>Sign in</body></html>';
const HTML = { 'Content-Type': 'text/html; charset=utf-8' };
const MINUTE = 60 * 1000;
// The page's clock runs this many times faster while a request waits for its deadline.
const FAST = 50;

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
    assert.equal(status.lastSyncReason, 'ok');
    assert.notEqual(status.lastUpdateUnixSeconds, null);
    assert.deepEqual(await world.texts('sync-status', 'last-update', 'next-update'), {
      'sync-status': `Last sync succeeded: ${DEMO_MESSAGE}`,
      'last-update': await world.timeText(status.lastUpdateUnixSeconds),
      'next-update': await world.timeText(world.lastAnswer('record_sync_result').nextUpdateUnixSeconds),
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
    // A written file needs no report.
    await world.syncsEnded();
    assert.equal(world.callsOf('report_download_failure').length, 0);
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

  // Each is reported to the core with its reason, for the sync log.
  const noData = (status) => ({ reason: 'no-data', message: `The website serves no data for the add-on (status ${status}).` });
  const quietDownloads = [
    { name: 'a 204 answer', answer: { status: 204, body: '', raw: true }, reported: noData(204) },
    { name: 'a 404 answer', answer: { status: 404, body: { error: 'No data yet.' } }, reported: noData(404) },
    { name: 'an empty body', answer: { status: 200, body: '', raw: true }, reported: noData(200) },
    {
      name: 'a 500 answer with an error',
      answer: { status: 500, body: { error: 'Calendar is rebuilding.', message: 'not this one' } },
      reported: { reason: 'download-failed', message: 'Download failed (500): Calendar is rebuilding.' },
    },
    {
      name: 'a 500 answer without one',
      answer: { status: 500, body: DEMO_WEBDATA },
      reported: { reason: 'download-failed', message: 'Download failed (500): unknown error' },
    },
    { name: 'the JSON value null', answer: { status: 200, body: 'null', raw: true }, reported: noData(200) },
    { name: 'the JSON value false', answer: { status: 200, body: 'false', raw: true }, reported: noData(200) },
    { name: 'the JSON value 0', answer: { status: 200, body: '0', raw: true }, reported: noData(200) },
    { name: 'empty JSON text', answer: { status: 200, body: '""', raw: true }, reported: noData(200) },
    {
      name: 'a body that is not JSON',
      answer: { status: 200, body: '<html>maintenance</html>', raw: true },
      reported: { reason: 'download-failed', message: 'The website\'s data document is not JSON.' },
    },
    { name: 'no answer at all', answer: { drop: true }, reported: { reason: 'download-failed', message: 'Failed to fetch' } },
    {
      name: 'a document the core refuses',
      answer: { status: 200, body: { calendar: 'tonight' } },
      written: 'refused',
      reported: { reason: 'download-failed', message: /^invalid args `webData` for command `write_web_sync_data`: / },
    },
  ];
  test('a download that fails changes nothing, shows nothing, and is reported with its reason', async (t) => {
    const world = await syncedWorld(t);
    for (const [i, c] of quietDownloads.entries()) {
      await t.test(c.name, async () => {
        await suite.site.reset();
        fs.writeFileSync(world.game.dataFile, '-- the previous file\n');
        const writesBefore = world.callsOf('write_web_sync_data').length;
        const reportsBefore = world.callsOf('report_download_failure').length;
        await suite.site.next({ path: '/sync/webdata', ...c.answer });
        await clickSync(world, i + 1);
        await world.syncsEnded(i + 1);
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
        assert.equal(status.lastSyncReason, 'ok');
        const reports = world.callsOf('report_download_failure').slice(reportsBefore).map((x) => x.args);
        assert.equal(reports.length, 1, JSON.stringify(reports));
        assert.equal(reports[0].reason, c.reported.reason);
        if (c.reported.message instanceof RegExp) assert.match(reports[0].message, c.reported.message);
        else assert.equal(reports[0].message, c.reported.message);
      });
    }
  });

  test('a missing add-on folder fails the write silently, and is reported', async (t) => {
    const world = await syncedWorld(t, { game: { addonFolder: false, savedVariablesText: SAVED_VARIABLES } });
    await clickSync(world);
    await world.answered('write_web_sync_data');
    await world.syncsEnded();
    const [write] = world.callsOf('write_web_sync_data');
    assert.match(write.error, /^Addon folder not found: /);
    assert.deepEqual(world.callsOf('report_download_failure').map((x) => x.args),
      [{ reason: 'download-failed', message: write.error }]);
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

describe('what each answer to the upload records', () => {
  // Read back from the core: whether it succeeded, why, and what the member reads.
  const answers = [
    { name: '200 with the counts', answer: { body: DEMO_UPLOAD }, reason: 'ok', message: DEMO_MESSAGE },
    {
      name: '200 with a web page typed text/html',
      answer: { body: HTML_PAGE, raw: true, headers: HTML },
      reason: 'web-page',
      message: webPage(200),
    },
    {
      name: '200 typed text/html in capitals with parameters, whatever the body',
      answer: { body: JSON.stringify(DEMO_UPLOAD), raw: true, headers: { 'Content-Type': 'TEXT/HTML ; Charset="UTF-8"' } },
      reason: 'web-page',
      message: webPage(200),
    },
    {
      name: '200 typed as JSON whose body opens with "<" after white space',
      answer: { body: ' \r\n\t<html><body>Maintenance</body></html>', raw: true, headers: { 'Content-Type': 'application/json' } },
      reason: 'web-page',
      message: webPage(200),
    },
    { name: '201 with markup typed text/plain', answer: { status: 201, body: '<p>Thanks</p>', raw: true }, reason: 'web-page', message: webPage(201) },
    { name: '200 with an empty body', answer: { body: '', raw: true }, reason: 'ok', message: ZEROS },
    { name: '200 with plain text', answer: { body: 'Thanks!', raw: true }, reason: 'ok', message: ZEROS },
    { name: '401', answer: { status: 401, body: { error: 'Token revoked.' } }, reason: 'token-rejected', message: REJECTED },
    { name: '403', answer: { status: 403, body: { error: 'Another guild.' } }, reason: 'other-guild', message: OTHER_GUILD },
    {
      name: '500',
      answer: { status: 500, body: { error: 'Database is down.' } },
      reason: 'website-error',
      message: 'Upload failed (500): Database is down.',
    },
    {
      name: '503 with a web page: the status decides',
      answer: { status: 503, body: HTML_PAGE, raw: true, headers: HTML },
      reason: 'website-error',
      message: 'Upload failed (503): unknown error',
    },
    {
      name: 'no answer within the deadline',
      answer: { hang: true },
      fast: true,
      reason: 'timeout',
      // A small file: 60 seconds, and one for its first 64 KiB.
      message: 'The website did not answer within 61 seconds.',
    },
    // Chromium's own text for a request that got no answer.
    { name: 'no answer at all', answer: { drop: true }, reason: 'unreachable', message: 'Failed to fetch' },
  ];
  test('the reason and the message recorded, for every kind of answer', async (t) => {
    const world = await syncedWorld(t);
    for (const [i, c] of answers.entries()) {
      await t.test(c.name, async () => {
        // A token the website took, whatever the case before did to it.
        await world.host.call('save_token', { token: DEMO_TOKEN });
        await world.host.call('save_token_verification', { memberName: 'Aldric', guildName: 'Quellmoor Vanguard' });
        await world.refreshStatus();
        await suite.site.reset();
        await suite.site.next({ path: '/sync/savedvariables', ...c.answer });
        const clock = c.fast ? world.runClockFaster(FAST) : null;
        await world.page.click('#sync-now');
        await world.syncsEnded(i + 1, c.fast ? 30000 : 10000);
        await clock?.stop();

        const ok = c.reason === 'ok';
        assert.deepEqual(world.callsOf('record_sync_result').at(-1).args, { ok, message: c.message, reason: c.reason });
        const status = await world.status();
        assert.equal(status.lastSyncOk, ok);
        assert.equal(status.lastSyncReason, c.reason);
        assert.equal(status.lastSyncMessage, c.message);
        assert.equal(await world.hidden('error'), ok);
        assert.equal(await world.text('error'), ok ? '' : c.message);
        const paths = (await suite.site.syncRequests()).map((r) => r.path);
        assert.deepEqual(paths, ok ? ['/sync/savedvariables', '/sync/webdata'] : ['/sync/savedvariables']);
      });
    }
  });
});

describe('a failed sync', () => {
  const failures = [
    {
      name: '401',
      answer: { status: 401, body: { error: 'Token revoked.' } },
      message: REJECTED,
      reason: 'token-rejected',
      tokenLine: REJECTED_LINE,
    },
    {
      name: '403 from a token of another guild',
      token: OTHER_GUILD_TOKEN,
      message: OTHER_GUILD,
      // Still shown as verified: a token of another guild keeps its verification.
      reason: 'other-guild',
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
      // Chromium's own text for a request that got no answer.
      message: 'Failed to fetch',
      reason: 'unreachable',
    },
  ];
  test('an upload that fails is recorded as failed and shown, and takes the relay line away', async (t) => {
    const world = await syncedWorld(t);
    let records = 0;
    for (const c of failures) {
      await t.test(c.name, async () => {
        await world.host.call('save_token', { token: c.token ?? DEMO_TOKEN });
        await world.host.call('save_token_verification', { memberName: 'Aldric', guildName: 'Quellmoor Vanguard' });
        await world.refreshStatus();
        // A success first, so that the failure has a relay line to take away.
        await suite.site.reset();
        await suite.site.next({ path: '/sync/savedvariables', body: DEMO_UPLOAD });
        await suite.site.next({ path: '/sync/webdata', body: DEMO_WEBDATA });
        records += 1;
        await clickSync(world, records);
        await world.waitForText('relay-status', `${DEMO_RELAY} 3 calendar events synced to the addon.`);
        await world.syncsEnded(records);
        await suite.site.reset();

        if (c.answer) await suite.site.next({ path: '/sync/savedvariables', ...c.answer });
        records += 1;
        await clickSync(world, records);
        await world.syncsEnded(records);

        const status = await world.status();
        assert.equal(status.lastSyncOk, false);
        assert.equal(status.lastSyncMessage, c.message);
        assert.equal(status.lastSyncReason, c.reason ?? 'website-error');
        assert.equal(await world.text('sync-status'), `Last sync failed: ${c.message}`);
        await world.waitForText('error', c.message);
        assert.equal(await world.hidden('error'), false);
        assert.equal(await world.hidden('relay-status'), true);
        assert.equal(await world.text('relay-status'), '');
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

  test('after a 401 the core drops the verification, keeps the token, and the line says rejected until a check', async (t) => {
    const world = await syncedWorld(t);
    await suite.site.next({ path: '/sync/savedvariables', status: 401, body: {} });
    await clickSync(world);
    await world.syncsEnded();
    // The recorded reason is enough: the page itself records no verification.
    assert.equal(world.callsOf('save_token_verification').length, 0);
    assert.equal(await world.text('token-status'), REJECTED_LINE);
    const status = await world.status();
    assert.equal(status.tokenRejected, true);
    assert.equal(status.verifiedMember, null);
    assert.equal(status.verifiedGuild, null);
    assert.equal(status.verifiedAtUnixSeconds, null);
    assert.equal(await world.host.call('get_token'), DEMO_TOKEN);

    // The next status reads the token as stored but no longer verified.
    await world.pollAfter(30 * 1000);
    assert.equal(await world.text('token-status'), UNVERIFIED_LINE);
  });

  test('with no token stored, a due sync is recorded once as no-token and shown', async (t) => {
    const world = await syncedWorld(t, { setup: (host, w) => configure(host, w, { token: null }) });
    await world.dispatch('sync-now');
    await world.syncsEnded();
    assert.deepEqual(world.callsOf('record_sync_result').map((c) => c.args), [{ ok: false, message: NO_TOKEN, reason: 'no-token' }]);
    const status = await world.status();
    assert.equal(status.lastSyncOk, false);
    assert.equal(status.lastSyncReason, 'no-token');
    assert.equal(status.lastSyncMessage, NO_TOKEN);
    assert.equal(await world.text('error'), NO_TOKEN);
    assert.equal(await world.text('sync-status'), `Last sync failed: ${NO_TOKEN}`);
    assert.equal(await world.text('token-status'), 'No token saved. Ask a GM or Officer for one.');
    assert.deepEqual(await suite.site.requests(), []);
    // The core moved the schedule on: the polls that follow start no sync.
    await world.pollAfter(30 * 1000);
    await world.pollAfter(30 * 1000);
    assert.equal(world.callsOf('get_token').length, 1);
    assert.equal(world.callsOf('record_sync_result').length, 1);
    assert.equal(await world.text('error'), NO_TOKEN);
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
    assert.equal(status.lastSyncReason, 'file-unreadable');
    assert.deepEqual(world.callsOf('record_sync_result')[0].args, { ok: false, message, reason: 'file-unreadable' });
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
    assert.equal(status.lastSyncReason, 'file-unreadable');
    assert.ok(status.lastSyncMessage.startsWith(`Cannot read ${world.game.savedVariables}: `), status.lastSyncMessage);
    assert.equal(await world.text('error'), status.lastSyncMessage);
  });

  test('a bridge command that fails during the sync is recorded as command-failed', async (t) => {
    const world = await syncedWorld(t, { reject: { get_token: 'Couldn\'t access platform secure storage: locked' } });
    await clickSync(world);
    const message = 'Couldn\'t access platform secure storage: locked';
    assert.deepEqual(world.callsOf('record_sync_result').map((c) => c.args), [{ ok: false, message, reason: 'command-failed' }]);
    assert.equal((await world.status()).lastSyncReason, 'command-failed');
    assert.equal(await world.text('error'), message);
    assert.deepEqual(await suite.site.requests(), []);
  });

  test('a sync that cannot record its result still shows its message', async (t) => {
    const world = await syncedWorld(t, { reject: { record_sync_result: 'poisoned lock: another task failed inside' } });
    await suite.site.next({ path: '/sync/savedvariables', status: 500, body: { error: 'Database is down.' } });
    await world.page.click('#sync-now');
    await world.answered('record_sync_result', 2);
    await world.settle();
    // The upload's failure recorded (refused), then the refusal itself, best effort.
    assert.deepEqual(world.callsOf('record_sync_result').map((c) => c.args), [
      { ok: false, message: 'Upload failed (500): Database is down.', reason: 'website-error' },
      { ok: false, message: 'poisoned lock: another task failed inside', reason: 'command-failed' },
    ]);
    assert.equal(await world.text('error'), 'poisoned lock: another task failed inside');
  });
});

describe('a refused token', () => {
  // After a 401 the core holds the file back until the website accepts the token
  // again: each sync checks the stored token first, which sends no file.
  async function refusedWorld(t) {
    const world = await syncedWorld(t);
    await suite.site.next({ path: '/sync/savedvariables', status: 401, body: {} });
    await clickSync(world);
    await world.syncsEnded();
    assert.equal((await world.status()).tokenRejected, true);
    await suite.site.reset();
    return world;
  }

  const refusedChecks = [
    { name: '401', answer: { status: 401, body: { error: 'Revoked.' } }, reason: 'token-rejected', message: REJECTED },
    { name: '403', answer: { status: 403, body: { message: 'Another guild.' } }, reason: 'other-guild', message: OTHER_GUILD },
    {
      name: '500 with a message and an error',
      answer: { status: 500, body: { message: 'Maintenance until 20:00.', error: 'maintenance' } },
      reason: 'website-error',
      message: 'Token check failed (500): Maintenance until 20:00.',
    },
    { name: 'a web page', answer: { body: HTML_PAGE, raw: true, headers: HTML }, reason: 'web-page', message: webPage(200) },
    { name: 'no answer at all', answer: { drop: true }, reason: 'unreachable', message: 'Failed to fetch' },
  ];
  test('a check that fails is recorded with its reason, and no file is sent', async (t) => {
    const world = await refusedWorld(t);
    for (const [i, c] of refusedChecks.entries()) {
      await t.test(c.name, async () => {
        await suite.site.reset();
        await suite.site.next({ path: '/sync/eligibility', ...c.answer });
        await clickSync(world, i + 2);
        await world.syncsEnded(i + 2);
        const requests = await suite.site.syncRequests();
        assert.ok(requests.length >= 1);
        for (const request of requests) {
          assert.equal(`${request.method} ${request.path}`, 'GET /sync/eligibility');
          assert.equal(request.headers.authorization, `Bearer ${DEMO_TOKEN}`);
        }
        assert.deepEqual(world.callsOf('record_sync_result').at(-1).args, { ok: false, message: c.message, reason: c.reason });
        const status = await world.status();
        assert.equal(status.lastSyncReason, c.reason);
        assert.equal(status.lastSyncMessage, c.message);
        assert.equal(status.tokenRejected, true);
        assert.equal(await world.text('error'), c.message);
        // Only a refusal met now says so; otherwise the line tells what the status holds.
        if (c.reason === 'token-rejected') assert.equal(await world.text('token-status'), REJECTED_LINE);
        assert.equal(world.callsOf('save_token_verification').length, 0);
      });
    }
  });

  test('a check the website accepts records whose token it is, and the upload follows in the same sync', async (t) => {
    const world = await refusedWorld(t);
    await suite.site.next({ path: '/sync/eligibility', body: { memberName: 'Brannoc', guildName: 'Quellmoor Vanguard' } });
    await clickSync(world, 2);
    await world.syncsEnded(2);
    assert.deepEqual((await suite.site.syncRequests()).map((r) => `${r.method} ${r.path}`),
      ['GET /sync/eligibility', 'POST /sync/savedvariables', 'GET /sync/webdata']);
    // For the address checked, which the core still holds.
    assert.deepEqual(world.callsOf('save_token_verification').map((c) => c.args),
      [{ memberName: 'Brannoc', guildName: 'Quellmoor Vanguard', verifiedWebsite: suite.site.url }]);
    const flow = world.calls.map((c) => c.cmd);
    assert.ok(flow.indexOf('save_token_verification') < flow.lastIndexOf('record_sync_result'), flow.join(', '));
    const status = await world.status();
    assert.equal(status.lastSyncOk, true);
    assert.equal(status.lastSyncReason, 'ok');
    assert.equal(status.tokenRejected, false);
    assert.equal(status.verifiedMember, 'Brannoc');
    assert.match(await world.text('token-status'), /^Token verified for Brannoc in Quellmoor Vanguard/);
    assert.equal(await world.hidden('error'), true);
    assert.ok(fs.existsSync(world.game.dataFile));
  });
});

describe('one sync at a time', () => {
  test('while an upload waits for its answer, the button, the core\'s word and the poll start no second sync', async (t) => {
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
    await world.dispatch('sync-now');
    await world.pollAfter(30 * 1000);
    await world.page.click('#sync-now');
    await world.settle();
    assert.equal(world.callsOf('get_sync_config').length, 1);
    assert.equal((await suite.site.syncRequests()).length, 1);
    assert.equal(world.callsOf('record_sync_result').length, 0);
  });

  test('the page tells the shell when each sync starts and when it has ended, whatever its outcome', async (t) => {
    // The member's own start is told apart: the core counts its retries afresh.
    const byButton = (world) => world.page.click('#sync-now');
    const byCore = (world) => world.dispatch('sync-now');
    const cases = [
      { name: 'a sync that succeeds and writes the add-on file', start: byButton, byMember: true, last: 'write_web_sync_data' },
      { name: 'a sync the core asked for', start: byCore, byMember: false, last: 'write_web_sync_data' },
      {
        name: 'a sync the website refuses', upload: { status: 500, body: {} }, start: byButton, byMember: true, last: 'record_sync_result',
      },
      {
        name: 'a sync with no token',
        setup: (host, w) => configure(host, w, { token: null }),
        start: byCore,
        byMember: false,
        last: 'record_sync_result',
      },
    ];
    for (const c of cases) {
      await t.test(c.name, async (tc) => {
        const world = await syncedWorld(tc, c.setup ? { setup: c.setup } : {});
        if (c.upload) await suite.site.next({ path: '/sync/savedvariables', ...c.upload });
        await c.start(world);
        await world.answered('report_page_activity', 2);
        await world.settle();
        assert.deepEqual(world.callsOf('report_page_activity').map((x) => x.args),
          [{ syncing: true, byMember: c.byMember }, { syncing: false }]);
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
