#pragma once

// The shell's file dialog as the commands' FileChooser. Commands run on a thread of
// their own; the dialog belongs on the event-loop thread, so the call goes there and
// the command waits for the member's answer.

#include "app/shell/shell.hpp"
#include "core/services/file_chooser.hpp"

namespace tovrin::app {

class ShellFileChooser final : public FileChooser {
 public:
  explicit ShellFileChooser(ShellHandle& shell) : shell_(shell) {}
  Result<std::optional<std::string>> choose_lua_file(const std::string& start_folder) override;

 private:
  ShellHandle& shell_;
};

}  // namespace tovrin::app
