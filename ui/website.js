// The guild website's protocol: the page's three requests and the rules every one of
// them follows. No DOM here; app.js decides what the member sees.
//
// Every request
// - has a deadline covering the whole exchange, the answer's body included: 60 seconds
//   plus one second for every 64 KiB of the request's own body, rounded up (a large
//   upload needs its time on a slow line). Past it the request is aborted. The deadline
//   runs on the page's own timers, so the page tests drive it with Playwright's clock;
//   nothing a member can set changes it;
// - reads its answer through a reader that stops at a size limit, rather than taking
//   whatever the website sends into memory first;
// - never lets the token travel to, or an answer count from, another origin than the
//   saved address: the upload follows no redirect at all, the check and the download
//   only redirects within the address's own origin;
// - never hands on an engine's error text with the token in it (WebKit's texts may
//   quote the request's headers).
//
// Each request resolves with an outcome rather than throwing: {ok, reason, status, ...}
// where reason is a code the core also knows ('ok', 'token-rejected', 'other-guild',
// 'web-page', 'website-error', 'timeout', 'unreachable'; the download's own are
// 'no-data' and 'download-failed'), so that app.js words outcomes and never reads
// statuses.
//
// Below them: where the token may go at all (only to the origin it was verified with;
// app.js asks before every sync), whether an address is plain HTTP across networks,
// and the checks every text or count from the website passes before it is used.

const SECOND_MS = 1000;
const BASE_DEADLINE_SECONDS = 60;
const DEADLINE_CHUNK_BYTES = 64 * 1024;
const MiB = 1024 * 1024;

// The check's and the upload's answers are a few counts and names; the data document
// carries the guild's calendar and rosters.
export const ANSWER_LIMIT_BYTES = 1 * MiB;
export const DOCUMENT_LIMIT_BYTES = 32 * MiB;

export function deadlineSeconds(bodyBytes) {
  return BASE_DEADLINE_SECONDS + Math.ceil(bodyBytes / DEADLINE_CHUNK_BYTES);
}

// A request that did not end in an answer the page may read. The message is the text
// the member sees (and the sync log records); `reason` tells the kinds apart:
// 'deadline', 'too-large', 'redirect' or 'unreachable' (the engine refused or lost it).
export class WebsiteError extends Error {
  constructor(reason, message) {
    super(message);
    this.name = 'WebsiteError';
    this.reason = reason;
  }
}

const deadlineMessage = (seconds) => `The website did not answer within ${seconds} seconds.`;
const tooLargeMessage = (bytes) => `The website's answer is larger than ${bytes / MiB} MiB.`;

function redirectMessage(url) {
  let origin = 'null';
  try {
    origin = new URL(url).origin;
  } catch {
    // Where it went is unknown; the plain text below says what is known.
  }
  if (origin !== 'null') {
    return `The website redirected the request to ${origin}. If that is the guild's website, save it as the address.`;
  }
  return 'The website redirected the request to another address. Check the website address and save the one the website uses.';
}

const TOKEN_MASK = '…';

// Every occurrence of the token in an engine's text becomes "…".
export function withoutToken(text, token) {
  const message = String(text);
  return typeof token === 'string' && token !== '' ? message.split(token).join(TOKEN_MASK) : message;
}

function engineText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}

const bearer = (token) => `Bearer ${token}`;

// Paths are appended as text, not resolved, so a site under a sub-folder keeps it.
const endpoint = (base, path) => `${base}${path}`;

function originOf(url) {
  try {
    return new URL(url).origin;
  } catch {
    return 'null';
  }
}

