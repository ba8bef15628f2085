/*
 * Reads the tray's and page host's condition on the event loop for a caller on another thread.
 */
#include "app/wiring/shell_report.hpp"

namespace tovrin::app {

std::vector<ReportFact> ShellReport::facts() {
  std::vector<ReportFact> facts;
  // The closure fills a local by reference, so this call must wait.
  shell_.event_loop().run_and_wait([this, &facts] {
    std::string tray = "no tray icon";
    if (tray_ != nullptr) tray = tray_->has_host() ? "yes" : "no (no notification area shows the icon)";
    facts.push_back({"Tray host", tray});
    facts.push_back({"Page host", shell_.page_host_running() ? "running" : "not running"});
  });
  return facts;
}

}  // namespace tovrin::app
