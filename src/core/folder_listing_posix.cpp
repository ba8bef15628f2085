// The folders inside a folder, as the standard library lists them.

#include "core/folder_listing.hpp"

#include <algorithm>
#include <system_error>

namespace tovrin {

std::vector<std::filesystem::path> subfolders(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::vector<fs::path> found;
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code kind_ec;
    if (it->is_directory(kind_ec)) found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace tovrin
