#pragma once

// Where the running program's file is, for registrations that must start it again.

#include <filesystem>

#include "core/result.hpp"

namespace tovrin {

// The full path of the running executable, as the system reports it.
Result<std::filesystem::path> current_executable_path();

}  // namespace tovrin
