#pragma once

// Lua 5.1, the language the game loads add-ons with, keeps at most 262,143
// constants (distinct strings and numbers, and the booleans) in one function. A
// chunk whose main function needs more does not load at all ("constant table
// overflow"). These tell whether the add-on data file fits in one function and how
// large the parts are when it does not.

#include <cstddef>

#include "core/web_sync_data.hpp"

namespace tovrin {

// Lua 5.1's MAXARG_Bx: the most constants one function may hold.
inline constexpr std::size_t kLuaMaxConstants = 262'143;

// Elements per function when the file is written in parts. The element with the
// most distinct values, a calendar event, has fourteen, so a part stays far inside
// the limit together with its field names (checked where the constants are counted).
inline constexpr std::size_t kLuaElementsPerPart = 10'000;

// True when every value of the document, as constants of the file's main function,
// stays inside Lua 5.1's limit: the file can be written as one table per block.
bool web_sync_lua_fits_one_function(const WebSyncDataInput& data);

// The most constants the file's main function can hold for data, from the number
// of its elements alone: each text and integer field counted as a constant of its
// own, with the file's fixed names. Cheap, and enough for almost every guild.
std::size_t web_sync_lua_most_constants(const WebSyncDataInput& data);

// The constants of the file's main function for data, counted the way the Lua
// compiler folds them (equal values are one), or a few more, never fewer.
std::size_t web_sync_lua_constants(const WebSyncDataInput& data);

}  // namespace tovrin
