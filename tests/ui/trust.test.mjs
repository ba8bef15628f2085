// What the page trusts: the token goes only to the website it was verified with, plain
// HTTP across networks is named, and what the website says (names, counts, reasons) is
// checked before it is shown, stored or recorded.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { DEMO_TOKEN, Suite, configure, eventually, startGuildSite } from './harness.mjs';

const suite = new Suite();
// The guild's website at a new address: another origin, answering the bridge.
let moved;
before(async () => {
  await suite.start();
  moved = await startGuildSite({ allowOrigin: suite.pageServer.origin });
});
after(async () => {
  await moved?.stop();
  await suite.stop();
});

const MINUTE = 60 * 1000;
const ADDRESS_CHANGED = 'The website address changed since the token was verified. Press Verify & save to use the token with this website.';
const PLAIN_HTTP = 'Not encrypted: anyone on the network between you and this website can read your token and your uploads. Use an https:// address if the website offers one.';
const TOO_LARGE = 'The website\'s answer is larger than 1 MiB.';
const VERIFIED_LINE = /^Token verified for Aldric in Quellmoor Vanguard \(checked .+\)\.$/;

// The same guild-site under its name rather than its address: another origin, the
// same server, so its recorded requests show whether anything arrived.
const byName = (url) => url.replace('://127.0.0.1:', '://localhost:');

// The page's sync has ended (its download too): it told the shell so for the n-th time.
const syncEnded = (world, n) => eventually(
  () => world.callsOf('report_page_activity').filter((c) => c.args.syncing === false).length >= n,
  `sync ${n} to end`,
);

const uploadsTo = async (site) => (await site.syncRequests()).filter((r) => r.path.endsWith('/sync/savedvariables'));

// A member whose token was verified with `verifiedAt`, and whose saved address is now
// `address`.
async function movedWorld(t, verifiedAt, address, options = {}) {
  const world = await suite.world(t, {
    setup: async (host, w) => {
      await configure(host, w, { apiBaseUrl: verifiedAt });
      await host.call('save_sync_config', { apiBaseUrl: address, savedVariablesPath: w.game.savedVariables });
    },
    ...options,
  });
  await world.answered('get_sync_when_game_saves');
  await world.settle();
  return world;
}

async function assertSyncRefused(world) {
  const status = await world.status();
  assert.equal(status.lastSyncOk, false);
  assert.equal(status.lastSyncMessage, ADDRESS_CHANGED);
  assert.equal(status.lastSyncReason, 'address-changed');
  assert.deepEqual(world.callsOf('record_sync_result').map((c) => c.args),
    [{ ok: false, message: ADDRESS_CHANGED, reason: 'address-changed' }]);
  assert.equal(await world.text('error'), ADDRESS_CHANGED);
  assert.equal(await world.hidden('error'), false);
  assert.equal(await world.text('token-status'), ADDRESS_CHANGED);
  assert.equal(await world.text('sync-status'), `Last sync failed: ${ADDRESS_CHANGED}`);
}

