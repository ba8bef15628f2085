// Test harness for the page: the real page files served under the application's
// content security policy, Debian's Chromium driven by playwright-core, the real
// bridge-host behind the injected command bridge, and guild-site as the website.
import { spawn } from 'node:child_process';
import { once, EventEmitter } from 'node:events';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const REPO = path.resolve(here, '../..');
export const UI_DIR = path.join(REPO, 'ui');
export const GUILD_SITE = path.join(REPO, 'tools/guild-site/server.js');
export const DEMO_DATA = path.join(REPO, 'tools/guild-site/demo-data');
export const BRIDGE_HOST = path.resolve(REPO, process.env.BRIDGE_HOST
  || 'build/dev/tools/bridge-host/bridge-host');

// The policy the shell applies to the page; the page must work under it unchanged.
export const CSP = "default-src 'self'; style-src 'self'; script-src 'self'; connect-src 'self' http: https:; "
  + "frame-src 'none'; object-src 'none'; worker-src 'none'; base-uri 'none'; form-action 'none'";

// The core's identity constants, read from its header so that the page's texts and the
// tests follow them.
export const IDENTITY = Object.fromEntries(
  [...fs.readFileSync(path.join(REPO, 'src/core/identity.hpp'), 'utf8')
    .matchAll(/constexpr\s+std::string_view\s+(k\w+)\s*=\s*"([^"]*)"/g)]
    .map(([, name, value]) => [name, value]),
);

export const DEMO_TOKEN = 'demo-token-quellmoor';
export const OTHER_GUILD_TOKEN = 'demo-token-other-guild';
export const DEMO_UPLOAD = JSON.parse(fs.readFileSync(path.join(DEMO_DATA, 'upload.json'), 'utf8'));
export const DEMO_WEBDATA = JSON.parse(fs.readFileSync(path.join(DEMO_DATA, 'webdata.json'), 'utf8'));

const CHROMIUM_ARGS = [
  '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--disable-quic',
];

// Debian's Chromium, never a downloaded one. launch() gives every browser a fresh
// temporary profile of its own.
export function launchBrowser() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS });
}

export function tempDir(prefix = 'tovrin-ui-') {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// ---------------------------------------------------------------------------------
// The page server: the page files, with the headers the shell sends.

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
};

export async function startPageServer() {
  const server = http.createServer((req, res) => {
    const { pathname } = new URL(req.url, 'http://page.invalid');
    const name = {
      '/index.html': 'index.html', '/app.js': 'app.js', '/website.js': 'website.js', '/diagnostics.js': 'diagnostics.js',
      '/release.js': 'release.js',
      '/style.css': 'style.css',
    }[pathname];
    const headers = { 'Content-Security-Policy': CSP, 'X-Content-Type-Options': 'nosniff', 'Cache-Control': 'no-store' };
    if (pathname === '/blank.html') {
      // Where a spare page waits, so that its renderer for this origin is already up.
      res.writeHead(200, { ...headers, 'Content-Type': 'text/html; charset=utf-8' });
      res.end('<!DOCTYPE html><title>waiting</title>');
      return;
    }
    if (!name) {
      res.writeHead(404, { ...headers, 'Content-Type': 'text/plain; charset=utf-8' });
      res.end('not found');
      return;
    }
    const body = fs.readFileSync(path.join(UI_DIR, name));
    res.writeHead(200, { ...headers, 'Content-Type': CONTENT_TYPES[path.extname(name)] });
    res.end(body);
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    url: `${origin}/index.html`,
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}

// ---------------------------------------------------------------------------------
// guild-site, on another origin, with its control API.

export async function startGuildSite({ allowOrigin, data = DEMO_DATA } = {}) {
  const args = [GUILD_SITE, '--port', '0', '--host', '127.0.0.1', '--control', '--data', data];
  if (allowOrigin) args.push('--allow-origin', allowOrigin);
  const child = spawn(process.execPath, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const url = await new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout });
    lines.on('line', (line) => {
      const found = /(http:\/\/\S+)/.exec(line);
      if (found) resolve(found[1]);
    });
    child.once('exit', (code) => reject(new Error(`guild-site exited with ${code}: ${stderr}`)));
  });
  const control = async (method, route, body) => {
    const response = await fetch(`${url}/__control/${route}`, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`guild-site control ${route}: ${response.status} ${await response.text()}`);
    return response.json();
  };
  return {
    url,
    // The next request to answer.path (preflights aside) gets this answer instead.
    next: (answer) => control('POST', 'next', answer),
    // Answers the requests a {held: true} answer keeps waiting.
    release: () => control('POST', 'release'),
    requests: () => control('GET', 'requests'),
    // Requests the page made, without the preflights.
    syncRequests: async () => (await control('GET', 'requests')).filter((r) => r.method !== 'OPTIONS'),
    reset: () => control('POST', 'reset'),
    stop: async () => {
      if (child.exitCode === null) {
        child.kill('SIGTERM');
        await once(child, 'exit');
      }
    },
  };
}

