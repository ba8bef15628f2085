// The command bridge script of the Windows shell, run by node against a stand-in for
// WebView2's chrome.webview channel (no WebView2 runs on this machine): requests go
// out numbered, each reply settles its own request, and the object exists only in the
// top document of the bridge's own origin. BRIDGE_SCRIPT_DUMP prints the script.

import { execFileSync } from 'node:child_process';
import assert from 'node:assert/strict';
import { test } from 'node:test';
import vm from 'node:vm';

const script = execFileSync(process.env.BRIDGE_SCRIPT_DUMP, { encoding: 'utf8' });

// A document with the script run in it; `sent` collects what the page posted and
// `reply` hands a message to the page as WebView2's PostWebMessageAsJson does.
function documentAt(origin, { frame = false } = {}) {
  const listeners = [];
  const sent = [];
  const window = {};
  window.top = frame ? {} : window;
  window.location = { origin };
  window.chrome = {
    webview: {
      addEventListener: (type, listener) => type === 'message' && listeners.push(listener),
      postMessage: (message) => sent.push(structuredClone(message)),
    },
  };
  window.window = window;
  window.EventTarget = EventTarget;
  window.Event = Event;
  const context = vm.createContext(window);
  vm.runInContext(script, context);
  const reply = (data) => listeners.forEach((listener) => listener({ data }));
  return { bridge: context.tovrinBridge, sent, reply, window };
}

test('a request goes out numbered and its reply resolves it with the value', async () => {
  const { bridge, sent, reply } = documentAt('app://main');
  assert.equal(bridge.platform, 'windows');
  const answer = bridge.invoke('save_sync_config', { apiBaseUrl: 'guild.example.com' });
  assert.deepEqual(sent, [
    { id: 1, message: JSON.stringify({ cmd: 'save_sync_config', args: { apiBaseUrl: 'guild.example.com' } }) },
  ]);
  reply({ id: 1, reply: '{"ok":true,"value":{"apiBaseUrl":"http://guild.example.com"}}' });
  // Parsed inside the document's own realm: compared as JSON.
  assert.equal(JSON.stringify(await answer), '{"apiBaseUrl":"http://guild.example.com"}');
});

test('news from the shell is dispatched on tovrinBridge.events, not taken for a reply', async () => {
  const { bridge, reply } = documentAt('app://main');
  const heard = [];
  bridge.events.addEventListener('sync-now', (event) => heard.push(event.type));
  const pending = bridge.invoke('get_status');
  reply({ event: 'sync-now' });
  reply({ event: 'sync-now', id: 1, reply: '{"ok":true,"value":"not a reply"}' });
  assert.deepEqual(heard, ['sync-now', 'sync-now']);
  reply({ id: 1, reply: '{"ok":true,"value":7}' });
  assert.equal(await pending, 7);
});

test('a failure rejects with the error text as a plain string', async () => {
  const { bridge, reply } = documentAt('app://main');
  const answer = bridge.invoke('get_token');
  reply({ id: 1, reply: '{"ok":false,"error":"Could not read the token"}' });
  await assert.rejects(answer, (failure) => failure === 'Could not read the token');
});

test('each reply settles its own request, whatever the order', async () => {
  const { bridge, sent, reply } = documentAt('app://main');
  const first = bridge.invoke('get_status');
  const second = bridge.invoke('get_autostart', undefined);
  assert.deepEqual(sent.map((message) => message.id), [1, 2]);
  assert.equal(JSON.parse(sent[1].message).args, null);
  reply({ id: 99, reply: '{"ok":true,"value":"stray"}' });  // no such request: ignored
  reply({ id: 2, reply: '{"ok":true,"value":false}' });
  reply({ id: 1, reply: '{"ok":true,"value":"status"}' });
  reply({ id: 1, reply: '{"ok":true,"value":"again"}' });  // settled already: ignored
  assert.deepEqual(await Promise.all([first, second]), ['status', false]);
});

test('arguments that are not JSON reject at once, as plain text', async () => {
  const { bridge, sent } = documentAt('app://main');
  const looped = {};
  looped.self = looped;
  await assert.rejects(bridge.invoke('save_sync_config', looped), (failure) => typeof failure === 'string');
  assert.equal(sent.length, 0);
});

test('a channel that fails, or a reply that is not JSON, rejects with plain text', async () => {
  const { bridge, reply, window } = documentAt('app://main');
  const unreadable = bridge.invoke('get_status');
  reply({ id: 1, reply: '{"ok":tr' });
  await assert.rejects(unreadable, (failure) => typeof failure === 'string' && failure.length > 0);
  window.chrome.webview.postMessage = () => {
    throw new Error('The channel is closed');
  };
  await assert.rejects(bridge.invoke('get_status'), (failure) => failure === 'The channel is closed');
});

test('a command message over 64 MiB of UTF-8 is refused with the native side\'s text, never posted', async () => {
  const MiB = 1024 * 1024;
  const LIMIT = 64 * MiB;
  const TOO_LARGE = 'Malformed command message: it is larger than 64 MiB.';
  const { bridge, sent, reply } = documentAt('app://main');
  const refused = [
    { name: 'more UTF-16 units than the limit', args: { savedVariablesPath: 'x'.repeat(LIMIT) } },
    { name: 'fewer units, more bytes: two a letter', args: { savedVariablesPath: '\u00e9'.repeat(33 * MiB) } },
    { name: 'three bytes a character', args: { savedVariablesPath: '\u2713'.repeat(22 * MiB) } },
    { name: 'four bytes a surrogate pair', args: { savedVariablesPath: '\u{1F600}'.repeat(17 * MiB) } },
    { name: 'numbers that grow as they are written out', args: { webData: { calendar: new Array(4 * MiB).fill(0.1 + 0.2) } } },
  ];
  for (const c of refused) {
    await assert.rejects(bridge.invoke('save_sync_config', c.args), (failure) => failure === TOO_LARGE, c.name);
  }
  assert.equal(sent.length, 0);

  // Exactly the limit in bytes of UTF-8 goes out; one byte more does not.
  const framing = JSON.stringify({ cmd: 'save_sync_config', args: { savedVariablesPath: '' } }).length;
  const accented = 30 * MiB;
  const atLimit = '\u00e9'.repeat(accented) + 'x'.repeat(LIMIT - framing - 2 * accented);
  const answer = bridge.invoke('save_sync_config', { savedVariablesPath: atLimit });
  assert.equal(sent.length, 1);
  assert.equal(Buffer.byteLength(sent[0].message), LIMIT);
  reply({ id: 1, reply: '{"ok":true,"value":null}' });
  assert.equal(await answer, null);
  await assert.rejects(bridge.invoke('save_sync_config', { savedVariablesPath: `${atLimit}x` }),
    (failure) => failure === TOO_LARGE);
  assert.equal(sent.length, 1);
});

test('the object is frozen', () => {
  const { bridge } = documentAt('app://main');
  assert.ok(Object.isFrozen(bridge));
});

test('no other origin and no frame gets the object', () => {
  for (const origin of ['https://guild.example.com', 'app://main.example', 'null']) {
    assert.equal(documentAt(origin).bridge, undefined, origin);
  }
  assert.equal(documentAt('app://main', { frame: true }).bridge, undefined);
});
