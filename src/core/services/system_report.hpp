#pragma once

// Facts about where the bridge runs, for the diagnostics a member hands an officer:
// the operating system and its desktop (one implementation per system), or the
// running shell (its tray host, its page host). Each fact is one name and one value,
// a line of the report each.

#include <string>
#include <vector>

namespace tovrin {

struct ReportFact {
  std::string name;
  std::string value;
  bool operator==(const ReportFact&) const = default;
};

class SystemReport {
 public:
  virtual ~SystemReport() = default;
  // Never fails: a fact that cannot be found is given with a value that says so.
  virtual std::vector<ReportFact> facts() = 0;
};

}  // namespace tovrin
