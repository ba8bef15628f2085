// The release notice's side of the page: news of a newer Tovrin Bridge, never an
// update. Every status record says whether a check is due (`releaseCheck`: the feed's
// address, at most once a day, else null) and which release to tell of (`newRelease`:
// {version, url} or null). While a check is due the page fetches the feed, a small
// JSON document, under website.js's rules (a deadline, a size limit, redirects only
// within the feed's origin, no credentials), and hands the answer, or why there was
// none, to `check_release`, which reads it, remembers the check and decides. Nothing
// is downloaded or run: the line only offers the release page, which the member's own
// browser opens (`open_release_page`; the page itself never navigates), and a way
// never to hear of that version again (`skip_release`).
import { WebsiteError, fetchPublic } from './website.js';

const FEED_SECONDS = 30;
const FEED_LIMIT_BYTES = 1024 * 1024;
// The core keeps the day between checks; the page keeps one of its own, so that a
// check the core never recorded (a refused command) is not tried again at every status.
const DAY_MS = 24 * 60 * 60 * 1000;

// Why no answer could be read, in the words the sync log keeps after "The release
// check failed: ".
const FEED_FAILURES = {
  deadline: `the feed did not answer within ${FEED_SECONDS} seconds`,
  'too-large': 'the feed\'s answer is larger than 1 MiB',
  redirect: 'the feed redirected the request to another address',
};

function feedFailure(error) {
  return FEED_FAILURES[error.reason] ?? `the feed could not be reached (${error.message})`;
}

async function askFeed(feed) {
  try {
    const answer = await fetchPublic(feed, { seconds: FEED_SECONDS, limitBytes: FEED_LIMIT_BYTES });
    return { status: answer.status, body: answer.text };
  } catch (error) {
    if (!(error instanceof WebsiteError)) throw error;
    return { failure: feedFailure(error) };
  }
}

const line = document.getElementById('release-status');
const lineText = document.getElementById('release-text');
const openButton = document.getElementById('open-release');
const skipButton = document.getElementById('skip-release');

const isRelease = (value) => value !== null && typeof value === 'object'
  && typeof value.version === 'string' && value.version !== '';
const troubleText = (error) => (typeof error === 'string' ? error : String(error?.message ?? error));

// The release the line tells of, and the command bridge that came with the last status.
let shown = null;
let bridge = null;
let checking = false;
let lastCheckMs = null;

function show(release, trouble = '') {
  shown = isRelease(release) ? release : null;
  if (shown === null) {
    lineText.textContent = '';
    line.hidden = true;
    return;
  }
  lineText.textContent = `Tovrin Bridge ${shown.version} is available.${trouble === '' ? '' : ` ${trouble}`}`;
  line.hidden = false;
}

// One check at a time. Replies come in order, so every status asked before the
// check's answer has been applied by then, and every later one says the check is done.
async function check(feed) {
  checking = true;
  lastCheckMs = Date.now();
  try {
    show(await bridge('check_release', await askFeed(feed)));
  } catch {
    // The line stays as it was; the core asks for the check again at the next status.
  } finally {
    checking = false;
  }
}

// app.js hands over every status record it applies, with its command bridge.
export function releaseStatus(status, invoke) {
  bridge = invoke;
  if (!checking) show(status.newRelease);
  const feed = status.releaseCheck;
  const checkedToday = lastCheckMs !== null && Math.abs(Date.now() - lastCheckMs) < DAY_MS;
  if (!checking && !checkedToday && typeof feed === 'string' && feed !== '') check(feed);
}

openButton.addEventListener('click', async () => {
  if (shown === null || bridge === null) return;
  const release = shown;
  try {
    await bridge('open_release_page');
  } catch (error) {
    show(release, troubleText(error));
  }
});

skipButton.addEventListener('click', async () => {
  if (shown === null || bridge === null) return;
  const release = shown;
  try {
    show(await bridge('skip_release', { version: release.version }));
  } catch (error) {
    show(release, troubleText(error));
  }
});