// ---------------------------------------------------------------------------------
// bridge-host: the real command table, one JSON line per call, replies in order.

// The test runner's environment without a release feed of its own: only a test that
// asks for one gets it.
const { TOVRIN_UPDATE_FEED: _runnersFeed, ...inheritedEnv } = process.env;

export class BridgeHost {
  // stateHome: where the bridge's sync log is looked for (the diagnostics quote it).
  // env: more of bridge-host's environment (TOVRIN_UPDATE_FEED, say).
  constructor({ configHome, stateHome, env = {} }) {
    if (!fs.existsSync(BRIDGE_HOST)) {
      throw new Error(`bridge-host not found at ${BRIDGE_HOST}; build it or set BRIDGE_HOST`);
    }
    this.child = spawn(BRIDGE_HOST, ['--memory-services'], {
      env: {
        ...inheritedEnv, XDG_CONFIG_HOME: configHome, ...(stateHome ? { XDG_STATE_HOME: stateHome } : {}), ...env,
      },
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    this.stderr = '';
    this.child.stderr.on('data', (chunk) => { this.stderr += chunk; });
    this.nextId = 1;
    this.pending = [];
    readline.createInterface({ input: this.child.stdout }).on('line', (line) => {
      const waiter = this.pending.shift();
      if (!waiter) return;
      try {
        const reply = JSON.parse(line);
        if (reply.id !== waiter.id) throw new Error(`reply ${reply.id} out of order, expected ${waiter.id}`);
        waiter.resolve(reply);
      } catch (error) {
        waiter.reject(error);
      }
    });
    this.child.once('exit', (code, signal) => {
      for (const waiter of this.pending.splice(0)) {
        waiter.reject(new Error(`bridge-host ended (${code ?? signal}): ${this.stderr}`));
      }
    });
  }

  // The envelope as bridge-host sends it: {id, ok, value} or {id, ok: false, error}.
  send(cmd, args = {}) {
    if (this.child.exitCode !== null) return Promise.reject(new Error(`bridge-host ended: ${this.stderr}`));
    const id = this.nextId;
    this.nextId += 1;
    return new Promise((resolve, reject) => {
      this.pending.push({ id, resolve, reject });
      this.child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
    });
  }

  // For test set-up and checks: the value, or a thrown error with the command's text.
  async call(cmd, args = {}) {
    const reply = await this.send(cmd, args);
    if (!reply.ok) throw new Error(`${cmd} failed: ${reply.error}`);
    return reply.value;
  }

  async stop() {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    this.child.stdin.end();
    const exited = once(this.child, 'exit');
    const timer = setTimeout(() => this.child.kill('SIGTERM'), 2000);
    await exited;
    clearTimeout(timer);
  }
}

// ---------------------------------------------------------------------------------
// A game folder as the add-on lays it out.

export function makeGameFolder(root, { savedVariablesText = 'QuellmoorDB = {\n  ["version"] = 7,\n}\n', addonFolder = true } = {}) {
  const game = path.join(root, 'Game');
  const savedVariables = path.join(game, 'WTF', 'Account', 'NAME', 'SavedVariables', 'Quellmoor.lua');
  fs.mkdirSync(path.dirname(savedVariables), { recursive: true });
  fs.writeFileSync(savedVariables, savedVariablesText);
  const addon = path.join(game, 'Interface', 'AddOns', 'Quellmoor');
  if (addonFolder) fs.mkdirSync(addon, { recursive: true });
  return { game, savedVariables, addon, dataFile: path.join(addon, 'WebSyncBridgeData.lua') };
}

// The usual member: the website and the game folder saved, a token stored and verified.
export async function configure(host, world, { token = DEMO_TOKEN, verify = true, apiBaseUrl } = {}) {
  await host.call('save_sync_config', {
    apiBaseUrl: apiBaseUrl ?? world.site.url,
    savedVariablesPath: world.game ? world.game.savedVariables : '',
  });
  if (token !== null) await host.call('save_token', { token });
  if (token !== null && verify) {
    await host.call('save_token_verification', { memberName: 'Aldric', guildName: 'Quellmoor Vanguard' });
  }
}

// Waits for a condition that the page or a service reaches on its own.
export async function eventually(check, what, timeout = 10000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => { setTimeout(resolve, 20); });
  }
}

