#include "core/web_sync_lua.hpp"

#include <charconv>
#include <cstdint>
#include <optional>

#include "core/web_sync_lua_limits.hpp"

namespace tovrin {
namespace {

// The bytes escaped inside a quoted Lua string; anything else is copied in runs.
constexpr std::string_view escape_for(char ch) {
  switch (ch) {
    case '\\': return "\\\\";
    case '"': return "\\\"";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return {};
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

// Appends the Lua forms of values, and the fields and rows built from them.
class LuaWriter {
 public:
  explicit LuaWriter(std::string& out) : out_(out) {}

  LuaWriter& raw(std::string_view bytes) {
    out_.append(bytes);
    return *this;
  }
  LuaWriter& text(std::string_view value) {
    out_.push_back('"');
    append_escaped(out_, value);
    out_.push_back('"');
    return *this;
  }
  LuaWriter& integer(std::int64_t value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out_.append(digits, result.ptr);
    return *this;
  }
  LuaWriter& boolean(bool value) { return raw(value ? "true" : "false"); }

  // Fields of a row: "{ " before the first, ", " between, " }" after the last.
  LuaWriter& open_row() {
    out_.append("{ ");
    first_field_ = true;
    return *this;
  }
  LuaWriter& key(std::string_view key_text) {
    if (!first_field_) out_.append(", ");
    first_field_ = false;
    out_.append(key_text);
    out_.append(" = ");
    return *this;
  }
  LuaWriter& close_row() { return raw(" }"); }

  void text_field(std::string_view key_text, std::string_view value) { key(key_text).text(value); }
  void optional_text_field(std::string_view key_text, const std::optional<std::string>& value) {
    if (value) key(key_text).text(*value);
  }
  void optional_integer_field(std::string_view key_text, std::optional<std::int64_t> value) {
    if (value) key(key_text).integer(*value);
  }
  void boolean_field(std::string_view key_text, bool value) { key(key_text).boolean(value); }

 private:
  std::string& out_;
  bool first_field_ = true;
};

void write_tenure_row(LuaWriter& lua, const std::string& key, const WebTenureRecord& record) {
  lua.open_row();
  lua.text_field("name", record.name.empty() ? key : record.name);
  lua.optional_integer_field("joinedAt", record.joined_at);
  lua.boolean_field("joinedEstimated", record.joined_estimated);
  lua.optional_integer_field("rankChangedAt", record.rank_changed_at);
  lua.optional_integer_field("updatedAt", record.updated_at);
  lua.boolean_field("manualOverride", record.manual_override);
  lua.close_row();
}

void write_event_row(LuaWriter& lua, const WebCalendarEvent& event) {
  lua.open_row();
  lua.text_field("[\"id\"]", event.id);
  lua.text_field("[\"title\"]", event.title);
  lua.text_field("[\"category\"]", event.category);
  lua.text_field("[\"dateKey\"]", event.date_key);
  lua.text_field("[\"time\"]", event.time);
  lua.text_field("[\"dateTime\"]", event.date_time);
  lua.optional_text_field("[\"instanceId\"]", event.instance_id);
  lua.optional_text_field("[\"instanceName\"]", event.instance_name);
  lua.optional_text_field("[\"zone\"]", event.zone);
  lua.optional_text_field("[\"raidLeader\"]", event.raid_leader);
  lua.optional_text_field("[\"notes\"]", event.notes);
  lua.boolean_field("[\"openAttendance\"]", event.open_attendance);
  lua.boolean_field("[\"repeatWeekly\"]", event.repeat_weekly);
  lua.key("[\"signups\"]")
      .raw("{ accepted = ").integer(event.signups.accepted)
      .raw(", tentative = ").integer(event.signups.tentative)
      .raw(", declined = ").integer(event.signups.declined)
      .raw(" }");
  lua.close_row();
}

void write_character_row(LuaWriter& lua, const WebAccountCharacter& character) {
  lua.open_row();
  lua.text_field("[\"name\"]", character.name);
  lua.optional_text_field("[\"realm\"]", character.realm);
  lua.optional_integer_field("[\"level\"]", character.level);
  lua.optional_text_field("[\"className\"]", character.class_name);
  lua.boolean_field("[\"isPrimary\"]", character.is_primary);
  lua.close_row();
}

// "NAME = {}" for an empty collection, else an opening line, one indented line per
// element (each ending in a comma, the last too) and a closing brace.
template <class Collection, class WriteElement>
void write_block(LuaWriter& lua, std::string_view name, const Collection& elements,
                 WriteElement write_element) {
  lua.raw(name);
  if (elements.empty()) {
    lua.raw(" = {}\n");
    return;
  }
  lua.raw(" = {\n");
  for (const auto& element : elements) {
    lua.raw("    ");
    write_element(element);
    lua.raw(",\n");
  }
  lua.raw("}\n");
}

// The block for a document too large for one Lua function: the table starts empty
// and each part of at most kLuaElementsPerPart elements is built by a function of
// its own, with the same element lines as above, then copied in.
template <class Collection, class WriteElement>
void write_block_in_parts(LuaWriter& lua, std::string_view name, bool keyed, const Collection& elements,
                          WriteElement write_element) {
  lua.raw(name).raw(" = {}\n");
  auto element = elements.begin();
  while (element != elements.end()) {
    lua.raw("do\n    local part = function() return {\n");
    for (std::size_t i = 0; i < kLuaElementsPerPart && element != elements.end(); ++i, ++element) {
      lua.raw("    ");
      write_element(*element);
      lua.raw(",\n");
    }
    lua.raw("    } end\n");
    if (keyed) {
      lua.raw("    for k, v in pairs(part()) do ").raw(name).raw("[k] = v end\n");
    } else {
      lua.raw("    local list = ").raw(name).raw("\n");
      lua.raw("    for _, v in ipairs(part()) do list[#list + 1] = v end\n");
    }
    lua.raw("end\n");
  }
}

constexpr std::string_view kHeader =
    "-- WebSyncBridgeData.lua \xE2\x80\x94 generated by the Tovrin Bridge.\n"
    "-- Do not edit: it is rewritten after every sync. The addon merges this\n"
    "-- content in NS:ApplyWebSync() when QuellmoorDB loads.\n"
    "local _, NS = ...\n"
    "if type(NS) ~= \"table\" then return end\n"
    "NS.WebData = type(NS.WebData) == \"table\" and NS.WebData or {}\n";

// A generous guess of the text's length, so the one buffer rarely has to grow.
std::size_t estimated_size(const WebSyncDataInput& data) {
  std::size_t size = kHeader.size() + 256 + data.website_url.size() + data.discord_url.size();
  for (const auto& [key, record] : data.member_tenure) size += 128 + 2 * key.size() + record.name.size();
  for (const auto& event : data.calendar) {
    size += 320 + event.id.size() + event.title.size() + event.category.size() + event.date_key.size() +
            event.time.size() + event.date_time.size();
    for (const auto* optional_text :
         {&event.instance_id, &event.instance_name, &event.zone, &event.raid_leader, &event.notes}) {
      if (*optional_text) size += 24 + (*optional_text)->size();
    }
  }
  for (const auto& character : data.account_characters) {
    size += 128 + character.name.size() + (character.realm ? character.realm->size() : 0) +
            (character.class_name ? character.class_name->size() : 0);
  }
  return size;
}

}  // namespace

std::string escape_lua_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  append_escaped(out, text);
  return out;
}

std::string render_web_sync_lua(const WebSyncDataInput& data) {
  std::string out;
  out.reserve(estimated_size(data));
  LuaWriter lua(out);

  lua.raw(kHeader);
  if (data.synced_at) lua.raw("NS.WebData.syncedAt = ").integer(*data.synced_at).raw("\n");
  // The add-on's names end in upper-case URL, unlike the document's members.
  lua.raw("NS.WebData.websiteURL = ").text(data.website_url).raw("\n");
  lua.raw("NS.WebData.discordURL = ").text(data.discord_url).raw("\n");
  if (data.max_officer_rank_index) {
    lua.raw("NS.WebData.maxOfficerRankIndex = ").integer(*data.max_officer_rank_index).raw("\n");
  }

  const auto write_tenure = [&](const auto& entry) {
    lua.raw("[").text(entry.first).raw("] = ");
    write_tenure_row(lua, entry.first, entry.second);
  };
  const auto write_event = [&](const WebCalendarEvent& event) { write_event_row(lua, event); };
  const auto write_character = [&](const WebAccountCharacter& character) { write_character_row(lua, character); };

  if (web_sync_lua_fits_one_function(data)) {
    write_block(lua, "NS.WebData.memberTenure", data.member_tenure, write_tenure);
    write_block(lua, "NS.WebData.calendar", data.calendar, write_event);
    write_block(lua, "NS.WebData.accountCharacters", data.account_characters, write_character);
  } else {
    write_block_in_parts(lua, "NS.WebData.memberTenure", /*keyed=*/true, data.member_tenure, write_tenure);
    write_block_in_parts(lua, "NS.WebData.calendar", /*keyed=*/false, data.calendar, write_event);
    write_block_in_parts(lua, "NS.WebData.accountCharacters", /*keyed=*/false, data.account_characters,
                         write_character);
  }
  return out;
}

}  // namespace tovrin
