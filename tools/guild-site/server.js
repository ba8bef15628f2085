#!/usr/bin/env node
// guild-site: a small guild website that speaks the bridge's sync protocol.
//
// It is the demo website behind the bridge's default address and the test double of
// the page tests. Node's standard library only, so it runs wherever node does.
//
//   node tools/guild-site/server.js [--port 3001] [--host 127.0.0.1] [--data DIR]
//                                   [--allow-origin ORIGIN ...] [--control]
//
// Endpoints (each needs "Authorization: Bearer <token>"):
//   GET  /sync/eligibility     -> {memberName, guildName}
//   POST /sync/savedvariables  {"text": "..."} -> the counts in upload.json
//   GET  /sync/webdata[?character=NAME] -> webdata.json
//
// The data folder (read again at every request, so a test may change it between
// requests):
//   site.json     {"guildName": "..."}: the guild this site belongs to
//   tokens.json   [{"token", "memberName", "guildName"}]: a token of another guild
//                 passes the check's 401 test but is refused with 403
//   upload.json   the upload's answer: counts, relay values, armoryCharacter
//   webdata.json  the data document the download serves
//
// The page runs on the application's own origin, so every request is cross-origin
// with an Authorization header: preflights are answered for the allowed origins,
// naming the allowed headers rather than "*", which does not cover Authorization.
// By default the only allowed origin is the application's, app://main; --allow-origin
// replaces that list (give app://main again to keep it), and "*" allows any origin.
//
// With --control, and only for clients on the loopback interface, a control API lets
// tests script answers and read what was asked:
//   POST /__control/next      {"path", "method"?, "status"?, "body"?, "raw"?, "headers"?,
//                              "hang"?, "drop"?, "times"?, "trickleMs"?, "bodyBytes"?,
//                              "readBytesPerSecond"?, "held"?}: the next matching request
//                              (preflights never match) gets this answer instead.
//                              held: the request waits, unanswered, until
//                              /__control/release; then it gets the rest of this answer,
//                              or the site's own when this one gives no status.
//                              A redirect is a status of 3xx with a Location in "headers".
//                              trickleMs: the status and headers at once, then the body
//                              one byte every trickleMs milliseconds.
//                              bodyBytes: a body of that many bytes (a JSON object padded
//                              with "x"), streamed in 64 KiB pieces as fast as the client
//                              takes them, without a Content-Length unless "headers" has one.
//                              readBytesPerSecond: the request's own body is read no
//                              faster than this before the answer goes out.
//   GET  /__control/requests  every request recorded since the last reset, with the
//                              time it arrived (receivedAtMs, milliseconds since the epoch);
//                              a hung, trickled or streamed answer adds how many of its body's
//                              bytes were handed to the connection (answerBytes) and how
//                              it ended (answerEnd: "sending", "finished", or "closed" when
//                              the client went away before the whole body was sent)
//   POST /__control/release   answer every held request now; says how many: {"released"}
//   POST /__control/reset     forget scripted answers and recorded requests, and close
//                              the connections of held requests
'use strict';

const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');

const DEFAULT_ORIGINS = ['app://main'];
const MAX_BODY_BYTES = 32 * 1024 * 1024;

function usage(message) {
  if (message) process.stderr.write(`guild-site: ${message}\n`);
  process.stderr.write('usage: node server.js [--port 3001] [--host 127.0.0.1] [--data DIR] '
    + '[--allow-origin ORIGIN ...] [--control]\n');
  process.exit(2);
}

function parseArgs(argv) {
  const options = {
    port: 3001,
    host: '127.0.0.1',
    data: path.join(__dirname, 'demo-data'),
    origins: null,
    control: false,
  };
  for (let i = 0; i < argv.length; i += 1) {
    const arg = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) usage(`${arg} needs a value`);
      i += 1;
      return argv[i];
    };
    switch (arg) {
      case '--port': {
        const port = Number(value());
        if (!Number.isInteger(port) || port < 0 || port > 65535) usage('--port must be 0 to 65535');
        options.port = port;
        break;
      }
      case '--host':
        options.host = value();
        break;
      case '--data':
        options.data = path.resolve(value());
        break;
      case '--allow-origin':
        // One or more origins may follow the flag; the flag may also be repeated.
        options.origins = options.origins || [];
        options.origins.push(value());
        while (i + 1 < argv.length && !argv[i + 1].startsWith('--')) {
          i += 1;
          options.origins.push(argv[i]);
        }
        break;
      case '--control':
        options.control = true;
        break;
      case '--help':
      case '-h':
        usage();
        break;
      default:
        usage(`unknown argument ${arg}`);
    }
  }
  if (!options.origins) options.origins = DEFAULT_ORIGINS;
  return options;
}