// ---------------------------------------------------------------------------------
// One test's world: its own settings folder and bridge-host, a fresh browser context
// and page on the shared page server, talking to the shared guild-site.

export class Suite {
  async start() {
    this.pool = [];
    this.browser = await launchBrowser();
    this.pageServer = await startPageServer();
    this.site = await startGuildSite({ allowOrigin: this.pageServer.origin });
    return this;
  }

  async stop() {
    if (this.spare) await this.spare.then(({ context }) => context.close()).catch(() => {});
    await Promise.all(this.pool.splice(0).map(({ context }) => context.close().catch(() => {})));
    await this.browser?.close();
    await this.site?.stop();
    await this.pageServer?.close();
  }

  // A page with the injected bridge in place. Opening a page costs the most of a test's
  // set-up, so a page whose test has ended is reused (emptied by navigating away), and
  // while there is none to reuse the next one is opened while a test runs.
  takePage() {
    if (this.pool.length > 0) return Promise.resolve(this.pool.pop());
    const taken = this.spare ?? this.openPage();
    this.spare = this.openPage();
    this.spare.catch(() => {});
    return taken;
  }

  async returnPage(entry) {
    entry.owner.world = null;
    try {
      // Leaving the document ends its script, its timers and its requests.
      await entry.page.goto(`${this.pageServer.origin}/blank.html`);
      await entry.page.setViewportSize({ width: 480, height: 660 });
      await entry.page.mouse.move(0, 0);
      this.pool.push(entry);
    } catch {
      await entry.context.close().catch(() => {});
    }
  }

  async openPage() {
    const context = await this.browser.newContext({ viewport: { width: 480, height: 660 } });
    const page = await context.newPage();
    // Calls go to whichever test's world the page was handed to.
    const owner = { world: null };
    page.on('console', (message) => {
      // The browser asks for /favicon.ico on its own; the page has none and never asks.
      if (message.type() !== 'error' || message.location().url.endsWith('/favicon.ico')) return;
      owner.world?.consoleErrors.push(message.text());
    });
    page.on('pageerror', (error) => owner.world?.pageErrors.push(String(error)));
    // A call from a document that is being left has no test to answer it.
    await page.exposeBinding('__tovrinBridgeInvoke', (_source, cmd, args) => (owner.world
      ? owner.world.invoke(cmd, args) : new Promise(() => {})));
    await page.addInitScript(() => {
      const forward = window.__tovrinBridgeInvoke;
      window.__cspViolations = [];
      document.addEventListener('securitypolicyviolation', (event) => {
        window.__cspViolations.push(`${event.violatedDirective} ${event.blockedURI}`);
      });
      // What the shell injects: invoke resolves with the result, rejects with the text.
      // The desktop the shell names, taken from the test's address (?platform=linux).
      const platform = new URLSearchParams(window.location.search).get('platform');
      window.tovrinBridge = {
        invoke: (cmd, args) => forward(cmd, args === undefined ? {} : args)
          .then((reply) => (reply.ok ? reply.value : Promise.reject(reply.error))),
        ...(platform === null ? {} : { platform }),
        // Where the bridge dispatches its news ("sync-now"); tests dispatch on it
        // (World.dispatch).
        events: new EventTarget(),
      };
    });
    await page.goto(`${this.pageServer.origin}/blank.html`);
    return { context, page, owner };
  }

  // Options:
  //   settingsFolder(dir) lays out the settings folder before bridge-host starts in it
  //   setup(host, world)  commands to run on bridge-host before the page loads
  //   reject              {command: text}: the injected bridge rejects that command
  //   transform           {command: (value) => value}: change a result on its way in (it may
  //                       return a promise, to hold that one answer back)
  //   resolve             {command: value}: the injected bridge answers that command itself
  //   holdStart           keep every command waiting until world.release() is called
  //   game                false for no game folder; else options for makeGameFolder
  //   load                false to create the world without loading the page
  //   platform            the desktop the injected bridge names ('linux', 'windows'); none by default
  //   env                 more of bridge-host's environment ({TOVRIN_UPDATE_FEED: …})
  async world(t, options = {}) {
    const root = tempDir();
    const world = new World(this, root, options);
    t.after(() => world.close());
    await world.open();
    return world;
  }

