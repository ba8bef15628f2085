// The member's settings: the interval field and "Apply", the launch-at-login checkbox,
// "Save connection", "Minimize to tray", and the error line that each action clears.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { DEMO_TOKEN, Suite, configure } from './harness.mjs';

const suite = new Suite();
before(() => suite.start());
after(() => suite.stop());

const loaded = (t, options) => suite.loaded(t, options);

describe('the interval field', () => {
  const typing = [
    { name: 'a letter typed between digits is removed at once', keys: '3x0', value: '30' },
    { name: 'signs and separators never stay', keys: '-1.5e', value: '15' },
    { name: 'a fifth digit is refused', keys: '12345', value: '1234' },
  ];
  const pasting = [
    { name: 'five pasted digits are cut to the first four', text: '98765', value: '9876' },
    { name: 'pasted text keeps its digits in order', text: '1-4x', value: '14' },
    { name: 'text without digits leaves the field empty', text: 'abc', value: '' },
    { name: 'full-width digits are not ASCII digits', text: '１２3', value: '3' },
  ];

  test('keeps only ASCII digits, at most four', async (t) => {
    const world = await loaded(t);
    const field = world.page.locator('#interval');
    for (const c of typing) {
      await t.test(c.name, async () => {
        await field.fill('');
        await field.pressSequentially(c.keys);
        assert.equal(await field.inputValue(), c.value);
      });
    }
    for (const c of pasting) {
      await t.test(c.name, async () => {
        await field.fill('');
        await field.focus();
        // insertText fires one input event for the whole text, as a paste does.
        await world.page.keyboard.insertText(c.text);
        assert.equal(await field.inputValue(), c.value);
      });
    }
    assert.equal(world.callsOf('set_update_interval').length, 0);
  });

  const refusals = [
    { name: 'an empty field', value: '', error: 'Sync interval must contain numbers only.' },
    { name: 'only white space', value: '   ', error: 'Sync interval must contain numbers only.' },
    { name: 'a letter that bypassed the filter', value: '12a', error: 'Sync interval must contain numbers only.' },
    { name: 'a sign that bypassed the filter', value: '-5', error: 'Sync interval must contain numbers only.' },
    { name: '0', value: '0', error: 'Sync interval must be between 1 and 1440 minutes.' },
    { name: '0000', value: '0000', error: 'Sync interval must be between 1 and 1440 minutes.' },
    { name: '1441', value: '1441', error: 'Sync interval must be between 1 and 1440 minutes.' },
    { name: '2000', value: '2000', error: 'Sync interval must be between 1 and 1440 minutes.' },
  ];
  test('"Apply" refuses what is not 1 to 1440 minutes, without asking the core', async (t) => {
    const world = await loaded(t);
    for (const c of refusals) {
      await t.test(c.name, async () => {
        // Set the value directly: the filter would not let most of these be typed.
        await world.page.locator('#interval').evaluate((element, value) => { element.value = value; }, c.value);
        await world.page.click('#save-interval');
        await world.waitForText('error', c.error);
        assert.equal(await world.hidden('error'), false);
      });
    }
    await world.settle();
    assert.equal(world.callsOf('set_update_interval').length, 0);
    assert.equal((await world.status()).updateIntervalMinutes, 30);
  });

  const accepted = [
    { typed: '0030', minutes: 30, shown: '30' },
    { typed: ' 45 ', minutes: 45, shown: '45' },
    { typed: '1', minutes: 1, shown: '1' },
    { typed: '1440', minutes: 1440, shown: '1440' },
  ];
  test('"Apply" sets the interval as a number and shows the new schedule', async (t) => {
    const world = await loaded(t);
    for (const [i, c] of accepted.entries()) {
      await t.test(JSON.stringify(c.typed), async () => {
        await world.page.locator('#interval').evaluate((element, value) => { element.value = value; }, c.typed);
        await world.page.click('#save-interval');
        await world.answered('set_update_interval', i + 1);
        await world.answered('get_status', i + 2);
        await world.settle();
        assert.deepEqual(world.callsOf('set_update_interval')[i].args, { minutes: c.minutes });
        const status = await world.status();
        assert.equal(status.updateIntervalMinutes, c.minutes);
        assert.equal(await world.page.inputValue('#interval'), c.shown);
        assert.equal(await world.text('next-update'), await world.timeText(world.lastAnswer('get_status').nextUpdateUnixSeconds));
        assert.equal(await world.hidden('error'), true);
      });
    }
  });

  test('"Apply" shows the core\'s refusal', async (t) => {
    const world = await loaded(t, { reject: { set_update_interval: 'Permission denied (os error 13)' } });
    await world.page.fill('#interval', '15');
    await world.page.click('#save-interval');
    await world.waitForText('error', 'Permission denied (os error 13)');
  });

  test('"Apply" and "Save connection" put the stored values back over what is being typed', async (t) => {
    const world = await loaded(t, { setup: (host, w) => configure(host, w) });
    await world.page.fill('#api-url', 'half-typed');
    await world.page.fill('#interval', '60');
    await world.page.click('#save-interval');
    await world.answered('get_status', 2);
    await world.settle();
    assert.equal(await world.page.inputValue('#api-url'), suite.site.url);

    // A poll tick, unlike an action, leaves the fields as they are.
    await world.page.fill('#api-url', 'still-typing');
    await world.pollAfter(30 * 1000);
    assert.equal(await world.page.inputValue('#api-url'), 'still-typing');
  });
});

