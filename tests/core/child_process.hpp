#pragma once

// Runs a piece of a test in a forked child, under limits the parent must not take on
// itself: a maximum file size (a full disk, as far as the writer can tell), or the
// rights of an ordinary user (so permission bits count even when tests run as root).

#include <sys/types.h>
#include <functional>
#include <optional>
#include <string>

namespace tovrin::testing {

struct ChildLimits {
  std::optional<off_t> max_file_size;  // bytes
  bool unprivileged = false;           // drop to nobody when running as root
};

// Returns what body returned in the child, or a text starting with "child failed".
std::string run_in_child(const std::function<std::string()>& body, const ChildLimits& limits);

}  // namespace tovrin::testing
