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
  WebsiteError, checkToken, downloadWebData, plainHttpAcrossNetworks, tokenBelongsElsewhere, trimWhiteSpace,
  uploadSavedVariables, websiteCount, websiteName, websiteReason,
} from './website.js';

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
const TOKEN_REJECTED_LINE = 'Token rejected — ask a GM or Officer for a new one and verify it again.';
const TOKEN_NOT_VERIFIED_LINE = 'Token not verified.';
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
let syncing = false;
let tokenStored = false;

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

function applyTokenStatus(status) {
  if (tokenStored && addressChanged(status)) {
    // Never "Token verified for …" for a website the token does not belong to.
    tokenStatusLine.textContent = ADDRESS_CHANGED_MESSAGE;
    return;
  }
  const member = status.verifiedMember;
  const guild = status.verifiedGuild;
  if (!isNonEmptyText(member) && !isNonEmptyText(guild)) {
    tokenStatusLine.textContent = tokenStored
      ? 'Token saved but not verified yet — click Verify & save to check it with the website.'
      : 'No token saved. Ask a GM or Officer for one.';
    return;
  }
  const memberPart = isNonEmptyText(member) ? `for ${member}` : 'for this member';
  const guildPart = isNonEmptyText(guild) ? ` in ${guild}` : '';
  const checkedAt = status.verifiedAtUnixSeconds;
  const timePart = checkedAt === null || checkedAt === undefined || checkedAt === 0
    ? ''
    : ` (checked ${formatTime(checkedAt)})`;
  tokenStatusLine.textContent = `Token verified ${memberPart}${guildPart}${timePart}.`;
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

function applyStatus(status) {
  lastUpdateText.textContent = status.lastUpdateUnixSeconds === null || status.lastUpdateUnixSeconds === undefined
    ? 'Not yet synced'
    : formatTime(status.lastUpdateUnixSeconds);
  nextUpdateUnixSeconds = status.nextUpdateUnixSeconds;
  nextUpdateText.textContent = formatTime(nextUpdateUnixSeconds);
  applyAutostart(Boolean(status.autostartEnabled));
  applyTokenStatus(status);
  syncStatusLine.textContent = syncStatusText(status);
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

// Sync-down: best effort. Whatever goes wrong here leaves the add-on's data file and
// the page as they were; the upload's outcome is already recorded.
// Nothing of a failed download shows in the window (the upload's outcome stands),
// but the sync log keeps why the add-on's data did not change.
function noteDownloadFailure(error) {
  invoke('report_download_failure', { message: errorText(error) }).catch(() => {});
}

async function pushWebSyncData(config, token, characterName) {
  let webData;
  try {
    webData = await downloadWebData(baseUrlFrom(config), token, characterName);
  } catch (error) {
    noteDownloadFailure(error);
    return;
  }
  if (!webData) return;
  try {
    await invoke('write_web_sync_data', { webData });
  } catch (error) {
    noteDownloadFailure(error);
    return;
  }
  const events = Array.isArray(webData.calendar) ? webData.calendar.length : 0;
  const detail = `${events} calendar event${plural(events)} synced to the addon`;
  const current = trimWhiteSpace(relayLine.textContent);
  relayLine.textContent = current === '' ? `${detail}.` : `${current} ${detail}.`;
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

function uploadMessage(answer, body) {
  if (answer.ok) {
    const n = websiteCount;
    return `Uploaded ${n(body.characters)} characters, ${n(body.professionSkills)} skills, `
      + `${n(body.recipes)} recipes, ${n(body.equipment)} equipped items, `
      + `${n(body.bags)} bag items, ${n(body.memberTenure)} tenure records.`;
  }
  if (answer.status === 401) return 'Token rejected by the website (revoked or expired).';
  if (answer.status === 403) return 'This token was issued for a different guild.';
  const reason = websiteReason(body.error) ?? 'unknown error';
  return `Upload failed (${answer.status}): ${reason}`;
}

// The shell lets the page go while its window is hidden and it has nothing to do;
// it must know when a sync runs, so that it never cuts one off. Nothing here waits
// for the answer, and a failed report changes nothing on the page.
function setSyncing(value) {
  syncing = value;
  invoke('report_page_activity', { syncing: value }).catch(() => {});
}

async function syncNow() {
  if (syncing) return;
  setSyncing(true);
  clearError();
  try {
    const config = await invoke('get_sync_config');
    const file = await invoke('read_saved_variables');
    const token = await invoke('get_token');
    if (token === null || token === undefined || token === '') {
      // Not recorded: the schedule stays due, so every poll says it again.
      showError(NO_TOKEN_MESSAGE);
      return;
    }
    tokenStored = true;

    // The token goes only to the website it was verified with. Recorded as a failure, so
    // that the schedule tries again and the member hears of it while the window is hidden.
    if (addressChanged(config)) {
      applyStatus(await invoke('record_sync_result', { ok: false, message: ADDRESS_CHANGED_MESSAGE }));
      showError(ADDRESS_CHANGED_MESSAGE);
      return;
    }

    // A request that gets no readable answer (deadline, size, redirect, no connection)
    // throws, and is recorded below like every other failure before the upload's answer.
    const answer = await uploadSavedVariables(baseUrlFrom(config), token, file.text);
    const { body, ok } = answer;
    const message = uploadMessage(answer, body);

    applyStatus(await invoke('record_sync_result', { ok, message }));
    applyRelaySummary(ok ? body : undefined);

    if (ok) {
      try {
        // A character name that is not text counts as none: the whole guild's document.
        const character = typeof body.armoryCharacter === 'string' ? body.armoryCharacter : '';
        await pushWebSyncData(config, token, character);
      } catch {
        // The download is best effort and never changes the upload's outcome.
      }
    }

    if (answer.status === 401) {
      // The website no longer accepts the token: drop its verification but keep the
      // token, so the member sees it needs a new check rather than a missing token.
      try {
        await invoke('save_token_verification', { memberName: '', guildName: '' });
      } catch {
        // The line below says what matters; the next status shows the rest.
      }
      tokenStatusLine.textContent = TOKEN_REJECTED_LINE;
    }

    if (!ok) showError(message);
  } catch (error) {
    const message = errorText(error);
    try {
      applyStatus(await invoke('record_sync_result', { ok: false, message }));
    } catch {
      // Recording is best effort here; the message is shown either way.
    }
    showError(message);
  } finally {
    setSyncing(false);
  }
}

async function verifyAndSaveToken() {
  clearError();
  // Read once; the page never keeps the token beyond this flow.
  const token = trimWhiteSpace(tokenField.value);
  if (token === '') {
    showError(PASTE_TOKEN_MESSAGE);
    return;
  }

  // The check must run against the website the member just typed in.
  await saveConnection();
  const base = baseUrlFrom(await invoke('get_sync_config'));

  let answer;
  try {
    answer = await checkToken(base, token);
  } catch (error) {
    // A deadline, a size or a redirect is said as it is; where the engine could not
    // make the request at all, the address the member typed says more than its text.
    const known = error instanceof WebsiteError && error.reason !== 'unreachable';
    showError(known ? error.message : `Could not reach ${base}. Check the website address and try again.`);
    return;
  }
  const { body } = answer;

  if (!answer.ok) {
    if (answer.status === 401) {
      showError('The website rejected this token. It may be revoked, expired or mistyped — ask a GM or Officer for a new one.');
    } else {
      const reason = websiteReason(body.message) ?? websiteReason(body.error) ?? 'unknown error';
      showError(`Token check failed (${answer.status}): ${reason}`);
    }
    tokenStatusLine.textContent = TOKEN_NOT_VERIFIED_LINE;
    return;
  }

  // The names are made safe before the token is stored: nothing between storing it and
  // recording whose it is may fail on what the website sent.
  const verification = { memberName: websiteName(body.memberName), guildName: websiteName(body.guildName) };
  await invoke('save_token', { token });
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
    const status = await refresh(true);
    if (tokenStored && addressChanged(status)) showError(ADDRESS_CHANGED_MESSAGE);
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
// looks for the file as "Find" does and, when exactly one is found, saves it (the
// stored address unchanged). Several are listed for the member to pick; none, or a
// search that fails, leaves the page as it was, with nothing said.
async function findOnFirstOpen(status) {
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
    await invoke('save_sync_config', { apiBaseUrl: asText(status.apiBaseUrl), savedVariablesPath: path });
    savedVariablesField.value = path;
    applyStatus(await invoke('get_status'));
  } catch (error) {
    showError(errorText(error));
    return;
  }
  const edition = file.edition ? ` (${asText(file.edition)})` : '';
  showFindLine(`Found your SavedVariables file for account ${asText(file.account)}${edition}.`);
}

// The schedule's arithmetic is the core's; the page only asks whether its time has come.
async function runIfDue() {
  if (nextUpdateUnixSeconds > 0 && Date.now() / 1000 >= nextUpdateUnixSeconds) {
    await syncNow();
  }
}

async function initialize() {
  try {
    tokenStored = Boolean(await invoke('has_token'));
    const status = await refresh(true);
    const pathStored = !(status.savedVariablesPath === null || status.savedVariablesPath === undefined
      || status.savedVariablesPath === '');
    // Not waited for: the search takes up to two seconds and the page goes on meanwhile.
    if (!pathStored) findOnFirstOpen(status);
    // The shell may have let the page go and loaded it again while the window was
    // hidden: the last failed attempt's message must still be there when the member
    // opens the window (a failure without a message has nothing to show). A later sync
    // or the member's next action clears it as usual.
    const kept = status.lastSyncOk === false ? asText(status.lastSyncMessage) : '';
    if (kept !== '') showError(kept);
    syncOnSaveBox.checked = Boolean(await invoke('get_sync_when_game_saves'));
    // A page loaded because a save of the game made the next update due runs it now,
    // not a poll period later. At an ordinary start the update lies an interval ahead.
    await runIfDue();
  } catch (error) {
    showError(errorText(error));
  }
}

async function pollTick() {
  try {
    await refresh();
    await runIfDue();
  } catch (error) {
    showError(errorText(error));
  }
}

const showEscaped = (flow) => () => flow().catch((error) => showError(errorText(error)));

$('save-token').addEventListener('click', showEscaped(verifyAndSaveToken));
$('forget-token').addEventListener('click', forgetToken);
$('save-connection').addEventListener('click', saveConnectionClicked);
$('sync-now').addEventListener('click', showEscaped(syncNow));
$('save-interval').addEventListener('click', applyInterval);
$('minimize').addEventListener('click', minimizeToTray);
intervalField.addEventListener('input', filterInterval);
apiUrlField.addEventListener('input', applyPlainHttpWarning);
autostartBox.addEventListener('change', autostartChanged);
findButton.addEventListener('click', findSavedVariables);
browseButton.addEventListener('click', browseSavedVariables);
syncOnSaveBox.addEventListener('change', syncOnSaveChanged);

let pollTimer = null;
function startPolling() {
  if (pollTimer !== null) clearInterval(pollTimer);
  pollTimer = setInterval(pollTick, POLL_MS);
}

// The shell's news that a save of the game made the next update due: the poll's own
// check, now rather than at its next tick.
const bridgeEvents = window.tovrinBridge && window.tovrinBridge.events;
if (bridgeEvents && typeof bridgeEvents.addEventListener === 'function') {
  bridgeEvents.addEventListener('schedule-moved', () => { pollTick(); });
  // The shell resumed the page after it rested hidden (suspended, its timers standing
  // still). It catches up at once (the status may have moved, a save of the game may
  // have made an update due) and polls a period from now, as a page that loads does:
  // the shell wakes it for a due update on that reckoning.
  bridgeEvents.addEventListener('page-resumed', () => {
    startPolling();
    pollTick();
  });
}

initialize();
startPolling();
