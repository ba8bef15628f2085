#pragma once

// The diagnostics' facts about a Linux system: the distribution (os-release's
// PRETTY_NAME), the kernel's release, and the desktop session the bridge runs in.

#include <filesystem>
#include <vector>

#include "core/services/system_report.hpp"

namespace tovrin {

class LinuxSystemReport final : public SystemReport {
 public:
  // The os-release files in the order os-release(5) gives: the first that exists wins.
  explicit LinuxSystemReport(std::vector<std::filesystem::path> os_release_files = {"/etc/os-release",
                                                                                    "/usr/lib/os-release"});
  std::vector<ReportFact> facts() override;

 private:
  std::vector<std::filesystem::path> os_release_files_;
};

}  // namespace tovrin
