// The command bridge script of the Linux shell, run by node against a stand-in for
// WebKit's script message handler (the real one is driven by app_test.py): every
// message starts with the view's key, and the handler's reply settles the request.
// BRIDGE_SCRIPT_DUMP prints the script for the key it is given.

import { execFileSync } from 'node:child_process';
import assert from 'node:assert/strict';
import { test } from 'node:test';
import vm from 'node:vm';

const KEY = '0f1e2d3c4b5a69788796a5b4c3d2e1f0';
const script = execFileSync(process.env.BRIDGE_SCRIPT_DUMP, [KEY], { encoding: 'utf8' });

// A page with the script run in it; `answer` stands for the native handler: it gets
// each posted text and returns its reply (or a promise of it).
function pageWith(answer) {
  const posted = [];
  const window = {
    webkit: {
      messageHandlers: {
        tovrinBridge: {
          postMessage: (text) => {
            posted.push(text);
            return Promise.resolve().then(() => answer(text));
          },
        },
      },
    },
  };
  window.window = window;
  window.EventTarget = EventTarget;
  const context = vm.createContext(window);
  vm.runInContext(script, context);
  return { bridge: context.tovrinBridge, posted };
}

test('a request goes out behind the key and its reply resolves it with the value', async () => {
  const { bridge, posted } = pageWith(() => '{"ok":true,"value":{"apiBaseUrl":"http://guild.example.com"}}');
  assert.equal(bridge.platform, 'linux');
  const value = await bridge.invoke('save_sync_config', { apiBaseUrl: 'guild.example.com' });
  assert.deepEqual(posted, [KEY + JSON.stringify({ cmd: 'save_sync_config', args: { apiBaseUrl: 'guild.example.com' } })]);
  assert.equal(JSON.stringify(value), '{"apiBaseUrl":"http://guild.example.com"}');
  assert.ok(Object.isFrozen(bridge));
  assert.ok(bridge.events instanceof EventTarget);
});

test('a failure, a broken channel or a reply that is not JSON rejects with plain text', async () => {
  const failing = pageWith(() => '{"ok":false,"error":"Could not read the token"}');
  await assert.rejects(failing.bridge.invoke('get_token'), (failure) => failure === 'Could not read the token');
  const broken = pageWith(() => {
    throw new Error('The web view has gone');
  });
  await assert.rejects(broken.bridge.invoke('get_status'), (failure) => failure === 'The web view has gone');
  const unreadable = pageWith(() => '{"ok":tr');
  await assert.rejects(unreadable.bridge.invoke('get_status'), (failure) => typeof failure === 'string' && failure.length > 0);
});

test('a command message over 64 MiB of UTF-8 is refused with the native side\'s text, never posted', async () => {
  const { bridge, posted } = pageWith(() => '{"ok":true,"value":null}');
  await assert.rejects(bridge.invoke('save_sync_config', { savedVariablesPath: '\u00e9'.repeat(33 * 1024 * 1024) }),
    (failure) => failure === 'Malformed command message: it is larger than 64 MiB.');
  assert.equal(posted.length, 0);
});
