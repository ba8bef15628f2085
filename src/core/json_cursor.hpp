#pragma once

// A strict JSON reader over text that knows where it is, so that errors can say
// "at line L column C". nlohmann's DOM forgets positions; this reader keeps them for
// the few places that read files by hand (settings.json).

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace tovrin {

// The four characters JSON counts as white space between its tokens.
inline constexpr bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class JsonCursor {
 public:
  explicit JsonCursor(std::string_view text) : text_(text) {}

  // Skips JSON white space and returns the next character, or '\0' at the end.
  char peek();
  bool at_end() { return peek() == '\0' && pos_ >= text_.size(); }
  // Consumes c when it comes next (after white space).
  bool consume(char c);

  // Reads a string; the next character must be '"'.
  Result<std::string> read_string();
  // Reads and checks any value. Numbers keep JSON's distinction: integers that fit
  // 64 bits stay integers, anything with a fraction or exponent or out of range is
  // a float.
  Result<nlohmann::json> read_value();

  // message + " at line L column C", C being the column of the last character read.
  Error fail(std::string_view message) const;

 private:
  Result<nlohmann::json> read_value_at(int depth);
  Result<nlohmann::json> read_number();
  Result<nlohmann::json> read_literal();
  Result<nlohmann::json> read_array(int depth);
  Result<nlohmann::json> read_object(int depth);
  Result<void> read_escape(std::string& out);
  Result<unsigned> read_hex4();

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace tovrin
