/*
 * Parses JSON by recursive descent over one text and one position, pos_, which only moves forward.
 * read_value_at looks at the next character and hands over to the reader for that kind of value;
 * arrays and objects call back into it, passing their depth along. The first error ends the parse
 * and travels up through each Result. Code that meets an unexpected character usually steps past
 * it before calling fail, because fail works out line and column from pos_.
 */
#include "core/json_cursor.hpp"

#include <charconv>
#include <cstdint>
#include <limits>

#include "core/json_depth.hpp"
#include "core/text.hpp"

namespace tovrin {
namespace {

constexpr int kMaxDepth = static_cast<int>(kMaxJsonDepth);

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// A NUL inside the text gives '\0' too, so callers tell the end by pos_, not by this result.
char JsonCursor::peek() {
  while (pos_ < text_.size() && is_json_space(text_[pos_])) ++pos_;
  return pos_ < text_.size() ? text_[pos_] : '\0';
}

// White space is skipped even when the answer is false, so callers can then test pos_ directly to
// tell the end of the text from a wrong character.
bool JsonCursor::consume(char c) {
  if (pos_ < text_.size() && peek() == c) {
    ++pos_;
    return true;
  }
  return false;
}

Error JsonCursor::fail(std::string_view message) const {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  const std::size_t column = pos_ - line_start;
  return Error{std::string(message) + " at line " + std::to_string(line) + " column " + std::to_string(column)};
}

// Stops right behind the value; a caller that allows nothing after it has to check at_end.
Result<nlohmann::json> JsonCursor::read_value() { return read_value_at(0); }

Result<nlohmann::json> JsonCursor::read_value_at(int depth) {
  const char c = peek();
  if (pos_ >= text_.size()) return fail("EOF while parsing a value");
  switch (c) {
    case '"': {
      auto s = read_string();
      if (!s) return std::move(s).take_error();
      return nlohmann::json(std::move(*s));
    }
    case '{':
      return read_object(depth + 1);
    case '[':
      return read_array(depth + 1);
    case 't':
    case 'f':
    case 'n':
      return read_literal();
    default:
      if (c == '-' || is_digit(c)) return read_number();
      ++pos_;
      return fail("expected value");
  }
}

Result<nlohmann::json> JsonCursor::read_literal() {
  for (const auto& [word, value] :
       {std::pair<std::string_view, nlohmann::json>{"true", true}, {"false", false}, {"null", nullptr}}) {
    if (text_[pos_] != word[0]) continue;
    // pos_ moves before the comparison, so for "trux" the error names column 4, the x.
    for (const char expected : word) {
      if (pos_ >= text_.size()) return fail("EOF while parsing a value");
      ++pos_;
      if (text_[pos_ - 1] != expected) return fail("expected ident");
    }
    return value;
  }
  ++pos_;
  return fail("expected value");
}

Result<nlohmann::json> JsonCursor::read_number() {
  const std::size_t start = pos_;
  bool is_float = false;
  if (text_[pos_] == '-') ++pos_;
  if (pos_ >= text_.size()) return fail("EOF while parsing a value");
  // A leading zero stands alone: of 012 only the 0 is read, and inside a list the 1 left over then
  // fails as a missing comma.
  if (text_[pos_] == '0') {
    ++pos_;
  } else if (is_digit(text_[pos_])) {
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  } else {
    ++pos_;
    return fail("invalid number");
  }
  if (pos_ < text_.size() && text_[pos_] == '.') {
    is_float = true;
    ++pos_;
    if (pos_ >= text_.size() || !is_digit(text_[pos_])) {
      if (pos_ < text_.size()) ++pos_;
      return fail(pos_ >= text_.size() ? "EOF while parsing a value" : "invalid number");
    }
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= text_.size() || !is_digit(text_[pos_])) {
      if (pos_ < text_.size()) ++pos_;
      return fail(pos_ >= text_.size() ? "EOF while parsing a value" : "invalid number");
    }
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }

  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;
  // Negative integers go to the signed type and the rest to the unsigned one, so
  // 18446744073709551615 stays exact. One more no longer fits, and falls through to be read as a
  // double.
  if (!is_float) {
    if (*first == '-') {
      std::int64_t value = 0;
      if (auto [p, ec] = std::from_chars(first, last, value); ec == std::errc{} && p == last)
        return nlohmann::json(value);
    } else {
      std::uint64_t value = 0;
      if (auto [p, ec] = std::from_chars(first, last, value); ec == std::errc{} && p == last)
        return nlohmann::json(value);
    }
  }
  double value = 0;
  // from_chars ignores the locale, so the decimal separator is a point everywhere. A number too
  // large for a double, such as 1e400, fails here.
  auto [p, ec] = std::from_chars(first, last, value);
  if (ec != std::errc{} || p != last) return fail("number out of range");
  return nlohmann::json(value);
}

Result<unsigned> JsonCursor::read_hex4() {
  unsigned value = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos_ >= text_.size()) return fail("EOF while parsing a string");
    const char c = text_[pos_++];
    unsigned digit = 0;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return fail("invalid escape");
    value = value * 16 + digit;
  }
  return value;
}

