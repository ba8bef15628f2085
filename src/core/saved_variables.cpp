#include "core/saved_variables.hpp"

#include "core/file_io.hpp"
#include "core/text.hpp"

namespace tovrin {

nlohmann::ordered_json to_json(SavedVariablesFile&& file) {
  nlohmann::ordered_json json;
  json["path"] = std::move(file.path);
  json["text"] = std::move(file.text);
  json["modifiedUnixSeconds"] = file.modified_unix_seconds
                                    ? nlohmann::ordered_json(*file.modified_unix_seconds)
                                    : nlohmann::ordered_json(nullptr);
  return json;
}

Result<SavedVariablesFile> read_saved_variables(CommandContext& context) {
  auto path = copy_saved_variables_path(context.state);
  if (!path) return std::move(path).take_error();
  if (path->empty()) return Error{"Set the SavedVariables file path first."};

  // The stored text is used as it stands, white space included.
  const std::filesystem::path file(*path);
  const auto cannot_read = [&](const std::string& why) { return Error{"Cannot read " + *path + ": " + why}; };

  auto times = file_io::stat_file(file);
  if (!times) return cannot_read(times.error());
  auto content = file_io::read_file(file);
  if (!content) return cannot_read(content.error());
  if (!text::is_valid_utf8(*content)) return cannot_read("stream did not contain valid UTF-8");

  return SavedVariablesFile{std::move(*path), std::move(*content), times->modified_unix_seconds};
}

}  // namespace tovrin
