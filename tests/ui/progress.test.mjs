// A sync as the member watches it: the sync line says a sync runs, and at which step,
// until it ends, whoever else starts one or asks for the status meanwhile; and an add-on
// data file that a good upload did not bring up to date is said beside the success,
// until a data file is written again, also in a page loaded afresh.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { Suite, configure, eventually } from './harness.mjs';

const suite = new Suite();
before(() => suite.start());
after(() => suite.stop());

const DEMO_MESSAGE = 'Uploaded 3 characters, 8 skills, 142 recipes, 17 equipped items, 64 bag items, 4 tenure records.';
const SUCCEEDED = `Last sync succeeded: ${DEMO_MESSAGE}`;
const NOT_UPDATED = "The add-on's data was not updated: ";

// A command's answer held back until open() is called.
function gate() {
  let open;
  const opened = new Promise((resolve) => { open = resolve; });
  return { open, hold: async (value) => { await opened; return value; } };
}

const busy = (world) => world.page.locator('#sync-status').getAttribute('aria-busy');

async function configuredWorld(t, options = {}) {
  const world = await suite.loaded(t, { setup: (host, w) => configure(host, w), ...options });
  assert.equal(await world.text('sync-status'), 'Ready to upload SavedVariables.');
  return world;
}

describe('a running sync', () => {
  // Each step held where it waits: a command the page waits on, or a request the
  // website keeps unanswered.
  const steps = [
    {
      name: 'reading the file',
      line: 'Syncing…',
      commands: (g) => ({ transform: { read_saved_variables: g.hold } }),
      reached: (world) => world.callsOf('read_saved_variables').length === 1,
    },
    {
      name: 'checking a token the website refused last time',
      line: 'Syncing… checking the token',
      setup: async (host, w) => {
        await configure(host, w);
        await host.call('record_sync_result', { ok: false, message: 'Token rejected.', reason: 'token-rejected' });
      },
      held: '/sync/eligibility',
    },
    { name: 'uploading', line: 'Syncing… uploading SavedVariables', held: '/sync/savedvariables' },
    // The result is recorded before the download: its status does not end the line.
    { name: 'downloading', line: "Syncing… downloading the guild's data", held: '/sync/webdata', recorded: true },
    {
      name: 'writing the add-on data file',
      line: "Syncing… writing the add-on's data",
      commands: (g) => ({ transform: { write_web_sync_data: g.hold } }),
      reached: (world) => world.callsOf('write_web_sync_data').length === 1,
      recorded: true,
    },
  ];

  test('the sync line names the step the sync waits in, through a second start and a poll, then shows the result', async (t) => {
    for (const c of steps) {
      await t.test(c.name, async (tc) => {
        const g = gate();
        const world = await suite.loaded(tc, {
          setup: c.setup ?? ((host, w) => configure(host, w)),
          ...(c.commands ? c.commands(g) : {}),
        });
        if (c.held) await suite.site.next({ path: c.held, held: true });
        await world.page.click('#sync-now');
        await eventually(async () => (c.held
          ? (await suite.site.syncRequests()).some((r) => r.path === c.held)
          : c.reached(world)), `the sync to reach ${c.name}`);
        if (c.recorded) await world.answered('record_sync_result');
        await world.settle();
        assert.equal(await world.text('sync-status'), c.line);
        assert.equal(await busy(world), 'true');

        // "Sync now" joins the sync that runs; a poll's status leaves the line be.
        await world.page.click('#sync-now');
        await world.pollAfter(30 * 1000);
        assert.equal(await world.text('sync-status'), c.line);
        assert.equal(world.callsOf('get_sync_config').length, 1, 'no second sync');

        g.open();
        if (c.held) await suite.site.release();
        await world.syncsEnded();
        assert.equal(await world.text('sync-status'), SUCCEEDED);
        assert.equal(await busy(world), null);
        assert.equal(await world.hidden('error'), true);
        assert.equal(world.callsOf('record_sync_result').length, 1);
      });
    }
  });

  test('a sync the website refuses ends in its recorded failure, not in the Syncing line', async (t) => {
    const world = await configuredWorld(t);
    await suite.site.next({ path: '/sync/savedvariables', held: true, status: 500, body: {} });
    await world.dispatch('sync-now');
    await eventually(async () => (await suite.site.syncRequests()).length === 1, 'the upload');
    await world.settle();
    assert.equal(await world.text('sync-status'), 'Syncing… uploading SavedVariables');
    await suite.site.release();
    await world.syncsEnded();
    assert.deepEqual(await world.texts('sync-status', 'error'), {
      'sync-status': 'Last sync failed: Upload failed (500): unknown error',
      error: 'Upload failed (500): unknown error',
    });
    assert.equal(await busy(world), null);
  });
});

