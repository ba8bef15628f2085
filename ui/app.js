// Tovrin Bridge page: the sync engine and the window's controller.
//
// The page owns every request to the guild website (website.js holds them and their
// rules); the core owns files, settings, the credential store and the schedule. The
// core is reached only through the command bridge the shell injects before this script
// runs. Nothing here survives a reload: every load asks the core again.
//
// A module script: strict, with its own scope and deferred until the document is
// parsed, so it needs neither 'use strict' nor a wrapping function.
import {
  checkToken, downloadWebData, plainHttpAcrossNetworks, tokenBelongsElsewhere, trimWhiteSpace,
  uploadSavedVariables, websiteCount, websiteName,
} from './website.js';
import { setUpDiagnostics } from './diagnostics.js';
import { releaseStatus } from './release.js';

// The one place that knows the name of the shell's bridge object. Its invoke
// resolves with the command's JSON result or rejects with the error text.
function bridgeInvoke() {
  const bridge = window.tovrinBridge;
  if (bridge && typeof bridge.invoke === 'function') {
    return (name, args) => bridge.invoke(name, args);
  }
  // Opened outside the shell: every command fails visibly instead of the script dying.
  return () => Promise.reject('The command bridge of Tovrin Bridge is not available.');
}

const invoke = bridgeInvoke();

// Launch at login and the game's paths in the words of the member's desktop. The
// shell's bridge object says which desktop it is; the document's own texts are the
// Windows ones. On Linux the game runs in a Wine or Proton prefix.
const STARTUP_WORDS = {
  windows: {
    heading: 'Windows startup',
    box: 'Start Tovrin Bridge when Windows starts (runs in the tray)',
    on: 'Starts automatically at Windows login.',
    off: 'Does not start automatically at Windows login.',
    pathPlaceholder: '...\\WTF\\Account\\NAME\\SavedVariables\\Quellmoor.lua',
  },
  linux: {
    heading: 'Startup',
    box: 'Start Tovrin Bridge when you sign in (runs in the tray)',
    on: 'Starts automatically when you sign in.',
    off: 'Does not start automatically when you sign in.',
    pathPlaceholder: '…/drive_c/Program Files (x86)/…/WTF/Account/NAME/SavedVariables/Quellmoor.lua',
  },
};
const startupWords = (() => {
  const platform = window.tovrinBridge && window.tovrinBridge.platform;
  return Object.hasOwn(STARTUP_WORDS, platform) ? STARTUP_WORDS[platform] : STARTUP_WORDS.windows;
})();

const POLL_MS = 30000;

const NO_TOKEN_MESSAGE = 'No sync token stored. Ask a GM or Officer for one, then paste it above.';
const PASTE_TOKEN_MESSAGE = 'Paste the sync token a GM or Officer created for you.';
const TOKEN_REJECTED_MESSAGE = 'Token rejected by the website (revoked or expired).';
const OTHER_GUILD_MESSAGE = 'This token was issued for a different guild.';
const ADDRESS_CHANGED_MESSAGE = 'The website address changed since the token was verified. '
  + 'Press Verify & save to use the token with this website.';

const $ = (id) => document.getElementById(id);
const errorLine = $('error');
const apiUrlField = $('api-url');
const plainHttpLine = $('plain-http-warning');
const savedVariablesField = $('saved-variables');
const tokenField = $('token');
const tokenStatusLine = $('token-status');
const intervalField = $('interval');
const lastUpdateText = $('last-update');
const nextUpdateText = $('next-update');
const autostartBox = $('autostart');
const autostartLine = $('autostart-status');
const syncStatusLine = $('sync-status');
const addonDataLine = $('addon-data-status');
const relayLine = $('relay-status');
const findButton = $('find-saved-variables');
const browseButton = $('browse-saved-variables');
const findLine = $('find-status');
const foundList = $('found-files');
const syncOnSaveBox = $('sync-on-save');

$('startup-heading').textContent = startupWords.heading;
$('autostart-text').textContent = startupWords.box;
savedVariablesField.placeholder = startupWords.pathPlaceholder;

