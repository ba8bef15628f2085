/*
 * Queries and changes fail independently of each other, and a failed enable or disable leaves the
 * flag as it was for the next query.
 */
#include "platform/memory/memory_launch_at_login.hpp"

namespace tovrin {

Result<bool> MemoryLaunchAtLogin::is_enabled() {
  if (query_failure) return Error{*query_failure};
  return enabled;
}

Result<void> MemoryLaunchAtLogin::enable() {
  if (change_failure) return Error{*change_failure};
  enabled = true;
  return {};
}

Result<void> MemoryLaunchAtLogin::disable() {
  if (change_failure) return Error{*change_failure};
  enabled = false;
  return {};
}

}  // namespace tovrin
