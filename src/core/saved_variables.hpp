#pragma once

// The add-on's SavedVariables file, read whole for the page to upload unchanged.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/command_context.hpp"
#include "core/result.hpp"

namespace tovrin {

struct SavedVariablesFile {
  std::string path;
  std::string text;
  std::optional<std::uint64_t> modified_unix_seconds;
};

// Moves the text into the reply: the file may be large.
nlohmann::ordered_json to_json(SavedVariablesFile&& file);

Result<SavedVariablesFile> read_saved_variables(CommandContext& context);

}  // namespace tovrin