// One exchange with the website under the rules above. `limit(response)` is how much
// of the body may be read; `redirects` is 'none' (the upload) or 'same-origin';
// `seconds` is the deadline where the request's own rule differs (fetchPublic's).
// Resolves with {ok, status, contentType, text}, text being the body decoded as
// UTF-8; throws a WebsiteError where no answer could be read.
async function exchange(url, init, {
  base, token, bodyBytes = 0, limit, redirects, seconds = deadlineSeconds(bodyBytes),
}) {
  const controller = new AbortController();
  // Why the page aborted, when it did: the abort itself reaches fetch and the reader
  // only as an AbortError.
  let cause = null;
  const abort = (error) => {
    if (cause === null) cause = error;
    controller.abort();
    return cause;
  };
  const timer = setTimeout(() => abort(new WebsiteError('deadline', deadlineMessage(seconds))), seconds * SECOND_MS);
  try {
    let response;
    try {
      response = await fetch(url, {
        ...init,
        redirect: redirects === 'none' ? 'manual' : 'follow',
        signal: controller.signal,
      });
    } catch (error) {
      if (cause !== null) throw cause;
      if (redirects !== 'none' && await redirectsElsewhere(url, init, controller.signal)) {
        throw new WebsiteError('redirect', redirectMessage(''));
      }
      throw cause ?? new WebsiteError('unreachable', withoutToken(engineText(error), token));
    }

    // With redirect 'manual' the engine hands back an opaque answer instead of following:
    // the page cannot see where it pointed, and sends nothing after it.
    if (response.type === 'opaqueredirect') {
      throw abort(new WebsiteError('redirect', redirectMessage('')));
    }
    if (response.redirected && originOf(response.url) !== originOf(base)) {
      throw abort(new WebsiteError('redirect', redirectMessage(response.url)));
    }

    const text = await readLimited(response, limit(response), abort, token, () => cause);
    return {
      ok: response.ok, status: response.status, contentType: response.headers.get('Content-Type') ?? '', text,
    };
  } finally {
    clearTimeout(timer);
  }
}

// A followed redirect to another origin goes there without the page's origin (the
// engine sends "Origin: null"), and most websites refuse that, so the request fails
// like one that found no website at all. Asked again without following, the website
// shows whether it redirects; where to is hidden from the page, and its answer is
// never read.
async function redirectsElsewhere(url, init, signal) {
  try {
    const response = await fetch(url, { ...init, redirect: 'manual', signal });
    response.body?.cancel().catch(() => {});
    return response.type === 'opaqueredirect';
  } catch {
    return false;
  }
}

// Reads the body chunk by chunk and gives up as soon as it passes the limit, so an
// endless or huge answer costs no more than the limit in memory.
async function readLimited(response, limit, abort, token, abortCause) {
  const tooLarge = () => new WebsiteError('too-large', tooLargeMessage(limit));
  const declared = Number(response.headers.get('Content-Length'));
  if (Number.isFinite(declared) && declared > limit) throw abort(tooLarge());
  if (response.body === null) return '';

  const reader = response.body.getReader();
  const chunks = [];
  let size = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      size += value.byteLength;
      if (size > limit) throw abort(tooLarge());
      chunks.push(value);
    }
  } catch (error) {
    if (error instanceof WebsiteError) throw error;
    throw abortCause() ?? new WebsiteError('unreachable', withoutToken(engineText(error), token));
  }
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.byteLength;
  }
  return new TextDecoder('utf-8').decode(bytes);
}

// The check and the upload read a body that is not a JSON object as an empty one,
// so every field simply reads as absent.
function jsonObject(text) {
  try {
    const value = JSON.parse(text);
    return value !== null && typeof value === 'object' ? value : {};
  } catch {
    return {};
  }
}

// A web page is never a sync answer: a proxy's or a captive portal's page, a
// maintenance page, or a site that answers every address with its start page. Told by
// its type (any parameters, any case) or by a body that opens with markup. Only a
// success is judged so; a refusal's status says more than the page that came with it.
function isWebPage(contentType, text) {
  const type = contentType.split(';')[0].trim().toLowerCase();
  return type === 'text/html' || trimWhiteSpace(text).startsWith('<');
}

const webPageMessage = (status) => `The website answered with a web page (status ${status}), not a sync answer.`;

// The outcome of a request that got no answer the page may read. The message is the
// WebsiteError's; `failure` keeps its kind for callers that word one kind their own way.
const UNANSWERED_REASONS = { deadline: 'timeout', unreachable: 'unreachable' };

