#pragma once

// Reading typed values out of parsed JSON. Errors are the detail texts of
// json_errors.hpp ("invalid type: null, expected a string").

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace tovrin::json_values {

Result<std::string> as_string(const nlohmann::json& value);
Result<bool> as_bool(const nlohmann::json& value);
Result<std::uint32_t> as_u32(const nlohmann::json& value);
Result<std::uint64_t> as_u64(const nlohmann::json& value);

}  // namespace tovrin::json_values