let nextUpdateUnixSeconds = 0;
// From the last status: the website refused the token, so a sync checks it first.
let tokenRejected = false;
let tokenStored = false;

// Where the one sync runs: 'idle', or the step it waits in: 'checking' (the stored
// token with the website), 'uploading' (reading the file and sending it),
// 'downloading' (the data document), 'writing' (the add-on's data file).
let syncState = 'idle';
// Settles when the sync that runs ends (a start that joins it waits on this).
let syncEnded = Promise.resolve();
// The sync line as the last status has it. While a sync runs the line says so
// instead, whatever status comes meanwhile, and shows this once the sync ends.
let recordedSyncLine = syncStatusLine.textContent;

// The token as the window shows it. `state` is one of 'none', 'unverified',
// 'verified', 'rejected', 'address-changed'; a verified token has its names and
// check time; `checkFailed` marks the member's last "Verify & save" as refused (the
// line says so until the next status). Null until the first status.
let tokenView = null;

// Command rejections are plain strings; failed requests are Error objects.
function errorText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}

const asText = (value) => (value === undefined || value === null ? '' : String(value));
const isNonEmptyText = (value) => typeof value === 'string' && value !== '';
const plural = (count) => (count === 1 ? '' : 's');

function showError(message) {
  errorLine.textContent = message;
  errorLine.hidden = false;
}

function clearError() {
  errorLine.textContent = '';
  errorLine.hidden = true;
}

// The lines that show a result sit low on the page, below the fold at the window's
// size: after the member's own action the line that shows its result is brought
// into sight, lowest first so that those above it follow where they fit. 'nearest'
// moves the page only as far as needed, and not at all for a line fully in sight;
// the page scrolls at once, never smoothly, so nothing moves that the member did not
// ask for. Hidden lines show nothing and are passed over.
function bringIntoSight(...lines) {
  for (const line of lines) {
    if (!line.hidden) line.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }
}

// A member's action and the lines that show how it went: the error line instead,
// when the action ended in an error.
const thenInSight = (flow, ...lines) => async () => {
  try {
    await flow();
  } finally {
    bringIntoSight(...(errorLine.hidden ? lines : [errorLine]));
  }
};

function formatTime(unixSeconds) {
  return new Date(Number(unixSeconds) * 1000).toLocaleString();
}

// Paths are appended as text, not resolved, so a site under a sub-folder keeps it.
function baseUrlFrom(config) {
  return asText(config ? config.apiBaseUrl : undefined).replace(/\/+$/, '');
}

function applyAutostart(enabled) {
  autostartBox.checked = enabled;
  autostartLine.textContent = enabled ? startupWords.on : startupWords.off;
}

// The plain-HTTP line follows the address field: as typed, and as stored.
function applyPlainHttpWarning() {
  plainHttpLine.hidden = !plainHttpAcrossNetworks(apiUrlField.value);
}

// Whether the stored token belongs to another website than the saved address; only
// asked while a token is stored.
const addressChanged = (record) => tokenBelongsElsewhere(record.apiBaseUrl, record.verifiedWebsite);

// The token's state from a status and whether a token is stored. A verification
// record stays worth showing without a token; another website only matters for a
// token that would be sent. A refusal shows as 'rejected' from the sync that met it
// until the next status, which reads the token as saved but not verified.
function tokenFromStatus(status) {
  // Never "Token verified for …" for a website the token does not belong to.
  if (tokenStored && addressChanged(status)) return { state: 'address-changed' };
  const member = status.verifiedMember;
  const guild = status.verifiedGuild;
  if (isNonEmptyText(member) || isNonEmptyText(guild)) {
    return { state: 'verified', member, guild, checkedAt: status.verifiedAtUnixSeconds };
  }
  return { state: tokenStored ? 'unverified' : 'none' };
}

