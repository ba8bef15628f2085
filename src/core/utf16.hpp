#pragma once

// UTF-8 <-> UTF-16, for systems whose interfaces speak UTF-16 (Windows' wide
// functions, its credential blobs). Plain code, no locale or code page involved.

#include <optional>
#include <string>
#include <string_view>

namespace tovrin::utf16 {

// Each invalid UTF-8 sequence becomes U+FFFD.
std::u16string from_utf8(std::string_view utf8);

// nullopt when the code units are not well-formed UTF-16 (an unpaired surrogate).
std::optional<std::string> to_utf8(std::u16string_view units);

// As to_utf8, but an unpaired surrogate becomes U+FFFD: for texts that are shown,
// never for texts that are stored.
std::string to_utf8_lossy(std::u16string_view units);

}  // namespace tovrin::utf16