  // A world whose page has shown its first status and its options.
  async loaded(t, options = {}) {
    const world = await this.world(t, options);
    await world.answered('get_status');
    await world.answered('get_sync_when_game_saves');
    await world.settle();
    return world;
  }
}

class World extends EventEmitter {
  constructor(suite, root, options) {
    super();
    this.suite = suite;
    this.site = suite.site;
    this.root = root;
    this.options = options;
    this.calls = [];
    this.consoleErrors = [];
    this.pageErrors = [];
    this.clockRunners = [];
    this.reject = { ...(options.reject || {}) };
    this.transform = { ...(options.transform || {}) };
    this.resolve = { ...(options.resolve || {}) };
    let release;
    this.held = options.holdStart ? new Promise((resolve) => { release = resolve; }) : null;
    this.release = () => release?.();
  }

  async open() {
    const taking = this.suite.takePage();
    if (this.options.game !== false) this.game = makeGameFolder(this.root, this.options.game || {});
    await this.startHost();

    this.entry = await taking;
    this.entry.owner.world = this;
    this.context = this.entry.context;
    this.page = this.entry.page;

    // The page's timers run on this clock: paused, so every poll tick is the test's. A
    // reused page's clock is set back to now, whatever its last test did with it.
    this.startMs = Date.now();
    if (this.entry.clockInstalled) {
      await this.page.clock.setSystemTime(this.startMs);
    } else {
      await this.page.clock.install({ time: this.startMs });
      this.entry.clockInstalled = true;
    }
    await this.page.clock.pauseAt(this.startMs + 1000);
    this.nowMs = this.startMs + 1000;
    if (this.options.load !== false) await this.load();
  }

  // A fresh settings folder and bridge-host, set up as the options say.
  async startHost() {
    await this.site.reset();
    this.configHome = fs.mkdtempSync(path.join(this.root, 'config-'));
    if (this.options.settingsFolder) {
      const folder = path.join(this.configHome, 'com.tovrin.bridge');
      fs.mkdirSync(folder);
      this.options.settingsFolder(folder);
    }
    this.stateHome = fs.mkdtempSync(path.join(this.root, 'state-'));
    this.host = new BridgeHost({ configHome: this.configHome, stateHome: this.stateHome, env: this.options.env });
    if (this.options.setup) await this.options.setup(this.host, this);
  }

  // The same browser page loaded again over a new bridge-host with other options: what
  // a restart of the application looks like to the page, without opening a new page.
  async restart(options = {}) {
    await this.host.stop();
    this.options = { ...options, game: this.options.game };
    this.calls = [];
    this.reject = { ...(options.reject || {}) };
    this.transform = { ...(options.transform || {}) };
    this.resolve = { ...(options.resolve || {}) };
    await this.startHost();
    await this.load();
  }

  async load() {
    const platform = this.options.platform;
    await this.page.goto(this.suite.pageServer.url + (platform ? `?platform=${encodeURIComponent(platform)}` : ''));
  }

  // The injected bridge's way to bridge-host, with the per-test stubs.
  async invoke(cmd, args) {
    const entry = { cmd, args, done: false };
    this.calls.push(entry);
    if (this.held) await this.held;
    let reply;
    if (Object.hasOwn(this.reject, cmd)) {
      reply = { ok: false, error: this.reject[cmd] };
    } else if (Object.hasOwn(this.resolve, cmd)) {
      reply = { ok: true, value: this.resolve[cmd] };
    } else {
      const { id: _id, ...envelope } = await this.host.send(cmd, args);
      reply = envelope;
      if (reply.ok && this.transform[cmd]) reply = { ok: true, value: await this.transform[cmd](reply.value) };
    }
    Object.assign(entry, reply, { done: true });
    this.emit('call', entry);
    return reply;
  }

  // A waiter for the next answer to `cmd`, counted from now.
  nextAnswer(cmd) {
    const count = this.callsOf(cmd).length + 1;
    return () => this.answered(cmd, count);
  }

