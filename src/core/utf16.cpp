/*
 * Converts text between UTF-8 and UTF-16 one code point at a time, keeping no state between calls.
 * Both functions that produce UTF-8 run the same loop, whose flag decides whether an unpaired
 * surrogate ends the conversion or is replaced.
 */
#include "core/utf16.hpp"

#include <cstdint>

#include "core/text.hpp"

namespace tovrin::utf16 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

std::optional<std::string> convert(std::u16string_view units, bool lossy) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (is_high(u) && i + 1 < units.size() && is_low(units[i + 1])) {
      // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      text::append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
      // Skips the low half, which would otherwise be taken for an unpaired surrogate next.
      ++i;
    } else if (is_high(u) || is_low(u)) {
      if (!lossy) return std::nullopt;
      text::append_utf8(out, kReplacement);
    } else {
      text::append_utf8(out, u);
    }
  }
  return out;
}

}  // namespace

std::u16string from_utf8(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    // An invalid sequence becomes U+FFFD and its first byte is skipped.
    const auto decoded = text::decode_utf8(utf8);
    const char32_t cp = decoded ? decoded->code_point : kReplacement;
    utf8.remove_prefix(decoded ? decoded->length : 1);
    if (cp >= 0x10000) {
      // Subtracting 0x10000 leaves 20 bits, ten for each half: 0x1F600 gives D83D, then DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::optional<std::string> to_utf8(std::u16string_view units) { return convert(units, false); }

// The dereference relies on convert returning nullopt only when lossy is false.
std::string to_utf8_lossy(std::u16string_view units) { return *convert(units, true); }

}  // namespace tovrin::utf16