describe('the token goes only to the website it was verified with', () => {
  const elsewhere = [
    { name: 'another website', address: () => moved.url, site: () => moved },
    { name: 'the same server under another name (another origin)', address: () => byName(suite.site.url), site: () => suite.site },
    { name: 'another port of the same host', address: () => suite.site.url.replace(/:(\d+)$/, (_, port) => `:${Number(port) === 65535 ? 65534 : Number(port) + 1}`), site: () => suite.site },
  ];
  test('"Sync now" to another origin sends nothing, says why and is recorded as failed', async (t) => {
    for (const c of elsewhere) {
      await t.test(c.name, async (tc) => {
        await moved.reset();
        const world = await movedWorld(tc, suite.site.url, c.address());
        // Before any sync, the token line already says that the token is not this website's.
        assert.equal(await world.text('token-status'), ADDRESS_CHANGED);
        await world.page.click('#sync-now');
        await world.synced();
        await assertSyncRefused(world);
        assert.deepEqual(await c.site().requests(), []);
        assert.deepEqual(await suite.site.requests(), []);
        assert.equal(world.callsOf('write_web_sync_data').length, 0);
      });
    }
  });

  test('the schedule sends nothing to another origin, and tries again five minutes on', async (t) => {
    await moved.reset();
    const world = await movedWorld(t, suite.site.url, moved.url);
    const before_ = await world.status();
    await world.pollAfter(31 * MINUTE);
    await world.synced();
    await assertSyncRefused(world);
    const status = await world.status();
    assert.ok(status.nextUpdateUnixSeconds < before_.nextUpdateUnixSeconds, 'the retry comes five minutes on');
    assert.deepEqual(await moved.requests(), []);
    assert.deepEqual(await suite.site.requests(), []);
  });

  test('"Verify & save" takes the token to the new website, and the next sync reaches it', async (t) => {
    await moved.reset();
    const world = await movedWorld(t, suite.site.url, moved.url);
    await world.page.click('#sync-now');
    await world.synced();
    await world.page.fill('#token', DEMO_TOKEN);
    await world.page.click('#save-token');
    await world.answered('save_token_verification');
    await world.settle();
    assert.equal((await world.status()).verifiedWebsite, moved.url);
    assert.match(await world.text('token-status'), VERIFIED_LINE);
    assert.equal(await world.hidden('error'), true);

    await world.page.click('#sync-now');
    await world.synced(2);
    const status = await world.status();
    assert.equal(status.lastSyncOk, true, status.lastSyncMessage);
    assert.equal(await world.hidden('error'), true);
    const uploads = await uploadsTo(moved);
    assert.equal(uploads.length, 1);
    assert.equal(uploads[0].headers.authorization, `Bearer ${DEMO_TOKEN}`);
    assert.deepEqual(await suite.site.requests(), []);
  });

  const sameOrigin = [
    { name: 'a path added to the address', verifiedAt: () => suite.site.url, address: () => `${suite.site.url}/guild`, path: '/guild/sync/savedvariables' },
    { name: 'a path taken away', verifiedAt: () => `${suite.site.url}/old`, address: () => suite.site.url, path: '/sync/savedvariables' },
    { name: 'the default port written out', verifiedAt: () => 'http://guild.example.com', address: () => 'http://guild.example.com:80/sub', path: null },
  ];
  test('an address changed within the same origin still syncs', async (t) => {
    for (const c of sameOrigin) {
      await t.test(c.name, async (tc) => {
        const world = await movedWorld(tc, c.verifiedAt(), c.address());
        assert.match(await world.text('token-status'), VERIFIED_LINE);
        if (c.path === null) {
          // An address nobody answers: the page's own rule lets the upload go there.
          const refuse = (route) => route.abort();
          await world.page.route('http://guild.example.com/**', refuse);
          tc.after(() => world.page.unroute('http://guild.example.com/**', refuse));
        }
        await world.page.click('#sync-now');
        await world.synced();
        const status = await world.status();
        assert.notEqual(status.lastSyncMessage, ADDRESS_CHANGED);
        if (c.path !== null) {
          assert.deepEqual((await uploadsTo(suite.site)).map((r) => r.path), [c.path]);
        }
      });
    }
  });

  // The keyring kept the token while the bridge began without a record of where it was
  // verified: its settings file was gone, or could not be read at start-up (a link to
  // itself, which cannot even be queried; it is taken away once the bridge runs, so
  // that its saves work). The address and the path are saved again afterwards.
  const noRecord = [
    { name: 'no settings file' },
    { name: 'a settings file that cannot be read', unreadable: true },
  ];
  test('a token with no website recorded goes nowhere until "Verify & save"', async (t) => {
    for (const c of noRecord) {
      await t.test(c.name, async (tc) => {
        const link = (folder) => path.join(folder, 'settings.json');
        const world = await suite.world(tc, {
          settingsFolder: c.unreadable ? (folder) => fs.symlinkSync('settings.json', link(folder)) : undefined,
          resolve: { has_token: true, get_token: DEMO_TOKEN },
          setup: async (host, w) => {
            await host.call('get_status');
            if (c.unreadable) fs.rmSync(link(path.join(w.configHome, 'com.tovrin.bridge')));
            await host.call('save_sync_config', { apiBaseUrl: suite.site.url, savedVariablesPath: w.game.savedVariables });
          },
        });
        await world.answered('get_sync_when_game_saves');
        await world.settle();
        assert.equal((await world.status()).verifiedWebsite, null);
        assert.equal(await world.text('token-status'), ADDRESS_CHANGED);
        await world.page.click('#sync-now');
        await world.synced();
        await assertSyncRefused(world);
        assert.deepEqual(await suite.site.requests(), []);

        await world.page.fill('#token', DEMO_TOKEN);
        await world.page.click('#save-token');
        await world.answered('save_token_verification');
        await world.settle();
        assert.equal((await world.status()).verifiedWebsite, suite.site.url);
        assert.match(await world.text('token-status'), VERIFIED_LINE);
        await world.page.click('#sync-now');
        await world.synced(2);
        assert.equal((await world.status()).lastSyncOk, true);
        assert.equal((await uploadsTo(suite.site)).length, 1);
      });
    }
  });

  test('saving another origin as the address says at once that the token must be verified again', async (t) => {
    const world = await movedWorld(t, suite.site.url, suite.site.url);
    assert.match(await world.text('token-status'), VERIFIED_LINE);
    await world.page.fill('#api-url', moved.url);
    await world.page.click('#save-connection');
    await world.waitForText('token-status', ADDRESS_CHANGED);
    assert.equal(await world.text('error'), ADDRESS_CHANGED);
    // Back to the website it was verified with: all is as before.
    await world.page.fill('#api-url', suite.site.url);
    await world.page.click('#save-connection');
    await world.waitForText('token-status', VERIFIED_LINE);
    assert.equal(await world.hidden('error'), true);
  });
});

