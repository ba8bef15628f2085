#include "platform/windows/shell/injected_script.hpp"

#include <string_view>

#include <nlohmann/json.hpp>

#include "app/page/bridge_script.hpp"
#include "app/page/page_origin.hpp"

namespace tovrin::windows_shell {
namespace {

// WebView2 runs the script in every document of the view, frames included; a
// document of any other origin, or a frame, gets nothing.
std::string own_document_only() {
  return "  if (window.top !== window || location.origin !== " + nlohmann::json(std::string(app::kPageOrigin)).dump() +
         ") return;\n" + R"js(  const channel = window.chrome && window.chrome.webview;
  if (!channel) return;
)js";
}

// No reply object belongs to a web message: each request goes out under a number,
// and its envelope comes back under the same (app/page_message.hpp).
constexpr std::string_view kNumberedMessages = R"js(
  const waiting = new Map();
  let lastId = 0;
  channel.addEventListener('message', (event) => {
    const data = event.data;
    // News from the shell, not a reply: {"event": "sync-now"}.
    if (data && typeof data.event === 'string') {
      events.dispatchEvent(new Event(data.event));
      return;
    }
    if (!data || typeof data.id !== 'number' || !waiting.has(data.id)) return;
    const settle = waiting.get(data.id);
    waiting.delete(data.id);
    settle(data.reply);
  });
  const post = (message) => new Promise((resolve) => {
    const id = ++lastId;
    waiting.set(id, resolve);
    try {
      channel.postMessage({ id, message });
    } catch (failure) {
      waiting.delete(id);
      throw failure;
    }
  });
)js";

}  // namespace

std::string injected_script() {
  return app::bridge_script("windows", own_document_only() + std::string(kNumberedMessages));
}

}  // namespace tovrin::windows_shell
