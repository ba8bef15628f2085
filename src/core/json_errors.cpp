/*
 * Builds the error texts in two layers: describe() picks the wording by the JSON value's type,
 * handing strings and floats to their own helpers, and invalid_type() and invalid_value() put that
 * wording in front of what was expected. Nothing is kept between calls. Arrays and objects are
 * named by kind alone, so their size never shows in a message, while a string is quoted in full.
 */
#include "core/json_errors.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>

namespace tovrin::json_errors {

std::string describe_string(std::string_view text) {
  std::string out = "string \"";
  for (const char ch : text) {
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default: {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte == 0x7F) {
          std::array<char, 12> buf{};
          std::snprintf(buf.data(), buf.size(), "\\u{%x}", byte);
          out += buf.data();
        } else {
          out += ch;
        }
      }
    }
  }
  out += '"';
  return out;
}

std::string describe_float(double value) {
  // Shortest text that reads back as the same number, never in exponent form,
  // and always with a fractional part: 5.0, 1000.0, 1.5.
  std::array<char, 512> buf{};
  // Fixed form needs the large buffer: 1e300 alone takes 301 digits.
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
  std::string digits = ec == std::errc{} ? std::string(buf.data(), end) : std::string("NaN");
  // A whole number arrives without a point: 5.0 gives "5" and becomes "5.0", so it cannot be
  // mistaken for an integer.
  if (digits.find('.') == std::string::npos && digits != "NaN" && digits.find("inf") == std::string::npos) {
    digits += ".0";
  }
  return "floating point `" + digits + "`";
}

std::string describe(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
      return "null";
    case Type::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Type::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Type::number_unsigned:
      // Read as unsigned because a number above the int64_t maximum would otherwise print as
      // negative.
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Type::number_float:
      return describe_float(value.get<double>());
    case Type::string:
      return describe_string(value.get_ref<const std::string&>());
    case Type::array:
      return "sequence";
    case Type::object:
      return "map";
    case Type::binary:
      return "byte array";
    case Type::discarded:
      return "unit";
  }
  return "unit";
}

std::string invalid_type(const nlohmann::json& found, std::string_view wanted) {
  return "invalid type: " + describe(found) + ", expected " + std::string(wanted);
}

std::string invalid_value(const nlohmann::json& found, std::string_view wanted) {
  return "invalid value: " + describe(found) + ", expected " + std::string(wanted);
}

}  // namespace tovrin::json_errors