// The shell's bridge object names its desktop; the page speaks of launch at login in
// that desktop's words. Without a name it keeps the document's (Windows) texts.
const WINDOWS_WORDS = {
  heading: 'Windows startup',
  box: 'Start Tovrin Bridge when Windows starts (runs in the tray)',
  on: 'Starts automatically at Windows login.',
  off: 'Does not start automatically at Windows login.',
};
const STARTUP_WORDINGS = [
  { platform: undefined, ...WINDOWS_WORDS },
  { platform: 'windows', ...WINDOWS_WORDS },
  {
    platform: 'linux',
    heading: 'Startup',
    box: 'Start Tovrin Bridge when you sign in (runs in the tray)',
    on: 'Starts automatically when you sign in.',
    off: 'Does not start automatically when you sign in.',
  },
];

describe('the launch-at-login checkbox', () => {
  for (const words of STARTUP_WORDINGS) {
    test(`on ${words.platform ?? 'an unnamed platform'}: its words, and the box and its text turn it on and off`, async (t) => {
      const world = await loaded(t, { platform: words.platform });
      assert.equal(await world.text('startup-heading'), words.heading);
      assert.equal(await world.text('autostart-text'), words.box);
      assert.equal(await world.text('autostart-status'), words.off);
      const toggles = [[true, `text=${words.box}`], [false, '#autostart']];
      for (const [enabled, target] of toggles) {
        const count = world.callsOf('set_autostart').length;
        await world.page.click(target);
        await world.answered('set_autostart', count + 1);
        await world.settle();
        assert.deepEqual(world.callsOf('set_autostart')[count].args, { enabled });
        assert.equal(await world.page.isChecked('#autostart'), enabled);
        assert.equal(await world.text('autostart-status'), enabled ? words.on : words.off);
        assert.equal((await world.status()).autostartEnabled, enabled);
      }
    });
  }

  test('the core\'s answer, not the click, decides the box', async (t) => {
    const world = await loaded(t, { transform: { set_autostart: () => false } });
    await world.page.click('#autostart');
    await world.answered('set_autostart');
    await world.settle();
    assert.equal(await world.page.isChecked('#autostart'), false);
    assert.equal(await world.text('autostart-status'), 'Does not start automatically at Windows login.');
  });

  test('a failure sets the box back and shows the text', async (t) => {
    const world = await loaded(t, {
      setup: (host) => host.call('set_autostart', { enabled: true }),
      reject: { set_autostart: 'Could not write /home/member/.config/autostart/com.tovrin.bridge.desktop: Read-only file system (os error 30)' },
    });
    assert.equal(await world.page.isChecked('#autostart'), true);
    await world.page.click('#autostart');
    await world.answered('set_autostart');
    await world.settle();
    assert.deepEqual(world.callsOf('set_autostart')[0].args, { enabled: false });
    assert.equal(await world.page.isChecked('#autostart'), true);
    assert.equal(await world.text('error'), 'Could not write /home/member/.config/autostart/com.tovrin.bridge.desktop: Read-only file system (os error 30)');
    assert.equal(await world.text('autostart-status'), 'Starts automatically at Windows login.');
  });
});

