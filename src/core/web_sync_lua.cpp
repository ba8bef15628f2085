#include "core/web_sync_lua.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/web_sync_fields.hpp"
#include "core/web_sync_lua_format.hpp"
#include "core/web_sync_lua_limits.hpp"
#include "core/web_sync_lua_size.hpp"

namespace tovrin {
namespace {

namespace fields = web_sync_fields;
using namespace web_sync_lua_format;

// The bytes escaped inside a quoted Lua string; anything else is copied in runs.
constexpr std::string_view escape_for(char ch) {
  switch (ch) {
    case '\\':
      return "\\\\";
    case '"':
      return "\\\"";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return {};
  }
}

void append_escaped(std::string& out, std::string_view text) {
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string_view escape = escape_for(text[i]);
    if (escape.empty()) continue;
    out.append(text.data() + run_start, i - run_start);
    out.append(escape);
    run_start = i + 1;
  }
  out.append(text.data() + run_start, text.size() - run_start);
}

// Appends raw bytes and the Lua forms of single values.
class LuaWriter {
 public:
  explicit LuaWriter(std::string& out) : out_(out) {}

  LuaWriter& raw(std::string_view bytes) {
    out_.append(bytes);
    return *this;
  }
  LuaWriter& text(std::string_view value) {
    out_.append(kQuote);
    append_escaped(out_, value);
    out_.append(kQuote);
    return *this;
  }
  LuaWriter& integer(std::int64_t value) {
    char digits[kLongestInteger + 4];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out_.append(digits, result.ptr);
    return *this;
  }
  LuaWriter& boolean(bool value) { return raw(value ? kTrue : kFalse); }

 private:
  std::string& out_;
};

template <fields::DescribedRecord Record>
void write_row(LuaWriter& lua, const Record& record, std::string_view record_key);

void write_value(LuaWriter& lua, std::string_view text) { lua.text(text); }
void write_value(LuaWriter& lua, std::int64_t value) { lua.integer(value); }
void write_value(LuaWriter& lua, bool value) { lua.boolean(value); }
template <class T>
void write_value(LuaWriter& lua, const std::optional<T>& value) {
  write_value(lua, *value);
}
template <fields::DescribedRecord Record>
void write_value(LuaWriter& lua, const Record& record) {
  write_row(lua, record, {});
}

// A record on one line, its present fields in the description's order.
template <fields::DescribedRecord Record>
void write_row(LuaWriter& lua, const Record& record, std::string_view record_key) {
  std::string_view separator = kRowOpen;
  fields::for_each_field<Record>([&](const auto& field) {
    const auto& value = field.of(record);
    if (!present(value)) return;
    lua.raw(separator).raw(lua_key(field));
    separator = kRowSeparator;
    write_value(lua, written(field, value, record_key));
  });
  lua.raw(kRowClose);
}

// One element of a block, without its indent and line end.
template <class Record>
void write_element(LuaWriter& lua, const std::pair<const std::string, Record>& entry) {
  lua.raw(kEntryKeyOpen).text(entry.first).raw(kEntryKeyClose);
  write_row(lua, entry.second, entry.first);
}
template <fields::DescribedRecord Record>
void write_element(LuaWriter& lua, const Record& record) {
  write_row(lua, record, {});
}

// "NAME = {}" for an empty collection, else an opening line, one indented line per
// element (each ending in a comma, the last too) and a closing brace.
template <class Collection>
void write_block(LuaWriter& lua, std::string_view name, const Collection& elements) {
  lua.raw(name);
  if (elements.empty()) {
    lua.raw(kEmptyBlock);
    return;
  }
  lua.raw(kBlockOpen);
  for (const auto& element : elements) {
    lua.raw(kElementIndent);
    write_element(lua, element);
    lua.raw(kElementEnd);
  }
  lua.raw(kBlockClose);
}

// The block for a document too large for one Lua function: the table starts empty
// and each part of at most kLuaElementsPerPart elements is built by a function of
// its own, with the same element lines as above, then copied in.
template <class Collection>
void write_block_in_parts(LuaWriter& lua, std::string_view name, const Collection& elements) {
  lua.raw(name).raw(kEmptyBlock);
  auto element = elements.begin();
  while (element != elements.end()) {
    lua.raw(kPartOpen);
    for (std::size_t i = 0; i < kLuaElementsPerPart && element != elements.end(); ++i, ++element) {
      lua.raw(kElementIndent);
      write_element(lua, *element);
      lua.raw(kElementEnd);
    }
    lua.raw(kPartClose);
    if constexpr (Block<Collection>::keyed) {
      lua.raw(kKeyedCopyOpen).raw(name).raw(kKeyedCopyClose);
    } else {
      lua.raw(kListCopyOpen).raw(name).raw(kListCopyClose);
    }
    lua.raw(kPartEnd);
  }
}

// The header, the document's single values as lines of their own, then its blocks.
void write_document(LuaWriter& lua, const WebSyncDataInput& data, bool in_parts) {
  lua.raw(kHeader);
  fields::for_each_field<WebSyncDataInput>([&](const auto& field) {
    using Member = fields::MemberOf<decltype(field)>;
    const Member& value = field.of(data);
    if constexpr (Block<Member>::is_block) {
      std::string name(kDocumentPrefix);
      name += field.lua_name;
      if (in_parts) {
        write_block_in_parts(lua, name, value);
      } else {
        write_block(lua, name, value);
      }
    } else if (present(value)) {
      lua.raw(kDocumentPrefix).raw(field.lua_name).raw(kAssign);
      write_value(lua, value);
      lua.raw(kLineEnd);
    }
  });
}

}  // namespace

std::string escape_lua_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  append_escaped(out, text);
  return out;
}

std::string render_web_sync_lua(const WebSyncDataInput& data) {
  const bool in_parts = !web_sync_lua_fits_one_function(data);
  std::string out;
  out.reserve(web_sync_lua_size_estimate(data, in_parts));
  LuaWriter lua(out);
  write_document(lua, data, in_parts);
  return out;
}

}  // namespace tovrin
