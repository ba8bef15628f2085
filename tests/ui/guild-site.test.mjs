// guild-site on its own: the protocol, its CORS answers and its control API, as the
// page tests and the demo rely on them.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import readline from 'node:readline';
import { after, before, describe, test } from 'node:test';
import { DEMO_TOKEN, DEMO_UPLOAD, DEMO_WEBDATA, GUILD_SITE, OTHER_GUILD_TOKEN } from './harness.mjs';

async function startSite(args) {
  const child = spawn(process.execPath, [GUILD_SITE, '--port', '0', ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
  const [line] = await once(readline.createInterface({ input: child.stdout }), 'line');
  const url = /(http:\/\/\S+)/.exec(line)[1];
  return {
    url,
    stop: async () => { child.kill('SIGTERM'); await once(child, 'exit'); },
  };
}

const auth = (token) => ({ Authorization: `Bearer ${token}` });

describe('guild-site', () => {
  let demo;
  let controlled;
  before(async () => {
    demo = await startSite([]);
    controlled = await startSite(['--control', '--allow-origin', 'http://page.test', 'http://other.test']);
  });
  after(async () => {
    await demo.stop();
    await controlled.stop();
  });

  test('prints the address it listens on, with the port it was given by the system', () => {
    assert.match(demo.url, /^http:\/\/127\.0\.0\.1:\d+$/);
    assert.notEqual(new URL(demo.url).port, '0');
  });

  const answers = [
    { name: 'check with the demo token', path: '/sync/eligibility', headers: auth(DEMO_TOKEN), status: 200, body: { memberName: 'Aldric', guildName: 'Quellmoor Vanguard' } },
    { name: 'check without a token', path: '/sync/eligibility', status: 401 },
    { name: 'check with an unknown token', path: '/sync/eligibility', headers: auth('nope'), status: 401 },
    { name: 'check with a token of another guild', path: '/sync/eligibility', headers: auth(OTHER_GUILD_TOKEN), status: 403 },
    {
      name: 'upload',
      path: '/sync/savedvariables',
      method: 'POST',
      headers: { ...auth(DEMO_TOKEN), 'Content-Type': 'application/json' },
      send: JSON.stringify({ text: 'QuellmoorDB = {}' }),
      status: 200,
      body: DEMO_UPLOAD,
    },
    {
      name: 'upload without text',
      path: '/sync/savedvariables',
      method: 'POST',
      headers: { ...auth(DEMO_TOKEN), 'Content-Type': 'application/json' },
      send: '{}',
      status: 400,
    },
    { name: 'upload of another guild', path: '/sync/savedvariables', method: 'POST', headers: auth(OTHER_GUILD_TOKEN), send: '{"text":""}', status: 403 },
    { name: 'download', path: '/sync/webdata?character=Aldric', headers: auth(DEMO_TOKEN), status: 200, body: DEMO_WEBDATA },
    { name: 'download without a token', path: '/sync/webdata', status: 401 },
    { name: 'a path it does not serve', path: '/sync/other', headers: auth(DEMO_TOKEN), status: 404 },
  ];
  test('answers the protocol from its demo data', async (t) => {
    for (const c of answers) {
      await t.test(c.name, async () => {
        const response = await fetch(`${demo.url}${c.path}`, { method: c.method ?? 'GET', headers: c.headers, body: c.send });
        assert.equal(response.status, c.status);
        const body = await response.json();
        if (c.body) assert.deepEqual(body, c.body);
        else assert.equal(typeof body.error, 'string');
      });
    }
  });

  const preflights = [
    { name: 'the application by default', site: () => demo, origin: 'app://main', allowed: true },
    { name: 'another origin by default', site: () => demo, origin: 'http://page.test', allowed: false },
    { name: 'a listed origin', site: () => controlled, origin: 'http://page.test', allowed: true },
    { name: 'the second listed origin', site: () => controlled, origin: 'http://other.test', allowed: true },
    { name: 'the application once others are listed', site: () => controlled, origin: 'app://main', allowed: false },
  ];
  test('answers preflights for the allowed origins only, naming the headers', async (t) => {
    for (const c of preflights) {
      await t.test(c.name, async () => {
        const response = await fetch(`${c.site().url}/sync/savedvariables`, {
          method: 'OPTIONS',
          headers: {
            Origin: c.origin,
            'Access-Control-Request-Method': 'POST',
            'Access-Control-Request-Headers': 'authorization,content-type',
          },
        });
        if (!c.allowed) {
          assert.equal(response.status, 403);
          assert.equal(response.headers.get('access-control-allow-origin'), null);
          return;
        }
        assert.equal(response.status, 204);
        assert.equal(response.headers.get('access-control-allow-origin'), c.origin);
        assert.equal(response.headers.get('access-control-allow-methods'), 'GET, POST');
        assert.equal(response.headers.get('access-control-allow-headers'), 'Authorization, Content-Type');
        const answer = await fetch(`${c.site().url}/sync/eligibility`, { headers: { ...auth(DEMO_TOKEN), Origin: c.origin } });
        assert.equal(answer.headers.get('access-control-allow-origin'), c.origin);
      });
    }
  });

  test('has no control API unless started with --control', async () => {
    for (const [method, route] of [['GET', 'requests'], ['POST', 'reset'], ['POST', 'next']]) {
      const response = await fetch(`${demo.url}/__control/${route}`, { method, body: method === 'POST' ? '{"path":"/sync/webdata"}' : undefined });
      assert.equal(response.status, 404);
    }
    const download = await fetch(`${demo.url}/sync/webdata`, { headers: auth(DEMO_TOKEN) });
    assert.equal(download.status, 200);
  });

  test('with --control, scripts answers and records every request', async () => {
    const control = (route, body) => fetch(`${controlled.url}/__control/${route}`, { method: 'POST', body: JSON.stringify(body) });
    await control('reset', {});
    await control('next', { path: '/sync/webdata', status: 500, body: 'down', raw: true });
    await control('next', { path: '/sync/eligibility', method: 'GET', status: 200, body: { memberName: 'X' }, times: 2 });

    const scripted = await fetch(`${controlled.url}/sync/webdata?character=A+B`, { headers: auth(DEMO_TOKEN) });
    assert.equal(scripted.status, 500);
    assert.equal(await scripted.text(), 'down');
    const normal = await fetch(`${controlled.url}/sync/webdata`, { headers: auth(DEMO_TOKEN) });
    assert.equal(normal.status, 200);
    for (let i = 0; i < 2; i += 1) {
      assert.deepEqual(await (await fetch(`${controlled.url}/sync/eligibility`)).json(), { memberName: 'X' });
    }
    assert.equal((await fetch(`${controlled.url}/sync/eligibility`)).status, 401);

    await control('next', { path: '/sync/savedvariables', drop: true });
    await assert.rejects(fetch(`${controlled.url}/sync/savedvariables`, { method: 'POST', body: '{"text":"x"}' }));

    const recorded = await (await fetch(`${controlled.url}/__control/requests`)).json();
    assert.deepEqual(recorded.map((r) => `${r.method} ${r.path} ${r.query}`), [
      'GET /sync/webdata character=A+B',
      'GET /sync/webdata ',
      'GET /sync/eligibility ',
      'GET /sync/eligibility ',
      'GET /sync/eligibility ',
      'POST /sync/savedvariables ',
    ]);
    assert.equal(recorded[0].headers.authorization, `Bearer ${DEMO_TOKEN}`);
    assert.equal(recorded[5].body, '{"text":"x"}');

    await control('reset', {});
    assert.deepEqual(await (await fetch(`${controlled.url}/__control/requests`)).json(), []);
  });

  test('with --control, holds a request until released, then answers it as scripted or as the site would', async () => {
    const control = async (route, body) => (await fetch(`${controlled.url}/__control/${route}`, { method: 'POST', body: JSON.stringify(body) })).json();
    await control('reset', {});
    await control('next', { path: '/sync/eligibility', held: true });
    await control('next', { path: '/sync/webdata', held: true, status: 503, body: { error: 'later' } });
    const settled = [];
    const own = fetch(`${controlled.url}/sync/eligibility`, { headers: auth(DEMO_TOKEN) })
      .then(async (r) => { settled.push('eligibility'); return [r.status, await r.json()]; });
    const scripted = fetch(`${controlled.url}/sync/webdata`, { headers: auth(DEMO_TOKEN) })
      .then(async (r) => { settled.push('webdata'); return [r.status, await r.json()]; });
    for (let i = 0; i < 500; i += 1) {
      const recorded = await (await fetch(`${controlled.url}/__control/requests`)).json();
      if (recorded.length === 2) break;
      await new Promise((resolve) => { setTimeout(resolve, 10); });
    }
    assert.deepEqual(settled, [], 'both wait while held');
    assert.deepEqual(await control('release', {}), { released: 2 });
    assert.deepEqual(await own, [200, { memberName: 'Aldric', guildName: 'Quellmoor Vanguard' }]);
    assert.deepEqual(await scripted, [503, { error: 'later' }]);
    assert.deepEqual(await control('release', {}), { released: 0 });
  });

  test('with --control, answers slowly, at length or not at all, and records how the answer ended', async (t) => {
    const control = (route, body) => fetch(`${controlled.url}/__control/${route}`, { method: 'POST', body: JSON.stringify(body) });
    const recordOf = async (path) => (await (await fetch(`${controlled.url}/__control/requests`)).json())
      .find((r) => r.path === path);
    const until = async (check) => {
      for (let i = 0; i < 500 && !(await check()); i += 1) await new Promise((resolve) => { setTimeout(resolve, 10); });
    };
    const cases = [
      {
        name: 'a trickled body arrives whole, a byte at a time',
        answer: { path: '/sync/eligibility', trickleMs: 5, body: { memberName: 'Aldric' } },
        run: async (url) => assert.deepEqual(await (await fetch(url)).json(), { memberName: 'Aldric' }),
        record: { answerBytes: '{"memberName":"Aldric"}'.length, answerEnd: 'finished' },
      },
      {
        name: 'a body of a given size is a padded JSON object of exactly that size',
        answer: { path: '/sync/webdata', bodyBytes: 200000 },
        run: async (url) => {
          const text = await (await fetch(url)).text();
          assert.equal(text.length, 200000);
          assert.equal(JSON.parse(text).padding, 'x'.repeat(200000 - 14));
        },
        record: { answerBytes: 200000, answerEnd: 'finished' },
      },
      {
        name: 'a client that stops reading a large body is seen to go',
        answer: { path: '/sync/webdata', bodyBytes: 256 * 1024 * 1024 },
        run: async (url) => {
          const reader = (await fetch(url)).body.getReader();
          for (let read = 0; read < 1024 * 1024;) read += (await reader.read()).value.byteLength;
          await reader.cancel();
        },
        record: { answerEnd: 'closed' },
      },
      {
        name: 'a hung answer records its client going',
        answer: { path: '/sync/eligibility', hang: true },
        run: async (url) => {
          const controller = new AbortController();
          const asked = fetch(url, { signal: controller.signal });
          await until(async () => (await recordOf('/sync/eligibility'))?.answerEnd === 'sending');
          controller.abort();
          await assert.rejects(asked);
        },
        record: { answerBytes: 0, answerEnd: 'closed' },
      },
    ];
    for (const c of cases) {
      await t.test(c.name, async () => {
        await control('reset', {});
        await control('next', c.answer);
        await c.run(`${controlled.url}${c.answer.path}`);
        await until(async () => (await recordOf(c.answer.path))?.answerEnd === c.record.answerEnd);
        const record = await recordOf(c.answer.path);
        for (const [key, value] of Object.entries(c.record)) assert.equal(record[key], value, key);
        if (c.record.answerEnd === 'closed' && c.answer.bodyBytes) assert.ok(record.answerBytes < c.answer.bodyBytes);
      });
    }
  });
});