function tokenLine(view) {
  if (view.checkFailed) return 'Token not verified.';
  switch (view.state) {
    case 'address-changed':
      return ADDRESS_CHANGED_MESSAGE;
    case 'rejected':
      return 'Token rejected — ask a GM or Officer for a new one and verify it again.';
    case 'verified': {
      const memberPart = isNonEmptyText(view.member) ? `for ${view.member}` : 'for this member';
      const guildPart = isNonEmptyText(view.guild) ? ` in ${view.guild}` : '';
      const { checkedAt } = view;
      const timePart = checkedAt === null || checkedAt === undefined || checkedAt === 0
        ? ''
        : ` (checked ${formatTime(checkedAt)})`;
      return `Token verified ${memberPart}${guildPart}${timePart}.`;
    }
    case 'unverified':
      return 'Token saved but not verified yet — click Verify & save to check it with the website.';
    default:
      return 'No token saved. Ask a GM or Officer for one.';
  }
}

function setToken(view) {
  tokenView = view;
  tokenStatusLine.textContent = tokenLine(tokenView);
}

function syncStatusText(status) {
  const path = status.savedVariablesPath;
  if (path === null || path === undefined || path === '') {
    return 'Set the SavedVariables file path to enable uploads.';
  }
  if (status.lastSyncOk === null || status.lastSyncOk === undefined) {
    return 'Ready to upload SavedVariables.';
  }
  if (status.lastSyncOk === true) {
    return `Last sync succeeded: ${asText(status.lastSyncMessage)}`;
  }
  return `Last sync failed: ${asText(status.lastSyncMessage)}`;
}

// While a sync runs the sync line names its step; the first step (reading the file)
// is quick and says no more than that a sync runs.
const SYNC_STEP_LINES = {
  checking: 'Syncing… checking the token',
  uploading: 'Syncing… uploading SavedVariables',
  downloading: 'Syncing… downloading the guild\'s data',
  writing: 'Syncing… writing the add-on\'s data',
};

function syncStep(step) {
  syncState = step;
  syncStatusLine.textContent = SYNC_STEP_LINES[step];
}

// Why the add-on's data file was not brought up to date, as the core keeps it until
// a data file is written again; without one the line is hidden.
function applyAddonDataProblem(problem) {
  const text = isNonEmptyText(problem) ? `The add-on's data was not updated: ${problem}` : '';
  addonDataLine.textContent = text;
  addonDataLine.hidden = text === '';
}

function applyStatus(status) {
  lastUpdateText.textContent = status.lastUpdateUnixSeconds === null || status.lastUpdateUnixSeconds === undefined
    ? 'Not yet synced'
    : formatTime(status.lastUpdateUnixSeconds);
  nextUpdateUnixSeconds = status.nextUpdateUnixSeconds;
  nextUpdateText.textContent = formatTime(nextUpdateUnixSeconds);
  tokenRejected = status.tokenRejected === true;
  applyAutostart(Boolean(status.autostartEnabled));
  setToken(tokenFromStatus(status));
  recordedSyncLine = syncStatusText(status);
  if (syncState === 'idle') syncStatusLine.textContent = recordedSyncLine;
  applyAddonDataProblem(status.addonDataProblem);
  releaseStatus(status, invoke);
}

// The relay counts say what the upload carried for guildmates; without relayed
// peers there is nothing to say and the line goes away.
function applyRelaySummary(body) {
  const count = websiteCount;
  const peers = count(body ? body.relayPeers : undefined);
  if (!(peers > 0)) {
    relayLine.hidden = true;
    relayLine.textContent = '';
    return;
  }
  const characters = count(body.relayedCharacters);
  const applied = count(body.relaySectionsApplied);
  const skipped = count(body.relaySectionsSkipped);
  const unmatched = count(body.relayUnmatchedTalents);
  const pieces = [
    `Relayed ${characters} guildmate character${plural(characters)}`,
    `${applied} section${plural(applied)} updated`,
    `${skipped} stale section${plural(skipped)} ignored`,
  ];
  if (unmatched > 0) pieces.push(`${unmatched} unmatched talent token${plural(unmatched)}`);
  relayLine.textContent = `${pieces.join(', ')}.`;
  relayLine.hidden = false;
}

