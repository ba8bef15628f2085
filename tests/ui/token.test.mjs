// "Verify & save" and "Forget token": the token is checked with the website before the
// core stores it, and a failed check stores nothing.
import assert from 'node:assert/strict';
import net from 'node:net';
import { after, before, describe, test } from 'node:test';
import { DEMO_TOKEN, IDENTITY, OTHER_GUILD_TOKEN, Suite, configure } from './harness.mjs';

const suite = new Suite();
before(() => suite.start());
after(() => suite.stop());

const NOT_VERIFIED_LINE = 'Token saved but not verified yet — click Verify & save to check it with the website.';

// A loopback port with nothing listening on it.
async function closedPort() {
  const server = net.createServer().listen(0, '127.0.0.1');
  await new Promise((resolve) => { server.once('listening', resolve); });
  const { port } = server.address();
  await new Promise((resolve) => { server.close(resolve); });
  return port;
}

const loaded = (t, options) => suite.loaded(t, options);

async function verify(world, token, apiUrl) {
  if (apiUrl !== undefined) await world.page.fill('#api-url', apiUrl);
  await world.page.fill('#token', token);
  const before_ = world.calls.length;
  await world.page.click('#save-token');
  return before_;
}

// The flow has ended when its last command was answered, or when the error line says
// why it stopped.
async function verifyEnded(world, { accepted }) {
  if (accepted) {
    await world.answered('save_token_verification');
  } else {
    await world.page.waitForFunction(() => !document.getElementById('error').hidden, null, { polling: 20, timeout: 10000 });
  }
  await world.settle();
}