describe("the add-on's data not updated", () => {
  const inSync = async (world, count) => {
    await world.page.click('#sync-now');
    await world.syncsEnded(count);
  };
  const line = async (world) => ({
    text: await world.text('addon-data-status'),
    hidden: await world.hidden('addon-data-status'),
    sync: await world.text('sync-status'),
  });

  const failures = [
    {
      name: 'the download fails',
      before: () => suite.site.next({ path: '/sync/webdata', status: 500, body: { error: 'Data store offline' } }),
      problem: 'Download failed (500): Data store offline',
    },
    {
      name: 'the game folder has no add-on folder',
      game: { addonFolder: false },
      problem: /^Addon folder not found: .*Quellmoor$/,
      mend: (world) => fs.mkdirSync(world.game.addon, { recursive: true }),
    },
    {
      name: 'the core refuses the website\'s document',
      before: () => suite.site.next({ path: '/sync/webdata', status: 200, body: { calendar: 'soon' } }),
      problem: /^invalid args `webData` for command `write_web_sync_data`: /,
    },
  ];

  test('is said beside the success until a data file is written, also after the page is loaded again', async (t) => {
    for (const c of failures) {
      await t.test(c.name, async (tc) => {
        const world = await configuredWorld(tc, c.game ? { game: c.game } : {});
        assert.equal(await world.hidden('addon-data-status'), true);
        if (c.before) await c.before();
        await inSync(world, 1);
        const { addonDataProblem: problem } = await world.status();
        if (c.problem instanceof RegExp) assert.match(problem, c.problem);
        else assert.equal(problem, c.problem);
        assert.deepEqual(await line(world), { text: `${NOT_UPDATED}${problem}`, hidden: false, sync: SUCCEEDED });

        // The page released and loaded again finds it in the core.
        const loadedAgain = world.nextAnswer('get_status');
        await world.load();
        await loadedAgain();
        await world.settle();
        assert.deepEqual(await line(world), { text: `${NOT_UPDATED}${problem}`, hidden: false, sync: SUCCEEDED });

        // A website with no data for the add-on leaves the file as it was: still not updated.
        await suite.site.next({ path: '/sync/webdata', status: 404, body: {} });
        if (c.mend) c.mend(world);
        await inSync(world, 2);
        assert.equal((await line(world)).text, `${NOT_UPDATED}${problem}`);

        await inSync(world, 3);
        assert.deepEqual(await line(world), { text: '', hidden: true, sync: SUCCEEDED });
        assert.equal((await world.status()).addonDataProblem, null);
        assert.ok(fs.existsSync(world.game.dataFile), 'the data file was written');
      });
    }
  });

  test('a website that serves no data for the add-on is no problem of its file', async (t) => {
    const world = await configuredWorld(t);
    await suite.site.next({ path: '/sync/webdata', status: 404, body: {} });
    await inSync(world, 1);
    assert.equal(world.callsOf('report_download_failure').at(-1).args.reason, 'no-data');
    assert.deepEqual(await line(world), { text: '', hidden: true, sync: SUCCEEDED });
    assert.equal((await world.status()).addonDataProblem, null);
  });
});
