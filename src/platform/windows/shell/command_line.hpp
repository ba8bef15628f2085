#pragma once

// A program's command line as CreateProcessW takes it: each argument quoted so that
// the started program's CommandLineToArgvW (or C runtime) gives it back as it was.

#include <string>
#include <vector>

namespace tovrin::windows_shell {

std::wstring command_line(const std::vector<std::wstring>& arguments);

}  // namespace tovrin::windows_shell
