/*
 * Runs the shell's file dialog on the event-loop thread and hands back its answer, or an error
 * when no answer was set.
 */
#include "app/page/shell_file_chooser.hpp"

namespace tovrin::app {

Result<std::optional<std::string>> ShellFileChooser::choose_lua_file(const std::string& start_folder) {
  std::optional<Result<std::optional<std::string>>> answer;
  shell_.event_loop().run_and_wait([&] { answer.emplace(shell_.choose_lua_file(start_folder)); });
  if (!answer) return Error{"The file dialog could not be opened."};
  return std::move(*answer);
}

}  // namespace tovrin::app
