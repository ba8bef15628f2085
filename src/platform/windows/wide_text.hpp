#pragma once

// UTF-8 texts of the core <-> UTF-16 of the Windows wide functions.

#include <optional>
#include <string>
#include <string_view>

namespace tovrin::wide_text {

// Each invalid UTF-8 sequence becomes U+FFFD.
std::wstring from_utf8(std::string_view utf8);

// nullopt for an unpaired surrogate.
std::optional<std::string> to_utf8(std::wstring_view wide);

}  // namespace tovrin::wide_text
