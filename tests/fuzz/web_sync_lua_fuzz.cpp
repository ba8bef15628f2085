// Fuzz target: the website data document through the document reader and the Lua
// writer, as write_web_sync_data runs them. The document's JSON is depth-checked
// before it is parsed, as every text from outside is. For each document the reader
// accepts, the add-on data file's text must be well formed: it ends with a line
// feed, holds no carriage return, no blank line and no trailing space, and is valid
// UTF-8 (the JSON parser admits only valid UTF-8, so every text in the document is).
// Whether Lua 5.1 loads each file is checked outside the loop, over the corpus, by
// the web_sync_lua_fuzz_corpus_loads test: starting lua5.1 per input is too slow here.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json_depth.hpp"
#include "core/text.hpp"
#include "core/web_sync_data.hpp"
#include "core/web_sync_lua.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tovrin::fuzz::require;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (tovrin::json_nests_deeper_than(text, tovrin::kMaxRequestDepth)) return 0;
  const auto document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return 0;

  const auto input = tovrin::read_web_sync_data(document);
  if (!input) {
    require(!input.error().empty(), "a refused document gets an error text");
    return 0;
  }

  const std::string lua = tovrin::render_web_sync_lua(*input);
  require(!lua.empty() && lua.back() == '\n', "the add-on data file ends with a line feed", lua);
  require(lua.find('\r') == std::string::npos, "the add-on data file holds no carriage return", lua);
  require(lua.find("\n\n") == std::string::npos, "the add-on data file has no blank line", lua);
  require(lua.find(" \n") == std::string::npos, "no line of the add-on data file ends in a space", lua);
  require(tovrin::text::is_valid_utf8(lua), "the add-on data file is valid UTF-8", lua);
  return 0;
}