async function refresh(updateInputs = false) {
  const status = await invoke('get_status');
  if (updateInputs) {
    intervalField.value = asText(status.updateIntervalMinutes);
    apiUrlField.value = asText(status.apiBaseUrl);
    applyPlainHttpWarning();
    savedVariablesField.value = asText(status.savedVariablesPath);
  }
  applyStatus(status);
  return status;
}

function saveConnection() {
  return invoke('save_sync_config', {
    apiBaseUrl: apiUrlField.value,
    savedVariablesPath: savedVariablesField.value,
  });
}

// ---------------------------------------------------------------------------------
// The sync: one at a time, whoever starts it, each ending in one recorded outcome.

// How a sync ended: whether it did its work, the reason code the core decides from
// (retries, notices, the tooltip) and the message the member reads.
const syncOutcome = (ok, reason, message) => ({ ok, message, reason });

// A bridge command the sync cannot go on without: its rejection ends the sync with
// `reason` and the command's own text.
class SyncStop extends Error {
  constructor(reason, message) {
    super(message);
    this.reason = reason;
  }
}

async function needed(reason, name, args) {
  try {
    return await invoke(name, args);
  } catch (error) {
    throw new SyncStop(reason, errorText(error));
  }
}

function uploadedMessage(body) {
  const n = websiteCount;
  return `Uploaded ${n(body.characters)} characters, ${n(body.professionSkills)} skills, `
    + `${n(body.recipes)} recipes, ${n(body.equipment)} equipped items, `
    + `${n(body.bags)} bag items, ${n(body.memberTenure)} tenure records.`;
}

// A refusal in the website's own words: its status and its reason.
const refusedWith = (failed, answer) => `${failed} (${answer.status}): ${answer.said ?? 'unknown error'}`;

// The member's words for a check or an upload in a sync that failed. Where website.js
// has worded the outcome already (no answer, a web page) that text stands; `failed`
// opens the text of a refusal that is neither of the token nor of the guild.
function refusalMessage(answer, failed) {
  if (answer.message !== undefined) return answer.message;
  if (answer.reason === 'token-rejected') return TOKEN_REJECTED_MESSAGE;
  if (answer.reason === 'other-guild') return OTHER_GUILD_MESSAGE;
  return refusedWith(failed, answer);
}

// Up to the outcome that is recorded: the file, the token, the token's check where
// the website refused it last, and the upload. After a good upload it also hands on
// what the download needs.
async function syncUp() {
  const config = await needed('command-failed', 'get_sync_config');
  const file = await needed('file-unreadable', 'read_saved_variables');
  const stored = await needed('command-failed', 'get_token');
  tokenStored = isNonEmptyText(stored);
  if (!tokenStored) return { outcome: syncOutcome(false, 'no-token', NO_TOKEN_MESSAGE) };

  // The token goes only to the website it was verified with.
  if (addressChanged(config)) return { outcome: syncOutcome(false, 'address-changed', ADDRESS_CHANGED_MESSAGE) };
  const base = baseUrlFrom(config);

  // After a refusal the file stays here until the website accepts the token again;
  // the check sends no file. Its names are recorded as a verification would, which
  // also lifts the refusal, for the address checked (the core refuses if another was
  // saved meanwhile).
  if (tokenRejected) {
    syncStep('checking');
    const check = await checkToken(base, stored);
    if (!check.ok) return { outcome: syncOutcome(false, check.reason, refusalMessage(check, 'Token check failed')) };
    applyStatus(await needed('command-failed', 'save_token_verification', {
      memberName: websiteName(check.body.memberName),
      guildName: websiteName(check.body.guildName),
      verifiedWebsite: asText(config.apiBaseUrl),
    }));
  }

  syncStep('uploading');
  const answer = await uploadSavedVariables(base, stored, file.text);
  if (!answer.ok) return { outcome: syncOutcome(false, answer.reason, refusalMessage(answer, 'Upload failed')) };
  return { outcome: syncOutcome(true, 'ok', uploadedMessage(answer.body)), base, token: stored, body: answer.body };
}

