/*
 * Builds the JavaScript that gives the page a promise-based way to call native commands over
 * WebView2 web messages. The text is one arrow function cut into pieces: an opening that may
 * return early, the message size check, and the messaging part that closes the function. A call
 * becomes a numbered message whose promise waits in a map until a reply with that number settles
 * it. Messages carrying an event name become DOM events instead.
 */
#include "platform/windows/shell/command_bridge_script.hpp"

#include <string_view>

#include "app/message_limit_script.hpp"

namespace tovrin::windows_shell {
namespace {

// WebView2 runs the script in every document of the view, frames included; a
// document of any other origin, or a frame, gets nothing. The native side answers
// every request with one envelope, carried back under the request's number.
constexpr std::string_view kOwnDocumentOnly = R"js((() => {
  'use strict';
  if (window.top !== window || location.origin !== 'app://main') return;
  const channel = window.chrome && window.chrome.webview;
  if (!channel) return;
)js";

// Numbers start at 1, and invoke('x') sends the string {"name":"x","args":null} beside its number.
// An entry leaves the map before its reply is parsed, so a second reply with the same number is
// ignored, and a reply that is not JSON rejects the promise instead of leaving it waiting.
constexpr std::string_view kInvoke = R"js(
  const asText = (failure) =>
    typeof failure === 'string' ? failure : String(failure && failure.message ? failure.message : failure);
  const pending = new Map();
  const events = new EventTarget();
  let lastId = 0;
  channel.addEventListener('message', (event) => {
    const data = event.data;
    // News from the shell, not a reply: {"event": "sync-now"}.
    if (data && typeof data.event === 'string') {
      events.dispatchEvent(new Event(data.event));
      return;
    }
    if (!data || typeof data.id !== 'number' || !pending.has(data.id)) return;
    const request = pending.get(data.id);
    pending.delete(data.id);
    let envelope;
    try {
      envelope = JSON.parse(data.reply);
    } catch (failure) {
      request.reject(asText(failure));
      return;
    }
    if (envelope.ok) request.resolve(envelope.value);
    else request.reject(envelope.error);
  });
  const invoke = (name, args) => {
    let message;
    try {
      message = JSON.stringify({ name: String(name), args: args === undefined ? null : args });
    } catch (failure) {
      return Promise.reject(asText(failure));
    }
    // Refused here rather than copied out of the page for the native side to refuse.
    if (tooLarge(message)) return Promise.reject(TOO_LARGE);
    const id = ++lastId;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      try {
        channel.postMessage({ id, message });
      } catch (failure) {
        pending.delete(id);
        reject(asText(failure));
      }
    });
  };
  Object.defineProperty(window, 'tovrinBridge', {
    value: Object.freeze({ invoke, platform: 'windows', events }),
    enumerable: true,
  });
})();
)js";

}  // namespace

std::string command_bridge_script() {
  // The order matters: the first piece opens the function and declares channel, the last uses
  // channel, tooLarge and TOO_LARGE and closes it.
  return std::string(kOwnDocumentOnly) + app::message_limit_script() + std::string(kInvoke);
}

}  // namespace tovrin::windows_shell