function unanswered(error) {
  if (!(error instanceof WebsiteError)) throw error;
  const reason = UNANSWERED_REASONS[error.reason] ?? 'website-error';
  return { ok: false, reason, status: null, body: {}, failure: error.reason, message: error.message };
}

// What an answer to the check or the upload means. `said` is the website's reason,
// read from the fields that endpoint's refusals use, checked, or undefined.
function answered(answer, reasonOf) {
  const { status } = answer;
  if (answer.ok && isWebPage(answer.contentType, answer.text)) {
    return { ok: false, reason: 'web-page', status, body: {}, message: webPageMessage(status) };
  }
  const body = jsonObject(answer.text);
  if (answer.ok) return { ok: true, reason: 'ok', status, body };
  const reason = { 401: 'token-rejected', 403: 'other-guild' }[status] ?? 'website-error';
  return { ok: false, reason, status, body, said: reasonOf(body) };
}

const answerLimit = () => ANSWER_LIMIT_BYTES;

// GET /sync/eligibility: whose token this is. A refusal's reason is its `message`,
// else its `error`.
export async function checkToken(base, token) {
  try {
    const answer = await exchange(endpoint(base, '/sync/eligibility'), {
      headers: { Authorization: bearer(token) },
    }, { base, token, limit: answerLimit, redirects: 'same-origin' });
    return answered(answer, (body) => websiteReason(body.message) ?? websiteReason(body.error));
  } catch (error) {
    return unanswered(error);
  }
}

// POST /sync/savedvariables with the file's text, unchanged. A refusal's reason is its
// `error` only.
export async function uploadSavedVariables(base, token, text) {
  const body = new TextEncoder().encode(JSON.stringify({ text }));
  try {
    const answer = await exchange(endpoint(base, '/sync/savedvariables'), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: bearer(token) },
      body,
    }, { base, token, bodyBytes: body.byteLength, limit: answerLimit, redirects: 'none' });
    return answered(answer, (answerBody) => websiteReason(answerBody.error));
  } catch (error) {
    return unanswered(error);
  }
}

// A GET of a small public document that is not the guild website's (the release feed,
// release.js) under the same rules: the deadline and the size limit given, redirects
// only within the address's own origin, and no credentials, cookies or token with it.
// Resolves with {ok, status, contentType, text}; throws a WebsiteError where no answer
// could be read.
export function fetchPublic(url, { seconds, limitBytes }) {
  return exchange(url, { credentials: 'omit', cache: 'no-store' }, {
    base: url, token: '', limit: () => limitBytes, redirects: 'same-origin', seconds,
  });
}

// The statuses of a website that has no document to give.
const NO_DATA_STATUSES = new Set([204, 404]);

// GET /sync/webdata[?character=NAME]: the data document for the add-on. Resolves with
// {ok: true, reason: 'ok', status, document}, or {ok: false, reason, status, message}
// where reason is 'no-data' (the website serves none: 204, 404, an empty body, or a
// document that is null, false, 0 or empty text) or 'download-failed'. The message is
// for the sync log only: a failed download shows nothing.
export async function downloadWebData(base, token, characterName) {
  const url = new URL(endpoint(base, '/sync/webdata'));
  if (characterName !== '') url.searchParams.set('character', characterName);
  let answer;
  try {
    // A refusal's body is read only for its reason, within the small limit.
    answer = await exchange(url.href, {
      headers: { Authorization: bearer(token) },
    }, { base, token, limit: (response) => (response.ok ? DOCUMENT_LIMIT_BYTES : ANSWER_LIMIT_BYTES), redirects: 'same-origin' });
  } catch (error) {
    if (!(error instanceof WebsiteError)) throw error;
    return { ok: false, reason: 'download-failed', status: null, message: error.message };
  }
  const { status } = answer;
  const noData = { ok: false, reason: 'no-data', status, message: `The website serves no data for the add-on (status ${status}).` };
  if (NO_DATA_STATUSES.has(status)) return noData;
  if (!answer.ok) {
    const said = websiteReason(jsonObject(answer.text).error) ?? 'unknown error';
    return { ok: false, reason: 'download-failed', status, message: `Download failed (${status}): ${said}` };
  }
  if (trimWhiteSpace(answer.text) === '') return noData;
  let document;
  try {
    document = JSON.parse(answer.text);
  } catch {
    return { ok: false, reason: 'download-failed', status, message: 'The website\'s data document is not JSON.' };
  }
  if (!document) return noData;
  return { ok: true, reason: 'ok', status, document };
}

