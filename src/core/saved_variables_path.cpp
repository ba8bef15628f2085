/*
 * Searches the path's whole length for a NUL; an empty path passes.
 */
#include "core/saved_variables_path.hpp"

namespace tovrin {

Result<void> check_saved_variables_path_has_no_nul(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) {
    return Error{"The SavedVariables file path cannot contain a NUL character."};
  }
  return {};
}

}  // namespace tovrin
