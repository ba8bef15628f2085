// "Copy diagnostics": the report the bridge makes (get_diagnostics) put on the
// clipboard, for the member to paste where they ask an officer for help. The report
// is made natively and holds no token; the page only carries it to the clipboard.
//
// The clipboard is tried three ways, the first that takes the text wins:
// 1. a ClipboardItem whose text is still on its way, handed over within the click
//    itself: WebKit takes a write only while the member's click is being handled, and
//    the report comes back from the bridge well after that;
// 2. navigator.clipboard.writeText once the report is there (engines without
//    ClipboardItem, or that refuse a text still on its way);
// 3. the copy command on an off-screen field (engines without the asynchronous
//    clipboard, or that refuse it).
// Where all refuse, the report is shown in a read-only field for the member to select
// and copy by hand.

export const COPIED_MESSAGE = 'Diagnostics copied. Paste them where you ask for help.';
export const REFUSED_MESSAGE = 'The clipboard refused the diagnostics. Select the text below and copy it yourself.';

function clipboardApi() {
  const { clipboard } = navigator;
  return clipboard && typeof clipboard === 'object' ? clipboard : null;
}

// Started at once, in the click; resolves true when the clipboard took the text.
function writeWhileClicked(textPromise) {
  const clipboard = clipboardApi();
  if (!clipboard || typeof clipboard.write !== 'function' || typeof ClipboardItem !== 'function') {
    return Promise.resolve(false);
  }
  try {
    const blob = textPromise.then((text) => new Blob([text], { type: 'text/plain' }));
    return clipboard.write([new ClipboardItem({ 'text/plain': blob })]).then(() => true, () => false);
  } catch {
    return Promise.resolve(false);
  }
}

async function writeText(text) {
  const clipboard = clipboardApi();
  if (!clipboard || typeof clipboard.writeText !== 'function') return false;
  try {
    await clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

// The copy command copies the selection, so the text is selected in a field of its
// own, off-screen (a hidden field cannot be selected), and focus goes back after.
function copyWithCommand(text) {
  const field = document.createElement('textarea');
  field.className = 'copy-source';
  field.readOnly = true;
  field.value = text;
  const focused = document.activeElement;
  document.body.append(field);
  let copied = false;
  try {
    field.select();
    copied = document.execCommand('copy') === true;
  } catch {
    copied = false;
  }
  field.remove();
  if (focused instanceof HTMLElement) focused.focus();
  return copied;
}

// Wires the button to the report. invoke: the page's command call; showError: the
// page's error line, for a report the bridge could not make.
export function setUpDiagnostics({ invoke, button, line, field, showError }) {
  // The line sits at the page's end, which may be below the window's edge.
  function say(text) {
    line.textContent = text;
    line.hidden = text === '';
    if (text !== '' && typeof line.scrollIntoView === 'function') line.scrollIntoView({ block: 'nearest' });
  }

  function showByHand(text) {
    field.value = text;
    field.hidden = false;
    field.scrollIntoView({ block: 'nearest' });
    field.focus();
    field.select();
  }

  async function copyDiagnostics() {
    say('');
    field.hidden = true;
    field.value = '';
    const report = invoke('get_diagnostics').then((value) => String(value));
    // Handed over now, while the click is still being handled.
    const written = writeWhileClicked(report);
    let text;
    try {
      text = await report;
    } catch (error) {
      showError(typeof error === 'string' ? error : String(error && error.message ? error.message : error));
      return;
    }
    if (await written || await writeText(text) || copyWithCommand(text)) {
      say(COPIED_MESSAGE);
      return;
    }
    say(REFUSED_MESSAGE);
    showByHand(text);
  }

  button.addEventListener('click', () => {
    copyDiagnostics().catch((error) => showError(String(error)));
  });
}
