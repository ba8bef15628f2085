// The rules every request to the website follows, against websites that misbehave:
// a deadline, size limits, no redirect to another origin, the token kept out of error
// texts; and the last failed sync's message kept across a reload of the page.
//
// Deadlines are 60 seconds and more; the page's clock runs 50 times faster here
// (World.runClockFaster), so a deadline passes in about a second of the test's time.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { DEMO_TOKEN, Suite, configure, eventually, startGuildSite } from './harness.mjs';

const suite = new Suite();
// Websites on other origins, where redirects point: one that answers only the page's
// origin, as the guild's website does, and one that answers any origin.
let elsewhere;
let openSite;
before(async () => {
  await suite.start();
  elsewhere = await startGuildSite({ allowOrigin: suite.pageServer.origin });
  openSite = await startGuildSite({ allowOrigin: '*' });
});
after(async () => {
  await elsewhere?.stop();
  await openSite?.stop();
  await suite.stop();
});

const MiB = 1024 * 1024;
const FAST = 50;
// Room for the browser and bridge-host beyond a deadline, in the test's own time.
const MARGIN_MS = 4000;
const PREVIOUS_DATA = '-- the previous file\n';

const deadlineText = (seconds) => `The website did not answer within ${seconds} seconds.`;
const TOO_LARGE = 'The website\'s answer is larger than 1 MiB.';
const REDIRECTED_ELSEWHERE = 'The website redirected the request to another address. Check the website address and save the one the website uses.';
const redirectedTo = (origin) => `The website redirected the request to ${origin}. If that is the guild's website, save it as the address.`;

async function syncWorld(t, options = {}) {
  const world = await suite.world(t, { setup: (host, w) => configure(host, w), ...options });
  await world.answered('get_status');
  await world.settle();
  fs.writeFileSync(world.game.dataFile, PREVIOUS_DATA);
  return world;
}

// A member with the earlier token stored, about to verify another.
async function checkWorld(t) {
  return suite.loaded(t, { setup: (host, w) => configure(host, w, { token: 'earlier-token' }) });
}

async function verify(world, token = DEMO_TOKEN) {
  await world.page.fill('#token', token);
  await world.page.click('#save-token');
}

const errorShown = (world, timeout = 10000) => world.page.waitForFunction(
  () => !document.getElementById('error').hidden, null, { polling: 20, timeout },
);

// Nothing of a failed check was stored: the earlier token, its verification, the field.
async function assertNothingStored(world, typed) {
  assert.equal(world.callsOf('save_token').length, 0);
  assert.equal(world.callsOf('save_token_verification').length, 0);
  assert.equal(await world.host.call('get_token'), 'earlier-token');
  assert.equal((await world.status()).verifiedMember, 'Aldric');
  assert.equal(await world.page.inputValue('#token'), typed);
}

// The download has ended once it was asked for and the page had time to act on it.
async function downloadEnded(world, site = suite.site) {
  await eventually(async () => (await site.syncRequests()).some((r) => r.path === '/sync/webdata'), 'the download');
  await new Promise((resolve) => { setTimeout(resolve, 300); });
  await world.settle();
}

async function assertSyncFailed(world, message, reason) {
  const status = await world.status();
  assert.equal(status.lastSyncOk, false);
  assert.equal(status.lastSyncMessage, message);
  assert.equal(status.lastSyncReason, reason);
  assert.equal(await world.text('sync-status'), `Last sync failed: ${message}`);
  await world.waitForText('error', message);
  // The sync has ended: the shell was told, and the next one may start.
  await world.syncsEnded(world.callsOf('record_sync_result').length);
}

