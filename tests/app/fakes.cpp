#include "fakes.hpp"

#include <cstdlib>
#include <fstream>
#include <string>

namespace tovrin::app::testing {

TempConfigHome::TempConfigHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tovrin-app-test-XXXXXX").string();
  root_ = mkdtemp(pattern.data());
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
