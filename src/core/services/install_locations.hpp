#pragma once

// Where games are installed on this computer, as the operating system knows it:
// program folders, the prefixes of compatibility layers, the install folders that
// uninstall entries name. The SavedVariables finder looks below these.

#include <cstddef>
#include <filesystem>
#include <vector>

namespace tovrin {

struct InstallRoot {
  std::filesystem::path path;
  // 0: the root is an install folder itself; 1: install folders are its children.
  std::size_t install_depth = 1;
};

class InstallLocations {
 public:
  virtual ~InstallLocations() = default;
  // Every root, in the order they are worth looking at. Roots that do not exist are
  // fine: the finder skips them.
  virtual std::vector<InstallRoot> roots() = 0;
};

}  // namespace tovrin