describe('the token is stored for the address it was checked with', () => {
  const ADDRESS_MOVED = 'The website address changed while the token was being checked. '
    + 'Press Verify & save to check it with the address saved now.';

  // The member typed the new website's address and pressed "Verify & save"; the new
  // website holds the check until the test releases it.
  async function startSlowCheck(world) {
    await moved.next({ path: '/sync/eligibility', held: true });
    await world.page.fill('#api-url', moved.url);
    await world.page.fill('#token', DEMO_TOKEN);
    await world.page.click('#save-token');
    await eventually(async () => (await moved.syncRequests()).some((r) => r.path === '/sync/eligibility'),
      'the check to reach the website');
  }

  const meanwhile = [
    { name: 'another address saved meanwhile: nothing is stored', saved: () => suite.site.url, stored: false },
    { name: 'the same address saved again meanwhile: stored for it', saved: () => moved.url, stored: true },
  ];
  test('"Save connection" pressed while the check runs', async (t) => {
    for (const c of meanwhile) {
      await t.test(c.name, async (tc) => {
        await moved.reset();
        // An earlier token, verified with the first website.
        const world = await suite.loaded(tc, { setup: (host, w) => configure(host, w, { token: 'earlier-token' }) });
        await startSlowCheck(world);
        await world.page.fill('#api-url', c.saved());
        await world.page.click('#save-connection');
        await world.answered('save_sync_config', 2);
        await world.settle();
        await moved.release();

        if (c.stored) {
          await world.answered('save_token_verification');
          await world.settle();
          assert.equal(await world.host.call('get_token'), DEMO_TOKEN);
          assert.equal((await world.status()).verifiedWebsite, moved.url);
          assert.match(await world.text('token-status'), VERIFIED_LINE);
          return;
        }
        await world.waitForText('error', ADDRESS_MOVED);
        assert.equal(world.callsOf('save_token_verification').length, 0);
        const status = await world.status();
        assert.equal(await world.host.call('get_token'), 'earlier-token');
        assert.equal(status.verifiedWebsite, suite.site.url);
        assert.equal(status.verifiedMember, 'Aldric');
        assert.equal(await world.page.inputValue('#token'), DEMO_TOKEN, 'kept for another try');
        assert.deepEqual(await suite.site.requests(), [], 'the pasted token never went to the address saved meanwhile');

        // Checked again, with the address saved now, it is that website's.
        await world.page.click('#save-token');
        await world.answered('save_token_verification');
        await world.settle();
        assert.equal(await world.host.call('get_token'), DEMO_TOKEN);
        assert.equal((await world.status()).verifiedWebsite, suite.site.url);
        assert.equal(await world.hidden('error'), true);
      });
    }
  });

  test('the first open\'s search, ending while the check runs, saves the path and keeps the address checked', async (t) => {
    await moved.reset();
    let searchEnds;
    const searching = new Promise((resolve) => { searchEnds = resolve; });
    let found = null;
    const world = await suite.loaded(t, {
      setup: (host, w) => {
        found = { path: w.game.savedVariables, account: 'NAME', gameFolder: w.game.game, edition: null, modifiedUnixSeconds: 1700000000 };
        // The address the page reads at start-up; the member then types another.
        return host.call('save_sync_config', { apiBaseUrl: suite.site.url, savedVariablesPath: '' });
      },
      transform: { find_saved_variables: async () => { await searching; return [found]; } },
    });
    await startSlowCheck(world);
    searchEnds();
    await world.answered('save_saved_variables_path');
    await world.settle();
    assert.deepEqual(world.callsOf('save_saved_variables_path').map((call) => call.args), [{ savedVariablesPath: found.path }]);
    assert.equal(world.callsOf('save_sync_config').length, 1, '"Verify & save" alone saved the connection');
    assert.equal((await world.status()).apiBaseUrl, moved.url);
    await moved.release();
    await world.answered('save_token_verification');
    await world.settle();

    const status = await world.status();
    assert.equal(status.apiBaseUrl, moved.url);
    assert.equal(status.savedVariablesPath, found.path);
    assert.equal(status.verifiedWebsite, moved.url);
    await world.page.click('#sync-now');
    await world.synced();
    assert.equal((await world.status()).lastSyncOk, true);
    const uploads = await uploadsTo(moved);
    assert.equal(uploads.length, 1);
    assert.equal(uploads[0].headers.authorization, `Bearer ${DEMO_TOKEN}`);
    assert.deepEqual(await suite.site.requests(), []);
  });
});