// ---------------------------------------------------------------------------------
// Where the token may go.

// The origin (scheme, host, port) of an address as the engine's URL parser reads it,
// or null where it reads none: an unparsable address, or one whose origin is opaque
// (which is never the same as any other).
export function originOrNull(address) {
  const origin = originOf(address);
  return origin === 'null' ? null : origin;
}

// The stored token belongs to the website it was checked with when it was last stored
// or verified (verifiedWebsite). A token belongs elsewhere when that website's origin
// is not the saved address's; an address either side that has no origin counts as
// another website. A token with no website recorded (null: the keyring kept it while
// the settings file was lost, or could not be read) was checked with a website the
// bridge does not know, so it belongs elsewhere too, until it is verified again.
export function tokenBelongsElsewhere(apiBaseUrl, verifiedWebsite) {
  if (verifiedWebsite === null || verifiedWebsite === undefined) return true;
  const here = originOrNull(String(apiBaseUrl ?? ''));
  return here === null || here !== originOrNull(String(verifiedWebsite));
}

// ---------------------------------------------------------------------------------
// Plain HTTP: whether the token and the uploads would cross networks unencrypted.

// Unicode White_Space, the set the core trims with. String.prototype.trim differs
// (it also strips U+FEFF and keeps U+0085), so the page uses the same set as the core.
const WHITE_SPACE_CLASS = '\\t\\n\\v\\f\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000';
const EDGE_WHITE_SPACE = new RegExp(`^[${WHITE_SPACE_CLASS}]+|[${WHITE_SPACE_CLASS}]+$`, 'g');
export const trimWhiteSpace = (text) => String(text).replace(EDGE_WHITE_SPACE, '');

function ipv4Octets(host) {
  const parts = host.split('.');
  if (parts.length !== 4 || !parts.every((part) => /^[0-9]{1,3}$/.test(part))) return null;
  const octets = parts.map(Number);
  return octets.every((octet) => octet <= 255) ? octets : null;
}

// Loopback, private and link-local IPv4 ranges: traffic to them stays on this computer
// or the member's own network.
function ipv4StaysLocal([a, b]) {
  return a === 127 || a === 10 || (a === 172 && b >= 16 && b <= 31)
    || (a === 192 && b === 168) || (a === 169 && b === 254);
}

// The eight 16-bit groups of an IPv6 address as the URL parser writes it (compressed,
// lower case, an embedded IPv4 part already turned into hex), or null.
function ipv6Groups(text) {
  const halves = text.split('::');
  if (halves.length > 2) return null;
  const groups = (half) => (half === '' ? [] : half.split(':').map((group) => Number.parseInt(group, 16)));
  const head = groups(halves[0]);
  const tail = halves.length === 2 ? groups(halves[1]) : [];
  const missing = 8 - head.length - tail.length;
  if (halves.length === 1 ? missing !== 0 : missing < 0) return null;
  const all = [...head, ...new Array(halves.length === 2 ? missing : 0).fill(0), ...tail];
  return all.every((group) => Number.isInteger(group) && group >= 0 && group <= 0xffff) ? all : null;
}

// ::1, unique local fc00::/7, link-local fe80::/10, and an IPv4 address written as
// ::ffff:a.b.c.d judged as that IPv4 address.
function ipv6StaysLocal(groups) {
  const isLoopback = groups.slice(0, 7).every((group) => group === 0) && groups[7] === 1;
  const mapped = groups.slice(0, 5).every((group) => group === 0) && groups[5] === 0xffff;
  if (mapped) {
    return ipv4StaysLocal([groups[6] >> 8, groups[6] & 0xff, groups[7] >> 8, groups[7] & 0xff]);
  }
  return isLoopback || (groups[0] & 0xfe00) === 0xfc00 || (groups[0] & 0xffc0) === 0xfe80;
}