describe('Verify & save', () => {
  const accepted = [
    {
      name: 'a token pasted with white space around it',
      field: `\n  ${DEMO_TOKEN}\u00a0\t`,
      stored: DEMO_TOKEN,
      line: (checked) => `Token verified for Aldric in Quellmoor Vanguard (checked ${checked}).`,
      names: { memberName: 'Aldric', guildName: 'Quellmoor Vanguard' },
    },
    {
      name: 'an answer that is not JSON',
      field: 'any-token',
      answer: { status: 200, body: 'OK', raw: true },
      stored: 'any-token',
      line: () => NOT_VERIFIED_LINE,
      names: { memberName: '', guildName: '' },
    },
    {
      name: 'an answer with a guild name only and a null member',
      field: 'any-token',
      answer: { status: 200, body: { memberName: null, guildName: 'Quellmoor Vanguard' } },
      stored: 'any-token',
      line: (checked) => `Token verified for this member in Quellmoor Vanguard (checked ${checked}).`,
      names: { memberName: '', guildName: 'Quellmoor Vanguard' },
    },
    {
      name: 'a 204 answer',
      field: 'any-token',
      answer: { status: 204, body: '', raw: true },
      stored: 'any-token',
      line: () => NOT_VERIFIED_LINE,
      names: { memberName: '', guildName: '' },
    },
  ];
  test('accepts the token: stores it, records the names and empties the field', async (t) => {
    let world = null;
    for (const c of accepted) {
      await t.test(c.name, async () => {
        const options = { setup: async (host, w) => configure(host, w, { token: null }) };
        if (world === null) world = await loaded(t, options);
        else {
          await world.restart(options);
          await world.answered('get_status');
          await world.answered('get_sync_when_game_saves');
          await world.settle();
        }
        if (c.answer) await suite.site.next({ path: '/sync/eligibility', ...c.answer });
        await verify(world, c.field);
        await verifyEnded(world, { accepted: true });

        const [check] = await suite.site.syncRequests();
        assert.equal(check.method, 'GET');
        assert.equal(check.path, '/sync/eligibility');
        assert.equal(check.headers.authorization, `Bearer ${c.stored}`);
        assert.equal(check.headers['content-type'], undefined);
        assert.equal(check.body, '');

        // The address fields are saved first, then the token, then what the website said.
        const startUp = ['get_status', 'has_token', 'get_sync_when_game_saves'];
        const order = world.calls.map((x) => x.cmd).filter((cmd) => !startUp.includes(cmd));
        assert.deepEqual(order, ['save_sync_config', 'get_sync_config', 'save_token', 'save_token_verification']);
        // Both name the address the token was checked with.
        assert.deepEqual(world.callsOf('save_token')[0].args, { token: c.stored, verifiedWebsite: suite.site.url });
        assert.deepEqual(world.callsOf('save_token_verification')[0].args,
          { ...c.names, verifiedWebsite: suite.site.url });
        assert.equal((await world.status()).verifiedWebsite, suite.site.url);

        assert.equal(await world.host.call('get_token'), c.stored);
        const status = await world.status();
        const checked = status.verifiedAtUnixSeconds ? await world.timeText(status.verifiedAtUnixSeconds) : null;
        assert.equal(await world.text('token-status'), c.line(checked));
        assert.equal(await world.page.inputValue('#token'), '');
        assert.equal(await world.hidden('error'), true);
      });
    }
  });

  const refused = [
    {
      name: '401',
      field: 'revoked-token',
      error: 'The website rejected this token. It may be revoked, expired or mistyped — ask a GM or Officer for a new one.',
    },
    {
      name: '403 from a token of another guild',
      field: OTHER_GUILD_TOKEN,
      error: 'Token check failed (403): This token belongs to Ashen Tide, not Quellmoor Vanguard.',
    },
    {
      name: '500 with a message and an error',
      answer: { status: 500, body: { message: 'Maintenance until 20:00.', error: 'maintenance' } },
      error: 'Token check failed (500): Maintenance until 20:00.',
    },
    {
      name: '500 with only an error',
      answer: { status: 500, body: { error: 'maintenance' } },
      error: 'Token check failed (500): maintenance',
    },
    {
      name: '500 with a null message and an error',
      answer: { status: 500, body: { message: null, error: 'maintenance' } },
      error: 'Token check failed (500): maintenance',
    },
    {
      name: '500 with neither',
      answer: { status: 500, body: { detail: 'x' } },
      error: 'Token check failed (500): unknown error',
    },
    {
      name: '503 with a body that is not JSON',
      answer: { status: 503, body: 'Service Unavailable', raw: true },
      error: 'Token check failed (503): unknown error',
    },
    {
      // A site that answers every address with its start page, for instance.
      name: '200 with a web page',
      answer: { status: 200, body: '<!DOCTYPE html><title>Quellmoor Vanguard</title>', raw: true, headers: { 'Content-Type': 'text/html' } },
      error: 'The website answered with a web page (status 200), not a sync answer.',
    },
    {
      name: 'no answer at all',
      answer: { drop: true },
      error: (base) => `Could not reach ${base}. Check the website address and try again.`,
    },
  ];

  test('a failed check stores nothing and leaves the earlier token and its verification', async (t) => {
    const world = await loaded(t, { setup: (host, w) => configure(host, w, { token: 'earlier-token' }) });
    const earlier = await world.status();
    for (const c of refused) {
      await t.test(c.name, async () => {
        await suite.site.reset();
        if (c.answer) await suite.site.next({ path: '/sync/eligibility', ...c.answer });
        const field = c.field ?? 'pasted-token';
        const lineBefore = await world.text('token-status');
        const callsBefore = await verify(world, field);
        await verifyEnded(world, { accepted: false });

        const expected = typeof c.error === 'function' ? c.error(suite.site.url) : c.error;
        assert.equal(await world.text('error'), expected);
        // Without an answer the flow stops before it says anything about the token.
        assert.equal(await world.text('token-status'), c.answer?.drop ? lineBefore : 'Token not verified.');
        const [check] = await suite.site.syncRequests();
        assert.equal(check.headers.authorization, `Bearer ${field}`);
        const flow = world.calls.slice(callsBefore).map((x) => x.cmd);
        assert.deepEqual(flow, ['save_sync_config', 'get_sync_config']);
        assert.equal(await world.host.call('get_token'), 'earlier-token');
        const status = await world.status();
        assert.equal(status.verifiedMember, earlier.verifiedMember);
        assert.equal(status.verifiedAtUnixSeconds, earlier.verifiedAtUnixSeconds);
        assert.equal(await world.page.inputValue('#token'), field);
      });
    }
  });

  test('an unreachable address says so and leaves the stored token as it was', async (t) => {
    const port = await closedPort();
    const world = await loaded(t, { setup: (host, w) => configure(host, w, { token: 'earlier-token' }) });
    await verify(world, DEMO_TOKEN, `127.0.0.1:${port}/`);
    await verifyEnded(world, { accepted: false });
    assert.equal(await world.text('error'),
      `Could not reach http://127.0.0.1:${port}. Check the website address and try again.`);
    assert.equal(await world.host.call('get_token'), 'earlier-token');
    // The address was saved before the check.
    assert.equal((await world.host.call('get_sync_config')).apiBaseUrl, `http://127.0.0.1:${port}`);
  });

  const addresses = [
    { name: 'trailing slashes', typed: (site) => `${site}///`, path: '/sync/eligibility' },
    { name: 'spaces around it', typed: (site) => `  ${site}  `, path: '/sync/eligibility' },
    { name: 'a path of its own', typed: (site) => `${site}/guild/`, path: '/guild/sync/eligibility' },
  ];
  test('the check goes to the address as the core stored it, with the path appended', async (t) => {
    const world = await loaded(t, { setup: (host, w) => configure(host, w, { token: null }) });
    for (const c of addresses) {
      await t.test(c.name, async () => {
        await suite.site.reset();
        await suite.site.next({ path: c.path, status: 500, body: { error: 'stop here' } });
        await verify(world, DEMO_TOKEN, c.typed(suite.site.url));
        await verifyEnded(world, { accepted: false });
        assert.deepEqual((await suite.site.syncRequests()).map((r) => r.url), [c.path]);
      });
    }
  });

  const refusedByCore = [
    { name: 'an address with a space inside', typed: 'guild example.com', error: 'The website address cannot contain spaces.' },
    { name: 'a bare scheme', typed: 'https://', error: `Enter a website URL or IP address, for example ${IDENTITY.kExampleWebAddress} or ${IDENTITY.kExampleIpAddress}.` },
  ];
  test('an address the core refuses stops the flow: nothing stored, no request sent', async (t) => {
    const world = await loaded(t, { setup: (host, w) => configure(host, w, { token: 'earlier-token' }) });
    const before_ = await world.host.call('get_sync_config');
    for (const c of refusedByCore) {
      await t.test(c.name, async () => {
        await world.page.fill('#saved-variables', '/somewhere/else.lua');
        await verify(world, DEMO_TOKEN, c.typed);
        await verifyEnded(world, { accepted: false });
        assert.equal(await world.text('error'), c.error);
        assert.deepEqual(await suite.site.requests(), []);
        assert.deepEqual(await world.host.call('get_sync_config'), before_);
        assert.equal(await world.host.call('get_token'), 'earlier-token');
        assert.equal(world.callsOf('save_token').length, 0);
      });
    }
  });

  test('an empty field asks for the token and sends nothing', async (t) => {
    const world = await loaded(t);
    await verify(world, '  \n ');
    await verifyEnded(world, { accepted: false });
    assert.equal(await world.text('error'), 'Paste the sync token a GM or Officer created for you.');
    assert.equal(world.callsOf('save_sync_config').length, 0);
    assert.deepEqual(await suite.site.requests(), []);
  });

  test('a core that cannot store the token shows its text', async (t) => {
    const world = await loaded(t, {
      setup: (host, w) => configure(host, w, { token: null }),
      reject: { save_token: 'Couldn\'t access platform secure storage: locked' },
    });
    await verify(world, DEMO_TOKEN);
    await verifyEnded(world, { accepted: false });
    assert.equal(await world.text('error'), 'Couldn\'t access platform secure storage: locked');
    assert.equal(world.callsOf('save_token_verification').length, 0);
    assert.equal(await world.page.inputValue('#token'), DEMO_TOKEN);
  });
});

describe('Forget token', () => {
  test('removes the token and its verification, empties the field and shows the new status', async (t) => {
    const world = await loaded(t, { setup: (host, w) => configure(host, w) });
    assert.match(await world.text('token-status'), /^Token verified for Aldric/);
    await world.page.fill('#token', 'half-typed');
    await world.page.click('#forget-token');
    await world.answered('get_status', 2);
    await world.settle();
    assert.equal(await world.text('token-status'), 'No token saved. Ask a GM or Officer for one.');
    assert.equal(await world.page.inputValue('#token'), '');
    assert.equal(await world.host.call('get_token'), null);
    assert.equal((await world.status()).verifiedMember, null);
    assert.deepEqual(await suite.site.requests(), []);
  });

  test('a failure is shown and the token line keeps its word', async (t) => {
    const world = await loaded(t, {
      setup: (host, w) => configure(host, w),
      reject: { clear_token: 'Platform secure storage failure: no session' },
    });
    await world.page.click('#forget-token');
    await world.waitForText('error', 'Platform secure storage failure: no session');
    assert.match(await world.text('token-status'), /^Token verified for Aldric/);
    assert.equal(await world.host.call('get_token'), DEMO_TOKEN);
  });
});