// A failed download leaves the upload's outcome standing; the core hears why the
// add-on's data did not change, for the sync log, and keeps it for the window until a
// data file is written. A website that serves no data is no failure of the add-on's
// file (it has all the website offers), so the window says nothing of it.
async function reportDownloadFailure(reason, message) {
  try {
    await invoke('report_download_failure', { message, reason });
  } catch {
    // Only the log misses it; the window shows it until the next status.
  }
  if (reason !== 'no-data') applyAddonDataProblem(message);
}

// The data document for the add-on, after a good upload, with the same token. A
// written file needs no report: the core saw the write.
async function syncDown({ base, token: stored, body }) {
  // A character name that is not text counts as none: the whole guild's document.
  const character = typeof body.armoryCharacter === 'string' ? body.armoryCharacter : '';
  syncStep('downloading');
  const got = await downloadWebData(base, stored, character);
  if (!got.ok) {
    await reportDownloadFailure(got.reason, got.message);
    return;
  }
  syncStep('writing');
  try {
    await invoke('write_web_sync_data', { webData: got.document });
  } catch (error) {
    // A document the core refuses, or an add-on folder that is not there.
    await reportDownloadFailure('download-failed', errorText(error));
    return;
  }
  applyAddonDataProblem(null);
  const events = Array.isArray(got.document.calendar) ? got.document.calendar.length : 0;
  const detail = `${events} calendar event${plural(events)} synced to the addon`;
  const current = trimWhiteSpace(relayLine.textContent);
  relayLine.textContent = current === '' ? `${detail}.` : `${current} ${detail}.`;
  relayLine.hidden = false;
}

// The shell lets the page go while its window is hidden and it has nothing to do;
// it must know when a sync runs, so that it never cuts one off. Nothing here waits
// for the answer, and a failed report changes nothing on the page.
function reportActivity(activity) {
  invoke('report_page_activity', activity).catch(() => {});
}

// The one way a sync starts, whoever starts it: 'member' (the button), 'schedule' (the
// core's "sync-now"), 'poll', 'load'. A start while a sync runs returns at once.
// Resolves with the recorded outcome, or null where this start ran none.
async function runSync(trigger) {
  if (syncState !== 'idle') return null;
  syncState = 'uploading';
  let ended;
  syncEnded = new Promise((resolve) => { ended = resolve; });
  // Said at once, before any command answers; busy, so that a screen reader reads
  // the outcome once rather than every step.
  syncStatusLine.textContent = 'Syncing…';
  syncStatusLine.setAttribute('aria-busy', 'true');
  // The member's own start tells the core to count its retries afresh.
  reportActivity({ syncing: true, byMember: trigger === 'member' });
  clearError();
  try {
    let up;
    try {
      up = await syncUp();
    } catch (error) {
      // A command the sync needed failed; anything else is a fault of the page's own.
      const reason = error instanceof SyncStop ? error.reason : 'command-failed';
      up = { outcome: syncOutcome(false, reason, errorText(error)) };
    }
    const { outcome } = up;

    try {
      applyStatus(await invoke('record_sync_result', outcome));
    } catch (error) {
      // The outcome is lost; the core hears at least why, where it can.
      const refusal = errorText(error);
      try {
        applyStatus(await invoke('record_sync_result', syncOutcome(false, 'command-failed', refusal)));
      } catch {
        // The member reads it below either way.
      }
      showError(refusal);
      return outcome;
    }

    // The core dropped the token's verification as it recorded the refusal.
    if (outcome.reason === 'token-rejected') setToken({ state: 'rejected' });
    applyRelaySummary(outcome.ok ? up.body : undefined);
    if (!outcome.ok) {
      showError(outcome.message);
      return outcome;
    }
    try {
      await syncDown(up);
    } catch (error) {
      await reportDownloadFailure('download-failed', errorText(error));
    }
    return outcome;
  } finally {
    syncState = 'idle';
    syncStatusLine.textContent = recordedSyncLine;
    syncStatusLine.removeAttribute('aria-busy');
    ended();
    reportActivity({ syncing: false });
  }
}

