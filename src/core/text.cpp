/*
 * Reads, measures, cleans and cuts UTF-8 text on top of one strict decoder. The scanning functions
 * take a code point at a time from the front and move on by its length. Where the input is
 * invalid, trim stops, is_valid_utf8 fails, and the others step over a single byte, so their loops
 * still advance and pick up the next valid sequence.
 */
#include "core/text.hpp"

#include <cstdint>
#include <optional>

namespace tovrin::text {
namespace {

using Decoded = DecodedCodePoint;

// The high bits of the first byte give the length, its low bits the start of the value, and each
// further byte adds six bits. E2 80 A6 goes 0x2, 0x80, 0x2026. min is the smallest value that
// needs that length.
std::optional<Decoded> decode(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t b0 = byte(0);
  if (b0 < 0x80) return Decoded{b0, 1};

  std::size_t length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2;
    cp = b0 & 0x1Fu;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3;
    cp = b0 & 0x0Fu;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4;
    cp = b0 & 0x07u;
    min = 0x10000;
  } else
    return std::nullopt;

  // Must come before the loop, which would otherwise read past the end of s.
  if (s.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (byte(i) & 0x3Fu);
  }
  // C0 80 yields 0, below its min of 0x80, and is refused as overlong; F4 90 80 80 yields
  // 0x110000, beyond the last code point.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Decoded{cp, length};
}

// Decodes the last code point of s, if s ends with a whole valid sequence.
std::optional<Decoded> decode_last(std::string_view s) {
  for (std::size_t length = 1; length <= 4 && length <= s.size(); ++length) {
    const auto d = decode(s.substr(s.size() - length));
    // The lengths must match, or the sequence would not reach the end of s: for "a" followed by a
    // stray 80, the two-byte tail decodes as "a" alone, with length 1.
    if (d && d->length == length) return d;
  }
  return std::nullopt;
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Returns a view into the caller's text, which must outlive it. Both loops also end on an empty
// view, since decode then gives nothing; text that is all white space comes back empty.
std::string_view trim(std::string_view s) {
  while (const auto d = decode(s)) {
    if (!is_white_space(d->code_point)) break;
    s.remove_prefix(d->length);
  }
  while (const auto d = decode_last(s)) {
    if (!is_white_space(d->code_point)) break;
    s.remove_suffix(d->length);
  }
  return s;
}

bool contains_white_space(std::string_view s) {
  while (!s.empty()) {
    const auto d = decode(s);
    if (!d) {
      // White space behind an invalid byte is still found.
      s.remove_prefix(1);
      continue;
    }
    if (is_white_space(d->code_point)) return true;
    s.remove_prefix(d->length);
  }
  return false;
}

bool is_valid_utf8(std::string_view s) {
  while (!s.empty()) {
    // Runs of ASCII dominate real files; skip them without decoding.
    if (static_cast<std::uint8_t>(s.front()) < 0x80) {
      s.remove_prefix(1);
      continue;
    }
    const auto d = decode(s);
    if (!d) return false;
    s.remove_prefix(d->length);
  }
  return true;
}

std::size_t utf16_length(std::string_view s) {
  std::size_t units = 0;
  while (!s.empty()) {
    const auto d = decode(s);
    if (!d) {
      s.remove_prefix(1);
      // An invalid byte counts as one unit.
      ++units;
      continue;
    }
    units += d->code_point >= 0x10000 ? 2u : 1u;
    s.remove_prefix(d->length);
  }
  return units;
}

std::optional<DecodedCodePoint> decode_utf8(std::string_view s) { return decode(s); }

// The value is not checked: a surrogate would be written as three bytes that decode refuses.
// U+00E9 takes the second branch and becomes C3 A9.
void append_utf8(std::string& out, char32_t cp) {
  const auto put = [&](std::uint32_t byte) { out.push_back(static_cast<char>(byte)); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | (cp >> 18));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
}

namespace {

// Cuts s once the code points counted so far, each weighing what weight says, would
// pass max; the ellipsis takes one unit of the budget.
template <class Weight>
std::string shorten_by(std::string_view s, std::size_t max, Weight weight) {
  constexpr std::string_view kEllipsis = "\u2026";
  std::size_t total = 0;
  std::size_t fits_with_ellipsis = 0;  // bytes that leave room for the ellipsis
  std::size_t at = 0;
  while (at < s.size()) {
    const auto decoded = decode_utf8(s.substr(at));
    const std::size_t length = decoded ? decoded->length : 1;
    const std::size_t units = decoded ? weight(decoded->code_point) : 1;
    if (total + units > max) {
      // A budget of zero has no room even for the ellipsis.
      if (max == 0) return {};
      return std::string(s.substr(0, fits_with_ellipsis)) + std::string(kEllipsis);
    }
    total += units;
    at += length;
    // Moves forward only while one unit is left over for the ellipsis.
    if (total + 1 <= max) fits_with_ellipsis = at;
  }
  return std::string(s);
}

}  // namespace

bool is_direction_control(char32_t cp) {
  return cp == 0x200E || cp == 0x200F || cp == 0x061C || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

std::string without_bidi_controls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t at = 0;
  while (at < s.size()) {
    const auto decoded = decode_utf8(s.substr(at));
    const std::size_t length = decoded ? decoded->length : 1;
    // Invalid bytes are copied unchanged, so the result is only as valid as s.
    if (!decoded || !is_direction_control(decoded->code_point)) out.append(s.substr(at, length));
    at += length;
  }
  return out;
}

// A blank is only noted, and its space written when a visible character follows, so runs shrink to
// one and trailing blanks vanish: " a\t\n b " becomes "a b". Other Unicode spaces, such as U+00A0,
// are kept.
std::string plain_line(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool space_pending = false;
  std::size_t at = 0;
  while (at < s.size()) {
    const auto decoded = decode_utf8(s.substr(at));
    const char32_t cp = decoded ? decoded->code_point : 0xFFFD;
    at += decoded ? decoded->length : 1;
    const bool blank = cp == ' ' || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
                       is_direction_control(cp);
    if (blank) {
      // Blanks before the first visible character leave nothing pending.
      space_pending = !out.empty();
      continue;
    }
    if (space_pending) out += ' ';
    space_pending = false;
    append_utf8(out, cp);
  }
  return out;
}

std::string shorten(std::string_view s, std::size_t max_code_points) {
  return shorten_by(s, max_code_points, [](char32_t) { return std::size_t{1}; });
}

// The ellipsis is a single UTF-16 unit, which matches the one unit shorten_by reserves for it.
std::string shorten_utf16(std::string_view s, std::size_t max_units) {
  return shorten_by(s, max_units,
                    [](char32_t code_point) { return code_point > 0xFFFF ? std::size_t{2} : std::size_t{1}; });
}

}  // namespace tovrin::text
