#include "platform/linux/shell/memory_release.hpp"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace tovrin::linux_shell {
namespace {

// Reclaim of a range as the kernel does under memory pressure (Linux 5.4 and later;
// older kernels refuse the advice, and nothing happens).
#ifndef MADV_PAGEOUT
constexpr int MADV_PAGEOUT = 21;
#endif

// A line of /proc/self/maps: "start-end perms offset dev inode   path".
bool is_file_mapping(const std::string& path) {
  // Devices and shared memory are not pages a file gives back.
  return path.starts_with('/') && !path.starts_with("/dev/") && !path.starts_with("/memfd:");
}

void page_out_file_mappings() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, path;
    fields >> range >> perms >> offset >> device >> inode;
    std::getline(fields >> std::ws, path);
    if (!is_file_mapping(path)) continue;
    const auto dash = range.find('-');
    if (dash == std::string::npos) continue;
    const std::uintptr_t start = std::stoull(range.substr(0, dash), nullptr, 16);
    const std::uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
    // Advice only: a range the kernel will not page out is left as it is.
    (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_PAGEOUT);
  }
}

}  // namespace

void return_idle_memory() {
  malloc_trim(0);
  page_out_file_mappings();
}

}  // namespace tovrin::linux_shell
