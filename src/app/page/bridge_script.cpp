#include "app/page/bridge_script.hpp"

#include <nlohmann/json.hpp>

#include "core/json_depth.hpp"

namespace tovrin::app {
namespace {

constexpr std::string_view kOpening = R"js((() => {
  'use strict';
  const events = new EventTarget();
)js";

// TOO_LARGE, the native side's refusal, and tooLarge(message), whether message takes
// more than MAX_MESSAGE_BYTES bytes of UTF-8, as the native side counts it.
std::string message_limit() {
  return "  const MAX_MESSAGE_BYTES = " + std::to_string(kMaxRequestBytes) + ";\n" +
         "  const TOO_LARGE = " + nlohmann::json(std::string(kRequestTooLargeText)).dump() + ";\n" + R"js(
  // Counted without a copy of the message. Every UTF-16 unit takes one to three bytes
  // of UTF-8 (a surrogate pair four), so only a message between a third of the limit
  // and the limit needs counting.
  const tooLarge = (message) => {
    if (message.length > MAX_MESSAGE_BYTES) return true;
    if (message.length * 3 <= MAX_MESSAGE_BYTES) return false;
    let bytes = 0;
    for (let i = 0; i < message.length && bytes <= MAX_MESSAGE_BYTES; i += 1) {
      const unit = message.charCodeAt(i);
      if (unit < 0x80) {
        bytes += 1;
      } else if (unit < 0x800) {
        bytes += 2;
      } else if (unit >= 0xd800 && unit < 0xdc00 && (message.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
        bytes += 4;
        i += 1;
      } else {
        bytes += 3;
      }
    }
    return bytes > MAX_MESSAGE_BYTES;
  };
)js";
}

// The native side answers every message with one envelope; a channel that fails,
// or a reply that is not JSON, rejects with its text as plain as any other failure.
constexpr std::string_view kInvoke = R"js(
  const asText = (failure) =>
    typeof failure === 'string' ? failure : String(failure && failure.message ? failure.message : failure);
  const invoke = (name, args) => {
    let message;
    try {
      message = JSON.stringify({ cmd: String(name), args: args === undefined ? null : args });
    } catch (failure) {
      return Promise.reject(asText(failure));
    }
    // Refused here rather than copied out of the page for the native side to refuse.
    if (tooLarge(message)) return Promise.reject(TOO_LARGE);
    return new Promise((resolve) => resolve(post(message))).then(
      (reply) => {
        let envelope;
        try {
          envelope = JSON.parse(reply);
        } catch (failure) {
          throw asText(failure);
        }
        if (envelope.ok) return envelope.value;
        throw envelope.error;
      },
      (failure) => {
        throw asText(failure);
      });
  };
)js";

}  // namespace

std::string bridge_script(std::string_view platform, std::string_view transport) {
  std::string script(kOpening);
  script.append(transport);
  script += message_limit();
  script.append(kInvoke);
  script += "  Object.defineProperty(window, 'tovrinBridge', {\n    value: Object.freeze({ invoke, platform: " +
            nlohmann::json(std::string(platform)).dump() + ", events }),\n    enumerable: true,\n  });\n})();\n";
  return script;
}

}  // namespace tovrin::app