describe('plain HTTP', () => {
  const addresses = [
    // Shown: plain HTTP to the internet.
    ['guild.example.com', true],
    ['http://guild.example.com/sub', true],
    ['  guild.example.com:8080  ', true],
    ['http://203.0.113.7:3001', true],
    ['8.8.8.8', true],
    ['http://[2001:db8::1]:3001', true],
    ['http://[::ffff:203.0.113.7]', true],
    ['172.32.0.1', true],
    ['192.169.0.1', true],
    ['http://[fec0::1]', true],
    ['http://guild.local.example.com', true],
    // Hidden: encrypted, loopback, private, link-local and local names.
    ['https://guild.example.com', false],
    ['', false],
    ['localhost:3001', false],
    ['http://LOCALHOST', false],
    ['guild.localhost', false],
    ['127.0.0.1:3001', false],
    ['http://127.8.9.10', false],
    ['http://[::1]:3001', false],
    ['10.1.2.3', false],
    ['172.16.0.1', false],
    ['172.31.255.255', false],
    ['192.168.1.50:3001', false],
    ['169.254.10.20', false],
    ['http://[fd12:3456::1]', false],
    ['http://[fc00::1]', false],
    ['http://[fe80::1]', false],
    ['http://[febf::1]', false],
    ['http://[::ffff:192.168.1.50]', false],
    ['guildserver', false],
    ['guildserver:3001', false],
    ['nas.local', false],
    ['nas.local.', false],
    ['raidhall.lan', false],
    ['raidhall.home.arpa', false],
    // The engine reads these as loopback addresses.
    ['http://0x7f.1', false],
    ['http://2130706433', false],
    // Not readable as an address: nothing to say.
    ['http://[guild]', false],
    ['http://:3001', false],
  ];

  test('which addresses are named, as the engine reads them', async (t) => {
    const world = await suite.loaded(t);
    const results = await world.page.evaluate(async (list) => {
      const { plainHttpAcrossNetworks } = await import('/website.js');
      return list.map(([address]) => [address, plainHttpAcrossNetworks(address)]);
    }, addresses);
    assert.deepEqual(results, addresses);
  });

  // A scheme in any case is the scheme: the core stores it in lower case, and the page
  // judges the address alike as typed and as stored.
  const schemes = [
    { typed: 'HTTPS://guild.example.com', stored: 'https://guild.example.com', shown: false },
    { typed: 'Https://guild.example.com/Members/', stored: 'https://guild.example.com/Members', shown: false },
    { typed: 'hTtPs://203.0.113.7:8443', stored: 'https://203.0.113.7:8443', shown: false },
    { typed: 'HTTP://guild.example.com', stored: 'http://guild.example.com', shown: true },
    { typed: 'Http://203.0.113.7:3001', stored: 'http://203.0.113.7:3001', shown: true },
    { typed: 'HTTP://192.168.1.50:3001', stored: 'http://192.168.1.50:3001', shown: false },
    { typed: 'https://guild.example.com', stored: 'https://guild.example.com', shown: false },
  ];
  test('a scheme in any case, as typed and as stored', async (t) => {
    const world = await suite.loaded(t);
    for (const c of schemes) {
      await t.test(c.typed, async () => {
        await world.page.fill('#api-url', c.typed);
        assert.equal(await world.hidden('plain-http-warning'), !c.shown);
        const answered = world.nextAnswer('get_status');
        await world.page.click('#save-connection');
        await answered();
        await world.settle();
        assert.equal(await world.page.inputValue('#api-url'), c.stored);
        assert.equal((await world.status()).apiBaseUrl, c.stored);
        assert.equal(await world.hidden('plain-http-warning'), !c.shown);
        assert.equal(await world.hidden('error'), true);
      });
    }
  });

  const typed = [
    ['guild.example.com', true],
    ['http://203.0.113.7:3001', true],
    ['https://guild.example.com', false],
    ['192.168.1.50:3001', false],
    ['localhost:3001', false],
    ['nas.local', false],
    ['http://guild.example.com', true],
    ['', false],
  ];
  test('as the member types', async (t) => {
    const world = await suite.loaded(t);
    assert.equal(await world.text('plain-http-warning'), PLAIN_HTTP);
    assert.equal(await world.page.getAttribute('#api-url', 'aria-describedby'), 'plain-http-warning');
    for (const [address, shown] of typed) {
      await t.test(JSON.stringify(address), async () => {
        await world.page.fill('#api-url', address);
        assert.equal(await world.hidden('plain-http-warning'), !shown);
      });
    }
  });

  const stored = [
    { name: 'an internet address without a scheme', address: 'guild.example.com', shown: true },
    { name: 'an internet address over http', address: 'http://203.0.113.7:3001', shown: true },
    { name: 'an https address', address: 'https://guild.example.com', shown: false },
    { name: 'a LAN address', address: '192.168.1.50:3001', shown: false },
    { name: 'loopback', address: 'http://127.0.0.1:3001', shown: false },
    { name: 'a .local name', address: 'nas.local:3001', shown: false },
    { name: 'the default address', address: '', shown: false },
  ];
  test('as stored, when the page loads and after "Save connection"; nothing is refused', async (t) => {
    for (const c of stored) {
      await t.test(c.name, async (tc) => {
        const world = await suite.loaded(tc, {
          setup: (host, w) => host.call('save_sync_config', { apiBaseUrl: c.address, savedVariablesPath: w.game.savedVariables }),
        });
        assert.equal(await world.hidden('plain-http-warning'), !c.shown);
        // Typed away and saved back: the field shows what the core stored.
        await world.page.fill('#api-url', 'https://elsewhere.example.com');
        assert.equal(await world.hidden('plain-http-warning'), true);
        await world.page.fill('#api-url', c.address);
        await world.page.click('#save-connection');
        await world.answered('get_status', 2);
        await world.settle();
        assert.equal(await world.hidden('plain-http-warning'), !c.shown);
        assert.equal(await world.hidden('error'), true);
      });
    }
  });
});

