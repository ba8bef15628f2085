#pragma once

// The part of both shells' injected scripts that refuses a command message over the
// native side's limit before posting it. Posting copies the message out of the page,
// and the native side, which would refuse it anyway, would hold it several times over
// first: a 32 MiB document of numbers, written out again by the page, is ~141 MiB.

#include <string>
#include <string_view>

#include "core/json_depth.hpp"

namespace tovrin::app {

static_assert(kRequestTooLargeText.find_first_of("\"\\\n") == std::string_view::npos,
              "the refusal is written into the script as a plain string literal");

// Script text for inside the injected script's function: TOO_LARGE, the native side's
// refusal, and tooLarge(message), whether message takes more than kMaxRequestBytes
// bytes of UTF-8, as the native side counts it.
inline std::string message_limit_script() {
  return R"js(
  const MAX_MESSAGE_BYTES = )js" +
         std::to_string(kMaxRequestBytes) + R"js(;
  const TOO_LARGE = ")js" +
         std::string(kRequestTooLargeText) + R"js(";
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

}  // namespace tovrin::app
