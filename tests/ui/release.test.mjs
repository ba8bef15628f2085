// The release notice in the page: the feed (guild-site's scripted answers on a path of
// its own, another origin) fetched while the core says a check is due, its answer
// handed to check_release, the line for a newer version with its two links, the
// once-a-day rule across a reload, and skipping a version.
//
// The feed's deadline is 30 seconds; the page's clock runs 50 times faster for the one
// that never answers (World.runClockFaster).
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { IDENTITY, Suite, eventually, startGuildSite } from './harness.mjs';

const suite = new Suite();
let feed;
before(async () => {
  await suite.start();
  feed = await startGuildSite({ allowOrigin: suite.pageServer.origin });
});
after(async () => {
  await feed?.stop();
  await suite.stop();
});

const FEED_PATH = '/releases/latest';
const MiB = 1024 * 1024;
const FAST = 50;
const MARGIN_MS = 4000;

const feedUrl = () => `${feed.url}${FEED_PATH}`;
const releasePage = (tag) => `${feed.url}/releases/tag/${tag}`;
const release = (tag, extra = {}) => ({ tag_name: tag, html_url: releasePage(tag), name: 'Tovrin Bridge', ...extra });

// The bridge's own version, one patch on.
const [major, minor, patch] = IDENTITY.kVersion.split('.').map(Number);
const NEWER = `${major}.${minor}.${patch + 1}`;

async function feedWorld(t, answer, options = {}) {
  await feed.reset();
  if (answer !== null) await feed.next({ path: FEED_PATH, ...answer });
  const world = await suite.loaded(t, { env: { TOVRIN_UPDATE_FEED: feedUrl() }, ...options });
  return world;
}

async function checked(world, count = 1, timeout = 10000) {
  await world.answered('check_release', count, timeout);
  await world.settle();
  return world.callsOf('check_release').at(-1);
}

const feedRequests = async () => (await feed.requests()).filter((r) => r.method !== 'OPTIONS');

test('a newer version shows one line with its two links; the feed gets no credentials', async (t) => {
  const world = await feedWorld(t, { body: release(`v${NEWER}`) });
  const call = await checked(world);
  assert.equal(call.ok, true);
  assert.deepEqual(call.value, { version: NEWER, url: releasePage(`v${NEWER}`) });
  await world.waitForText('release-text', `Tovrin Bridge ${NEWER} is available.`);
  assert.equal(await world.hidden('release-status'), false);
  assert.equal(await world.text('open-release'), 'Open the release page');
  assert.equal(await world.text('skip-release'), 'Skip this version');

  const [asked] = await feedRequests();
  assert.equal(asked.method, 'GET');
  assert.equal(asked.headers.authorization, undefined, 'no token goes to the feed');
  assert.equal(asked.headers.cookie, undefined);
  assert.equal((await world.status()).releaseCheck, null, 'the day\'s check is done');

  // The page never navigates: bridge-host has no browser, and says so on the line.
  await world.page.click('#open-release');
  await world.answered('open_release_page');
  await world.waitForText('release-text', `Tovrin Bridge ${NEWER} is available. No web browser can be opened from here.`);
  assert.equal(world.page.url(), suite.pageServer.url);
  assert.deepEqual(world.pageErrors, []);
  assert.deepEqual(world.consoleErrors, []);
});

test('an answer without a newer release shows nothing and is handed on to be logged', async (t) => {
  const cases = [
    { name: 'the same version', answer: { body: release(`v${IDENTITY.kVersion}`) } },
    { name: 'an older version', answer: { body: release('0.0.1') } },
    { name: 'a pre-release', answer: { body: release(`v${NEWER}`, { prerelease: true }) } },
    { name: 'a draft', answer: { body: release(`v${NEWER}`, { draft: true }) } },
    { name: 'garbage', answer: { raw: true, body: '<html>Moved</html>' }, failed: true },
    { name: 'not found', answer: { status: 404, body: { message: 'Not Found' } }, failed: true },
    {
      name: 'a foreign html_url',
      answer: { body: release(`v${NEWER}`, { html_url: 'https://downloads.example.net/tovrin' }) },
      failed: true,
    },
    { name: 'over 1 MiB', answer: { bodyBytes: 2 * MiB }, failure: 'the feed\'s answer is larger than 1 MiB' },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tc) => {
      const world = await feedWorld(tc, c.answer);
      const call = await checked(world);
      assert.equal(call.ok, true, call.error);
      assert.equal(call.value, null);
      if (c.failure) assert.deepEqual(call.args, { failure: c.failure });
      else assert.equal(typeof call.args.status, 'number');
      assert.equal(await world.hidden('release-status'), true);
      assert.equal(await world.text('release-text'), '');
      assert.equal((await world.status()).releaseCheck, null, 'checked, failed or not');
    });
  }
});

test('a feed that never answers is given up after 30 seconds', async (t) => {
  const world = await feedWorld(t, { hang: true });
  const clock = world.runClockFaster(FAST);
  const call = await checked(world, 1, 30000 / FAST + MARGIN_MS);
  assert.ok(clock.advancedMs() >= 30000, `cut off after ${clock.advancedMs()} ms of the page's time`);
  await clock.stop();
  assert.deepEqual(call.args, { failure: 'the feed did not answer within 30 seconds' });
  assert.equal(await world.hidden('release-status'), true);
});

test('the feed is asked once a day: a reload shows the line without asking again', async (t) => {
  const world = await feedWorld(t, { body: release(`v${NEWER}`), times: 5 });
  await checked(world);
  await world.waitForText('release-text', `Tovrin Bridge ${NEWER} is available.`);
  const statuses = world.callsOf('get_status').length;
  await world.load();
  await world.answered('get_status', statuses + 1);
  await world.settle();
  await world.waitForText('release-text', `Tovrin Bridge ${NEWER} is available.`);
  await world.pollAfter(30000);
  assert.equal(world.callsOf('check_release').length, 1);
  assert.equal((await feedRequests()).length, 1);
});

test('a check the core refused is not tried again at the next status', async (t) => {
  const world = await feedWorld(t, { body: release(`v${NEWER}`), times: 5 }, {
    reject: { check_release: 'poisoned lock: another task failed inside' },
  });
  await checked(world);
  await world.pollAfter(30000);
  await world.pollAfter(30000);
  assert.equal(world.callsOf('check_release').length, 1);
  assert.equal((await feedRequests()).length, 1);
  assert.equal(await world.hidden('release-status'), true);
});

test('a skipped version is not shown again, also after a reload', async (t) => {
  const world = await feedWorld(t, { body: release(`v${NEWER}`) });
  await checked(world);
  await world.waitForText('release-text', `Tovrin Bridge ${NEWER} is available.`);
  await world.page.click('#skip-release');
  await world.answered('skip_release');
  await world.settle();
  assert.deepEqual(world.callsOf('skip_release')[0].args, { version: NEWER });
  assert.equal(await world.hidden('release-status'), true);
  const statuses = world.callsOf('get_status').length;
  await world.load();
  await world.answered('get_status', statuses + 1);
  await world.settle();
  await eventually(async () => (await world.status()).newRelease === null, 'the skip to stay');
  assert.equal(await world.hidden('release-status'), true);
});

test('without a feed the page asks nothing', async (t) => {
  await feed.reset();
  const world = await suite.loaded(t);
  await world.pollAfter(30000);
  assert.equal(world.callsOf('check_release').length, 0);
  assert.equal((await world.status()).releaseCheck, null);
  assert.equal((await feedRequests()).length, 0);
  assert.equal(await world.hidden('release-status'), true);
});
