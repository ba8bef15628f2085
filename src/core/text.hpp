#pragma once

// Text helpers. Texts are UTF-8; "white space" is Unicode White_Space everywhere.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin::text {

bool is_white_space(char32_t code_point);

// Removes Unicode White_Space from both ends. Invalid UTF-8 is left in place.
std::string_view trim(std::string_view s);

// True when any code point of s is Unicode White_Space.
bool contains_white_space(std::string_view s);

// Strict UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view s);

struct DecodedCodePoint {
  char32_t code_point;
  std::size_t length;  // bytes
};

// The strict UTF-8 sequence at the start of s; nothing when it is invalid or cut short.
std::optional<DecodedCodePoint> decode_utf8(std::string_view s);

// Appends the UTF-8 bytes of a code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

// Number of UTF-16 code units s takes; s must be valid UTF-8.
std::size_t utf16_length(std::string_view s);

// Whether a code point is a direction control: the marks (U+200E, U+200F, U+061C),
// the embeddings and overrides (U+202A to U+202E) and the isolates (U+2066 to U+2069),
// which can make a text display as another.
bool is_direction_control(char32_t code_point);

// s without its direction controls.
std::string without_bidi_controls(std::string_view s);

// An outside text (a website's words, a path) made fit to show, log or notify on one
// line: control characters (C0, DEL and C1, U+0085 among them), the line and paragraph
// separators (U+2028, U+2029) and the direction controls become a space, runs of
// spaces shrink to one, and the ends lose their spaces. Invalid UTF-8 becomes U+FFFD,
// so that the result is always valid UTF-8 (as D-Bus and the tray require).
std::string plain_line(std::string_view s);

// s cut to at most max_code_points code points, the last of them "…" when anything
// was cut. Cuts fall between code points, never inside one; invalid UTF-8 counts a
// byte a code point.
std::string shorten(std::string_view s, std::size_t max_code_points);

// The same for a system field that holds max_units UTF-16 code units (a Windows
// tooltip): a code point outside the BMP takes two.
std::string shorten_utf16(std::string_view s, std::size_t max_units);

}  // namespace tovrin::text