describe('the deadline', () => {
  const silentUploads = [
    { name: 'a website that never answers', answer: { hang: true } },
    {
      name: 'a website that sends its headers, then its body a byte at a time',
      answer: { trickleMs: 50, body: { characters: 3, padding: 'x'.repeat(4000) } },
    },
  ];
  test('an upload without an answer in time fails with the deadline; the next sync reaches the website', async (t) => {
    for (const c of silentUploads) {
      await t.test(c.name, async (tc) => {
        const world = await syncWorld(tc);
        await suite.site.next({ path: '/sync/savedvariables', ...c.answer });
        const clock = world.runClockFaster(FAST);
        const started = Date.now();
        await world.page.click('#sync-now');
        await world.answered('record_sync_result', 1, 61000 / FAST + MARGIN_MS);
        assert.ok(clock.advancedMs() >= 61000, `cut off after ${clock.advancedMs()} ms of the page's time`);
        assert.ok(Date.now() - started < 61000 / FAST + MARGIN_MS);
        await clock.stop();
        await world.settle();
        // A small file: 60 seconds, and one for its first 64 KiB.
        await assertSyncFailed(world, deadlineText(61), 'timeout');
        assert.equal(world.callsOf('write_web_sync_data').length, 0);

        await world.page.click('#sync-now');
        await world.synced(2);
        assert.equal((await world.status()).lastSyncOk, true);
        assert.equal(await world.hidden('error'), true);
        const uploads = (await suite.site.syncRequests()).filter((r) => r.path === '/sync/savedvariables');
        assert.equal(uploads.length, 2);
      });
    }
  });

  test('a large file that the website reads slowly gets the time its size adds', async (t) => {
    // 4.5 MiB: 60 + 73 seconds. The website reads it in 11 s, which at 6 times the
    // speed is 66 seconds of the page's time: past the plain 60, and leaving the browser
    // 11 s of the test's time for the rest of the upload within its own 133, ample on
    // a machine busy with other builds.
    const line = '  { 12, 3, 7, 44, 1021, 5 },\n';
    const text = `QuellmoorDB = {\n${line.repeat(Math.floor((4.5 * MiB) / (line.length + 1)))}}\n`;
    const body = JSON.stringify({ text });
    assert.equal(Math.ceil(Buffer.byteLength(body) / 65536), 73);
    const world = await syncWorld(t, { game: { savedVariablesText: text } });
    await suite.site.next({ path: '/sync/savedvariables', readBytesPerSecond: Buffer.byteLength(body) / 11 });
    const clock = world.runClockFaster(6);
    await world.page.click('#sync-now');
    await world.answered('record_sync_result', 1, 40000);
    const advanced = clock.advancedMs();
    await clock.stop();
    await world.settle();
    assert.ok(advanced > 61000, `the website took only ${advanced} ms of the page's time`);
    const status = await world.status();
    assert.equal(status.lastSyncOk, true, status.lastSyncMessage);
    const [upload] = (await suite.site.syncRequests()).filter((r) => r.path === '/sync/savedvariables');
    assert.equal(upload.body, body);
  });

  test('a check without an answer in time says so and stores nothing', async (t) => {
    const world = await checkWorld(t);
    await suite.site.next({ path: '/sync/eligibility', hang: true });
    const clock = world.runClockFaster(FAST);
    await verify(world);
    await errorShown(world, 60000 / FAST + MARGIN_MS);
    assert.ok(clock.advancedMs() >= 60000);
    await clock.stop();
    await world.settle();
    // A request without a body: 60 seconds.
    assert.equal(await world.text('error'), deadlineText(60));
    await assertNothingStored(world, DEMO_TOKEN);
  });

  const silentDownloads = [
    { name: 'a download that never answers', answer: { hang: true } },
    { name: 'a download that trickles', answer: { trickleMs: 50, body: { calendar: [], padding: 'x'.repeat(4000) } } },
  ];
  test('a download without an answer in time ends with nothing written', async (t) => {
    for (const c of silentDownloads) {
      await t.test(c.name, async (tc) => {
        const world = await syncWorld(tc);
        await suite.site.next({ path: '/sync/webdata', ...c.answer });
        const clock = world.runClockFaster(FAST);
        await world.page.click('#sync-now');
        await world.synced();
        await eventually(async () => (await suite.site.syncRequests()).find((r) => r.path === '/sync/webdata'), 'the download');
        // Past its deadline, and the page let go of the connection.
        await eventually(() => clock.advancedMs() > 61000, 'the deadline', 60000 / FAST + MARGIN_MS);
        await eventually(async () => {
          const download = (await suite.site.requests()).find((r) => r.path === '/sync/webdata' && r.method === 'GET');
          return download.answerEnd === 'closed';
        }, 'the download closed');
        await clock.stop();
        await world.settle();
        assert.equal(world.callsOf('write_web_sync_data').length, 0);
        assert.equal(fs.readFileSync(world.game.dataFile, 'utf8'), PREVIOUS_DATA);
        assert.equal((await world.status()).lastSyncOk, true);
        assert.equal(await world.hidden('error'), true);
      });
    }
  });
});

