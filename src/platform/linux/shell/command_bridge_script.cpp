/*
 * Assembles the page's JavaScript bridge from two fixed halves, with the key and the message limit
 * script placed between them. All of it runs in one closure, opened by the first half and closed
 * by the second, so invoke can use key, tooLarge and TOO_LARGE.
 */
#include "platform/linux/shell/command_bridge_script.hpp"

#include <nlohmann/json.hpp>

#include "app/message_limit_script.hpp"

namespace tovrin::linux_shell {
namespace {

// The native side answers every message with one JSON envelope; only a broken
// channel rejects the underlying promise, and that too becomes a plain text.
constexpr std::string_view kBeforeKey = R"js((() => {
  'use strict';
  const channel = window.webkit.messageHandlers.tovrinBridge;
  const key = )js";

// Missing args become null because JSON.stringify would drop an undefined property: invoke('x')
// sends {"name":"x","args":null} after the key. Arguments it cannot serialize, such as a cycle,
// reject the promise instead of throwing at the caller.
constexpr std::string_view kInvoke = R"js(
  const asText = (failure) =>
    typeof failure === 'string' ? failure : String(failure && failure.message ? failure.message : failure);
  const invoke = (name, args) => {
    let message;
    try {
      message = JSON.stringify({ name: String(name), args: args === undefined ? null : args });
    } catch (failure) {
      return Promise.reject(asText(failure));
    }
    // Refused here rather than copied out of the page for the native side to refuse.
    if (tooLarge(message)) return Promise.reject(TOO_LARGE);
    return channel.postMessage(key + message).then(
      (reply) => {
        const envelope = JSON.parse(reply);
        if (envelope.ok) return envelope.value;
        throw envelope.error;
      },
      (failure) => {
        throw asText(failure);
      });
  };
  Object.defineProperty(window, 'tovrinBridge', {
    value: Object.freeze({ invoke, platform: 'linux', events: new EventTarget() }),
    enumerable: true,
  });
})();
)js";

}  // namespace

std::string command_bridge_script(std::string_view key) {
  // dump() quotes and escapes the key into a JavaScript string literal, a"b becoming "a\"b", and
  // throws if it is not valid UTF-8.
  return std::string(kBeforeKey) + nlohmann::json(std::string(key)).dump() + ";" + app::message_limit_script() +
         std::string(kInvoke);
}

}  // namespace tovrin::linux_shell