// "Sync now": a sync already running is joined, not started again, and the member
// sees it through to its end either way.
async function syncNowClicked() {
  const joined = syncState === 'idle' ? null : syncEnded;
  const started = runSync('member');
  bringIntoSight(syncStatusLine);
  await started;
  await joined;
}

async function verifyAndSaveToken() {
  clearError();
  // Read once; the page never keeps the token beyond this flow.
  const pasted = trimWhiteSpace(tokenField.value);
  if (pasted === '') {
    showError(PASTE_TOKEN_MESSAGE);
    return;
  }

  // The check must run against the website the member just typed in.
  await saveConnection();
  const config = await invoke('get_sync_config');
  const base = baseUrlFrom(config);
  // The token is stored for the address it was checked with, never for one saved while
  // the check ran (the core refuses the save then).
  const checkedWebsite = asText(config.apiBaseUrl);

  const check = await checkToken(base, pasted);
  if (check.status === null) {
    // A deadline, a size or a redirect is said as it is; where the engine could not
    // make the request at all, the address the member typed says more than its text.
    showError(check.reason === 'unreachable'
      ? `Could not reach ${base}. Check the website address and try again.`
      : check.message);
    return;
  }
  if (!check.ok) {
    showError(check.reason === 'token-rejected'
      ? 'The website rejected this token. It may be revoked, expired or mistyped — ask a GM or Officer for a new one.'
      : check.message ?? refusedWith('Token check failed', check));
    // The stored token's state is unchanged; the line speaks of the pasted one.
    setToken({ ...(tokenView ?? { state: tokenStored ? 'unverified' : 'none' }), checkFailed: true });
    return;
  }

  // The names are made safe before the token is stored: nothing between storing it and
  // recording whose it is may fail on what the website sent.
  const verification = {
    memberName: websiteName(check.body.memberName),
    guildName: websiteName(check.body.guildName),
    verifiedWebsite: checkedWebsite,
  };
  await invoke('save_token', { token: pasted, verifiedWebsite: checkedWebsite });
  tokenStored = true;
  tokenField.value = '';
  applyStatus(await invoke('save_token_verification', verification));
}

async function forgetToken() {
  clearError();
  try {
    await invoke('clear_token');
    tokenStored = false;
    tokenField.value = '';
    applyStatus(await invoke('get_status'));
  } catch (error) {
    showError(errorText(error));
  }
}

async function saveConnectionClicked() {
  clearError();
  try {
    await saveConnection();
    // Show the address as the core stored it (scheme added, slashes removed).
    await refresh(true);
    if (tokenView.state === 'address-changed') showError(ADDRESS_CHANGED_MESSAGE);
  } catch (error) {
    showError(errorText(error));
  }
}

// Only digits reach the core; the field is rewritten only when the filter changes
// something, so the caret stays put while the member types digits.
function filterInterval() {
  const filtered = intervalField.value.replace(/[^0-9]/g, '').slice(0, 4);
  if (filtered !== intervalField.value) intervalField.value = filtered;
}

async function applyInterval() {
  clearError();
  const text = trimWhiteSpace(intervalField.value);
  if (!/^[0-9]+$/.test(text)) {
    showError('Sync interval must contain numbers only.');
    return;
  }
  const minutes = Number.parseInt(text, 10);
  if (minutes < 1 || minutes > 1440) {
    showError('Sync interval must be between 1 and 1440 minutes.');
    return;
  }
  try {
    await invoke('set_update_interval', { minutes });
    await refresh(true);
  } catch (error) {
    showError(errorText(error));
  }
}