Result<void> JsonCursor::read_escape(std::string& out) {
  if (pos_ >= text_.size()) return fail("EOF while parsing a string");
  const char c = text_[pos_++];
  switch (c) {
    case '"':
      out += '"';
      return {};
    case '\\':
      out += '\\';
      return {};
    case '/':
      out += '/';
      return {};
    case 'b':
      out += '\b';
      return {};
    case 'f':
      out += '\f';
      return {};
    case 'n':
      out += '\n';
      return {};
    case 'r':
      out += '\r';
      return {};
    case 't':
      out += '\t';
      return {};
    case 'u':
      break;
    default:
      return fail("invalid escape");
  }
  auto unit = read_hex4();
  if (!unit) return std::move(unit).take_error();
  char32_t cp = *unit;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape");
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
      return fail("unexpected end of hex escape");
    }
    pos_ += 2;
    auto low = read_hex4();
    if (!low) return std::move(low).take_error();
    if (*low < 0xDC00 || *low > 0xDFFF) return fail("lone leading surrogate in hex escape");
    cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
  }
  text::append_utf8(out, cp);
  return {};
}

Result<std::string> JsonCursor::read_string() {
  if (!consume('"')) return fail("expected value");
  std::string out;
  for (;;) {
    if (pos_ >= text_.size()) return fail("EOF while parsing a string");
    const char c = text_[pos_++];
    if (c == '"') return out;
    if (c == '\\') {
      // read_escape takes the character behind the backslash itself, so an escaped quote never
      // reaches the test that ends the string.
      if (auto escaped = read_escape(out); !escaped) return std::move(escaped).take_error();
      continue;
    }
    // Where char is signed, bytes of multi-byte UTF-8 characters are negative; without the cast
    // they would be refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20) {
      return fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
    out += c;
  }
}

Result<nlohmann::json> JsonCursor::read_array(int depth) {
  // Checked before anything is read, which bounds the recursion. The outermost array or object has
  // depth 1, so 128 levels pass and the 129th fails.
  if (depth > kMaxDepth) return fail("recursion limit exceeded");
  consume('[');
  auto array = nlohmann::json::array();
  if (consume(']')) return array;
  for (;;) {
    auto value = read_value_at(depth);
    if (!value) return value;
    array.push_back(std::move(*value));
    if (consume(']')) return array;
    if (!consume(',')) {
      if (pos_ >= text_.size()) return fail("EOF while parsing a list");
      ++pos_;
      return fail("expected `,` or `]`");
    }
    // Without this look ahead, [1,] would still fail, but in read_value_at with the vaguer
    // "expected value".
    if (peek() == ']') {
      ++pos_;
      return fail("trailing comma");
    }
  }
}

Result<nlohmann::json> JsonCursor::read_object(int depth) {
  if (depth > kMaxDepth) return fail("recursion limit exceeded");
  consume('{');
  auto object = nlohmann::json::object();
  if (consume('}')) return object;
  for (;;) {
    if (peek() != '"') {
      if (pos_ >= text_.size()) return fail("EOF while parsing an object");
      ++pos_;
      return fail("key must be a string");
    }
    auto key = read_string();
    if (!key) return std::move(key).take_error();
    if (!consume(':')) {
      if (pos_ >= text_.size()) return fail("EOF while parsing an object");
      ++pos_;
      return fail("expected `:`");
    }
    auto value = read_value_at(depth);
    if (!value) return value;
    // A repeated key overwrites the earlier one: {"a":1,"a":2} gives 2.
    object[*key] = std::move(*value);
    if (consume('}')) return object;
    if (!consume(',')) {
      if (pos_ >= text_.size()) return fail("EOF while parsing an object");
      ++pos_;
      return fail("expected `,` or `}`");
    }
    if (peek() == '}') {
      ++pos_;
      return fail("trailing comma");
    }
  }
}

}  // namespace tovrin