// Names that only a local resolver answers: a single label, .local (multicast DNS),
// .lan, .home.arpa, and localhost with its sub-domains.
function nameStaysLocal(name) {
  const host = name.endsWith('.') ? name.slice(0, -1) : name;
  if (host === '' || !host.includes('.')) return true;
  return ['.localhost', '.local', '.lan', '.home.arpa'].some((suffix) => host.endsWith(suffix));
}

// The address as typed, completed as the core completes it before storing it, so that
// the page judges while the member types what will be stored: trimmed, and http://
// added unless the text starts with http:// or https:// in any case ("HTTPS://" is
// https, not a host named "https"). Null for an empty field, which the core stores as
// its default address (on loopback). The core's rule is the one that stores; one
// table of typed and stored addresses (tests/website_addresses.json) holds the two
// to the same scheme, host and path.
export function completedAddress(address) {
  const text = trimWhiteSpace(address ?? '');
  if (text === '') return null;
  return /^https?:\/\//i.test(text) ? text : `http://${text}`;
}

// Whether the address, as typed or stored, would send the token and the uploads
// unencrypted across networks the member does not control: http:// (also where the
// core adds it) to a host that is not loopback, a private or link-local address, or a
// local name. An address the engine cannot read says nothing either way (false).
export function plainHttpAcrossNetworks(address) {
  const full = completedAddress(address);
  if (full === null) return false;
  let url;
  try {
    url = new URL(full);
  } catch {
    return false;
  }
  if (url.protocol !== 'http:') return false;
  const host = url.hostname;
  if (host.startsWith('[') && host.endsWith(']')) {
    const groups = ipv6Groups(host.slice(1, -1));
    return groups === null ? false : !ipv6StaysLocal(groups);
  }
  const octets = ipv4Octets(host);
  if (octets !== null) return !ipv4StaysLocal(octets);
  return !nameStaysLocal(host);
}

// ---------------------------------------------------------------------------------
// What the website says, checked before it is shown, stored or recorded.

// Direction marks, embeddings, overrides and isolates: they could make a line read as
// something other than what it holds.
const BIDI_CONTROLS = /[\u200e\u200f\u061c\u202a-\u202e\u2066-\u2069]/g;
const ELLIPSIS = '…';

// At most `max` characters (code points), the last of them "…" where the text was
// longer. Walks no further than it needs, so a huge text costs little.
export function shortened(text, max) {
  let count = 0;
  let fitsWithEllipsis = 0;
  let at = 0;
  for (const character of text) {
    if (count === max) return `${text.slice(0, fitsWithEllipsis)}${ELLIPSIS}`;
    count += 1;
    at += character.length;
    if (count <= max - 1) fitsWithEllipsis = at;
  }
  return text;
}

export const MAX_NAME_CHARACTERS = 100;
export const MAX_REASON_CHARACTERS = 300;

// A member's or guild's name from the token check: text only (anything else counts as
// absent), without bidirectional controls, trimmed, at most 100 characters. Never
// throws, whatever the website sent.
export function websiteName(value) {
  if (typeof value !== 'string') return '';
  return shortened(trimWhiteSpace(value.replace(BIDI_CONTROLS, '')), MAX_NAME_CHARACTERS);
}

// A reason the website gives for a refusal (its "error" or "message"): text only, or
// undefined for anything else (null, a number, an object, an array), so that the page
// says "unknown error" rather than a serialisation of something it cannot vouch for.
// Without bidirectional controls, at most 300 characters.
export function websiteReason(value) {
  if (typeof value !== 'string') return undefined;
  return shortened(value.replace(BIDI_CONTROLS, ''), MAX_REASON_CHARACTERS);
}

// A count in the upload's answer: a finite number of at least 0, or else 0.
export function websiteCount(value) {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : 0;
}
