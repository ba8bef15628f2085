#pragma once

// The diagnostics' facts about the running shell: whether a notification area shows
// the tray icon and whether a page host runs. Both live on the event loop; commands
// run on a thread of their own, so they are read there.

#include <vector>

#include "app/shell/shell.hpp"
#include "core/services/system_report.hpp"

namespace tovrin::app {

class ShellReport final : public SystemReport {
 public:
  // tray may be null: the shell made none.
  ShellReport(ShellHandle& shell, TrayControl* tray) : shell_(shell), tray_(tray) {}
  std::vector<ReportFact> facts() override;

 private:
  ShellHandle& shell_;
  TrayControl* tray_;
};

}  // namespace tovrin::app
