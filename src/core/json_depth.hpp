#pragma once

// A look at how deeply a JSON text nests, before anything parses it. Copying,
// comparing and encoding a parsed value all recurse once per level, so a text from
// outside (a request line, the page's message with the website's document in it)
// is refused when it nests deeper than the bridge ever needs.

#include <cstddef>
#include <string_view>

namespace tovrin {

// Deepest nesting of arrays and objects the bridge reads anywhere (a request, a
// settings file). The website's data document, the deepest thing the page sends,
// nests four levels.
inline constexpr std::size_t kMaxJsonDepth = 128;
inline constexpr std::size_t kMaxRequestDepth = kMaxJsonDepth;

// Largest command message the bridge parses: the page's largest message carries the
// website's data document, which the page already keeps to 32 MiB (a guild of
// thousands sends well under one), so twice that leaves room for escaping.
inline constexpr std::size_t kMaxRequestBytes = 64 * 1024 * 1024;

// What the page is told of a command message over kMaxRequestBytes: by the native
// side, and before posting one, by the script each shell injects into the page.
inline constexpr std::string_view kRequestTooLargeText = "Malformed command message: it is larger than 64 MiB.";

// True when the arrays and objects of text nest deeper than limit. Brackets inside
// strings do not count. Linear in the text's length and never recursive; for text
// that is not JSON at all the answer only has to be safe, not meaningful.
bool json_nests_deeper_than(std::string_view text, std::size_t limit);

}  // namespace tovrin