describe('names from the token check', () => {
  const ASTRAL = '\u{10437}';
  const names = [
    {
      name: 'a member name that is an object counts as absent',
      body: { memberName: { first: 'Aldric' }, guildName: 'Quellmoor Vanguard' },
      stored: { memberName: '', guildName: 'Quellmoor Vanguard' },
      line: /^Token verified for this member in Quellmoor Vanguard \(checked .+\)\.$/,
    },
    {
      name: 'a member name whose conversion to text throws counts as absent',
      raw: '{"memberName": {"toString": null, "valueOf": null}, "guildName": "Quellmoor Vanguard"}',
      stored: { memberName: '', guildName: 'Quellmoor Vanguard' },
      line: /^Token verified for this member in Quellmoor Vanguard/,
    },
    {
      name: 'names that are a number, an array and true count as absent',
      body: { memberName: 7, guildName: ['Quellmoor Vanguard'], extra: true },
      stored: { memberName: '', guildName: '' },
      line: /^Token saved but not verified yet/,
    },
    {
      name: 'a right-to-left override and the direction marks are removed',
      body: { memberName: '\u202EcirdlA\u200E', guildName: 'Quellmoor\u2066 Vanguard\u2069\u202A\u202B\u202C\u202D\u200F\u061C' },
      stored: { memberName: 'cirdlA', guildName: 'Quellmoor Vanguard' },
      line: /^Token verified for cirdlA in Quellmoor Vanguard/,
    },
    {
      name: 'a name of a million characters is cut to 100, the last "…"',
      body: { memberName: 'A'.repeat(1000000), guildName: ` ${'Q'.repeat(100)} ` },
      stored: { memberName: `${'A'.repeat(99)}…`, guildName: 'Q'.repeat(100) },
      line: new RegExp(`^Token verified for ${'A'.repeat(99)}… in ${'Q'.repeat(100)} `),
    },
    {
      name: 'characters are counted as code points',
      body: { memberName: ASTRAL.repeat(150), guildName: ASTRAL.repeat(100) },
      stored: { memberName: `${ASTRAL.repeat(99)}…`, guildName: ASTRAL.repeat(100) },
      line: /^Token verified for /,
    },
  ];
  test('a name is text without bidirectional controls, at most 100 characters, and the token is stored with it', async (t) => {
    for (const c of names) {
      await t.test(c.name, async (tc) => {
        const world = await suite.loaded(tc, { setup: (host, w) => configure(host, w, { token: null }) });
        await suite.site.next(c.raw === undefined
          ? { path: '/sync/eligibility', body: c.body }
          : { path: '/sync/eligibility', body: c.raw, raw: true });
        await world.page.fill('#token', DEMO_TOKEN);
        await world.page.click('#save-token');
        await world.answered('save_token_verification');
        await world.settle();
        // Stored, and its verification recorded with it.
        assert.equal(await world.host.call('get_token'), DEMO_TOKEN);
        assert.deepEqual(world.callsOf('save_token_verification').map((call) => call.args),
          [{ ...c.stored, verifiedWebsite: suite.site.url }]);
        const status = await world.status();
        assert.equal(status.verifiedMember ?? '', c.stored.memberName);
        assert.equal(status.verifiedGuild ?? '', c.stored.guildName);
        assert.match(await world.text('token-status'), c.line);
        assert.equal(await world.hidden('error'), true);
        assert.deepEqual(world.pageErrors, []);
      });
    }
  });

  test('a name of 5,000,000 characters makes the answer too large: nothing is stored', async (t) => {
    const world = await suite.loaded(t, { setup: (host, w) => configure(host, w, { token: 'earlier-token' }) });
    await suite.site.next({ path: '/sync/eligibility', body: { memberName: 'A'.repeat(5000000), guildName: 'Quellmoor Vanguard' } });
    await world.page.fill('#token', DEMO_TOKEN);
    await world.page.click('#save-token');
    await world.waitForText('error', TOO_LARGE);
    assert.equal(world.callsOf('save_token').length, 0);
    assert.equal(await world.host.call('get_token'), 'earlier-token');
    assert.equal((await world.status()).verifiedMember, 'Aldric');
  });
});

