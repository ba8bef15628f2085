// Fuzz target: the text of settings.json through the settings reader. Whatever the
// reader accepts must survive a save: rendered in the file's layout and read again,
// it gives the same values, and rendering those gives the same text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/settings.hpp"
#include "core/settings_reader.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tovrin::fuzz::require;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto settings = tovrin::parse_settings_json(text);
  if (!settings) {
    require(!settings.error().empty(), "a refused settings file gets an error text");
    return 0;
  }

  const std::string saved = tovrin::render_settings_json(*settings);
  const auto reread = tovrin::parse_settings_json(saved);
  require(reread.ok(), "a saved settings file reads back", saved);
  require(*reread == *settings, "a saved settings file reads back with the same values", saved);
  require(tovrin::render_settings_json(*reread) == saved, "saving what was read back gives the same text", saved);
  return 0;
}