async function autostartChanged() {
  const requested = autostartBox.checked;
  clearError();
  try {
    applyAutostart(Boolean(await invoke('set_autostart', { enabled: requested })));
  } catch (error) {
    autostartBox.checked = !requested;
    showError(errorText(error));
  }
}

async function minimizeToTray() {
  clearError();
  try {
    await invoke('minimize_to_tray');
  } catch (error) {
    showError(errorText(error));
  }
}

function showFindLine(text) {
  findLine.textContent = text;
  findLine.hidden = text === '';
}

function hideFoundFiles() {
  foundList.replaceChildren();
  foundList.hidden = true;
}

// Neither Find nor Browse saves: the field changes, "Save connection" keeps it.
function takePath(path, how) {
  savedVariablesField.value = path;
  hideFoundFiles();
  showFindLine(`${how} Press Save connection to use it.`);
}

const foundLabel = (file) => (file.edition ? `${file.account} — ${file.edition}` : asText(file.account));

function listFoundFiles(files) {
  foundList.replaceChildren(...files.map((file) => {
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    const name = document.createElement('span');
    name.textContent = foundLabel(file);
    const where = document.createElement('span');
    where.className = 'found-path';
    where.textContent = asText(file.path);
    button.append(name, where);
    button.addEventListener('click', () => takePath(asText(file.path), `Chose the file of ${foundLabel(file)}.`));
    item.append(button);
    return item;
  }));
  foundList.hidden = false;
}

async function findSavedVariables() {
  clearError();
  hideFoundFiles();
  showFindLine('Looking for the SavedVariables file…');
  findButton.disabled = true;
  try {
    const files = await invoke('find_saved_variables');
    if (!Array.isArray(files) || files.length === 0) {
      showFindLine('No SavedVariables file of Quellmoor found. Use Browse… to pick it.');
    } else if (files.length === 1) {
      takePath(asText(files[0].path), `Found the file of ${foundLabel(files[0])}.`);
    } else {
      showFindLine(`Found ${files.length} files, newest first. Pick yours:`);
      listFoundFiles(files);
    }
  } catch (error) {
    showFindLine('');
    showError(errorText(error));
  } finally {
    findButton.disabled = false;
  }
}

async function browseSavedVariables() {
  clearError();
  browseButton.disabled = true;
  try {
    const path = await invoke('choose_saved_variables_file');
    if (typeof path === 'string' && path !== '') takePath(path, 'Chose the file.');
  } catch (error) {
    showError(errorText(error));
  } finally {
    browseButton.disabled = false;
  }
}

async function syncOnSaveChanged() {
  const requested = syncOnSaveBox.checked;
  clearError();
  try {
    await invoke('set_sync_when_game_saves', { enabled: requested });
  } catch (error) {
    syncOnSaveBox.checked = !requested;
    showError(errorText(error));
  }
}

// A member opening the bridge for the first time meets an empty path: the bridge
// looks for the file as "Find" does and, when exactly one is found, saves the path
// alone. The address stays as stored when the path is saved, which may be one the
// member saved during the search (with "Verify & save", say), not the one the page
// read at start-up. Several are listed for the member to pick; none, or a search that
// fails, leaves the page as it was, with nothing said.
async function findOnFirstOpen() {
  let files;
  try {
    files = await invoke('find_saved_variables');
  } catch {
    return;
  }
  if (!Array.isArray(files) || files.length === 0) return;
  // The member may have typed a path meanwhile: theirs wins.
  if (savedVariablesField.value !== '') return;
  if (files.length > 1) {
    showFindLine(`Found ${files.length} files, newest first. Pick yours:`);
    listFoundFiles(files);
    return;
  }
  const [file] = files;
  const path = asText(file.path);
  try {
    await invoke('save_saved_variables_path', { savedVariablesPath: path });
    savedVariablesField.value = path;
    applyStatus(await invoke('get_status'));
  } catch (error) {
    showError(errorText(error));
    return;
  }
  const edition = file.edition ? ` (${asText(file.edition)})` : '';
  showFindLine(`Found your SavedVariables file for account ${asText(file.account)}${edition}.`);
}

