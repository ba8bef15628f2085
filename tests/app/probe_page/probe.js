// A stand-in page for the application tests: it exercises the command bridge, the
// page's rules and its network reach, and reports what it saw to the test's website
// (the address it gets from get_sync_config). The test tells it what to do through
// GET /plan on that website.
'use strict';

const outcome = (promise) =>
  promise.then(
    (value) => ({ resolved: value }),
    (reason) => ({ rejected: reason, type: typeof reason }));

const fetchOutcome = (address, init) =>
  fetch(address, init).then(
    async (response) => ({ status: response.status, body: await response.text() }),
    (failure) => ({ failed: String(failure) }));

const post = (base, path, body) =>
  fetch(`${base}${path}`, { method: 'POST', body: JSON.stringify(body) });

window.addEventListener('DOMContentLoaded', async () => {
  const bridge = window.tovrinBridge;
  const config = await bridge.invoke('get_sync_config');
  const base = config.apiBaseUrl;
  const plan = await (await fetch(`${base}/plan`)).json();
  if (plan.held) {
    // The first command waits on the keyring; the second is sent right after it. The
    // report says in which order they settled and with what.
    const settled = [];
    const track = (name, promise) => outcome(promise).then((result) => settled.push([name, result]));
    const both = [track('has_token', bridge.invoke('has_token')), track('get_sync_config', bridge.invoke('get_sync_config'))];
    await post(base, '/sent', {});
    await Promise.all(both);
    await post(base, '/held-report', { settled });
    return;
  }
  const ownPage = await fetch('app://main/index.html').then(
    (response) => ({
      contentType: response.headers.get('Content-Type'),
      policy: response.headers.get('Content-Security-Policy'),
      nosniff: response.headers.get('X-Content-Type-Options'),
    }),
    (failure) => ({ failed: String(failure) }));

  const report = {
    bridgeKeys: Object.keys(bridge),
    platform: bridge.platform,
    inlineScriptRan: window.inlineScriptRan === true,
    origin: window.location.origin,
    config,
    status: await outcome(bridge.invoke('get_status')),
    hasToken: await outcome(bridge.invoke('has_token')),
    notFound: await outcome(bridge.invoke('no_such_command', {})),
    wrongCapitals: await outcome(bridge.invoke('Get_Status')),
    badArgument: await outcome(bridge.invoke('set_update_interval', { minutes: 1.5 })),
    missingArgument: await outcome(bridge.invoke('save_sync_config', { apiBaseUrl: base })),
    ownPage,
    otherScheme: await fetchOutcome('file:///etc/hostname'),
    fetches: {},
  };
  for (const address of plan.fetches) {
    report.fetches[address] = await fetchOutcome(address, { headers: { Authorization: 'Bearer probe' } });
  }
  await post(base, '/report', report);

  if (plan.minimize) {
    await post(base, '/minimized', await outcome(bridge.invoke('minimize_to_tray')));
    // The page's schedule goes on while the window is hidden: a timer keeps asking
    // for the status and says so.
    let ticks = 0;
    const tick = async () => {
      ticks += 1;
      const status = await outcome(bridge.invoke('get_status'));
      await post(base, `/hidden-tick-${ticks}`, { visibility: document.visibilityState, status: 'resolved' in status });
      if (ticks < 3) setTimeout(tick, 1000);
    };
    setTimeout(tick, 1000);
  }
  if (plan.stray) {
    // Messages that do not come through the injected script of the top frame: one
    // posted by hand in the page itself, one from a frame of the page. Neither may
    // run a command (save_sync_config would change the settings file).
    const bogus = JSON.stringify({ cmd: 'save_sync_config', args: { apiBaseUrl: 'http://stray.invalid', savedVariablesPath: '' } });
    const frame = document.createElement('iframe');
    document.body.appendChild(frame);
    const frameChannel = frame.contentWindow && frame.contentWindow.webkit
      && frame.contentWindow.webkit.messageHandlers.tovrinBridge;
    await post(base, '/stray-report', {
      byHand: await outcome(window.webkit.messageHandlers.tovrinBridge.postMessage(bogus)),
      fromFrame: frameChannel ? await outcome(frameChannel.postMessage(bogus)) : { absent: true },
      stillWorks: await outcome(bridge.invoke('get_sync_config')),
    });
  }
  if (plan.oversize) {
    // Command messages larger than the native side takes (64 MiB of UTF-8). The
    // injected script refuses them without posting them, which a count of the
    // channel's posts shows; one posted by hand is refused by its length, unread.
    const MiB = 1024 * 1024;
    const channel = window.webkit.messageHandlers.tovrinBridge;
    const postToBridge = channel.postMessage;
    let posted = 0;
    channel.postMessage = function countedPost(...args) {
      posted += 1;
      return postToBridge.apply(this, args);
    };
    const oversize = {
      // Fewer UTF-16 units than the limit, more bytes of UTF-8.
      accented: await outcome(bridge.invoke('save_sync_config',
        { apiBaseUrl: 'http://oversize.invalid', savedVariablesPath: '\u00e9'.repeat(33 * MiB) })),
      // Numbers that take more room written out than in the page's memory.
      numbers: await outcome(bridge.invoke('write_web_sync_data', { webData: { calendar: new Array(4 * MiB).fill(0.1 + 0.2) } })),
    };
    oversize.postedWhileRefusing = posted;
    oversize.stillWorks = await outcome(bridge.invoke('get_sync_config'));
    oversize.postedAfter = posted;
    oversize.byHand = await outcome(postToBridge.call(channel, 'x'.repeat(64 * MiB + 64)));
    await post(base, '/oversize-report', oversize);
  }
  if (plan.choose) {
    // The file dialog, opened by the command that asks the member for the file: once
    // answered with a file, once cancelled.
    for (let time = 1; time <= plan.choose; time += 1) {
      await post(base, `/chosen-${time}`, await outcome(bridge.invoke('choose_saved_variables_file')));
    }
  }
  if (plan.statusWhileChoosing) {
    // The dialog open, and another command asked meanwhile: its answer comes while
    // the member still looks at the dialog.
    const choosing = outcome(bridge.invoke('choose_saved_variables_file'));
    await post(base, '/status-while-choosing', await outcome(bridge.invoke('get_status')));
    await post(base, '/chosen-1', await choosing);
  }
  if (plan.foreign) {
    // Every way to bring another origin into the view; none may succeed.
    const frame = document.createElement('iframe');
    frame.src = plan.foreign;
    document.body.appendChild(frame);
    window.open(plan.foreign, '_blank');
    window.location.href = plan.foreign;
    setTimeout(() => post(base, '/still-here', { origin: window.location.origin }), 1500);
  }
});