describe('redirects', () => {
  test('an upload answered with a redirect follows it nowhere and fails', async (t) => {
    const cases = [
      { name: 'to another website', location: () => `${elsewhere.url}/sync/savedvariables` },
      { name: 'within the same website', location: () => '/sync/savedvariables?again=1' },
    ];
    for (const c of cases) {
      await t.test(c.name, async (tc) => {
        await elsewhere.reset();
        const world = await syncWorld(tc);
        await suite.site.next({ path: '/sync/savedvariables', status: 307, headers: { Location: c.location() } });
        await world.page.click('#sync-now');
        await world.synced();
        await assertSyncFailed(world, REDIRECTED_ELSEWHERE, 'website-error');
        assert.deepEqual(await elsewhere.requests(), []);
        assert.deepEqual((await suite.site.syncRequests()).map((r) => r.url), ['/sync/savedvariables']);
      });
    }
  });

  const downloads = [
    { name: 'to a website that answers any origin', site: () => openSite },
    { name: 'to a website that answers only the bridge', site: () => elsewhere },
  ];
  test('a download redirected to another website writes nothing', async (t) => {
    for (const c of downloads) {
      await t.test(c.name, async (tc) => {
        const target = c.site();
        await target.reset();
        const world = await syncWorld(tc);
        // A website redirects every time it is asked (times), and the page may ask twice.
        const location = `${target.url}/sync/webdata`;
        await suite.site.next({ path: '/sync/webdata', status: 307, headers: { Location: location }, times: 2 });
        await world.page.click('#sync-now');
        await world.synced();
        await downloadEnded(world);
        assert.equal(world.callsOf('write_web_sync_data').length, 0);
        assert.equal(fs.readFileSync(world.game.dataFile, 'utf8'), PREVIOUS_DATA);
        assert.equal(await world.hidden('error'), true);
        assert.equal((await world.status()).lastSyncOk, true);
        // The engine follows the redirect, without the token; the page reads nothing of
        // what that website answers.
        const followed = (await target.syncRequests()).filter((r) => r.path === '/sync/webdata');
        assert.ok(followed.length >= 1);
        for (const request of followed) assert.equal(request.headers.authorization, undefined);
      });
    }
  });

  const checks = [
    {
      name: 'to a website that answers any origin: the message names it',
      site: () => openSite,
      message: () => redirectedTo(new URL(openSite.url).origin),
    },
    {
      // The engine sends such a request on with "Origin: null", which that website
      // refuses: the page learns only that the request was redirected.
      name: 'to a website that answers only the bridge: the message says it went elsewhere',
      site: () => elsewhere,
      message: () => REDIRECTED_ELSEWHERE,
    },
  ];
  test('a check redirected to another origin says so and stores nothing', async (t) => {
    // As a website that sends http:// to its https:// address would: same host, another
    // origin (here another port).
    for (const c of checks) {
      await t.test(c.name, async (tc) => {
        await c.site().reset();
        const world = await checkWorld(tc);
        const location = `${c.site().url}/sync/eligibility`;
        await suite.site.next({ path: '/sync/eligibility', status: 301, headers: { Location: location }, times: 2 });
        await verify(world);
        await errorShown(world);
        await world.settle();
        assert.equal(await world.text('error'), c.message());
        await assertNothingStored(world, DEMO_TOKEN);
      });
    }
  });

  test('a check redirected within the same origin is followed', async (t) => {
    const world = await suite.loaded(t, { setup: (host, w) => configure(host, w, { token: null }) });
    await suite.site.next({ path: '/sync/eligibility', status: 307, headers: { Location: '/sync/eligibility?moved=1' } });
    await verify(world);
    await world.answered('save_token_verification');
    await world.settle();
    assert.equal(await world.host.call('get_token'), DEMO_TOKEN);
    assert.match(await world.text('token-status'), /^Token verified for Aldric in Quellmoor Vanguard/);
    const checks = await suite.site.syncRequests();
    assert.deepEqual(checks.map((r) => r.url), ['/sync/eligibility', '/sync/eligibility?moved=1']);
    assert.equal(checks[1].headers.authorization, `Bearer ${DEMO_TOKEN}`);
  });
});

