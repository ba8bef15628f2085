#pragma once

// Compact JSON text of a command's reply. Same output as nlohmann's dump(), but long
// strings (a whole SavedVariables file) are escaped in runs rather than byte by byte.
// A string that is not valid UTF-8 never makes the reply fail: its bad bytes become
// U+FFFD, as the library's replacing mode does.

#include <string>

#include <nlohmann/json.hpp>

namespace tovrin {

std::string encode_json(const nlohmann::ordered_json& value);
void append_json(std::string& out, const nlohmann::ordered_json& value);
void append_json_string(std::string& out, std::string_view text);

}  // namespace tovrin
