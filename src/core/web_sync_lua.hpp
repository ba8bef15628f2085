#pragma once

// The add-on data file's text: the website data document as one Lua chunk that the
// Quellmoor add-on loads with its namespace table and merges into its saved data.

#include <string>
#include <string_view>

#include "core/web_sync_data.hpp"

namespace tovrin {

// The text escaped for a Lua double-quoted string: backslash, double quote, line
// feed, carriage return and tab become \\ \" \n \r \t; every other byte, control
// characters and UTF-8 sequences included, is kept as it is (Lua takes them as-is).
std::string escape_lua_string(std::string_view text);

// The whole file: a fixed header, the guild-wide values, then the tenure records in
// key order, the calendar events and the account characters in document order.
// Values the document lacks are left out, never written as nil. Every line ends with
// a line feed; no text can add a line, because line breaks in texts are escaped.
std::string render_web_sync_lua(const WebSyncDataInput& data);

}  // namespace tovrin
