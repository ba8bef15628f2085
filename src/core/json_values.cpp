/*
 * Turns a parsed JSON value into a C++ value or an error text, with no conversion between kinds:
 * the string "1" is not a number and 1 is not a boolean. Both integer readers share as_unsigned()
 * and differ in the limit and type name they pass.
 */
#include "core/json_values.hpp"

#include <limits>

#include "core/json_errors.hpp"

namespace tovrin::json_values {
namespace {

// Whole numbers up to max; negatives and larger numbers are the wrong value,
// fractions and everything else the wrong type.
Result<std::uint64_t> as_unsigned(const nlohmann::json& value, std::uint64_t max, const char* wanted) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n <= max) return n;
    return Error{json_errors::invalid_value(value, wanted)};
  }
  // This test is also true for unsigned numbers, so it must come second. Non-negative numbers
  // still get here when the JSON was built from a signed C++ integer.
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n >= 0 && static_cast<std::uint64_t>(n) <= max) return static_cast<std::uint64_t>(n);
    return Error{json_errors::invalid_value(value, wanted)};
  }
  return Error{json_errors::invalid_type(value, wanted)};
}

}  // namespace

Result<std::string> as_string(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  return Error{json_errors::invalid_type(value, "a string")};
}

Result<bool> as_bool(const nlohmann::json& value) {
  if (value.is_boolean()) return value.get<bool>();
  return Error{json_errors::invalid_type(value, "a boolean")};
}

Result<std::uint32_t> as_u32(const nlohmann::json& value) {
  auto n = as_unsigned(value, std::numeric_limits<std::uint32_t>::max(), "u32");
  if (!n) return std::move(n).take_error();
  // Nothing is lost in the cast: 4294967296 was already refused above.
  return static_cast<std::uint32_t>(*n);
}

Result<std::uint64_t> as_u64(const nlohmann::json& value) {
  return as_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "u64");
}

}  // namespace tovrin::json_values
