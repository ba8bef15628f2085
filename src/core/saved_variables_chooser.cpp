/*
 * Derives a start folder from the path set now and returns the dialog's answer unchanged.
 */
#include "core/saved_variables_chooser.hpp"

#include "core/file_io.hpp"
#include "core/saved_variables_path.hpp"
#include "core/text.hpp"

namespace tovrin {

Result<std::optional<std::string>> choose_saved_variables_file(CommandContext& context) {
  if (context.file_chooser == nullptr) return Error{"No file dialog is available here."};
  auto setting = copy_saved_variables_path(context.state);
  if (!setting) return std::move(setting).take_error();
  std::string start_folder;
  const auto trimmed = text::trim(*setting);
  // A blank or unusable setting is no error here: start_folder stays empty, as it does when the
  // folder is missing, and the dialog opens where it chooses.
  if (!trimmed.empty() && check_saved_variables_path_has_no_nul(trimmed).ok()) {
    const auto folder = file_io::path_from_utf8(trimmed).parent_path();
    if (file_io::is_directory(folder)) start_folder = file_io::path_to_utf8(folder);
  }
  return context.file_chooser->choose_lua_file(start_folder);
}

}  // namespace tovrin