describe('size limits', () => {
  // A body far over a limit is streamed as fast as the page takes it; the page must stop
  // at the limit, so the website sees its connection closed with most of it unsent.
  // Loopback buffers hold a few MiB that the page never read: that is the slack.
  const SLACK = 16 * MiB;
  const assertCutOff = async (site, path, limit) => {
    await eventually(async () => (await site.requests()).find((r) => r.path === path && r.answerEnd === 'closed'),
      'the website to see its connection closed');
    const answer = (await site.requests()).find((r) => r.path === path && r.method !== 'OPTIONS');
    assert.ok(answer.answerBytes < limit + SLACK, `${answer.answerBytes} bytes were sent`);
  };

  const checks = [
    { name: 'an answer of 64 MiB', answer: { bodyBytes: 64 * MiB } },
    { name: 'an answer of 64 MiB that says so', answer: { bodyBytes: 64 * MiB, headers: { 'Content-Length': String(64 * MiB) } } },
    { name: 'an answer one byte over 1 MiB', answer: { bodyBytes: MiB + 1 }, small: true },
  ];
  test('a check answered with more than 1 MiB says so and stores nothing', async (t) => {
    for (const c of checks) {
      await t.test(c.name, async (tc) => {
        const world = await checkWorld(tc);
        await suite.site.next({ path: '/sync/eligibility', ...c.answer });
        await verify(world);
        await errorShown(world);
        await world.settle();
        assert.equal(await world.text('error'), TOO_LARGE);
        await assertNothingStored(world, DEMO_TOKEN);
        if (!c.small) await assertCutOff(suite.site, '/sync/eligibility', MiB);
      });
    }
  });

  test('a check answered with exactly 1 MiB is read', async (t) => {
    const world = await suite.loaded(t, { setup: (host, w) => configure(host, w, { token: null }) });
    await suite.site.next({ path: '/sync/eligibility', bodyBytes: MiB });
    await verify(world);
    await world.answered('save_token_verification');
    assert.equal(await world.host.call('get_token'), DEMO_TOKEN);
    assert.equal(await world.hidden('error'), true);
  });

  test('an upload answered with more than 1 MiB fails and is recorded', async (t) => {
    const world = await syncWorld(t);
    await suite.site.next({ path: '/sync/savedvariables', bodyBytes: 64 * MiB });
    await world.page.click('#sync-now');
    await world.synced();
    await assertSyncFailed(world, TOO_LARGE, 'website-error');
    await assertCutOff(suite.site, '/sync/savedvariables', MiB);
    assert.equal(world.callsOf('write_web_sync_data').length, 0);
  });

  test('a data document over 32 MiB is refused and nothing is written', async (t) => {
    const world = await syncWorld(t);
    await suite.site.next({ path: '/sync/webdata', bodyBytes: 128 * MiB });
    await world.page.click('#sync-now');
    await world.synced();
    await assertCutOff(suite.site, '/sync/webdata', 32 * MiB);
    await world.settle();
    assert.equal(world.callsOf('write_web_sync_data').length, 0);
    assert.equal(fs.readFileSync(world.game.dataFile, 'utf8'), PREVIOUS_DATA);
    assert.equal(await world.hidden('error'), true);
    assert.equal((await world.status()).lastSyncOk, true);
    // Silent in the window, but the shell hears why, for the sync log.
    await world.answered('report_download_failure');
    assert.deepEqual(world.callsOf('report_download_failure').map((c) => c.args),
      [{ message: "The website's answer is larger than 32 MiB.", reason: 'download-failed' }]);
  });
});

