#pragma once

// The diagnostics' facts about a Windows system: its version as the kernel gives it
// (RtlGetVersion, which no compatibility manifest bends), and Wine's version and
// host where the bridge runs under Wine.

#include <vector>

#include "core/services/system_report.hpp"

namespace tovrin {

class WindowsSystemReport final : public SystemReport {
 public:
  std::vector<ReportFact> facts() override;
};

}  // namespace tovrin
