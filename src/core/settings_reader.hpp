#pragma once

// Strict reading of settings.json's text. Errors are the reader's descriptions with
// the line and column where it stopped, e.g.
//   invalid type: string "30", expected u32 at line 2 column 33
//   duplicate field `api_base_url` at line 3 column 17
// A text without verified_website gives the token the address the text holds; null
// there means the token belongs to no website.

#include <string_view>

#include "core/result.hpp"
#include "core/settings.hpp"

namespace tovrin {

Result<Settings> parse_settings_json(std::string_view text);

}  // namespace tovrin
