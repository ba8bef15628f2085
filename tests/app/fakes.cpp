#include "fakes.hpp"

#include <fstream>
#include <random>
#include <string>

namespace tovrin::app::testing {

TempConfigHome::TempConfigHome() {
  // A fresh folder of its own, made the same way on every system (create_directory
  // tells whether this call made it).
  std::random_device random;
  do {
    root_ = std::filesystem::temp_directory_path() / ("tovrin-app-test-" + std::to_string(random()));
  } while (!std::filesystem::create_directory(root_));
}

TempConfigHome::~TempConfigHome() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path TempConfigHome::settings_file() const { return root_ / "com.tovrin.bridge" / "settings.json"; }

void TempConfigHome::write_settings(const std::string& json) const {
  std::filesystem::create_directories(settings_file().parent_path());
  std::ofstream(settings_file()) << json;
}

}  // namespace tovrin::app::testing
