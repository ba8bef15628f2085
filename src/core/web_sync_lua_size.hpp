#pragma once

// How long the add-on data file's text will be, so that the writer fills one buffer
// reserved once instead of growing it while a large document is written.

#include <cstddef>

#include "core/web_sync_data.hpp"

namespace tovrin {

// The length of the text render_web_sync_lua writes for data, at most: texts are
// counted as they are before escaping and every integer at its longest, so the
// text is never longer unless its texts hold characters to escape (each of those
// adds a byte). in_parts: the document is written in parts, each block's elements
// built by functions of at most kLuaElementsPerPart elements.
std::size_t web_sync_lua_size_estimate(const WebSyncDataInput& data, bool in_parts);

}  // namespace tovrin