function readDataFile(dataDir, name, fallback) {
  const file = path.join(dataDir, name);
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (error) {
    if (error.code === 'ENOENT') return fallback;
    throw error;
  }
  return JSON.parse(text);
}

function isLoopback(address) {
  if (!address) return false;
  const v4 = address.startsWith('::ffff:') ? address.slice(7) : address;
  return address === '::1' || /^127\.\d+\.\d+\.\d+$/.test(v4);
}

function createSite(options) {
  const allowAny = options.origins.includes('*');
  const allowedOrigins = new Set(options.origins);
  let scripted = [];
  let recorded = [];
  // Answers still open (hung, trickling, streaming), closed when the site stops.
  const unfinished = new Set();
  // Requests waiting for /__control/release: {res, answer()}.
  const held = [];

  // Under test every answer closes its connection. Browsers send a request again when a
  // reused keep-alive connection closes without an answer, which would turn one
  // scripted "drop" into a dropped request followed by a normal answer.
  const connectionHeaders = options.control ? { Connection: 'close' } : {};

  const originAllowed = (origin) => typeof origin === 'string' && (allowAny || allowedOrigins.has(origin));

  function corsHeaders(req) {
    const origin = req.headers.origin;
    if (!originAllowed(origin)) return {};
    return { 'Access-Control-Allow-Origin': origin, Vary: 'Origin' };
  }

  function answerHeaders(req, { raw = false, headers = {} } = {}) {
    const contentType = raw ? 'text/plain; charset=utf-8' : 'application/json; charset=utf-8';
    return {
      'Content-Type': contentType,
      'Cache-Control': 'no-store',
      ...connectionHeaders,
      ...corsHeaders(req),
      ...headers,
    };
  }

  const bodyText = (body, raw) => (raw ? String(body ?? '') : JSON.stringify(body));

  function send(req, res, status, body, { raw = false, headers = {} } = {}) {
    res.writeHead(status, answerHeaders(req, { raw, headers }));
    res.end(status === 204 || status === 304 ? undefined : bodyText(body, raw));
  }

  // Keeps an open answer's progress on its request's record.
  function track(res, record) {
    unfinished.add(res);
    record.answerBytes = 0;
    record.answerEnd = 'sending';
    res.on('close', () => {
      unfinished.delete(res);
      record.answerEnd = res.writableFinished ? 'finished' : 'closed';
    });
  }

  // Headers now, then the body a byte at a time: a website that answers but never
  // seems to finish.
  function trickle(req, res, answer, record) {
    const bytes = Buffer.from(bodyText(answer.body ?? {}, Boolean(answer.raw)));
    res.writeHead(answer.status ?? 200, answerHeaders(req, answer));
    res.flushHeaders();
    track(res, record);
    let at = 0;
    const timer = setInterval(() => {
      if (at >= bytes.length) {
        clearInterval(timer);
        res.end();
        return;
      }
      res.write(bytes.subarray(at, at + 1));
      at += 1;
      record.answerBytes = at;
    }, answer.trickleMs);
    res.on('close', () => clearInterval(timer));
  }

  // A body of answer.bodyBytes bytes, {"padding":"xx…x"}, written as fast as the
  // connection takes it, so that a client that stops reading is seen to stop.
  function stream(req, res, answer, record) {
    const total = answer.bodyBytes;
    // The bytes that are not "x": the opening and closing of the object, by position.
    const framing = new Map();
    const head = Buffer.from('{"padding":"');
    const tail = Buffer.from('"}');
    if (total >= head.length + tail.length) {
      head.forEach((byte, i) => framing.set(i, byte));
      tail.forEach((byte, i) => framing.set(total - tail.length + i, byte));
    }
    res.writeHead(answer.status ?? 200, answerHeaders(req, answer));
    track(res, record);
    let sent = 0;
    const pump = () => {
      while (sent < total && !res.destroyed) {
        const piece = Buffer.alloc(Math.min(64 * 1024, total - sent), 'x');
        for (const [at, byte] of framing) {
          if (at >= sent && at < sent + piece.length) piece[at - sent] = byte;
        }
        sent += piece.length;
        record.answerBytes = sent;
        if (!res.write(piece)) {
          res.once('drain', pump);
          return;
        }
      }
      if (!res.destroyed) res.end();
    };
    pump();
  }

  function bearerToken(req) {
    const header = req.headers.authorization;
    if (typeof header !== 'string' || !header.startsWith('Bearer ')) return null;
    return header.slice('Bearer '.length);
  }

  // Who a token belongs to, or the answer that refuses it.
  function authenticate(req) {
    const token = bearerToken(req);
    const tokens = readDataFile(options.data, 'tokens.json', []);
    const entry = token === null ? undefined : tokens.find((t) => t.token === token);
    if (!entry) {
      const reason = token === null ? 'Missing bearer token.' : 'Unknown, revoked or expired token.';
      return { refused: { status: 401, body: { error: reason, message: reason } } };
    }
    const site = readDataFile(options.data, 'site.json', {});
    if (site.guildName && entry.guildName && site.guildName !== entry.guildName) {
      const reason = `This token belongs to ${entry.guildName}, not ${site.guildName}.`;
      return { refused: { status: 403, body: { error: reason, message: reason } } };
    }
    return { entry };
  }

  function handleSync(req, res, url, body) {
    const route = `${req.method} ${url.pathname}`;
    const known = ['GET /sync/eligibility', 'POST /sync/savedvariables', 'GET /sync/webdata'];
    if (!known.includes(route)) {
      const pathKnown = known.some((k) => k.endsWith(` ${url.pathname}`));
      send(req, res, pathKnown ? 405 : 404, { error: pathKnown ? 'Method not allowed.' : 'Not found.' });
      return;
    }
    const auth = authenticate(req);
    if (auth.refused) {
      send(req, res, auth.refused.status, auth.refused.body);
      return;
    }
    switch (route) {
      case 'GET /sync/eligibility':
        send(req, res, 200, {
          memberName: auth.entry.memberName ?? '',
          guildName: auth.entry.guildName ?? '',
        });
        return;
      case 'POST /sync/savedvariables': {
        let upload;
        try {
          upload = JSON.parse(body.toString('utf8'));
        } catch {
          upload = null;
        }
        if (!upload || typeof upload !== 'object' || typeof upload.text !== 'string') {
          send(req, res, 400, { error: 'Expected a JSON object with the SavedVariables text in "text".' });
          return;
        }
        send(req, res, 200, readDataFile(options.data, 'upload.json', {}));
        return;
      }
      case 'GET /sync/webdata':
        send(req, res, 200, readDataFile(options.data, 'webdata.json', {}));
        return;
      default:
    }
  }

  function handleControl(req, res, url, body) {
    if (!options.control || !isLoopback(req.socket.remoteAddress)) {
      send(req, res, 404, { error: 'Not found.' });
      return;
    }
    const route = `${req.method} ${url.pathname}`;
    if (route === 'GET /__control/requests') {
      send(req, res, 200, recorded);
    } else if (route === 'POST /__control/reset') {
      scripted = [];
      recorded = [];
      for (const waiting of held.splice(0)) waiting.res.destroy();
      send(req, res, 200, { ok: true });
    } else if (route === 'POST /__control/release') {
      const released = held.splice(0);
      for (const waiting of released) waiting.answer();
      send(req, res, 200, { released: released.length });
    } else if (route === 'POST /__control/next') {
      let answer;
      try {
        answer = JSON.parse(body.toString('utf8'));
      } catch {
        answer = null;
      }
      if (!answer || typeof answer.path !== 'string') {
        send(req, res, 400, { error: 'Expected {"path": ..., ...}.' });
        return;
      }
      scripted.push({ times: 1, ...answer });
      send(req, res, 200, { ok: true, queued: scripted.length });
    } else {
      send(req, res, 404, { error: 'Not found.' });
    }
  }

  function takeScripted(req, pathname) {
    const index = scripted.findIndex((s) => s.path === pathname
      && (s.method === undefined || s.method.toUpperCase() === req.method));
    if (index < 0) return null;
    const answer = scripted[index];
    answer.times -= 1;
    if (answer.times <= 0) scripted.splice(index, 1);
    return answer;
  }

  function answerScripted(req, res, answer, record, url, body) {
    if (answer.held) {
      const rest = { ...answer, held: false };
      held.push({
        res,
        answer: () => {
          if (res.destroyed) return;
          if (rest.status === undefined) handleSync(req, res, url, body);
          else answerScripted(req, res, rest, record, url, body);
        },
      });
      return;
    }
    if (answer.drop) {
      req.socket.destroy();
      return;
    }
    if (answer.hang) {
      track(res, record);
      return;
    }
    if (answer.trickleMs) {
      trickle(req, res, answer, record);
      return;
    }
    if (answer.bodyBytes !== undefined) {
      stream(req, res, answer, record);
      return;
    }
    send(req, res, answer.status ?? 200, answer.body ?? {}, { raw: Boolean(answer.raw), headers: answer.headers });
  }

  function handle(req, res, body) {
    const url = new URL(req.url, 'http://guild-site.invalid');
    if (url.pathname.startsWith('/__control/')) {
      handleControl(req, res, url, body);
      return;
    }

    const record = {
      method: req.method,
      path: url.pathname,
      query: url.search.startsWith('?') ? url.search.slice(1) : url.search,
      url: req.url,
      headers: req.headers,
      body: body.toString('utf8'),
      receivedAtMs: Date.now(),
    };
    recorded.push(record);

    if (req.method === 'OPTIONS') {
      const origin = req.headers.origin;
      const method = String(req.headers['access-control-request-method'] || '').toUpperCase();
      if (!originAllowed(origin) || !['GET', 'POST'].includes(method)) {
        res.writeHead(403, { 'Content-Type': 'text/plain; charset=utf-8', ...connectionHeaders });
        res.end('Origin or method not allowed.');
        return;
      }
      res.writeHead(204, {
        'Access-Control-Allow-Origin': origin,
        'Access-Control-Allow-Methods': 'GET, POST',
        'Access-Control-Allow-Headers': 'Authorization, Content-Type',
        Vary: 'Origin',
        ...connectionHeaders,
      });
      res.end();
      return;
    }

    const answer = takeScripted(req, url.pathname);
    if (answer) {
      answerScripted(req, res, answer, record, url, body);
      return;
    }

    if (url.pathname.startsWith('/sync/')) {
      handleSync(req, res, url, body);
    } else if (req.method === 'GET' && url.pathname === '/') {
      send(req, res, 200, 'Tovrin guild site: the bridge syncs with /sync/eligibility, '
        + '/sync/savedvariables and /sync/webdata.\n', { raw: true });
    } else {
      send(req, res, 404, { error: 'Not found.' });
    }
  }

  // The scripted answer a request will get, left in place for handle() to take.
  function peekScripted(req) {
    if (req.method === 'OPTIONS') return null;
    const { pathname } = new URL(req.url, 'http://guild-site.invalid');
    return scripted.find((s) => s.path === pathname
      && (s.method === undefined || s.method.toUpperCase() === req.method)) ?? null;
  }

  const server = http.createServer((req, res) => {
    const chunks = [];
    let size = 0;
    // A slow reader: after each piece, wait until the rate allows the bytes read so far.
    // Counting from the first piece keeps the pace steady whatever the pieces' sizes.
    const rate = peekScripted(req)?.readBytesPerSecond;
    let firstPieceAt = null;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        send(req, res, 413, { error: 'Request body too large.' });
        req.destroy();
        return;
      }
      chunks.push(chunk);
      if (rate > 0) {
        firstPieceAt ??= Date.now();
        const wait = firstPieceAt + (size / rate) * 1000 - Date.now();
        if (wait > 0) {
          req.pause();
          setTimeout(() => req.resume(), wait);
        }
      }
    });
    req.on('end', () => {
      if (res.writableEnded) return;
      try {
        handle(req, res, Buffer.concat(chunks));
      } catch (error) {
        // A broken data file must not take the site down; say what is wrong instead.
        process.stderr.write(`guild-site: ${error.stack || error}\n`);
        if (!res.headersSent) send(req, res, 500, { error: `guild-site: ${error.message}` });
        else res.destroy();
      }
    });
  });

  server.stopAll = () => {
    for (const res of unfinished) res.destroy();
    for (const waiting of held.splice(0)) waiting.res.destroy();
    server.closeAllConnections();
  };
  return server;
}

function main() {
  const options = parseArgs(process.argv.slice(2));
  if (!fs.existsSync(options.data)) usage(`data folder ${options.data} does not exist`);
  const server = createSite(options);
  server.on('error', (error) => {
    process.stderr.write(`guild-site: ${error.message}\n`);
    process.exit(1);
  });
  server.listen(options.port, options.host, () => {
    const { address, port } = server.address();
    const host = address.includes(':') ? `[${address}]` : address;
    process.stdout.write(`guild-site listening on http://${host}:${port}\n`);
  });
  const stop = () => {
    server.close(() => process.exit(0));
    server.stopAll();
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

if (require.main === module) main();

module.exports = { createSite, parseArgs };