  callsOf(cmd) {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  // What the last answered call of `cmd` gave the page: for a status, the one it
  // shows (a status asked for later shows the schedule as it is then).
  lastAnswer(cmd) {
    const answered = this.callsOf(cmd).filter((c) => c.done && c.ok);
    if (answered.length === 0) throw new Error(`no answered ${cmd} call`);
    return answered.at(-1).value;
  }

  // Resolves once `count` calls of `cmd` have been answered.
  async answered(cmd, count = 1, timeout = 10000) {
    const enough = () => this.calls.filter((c) => c.cmd === cmd && c.done).length >= count;
    if (enough()) return;
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.off('call', check);
        reject(new Error(`timed out waiting for ${count} answered ${cmd} call(s); calls: ${this.calls.map((c) => c.cmd).join(', ')}`));
      }, timeout);
      const check = () => {
        if (!enough()) return;
        clearTimeout(timer);
        this.off('call', check);
        resolve();
      };
      this.on('call', check);
    });
  }

  // Lets the page finish what the last answer set going: two round trips through its
  // event loop, after which a flow that was going to call the bridge has done so.
  async settle() {
    await this.page.evaluate(() => 0);
    await this.page.evaluate(() => 0);
  }

  text(id) {
    return this.page.locator(`#${id}`).textContent();
  }

  async texts(...ids) {
    return Object.fromEntries(await Promise.all(ids.map(async (id) => [id, await this.text(id)])));
  }

  hidden(id) {
    return this.page.locator(`#${id}`).evaluate((element) => element.hidden);
  }

  async waitForText(id, expected, timeout = 10000) {
    const matcher = expected instanceof RegExp ? { source: expected.source, flags: expected.flags } : { text: expected };
    try {
      await this.page.waitForFunction(({ elementId, m }) => {
        const text = document.getElementById(elementId).textContent;
        return m.text !== undefined ? text === m.text : new RegExp(m.source, m.flags).test(text);
      }, { elementId: id, m: matcher }, { polling: 20, timeout });
    } catch (error) {
      throw new Error(`#${id} never showed ${expected}; it shows ${JSON.stringify(await this.text(id))}`);
    }
  }

  // One poll tick: the fake clock moves on by `ms` (firing the 30-second timer once
  // when it passes a tick), then the tick's get_status is awaited.
  async pollAfter(ms) {
    const before = this.callsOf('get_status').length;
    await this.page.clock.fastForward(ms);
    this.nowMs += ms;
    await this.answered('get_status', before + 1);
    await this.settle();
  }

  // Lets the page's clock run `factor` times faster than real time, until the returned
  // stop() (or the end of the test). Every timer of the page runs on this clock, its
  // request deadlines among them (website.js sets them with setTimeout): this is how the
  // tests meet a 60-second deadline in about a second without the page having any way
  // to shorten it. advancedMs() tells how far the page's clock has moved so far.
  runClockFaster(factor) {
    const started = Date.now();
    let advanced = 0;
    let running = true;
    const runs = (async () => {
      while (running) {
        const due = Math.floor((Date.now() - started) * factor) - advanced;
        if (due > 0) {
          await this.page.clock.fastForward(due);
          advanced += due;
          this.nowMs += due;
        }
        await new Promise((resolve) => { setTimeout(resolve, 10); });
      }
    })();
    const stop = async () => {
      running = false;
      await runs.catch(() => {});
    };
    this.clockRunners.push(stop);
    return { stop, advancedMs: () => advanced };
  }

  // Ends once a flow has recorded its sync result and the page has applied it.
  async synced(count = 1) {
    await this.answered('record_sync_result', count);
    await this.settle();
  }

  // Ends once `count` syncs have ended, their downloads included: the page told the
  // shell so as it went back to idle.
  async syncsEnded(count = 1, timeout = 10000) {
    await eventually(() => this.callsOf('report_page_activity').filter((c) => c.done && c.args.syncing === false)
      .length >= count, `sync ${count} to end`, timeout);
    await this.settle();
  }

  // The bridge's news to the page, as the page host dispatches it: "sync-now".
  dispatch(name) {
    return this.page.evaluate((event) => window.tovrinBridge.events.dispatchEvent(new Event(event)), name);
  }

  // The page takes the status afresh at its next poll tick, with its clock where it
  // was: for a test that changed the core's state behind the page's back. The clock's
  // time is set back first (its timers run on a count of their own), so that the tick
  // fires at the page's present time and finds nothing due that was not due before.
  async refreshStatus() {
    const tick = 30 * 1000;
    await this.page.clock.setSystemTime(this.nowMs - tick);
    this.nowMs -= tick;
    await this.pollAfter(tick);
  }

  // The page's own time text for a Unix time, as formatTime writes it.
  timeText(unixSeconds) {
    return this.page.evaluate((s) => new Date(s * 1000).toLocaleString(), unixSeconds);
  }

  status() {
    return this.host.call('get_status');
  }

  async close() {
    await Promise.all(this.clockRunners.map((stop) => stop()));
    if (this.entry) await this.suite.returnPage(this.entry);
    await this.host?.stop();
    fs.rmSync(this.root, { recursive: true, force: true });
  }
}