describe('Save connection', () => {
  test('sends both fields as typed and shows them as the core stored them', async (t) => {
    const world = await loaded(t);
    await world.page.fill('#api-url', '  guild.example.net:3001///  ');
    await world.page.fill('#saved-variables', '  /games/WTF/Account/NAME/SavedVariables/Quellmoor.lua  ');
    await world.page.click('#save-connection');
    await world.answered('get_status', 2);
    await world.settle();
    assert.deepEqual(world.callsOf('save_sync_config')[0].args, {
      apiBaseUrl: '  guild.example.net:3001///  ',
      savedVariablesPath: '  /games/WTF/Account/NAME/SavedVariables/Quellmoor.lua  ',
    });
    assert.equal(await world.page.inputValue('#api-url'), 'http://guild.example.net:3001');
    assert.equal(await world.page.inputValue('#saved-variables'), '/games/WTF/Account/NAME/SavedVariables/Quellmoor.lua');
    assert.equal(await world.text('sync-status'), 'Ready to upload SavedVariables.');
    assert.deepEqual(await suite.site.requests(), []);
  });

  test('an empty address stores the default website', async (t) => {
    const world = await loaded(t, { setup: (host, w) => configure(host, w) });
    await world.page.fill('#api-url', '');
    await world.page.click('#save-connection');
    await world.answered('get_status', 2);
    await world.settle();
    const { apiBaseUrl } = await world.host.call('get_sync_config');
    assert.equal(await world.page.inputValue('#api-url'), apiBaseUrl);
    assert.match(apiBaseUrl, /^http:\/\//);
  });

  test('a refused address is shown and the fields keep what was typed', async (t) => {
    const world = await loaded(t, { setup: (host, w) => configure(host, w) });
    await world.page.fill('#api-url', 'guild\texample');
    await world.page.click('#save-connection');
    await world.waitForText('error', 'The website address cannot contain spaces.');
    assert.equal(await world.page.inputValue('#api-url'), 'guild\texample');
    assert.equal((await world.host.call('get_sync_config')).apiBaseUrl, suite.site.url);
  });
});

describe('Minimize to tray', () => {
  test('asks the core to hide the window and shows its answer', async (t) => {
    const world = await loaded(t);
    // bridge-host has no window: its answer is what a missing window gives.
    const expected = await world.host.send('minimize_to_tray');
    await world.page.click('#minimize');
    await world.answered('minimize_to_tray');
    await world.settle();
    if (expected.ok) {
      assert.equal(await world.hidden('error'), true);
    } else {
      assert.equal(await world.text('error'), expected.error);
    }
  });

  test('the poll goes on after the window is hidden', async (t) => {
    const world = await loaded(t, { resolve: { minimize_to_tray: null } });
    await world.page.click('#minimize');
    await world.answered('minimize_to_tray');
    await world.pollAfter(30 * 1000);
    assert.equal(world.callsOf('get_status').length, 2);
    assert.equal(await world.hidden('error'), true);
  });
});

describe('the error line', () => {
  // Each action starts by clearing the error line that an earlier one left.
  const actions = [
    { name: 'Save connection', run: (w) => w.page.click('#save-connection'), ends: 'get_status' },
    {
      name: 'Apply',
      run: async (w) => { await w.page.fill('#interval', '20'); await w.page.click('#save-interval'); },
      ends: 'get_status',
    },
    { name: 'the launch-at-login checkbox', run: (w) => w.page.click('#autostart'), ends: 'set_autostart' },
    { name: 'Minimize to tray', run: (w) => w.page.click('#minimize'), ends: 'minimize_to_tray' },
    { name: 'Sync now', run: (w) => w.page.click('#sync-now'), ends: 'record_sync_result' },
    { name: 'Forget token', run: (w) => w.page.click('#forget-token'), ends: 'get_status' },
    {
      name: 'Verify & save',
      run: async (w) => { await w.page.fill('#token', DEMO_TOKEN); await w.page.click('#save-token'); },
      ends: 'save_token_verification',
    },
  ];

  test('is cleared at the start of every action', async (t) => {
    const world = await loaded(t, {
      setup: (host, w) => configure(host, w),
      resolve: { minimize_to_tray: null },
    });
    for (const action of actions) {
      await t.test(action.name, async () => {
        const interval = await world.page.inputValue('#interval');
        await world.page.locator('#interval').evaluate((element) => { element.value = ''; });
        await world.page.click('#save-interval');
        await world.waitForText('error', 'Sync interval must contain numbers only.');
        await world.page.locator('#interval').evaluate((element, value) => { element.value = value; }, interval);
        const ended = world.nextAnswer(action.ends);
        await action.run(world);
        await ended();
        await world.settle();
        assert.equal(await world.hidden('error'), true);
        assert.equal(await world.text('error'), '');
      });
    }
  });
});