describe('the token in error texts', () => {
  // WebKit's texts for a failed request may quote the request's headers; Chromium's
  // do not, so the engine's fetch is replaced by one that fails as WebKit may.
  const failFetchQuoting = (world, token) => world.page.evaluate((quoted) => {
    window.fetch = () => Promise.reject(new TypeError(
      `Request failed: Authorization: Bearer ${quoted} was refused (Bearer ${quoted})`,
    ));
  }, token);

  test('an upload whose engine text quotes the token records and shows it masked', async (t) => {
    const world = await syncWorld(t);
    await failFetchQuoting(world, DEMO_TOKEN);
    await world.page.click('#sync-now');
    await world.synced();
    const masked = 'Request failed: Authorization: Bearer … was refused (Bearer …)';
    await assertSyncFailed(world, masked, 'unreachable');
    assert.ok(!(await world.text('error')).includes(DEMO_TOKEN));
    assert.ok(!(await world.status()).lastSyncMessage.includes(DEMO_TOKEN));
  });

  test('a check whose engine text quotes the token shows only the address', async (t) => {
    const world = await checkWorld(t);
    await failFetchQuoting(world, DEMO_TOKEN);
    await verify(world);
    await errorShown(world);
    assert.equal(await world.text('error'), `Could not reach ${suite.site.url}. Check the website address and try again.`);
    await assertNothingStored(world, DEMO_TOKEN);
  });
});

describe('the kept error line', () => {
  const lastSyncs = [
    { name: 'after a failed sync it shows the failure', record: { ok: false, message: 'Upload failed (500): Database is down.' }, shown: true },
    { name: 'after a successful sync it stays hidden', record: { ok: true, message: 'Uploaded 1 characters, 0 skills, 0 recipes, 0 equipped items, 0 bag items, 0 tenure records.' }, shown: false },
    { name: 'before any sync it stays hidden', shown: false },
    { name: 'after a failed sync without a message it stays hidden', record: { ok: false, message: '' }, shown: false },
  ];
  test('a page loaded again shows the last failed sync\'s message', async (t) => {
    for (const c of lastSyncs) {
      await t.test(c.name, async (tc) => {
        const world = await suite.loaded(tc, {
          setup: async (host, w) => {
            await configure(host, w);
            if (c.record) await host.call('record_sync_result', c.record);
          },
        });
        assert.equal(await world.hidden('error'), !c.shown);
        assert.equal(await world.text('error'), c.shown ? c.record.message : '');
      });
    }
  });

  test('a sync that fails while the page is away is shown when it comes back, and the next success clears it', async (t) => {
    const world = await syncWorld(t);
    await suite.site.next({ path: '/sync/savedvariables', status: 500, body: { error: 'Database is down.' } });
    await world.page.click('#sync-now');
    await world.synced();
    // The shell lets the page go and loads it again.
    await world.load();
    await world.answered('get_sync_when_game_saves', 2);
    await world.settle();
    assert.equal(await world.text('error'), 'Upload failed (500): Database is down.');
    assert.equal(await world.hidden('error'), false);
    await world.page.click('#sync-now');
    await world.synced(2);
    assert.equal(await world.hidden('error'), true);
  });
});
