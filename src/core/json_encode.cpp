#include "core/json_encode.hpp"

#include <array>
#include <cstring>

#include "core/text.hpp"

namespace tovrin {
namespace {

// For each byte: 0 = copy as is, otherwise the character after the backslash
// ('u' for the \u00XX form).
constexpr std::array<char, 256> kEscapes = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[static_cast<std::size_t>(c)] = 'u';
  table['\b'] = 'b';
  table['\f'] = 'f';
  table['\n'] = 'n';
  table['\r'] = 'r';
  table['\t'] = 't';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}();

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  if (!text::is_valid_utf8(text)) {
    out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return;
  }
  constexpr char kHex[] = "0123456789abcdef";
  // Size the result exactly first, then fill it through a pointer: growing a large
  // reply would copy it again and again, and a capacity check per escape costs more
  // than the escape itself in text as dense with tabs and line ends as Lua.
  std::size_t extra = 2;
  for (const char c : text) {
    const char escape = kEscapes[static_cast<unsigned char>(c)];
    extra += escape == 0 ? 0 : (escape == 'u' ? 5 : 1);
  }
  const std::size_t start = out.size();
  out.resize(start + text.size() + extra);
  char* dst = out.data() + start;
  *dst++ = '"';
  const char* run = text.data();
  const char* const end = text.data() + text.size();
  for (const char* p = run; p != end; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    const char escape = kEscapes[byte];
    if (escape == 0) continue;
    const auto run_length = static_cast<std::size_t>(p - run);
    std::memcpy(dst, run, run_length);
    dst += run_length;
    *dst++ = '\\';
    *dst++ = escape;
    if (escape == 'u') {
      *dst++ = '0';
      *dst++ = '0';
      *dst++ = kHex[byte >> 4];
      *dst++ = kHex[byte & 0xF];
    }
    run = p + 1;
  }
  const auto tail = static_cast<std::size_t>(end - run);
  std::memcpy(dst, run, tail);
  dst += tail;
  *dst = '"';
}

void append_json(std::string& out, const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::string:
      append_json_string(out, value.get_ref<const std::string&>());
      return;
    case nlohmann::ordered_json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, key);
        out += ':';
        append_json(out, member);
      }
      out += '}';
      return;
    }
    case nlohmann::ordered_json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        append_json(out, element);
      }
      out += ']';
      return;
    }
    default:
      out += value.dump();
      return;
  }
}

std::string encode_json(const nlohmann::ordered_json& value) {
  std::string out;
  append_json(out, value);
  return out;
}

}  // namespace tovrin
