#pragma once

// Tells when a file has been saved: it changed (written, replaced by a rename,
// created) and then stayed unchanged for a quiet period, since a program may write
// it in pieces. Runs on the event loop of the process; callbacks arrive there too.

#include <chrono>
#include <filesystem>
#include <functional>

namespace tovrin {

class FileWatcher {
 public:
  virtual ~FileWatcher() = default;
  // Watches path from now on, in place of any earlier watch. The file's folder need
  // not exist yet: the watch starts when it appears. An empty path stops watching.
  virtual void watch(const std::filesystem::path& path, std::chrono::milliseconds quiet_period,
                     std::function<void()> on_saved) = 0;
  // Looks at the path afresh and watches again if the folder there is no longer the
  // one watched: it came back, or another folder now stands in its place (a drive
  // mounted again, a folder renamed away and made anew). Most such changes are seen
  // as they happen; this catches those that give no sign to a watch (a network
  // share, a link on the way pointed elsewhere). A file there that changed while it
  // was not watched counts as saved. Cheap, and never keeps the event loop waiting
  // long on a hung path: the application calls it at each scheduled sync.
  virtual void look_again() = 0;
};

}  // namespace tovrin
