#pragma once

// The JSON reader's descriptions of a value that is not what was wanted, in the
// forms the page and the settings loader show:
//   invalid type: string "true", expected a boolean
//   invalid value: integer `-1`, expected u32
//   invalid type: floating point `1.5`, expected i64

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tovrin::json_errors {

// "null", "boolean `true`", "integer `-1`", "floating point `1.5`",
// "string \"text\"" (escaped), "sequence", "map".
std::string describe(const nlohmann::json& value);
std::string describe_string(std::string_view text);
std::string describe_float(double value);

// "invalid type: <found>, expected <wanted>"
std::string invalid_type(const nlohmann::json& found, std::string_view wanted);
// "invalid value: <found>, expected <wanted>"
std::string invalid_value(const nlohmann::json& found, std::string_view wanted);

}  // namespace tovrin::json_errors
