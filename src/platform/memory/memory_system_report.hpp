#pragma once

// A system report that says what it is given: for tests, and for hosts that run on
// no particular system.

#include <utility>
#include <vector>

#include "core/services/system_report.hpp"

namespace tovrin {

class MemorySystemReport final : public SystemReport {
 public:
  explicit MemorySystemReport(std::vector<ReportFact> given = {}) : given_(std::move(given)) {}
  std::vector<ReportFact> facts() override { return given_; }

 private:
  std::vector<ReportFact> given_;
};

}  // namespace tovrin