// The schedule is the core's: it says when a sync is due. A core that does not say
// leaves the page to ask whether the next-update time has come on its own clock.
function syncDue(status) {
  if (status.syncDue === true) return true;
  const next = status.nextUpdateUnixSeconds;
  return next > 0 && Date.now() / 1000 >= next;
}

async function initialize() {
  try {
    tokenStored = Boolean(await invoke('has_token'));
    const status = await refresh(true);
    const pathStored = !(status.savedVariablesPath === null || status.savedVariablesPath === undefined
      || status.savedVariablesPath === '');
    // Not waited for: the search takes up to two seconds and the page goes on meanwhile.
    if (!pathStored) findOnFirstOpen();
    // The shell may have let the page go and loaded it again while the window was
    // hidden: the last failed attempt's message must still be there when the member
    // opens the window (a failure without a message has nothing to show). A later sync
    // or the member's next action clears it as usual.
    const kept = status.lastSyncOk === false ? asText(status.lastSyncMessage) : '';
    if (kept !== '') showError(kept);
    syncOnSaveBox.checked = Boolean(await invoke('get_sync_when_game_saves'));
    // A page loaded because a sync is due (the core brought it for one, or a save of
    // the game made it due) runs it now, not a poll period later.
    if (syncDue(status)) await runSync('load');
  } catch (error) {
    showError(errorText(error));
  }
}

// The fallback for news the page missed: whenever it ticks, it asks afresh.
async function pollTick() {
  try {
    const status = await refresh();
    if (syncDue(status)) await runSync('poll');
  } catch (error) {
    showError(errorText(error));
  }
}

const showEscaped = (flow) => () => flow().catch((error) => showError(errorText(error)));

$('save-token').addEventListener('click', thenInSight(showEscaped(verifyAndSaveToken), tokenStatusLine));
$('forget-token').addEventListener('click', thenInSight(forgetToken, tokenStatusLine));
$('save-connection').addEventListener('click', thenInSight(saveConnectionClicked, syncStatusLine));
$('sync-now').addEventListener('click', thenInSight(showEscaped(syncNowClicked), addonDataLine, syncStatusLine));
$('save-interval').addEventListener('click', thenInSight(applyInterval, nextUpdateText));
$('minimize').addEventListener('click', minimizeToTray);
intervalField.addEventListener('input', filterInterval);
apiUrlField.addEventListener('input', applyPlainHttpWarning);
autostartBox.addEventListener('change', autostartChanged);
findButton.addEventListener('click', thenInSight(findSavedVariables, foundList, findLine));
browseButton.addEventListener('click', thenInSight(browseSavedVariables, findLine));
syncOnSaveBox.addEventListener('change', syncOnSaveChanged);
setUpDiagnostics({
  invoke, button: $('copy-diagnostics'), line: $('diagnostics-status'), field: $('diagnostics-text'), showError,
});

// Enter in a field presses the button of its row, as in a form (the page has none:
// its policy allows no form). Not while an input method is composing: there Enter
// takes the composed text.
function enterPresses(field, button) {
  field.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || event.isComposing) return;
    event.preventDefault();
    $(button).click();
  });
}
enterPresses(tokenField, 'save-token');
enterPresses(apiUrlField, 'save-connection');
enterPresses(savedVariablesField, 'save-connection');
enterPresses(intervalField, 'save-interval');

let pollTimer = null;
function startPolling() {
  if (pollTimer !== null) clearInterval(pollTimer);
  pollTimer = setInterval(pollTick, POLL_MS);
}

// The bridge's news. The schedule is the core's, so its word that a sync is due runs
// one at once (a save of the game makes the sync due, and the bridge says so).
const bridgeEvents = window.tovrinBridge && window.tovrinBridge.events;
if (bridgeEvents && typeof bridgeEvents.addEventListener === 'function') {
  bridgeEvents.addEventListener('sync-now', showEscaped(() => runSync('schedule')));
}

initialize();
startPolling();