describe('counts in the upload\'s answer', () => {
  // Raw JSON, so that the website can send what JSON.stringify would not: 1e999 reads as
  // Infinity.
  const counts = [
    { name: 'text, even of digits', raw: '{"characters": "3", "professionSkills": "8", "recipes": "many", "equipment": "", "bags": "1e3", "memberTenure": "4"}' },
    { name: 'negative', raw: '{"characters": -3, "professionSkills": -0.5, "recipes": -1e999, "equipment": -1, "bags": -64, "memberTenure": -4}' },
    { name: 'NaN-ish', raw: '{"characters": "NaN", "professionSkills": null, "recipes": {}, "equipment": [], "bags": true, "memberTenure": "0x10"}' },
    { name: 'Infinity-ish', raw: '{"characters": 1e999, "professionSkills": "Infinity", "recipes": 1e400, "equipment": "-Infinity", "bags": 1e999, "memberTenure": 1e999}' },
  ];
  const ZEROS = 'Uploaded 0 characters, 0 skills, 0 recipes, 0 equipped items, 0 bag items, 0 tenure records.';
  test('a count that is not a finite number of at least 0 is shown and recorded as 0', async (t) => {
    const world = await suite.world(t, { setup: (host, w) => configure(host, w) });
    await world.answered('get_sync_when_game_saves');
    for (const [i, c] of counts.entries()) {
      await t.test(c.name, async () => {
        // The relay counts are judged alike: peers that are not a count mean no relay line.
        const relay = c.raw.replace(/^\{/, '{"relayPeers": "2", "relayedCharacters": 5, ');
        await suite.site.next({ path: '/sync/savedvariables', body: relay, raw: true });
        await world.page.click('#sync-now');
        await world.synced(i + 1);
        assert.doesNotMatch(await world.text('relay-status'), /Relayed/);
        await syncEnded(world, i + 1);
        const status = await world.status();
        assert.equal(status.lastSyncOk, true);
        assert.equal(status.lastSyncMessage, ZEROS);
        assert.equal(await world.text('sync-status'), `Last sync succeeded: ${ZEROS}`);
      });
    }
  });

  test('relay counts that are not counts read as 0', async (t) => {
    const world = await suite.world(t, { setup: (host, w) => configure(host, w) });
    await world.answered('get_sync_when_game_saves');
    await suite.site.next({
      path: '/sync/savedvariables',
      raw: true,
      body: '{"characters": 1, "relayPeers": 1, "relayedCharacters": "5", "relaySectionsApplied": -2, "relaySectionsSkipped": 1e999, "relayUnmatchedTalents": "3"}',
    });
    await world.page.click('#sync-now');
    await world.synced();
    await world.waitForText('relay-status', /^Relayed 0 guildmate characters, 0 sections updated, 0 stale sections ignored\./);
  });
});

describe('the website\'s reasons', () => {
  const LONG = 1000000;
  const cut = (text) => `${[...text].slice(0, 299).join('')}…`;
  const uploads = [
    {
      name: 'an error of a million characters is cut to 300',
      body: { error: `Database ${'x'.repeat(LONG)}` },
      message: `Upload failed (500): ${cut(`Database ${'x'.repeat(400)}`)}`,
    },
    {
      name: 'an error of exactly 300 characters is kept whole',
      body: { error: 'e'.repeat(300) },
      message: `Upload failed (500): ${'e'.repeat(300)}`,
    },
    {
      name: 'bidirectional controls are removed',
      body: { error: 'Database is \u202Enwod\u202C.' },
      message: 'Upload failed (500): Database is nwod.',
    },
    { name: 'an error that is an object is unknown', body: { error: { code: 'E_DOWN' } }, message: 'Upload failed (500): unknown error' },
    { name: 'an error that is a number is unknown', body: { error: 503 }, message: 'Upload failed (500): unknown error' },
    { name: 'an error that is null is unknown', body: { error: null }, message: 'Upload failed (500): unknown error' },
    { name: 'an error of 3 MB makes the answer too large', body: { error: 'x'.repeat(3 * 1000 * 1000) }, message: TOO_LARGE },
  ];
  test('an upload\'s error is shown and recorded as text of at most 300 characters', async (t) => {
    const world = await suite.world(t, { setup: (host, w) => configure(host, w) });
    await world.answered('get_sync_when_game_saves');
    for (const [i, c] of uploads.entries()) {
      await t.test(c.name, async () => {
        await suite.site.next({ path: '/sync/savedvariables', status: 500, body: c.body });
        await world.page.click('#sync-now');
        await world.synced(i + 1);
        await syncEnded(world, i + 1);
        assert.equal(world.callsOf('record_sync_result').at(-1).args.message, c.message);
        assert.equal((await world.status()).lastSyncMessage, c.message);
        assert.equal(await world.text('error'), c.message);
      });
    }
  });

  const checks = [
    { name: 'a message of a million characters is cut to 300', body: { message: 'm'.repeat(LONG), error: 'short' }, reason: `${'m'.repeat(299)}…` },
    { name: 'a message that is not text gives way to the error', body: { message: { text: 'hidden' }, error: 'Maintenance.' }, reason: 'Maintenance.' },
    { name: 'neither text: unknown', body: { message: 42, error: ['down'] }, reason: 'unknown error' },
  ];
  test('a failed check\'s reason is text of at most 300 characters', async (t) => {
    const world = await suite.loaded(t, { setup: (host, w) => configure(host, w, { token: null }) });
    for (const c of checks) {
      await t.test(c.name, async () => {
        await suite.site.next({ path: '/sync/eligibility', status: 503, body: c.body });
        await world.page.fill('#token', DEMO_TOKEN);
        await world.page.click('#save-token');
        await world.waitForText('error', `Token check failed (503): ${c.reason}`);
        assert.equal(world.callsOf('save_token').length, 0);
      });
    }
  });
});
