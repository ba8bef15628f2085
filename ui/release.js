// The release notice's side of the page: news of a newer Tovrin Bridge, never an
// update. The core says when a check is due (at most once a day) and where the feed
// is (`releaseCheck` in the status record); the page fetches the feed, a small JSON
// document, with website.js's rules, and hands the answer, or why there was none, to
// `check_release`, which reads it, remembers the check and decides. Nothing is
// downloaded or run: the line only offers the release page, which the member's own
// browser opens (`open_release_page`; the page never navigates), and a way never to
// hear of that version again (`skip_release`).
//
// The page looks when it loads (for a sync, or because the window is shown), when its
// window is shown again, and when the bridge says a sync is due; the core's day keeps
// the feed from being asked more often than once a day.
import { WebsiteError, fetchPublic } from './website.js';

const FEED_SECONDS = 30;
const FEED_LIMIT_BYTES = 1024 * 1024;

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

const isRelease = (value) => value !== null && typeof value === 'object'
  && typeof value.version === 'string' && value.version !== '';

// Hooks the line up and looks for the first time; `invoke` is app.js's command bridge.
export function watchReleases(invoke) {
  const line = document.getElementById('release-status');
  const text = document.getElementById('release-text');
  const openButton = document.getElementById('open-release');
  const skipButton = document.getElementById('skip-release');
  if (!line || !text || !openButton || !skipButton) return;

  let shown = null;
  let looking = false;

  function show(release, trouble = '') {
    shown = isRelease(release) ? release : null;
    if (shown === null) {
      text.textContent = '';
      line.hidden = true;
      return;
    }
    text.textContent = `Tovrin Bridge ${shown.version} is available.${trouble === '' ? '' : ` ${trouble}`}`;
    line.hidden = false;
  }

  async function look() {
    if (looking) return;
    looking = true;
    try {
      const status = await invoke('get_status');
      show(status.newRelease);
      const feed = status.releaseCheck;
      if (typeof feed === 'string' && feed !== '') show(await invoke('check_release', await askFeed(feed)));
    } catch {
      // The line stays as it was; the next look asks again.
    } finally {
      looking = false;
    }
  }

  openButton.addEventListener('click', async () => {
    if (shown === null) return;
    const release = shown;
    try {
      await invoke('open_release_page');
    } catch (error) {
      show(release, typeof error === 'string' ? error : String(error?.message ?? error));
    }
  });

  skipButton.addEventListener('click', async () => {
    if (shown === null) return;
    try {
      show(await invoke('skip_release', { version: shown.version }));
    } catch (error) {
      show(shown, typeof error === 'string' ? error : String(error?.message ?? error));
    }
  });

  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') look();
  });
  const events = window.tovrinBridge && window.tovrinBridge.events;
  if (events && typeof events.addEventListener === 'function') events.addEventListener('sync-now', look);
  look();
}
