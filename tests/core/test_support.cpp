/*
 * Gives the core tests a scratch folder, raw file access, a way to make files look older, and a
 * whole bridge to run commands on. Commands go from Bridge::run to run_command and act on one
 * BridgeState, whose settings and sync record lie in the bridge's own TempDir. A helper that
 * cannot do its work throws std::runtime_error or a filesystem error, so a broken setup is not
 * mistaken for a result.
 */
#include "test_support.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "core/command_table.hpp"

namespace tovrin::testing {

TempDir::TempDir() {
  std::random_device rd;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("tovrin-test-" + std::to_string(rd()));
    // Returns false when the name is already taken, which leads to another try with a new number;
    // other errors throw.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

// Errors go into ec and are dropped, because a destructor must not throw.
TempDir::~TempDir() {
  std::error_code ec;
  // Folders a test made read-only must be writable again to be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

void age_by_minutes(const std::filesystem::path& path, int minutes) {
#ifdef _WIN32
  // The standard library here sets no folder's time: the system's call does.
  HANDLE handle = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path.string());
  FILETIME written{};
  bool done = ::GetFileTime(handle, nullptr, nullptr, &written) != 0;
  // A FILETIME counts steps of 100 ns, 10,000,000 to the second, so a minute is 600,000,000. Its
  // halves are joined for the subtraction and split again below.
  const auto ticks = ((static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime) -
                     static_cast<std::uint64_t>(minutes) * 60 * 10'000'000;
  written.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  written.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  done = done && ::SetFileTime(handle, nullptr, nullptr, &written) != 0;
  ::CloseHandle(handle);
  if (!done) throw std::runtime_error("cannot set the time of " + path.string());
#else
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::minutes(minutes));
#endif
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Keeps a missing file apart from an empty one, which gives "".
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Both clocks start at now, matching a ManualClock with no offset. The lambda reads spread when
// called, so a test can change it later.
Bridge::Bridge(Settings settings, std::uint64_t now)
    : clock(now),
      state(std::make_unique<BridgeState>(
          dir / "settings.json", std::move(settings),
          SyncStart{{now, now}, {}, dir / "state" / "state.json", [this] { return spread; }})),
      context{*state, clock, credentials, launch_at_login, &window} {}

Result<nlohmann::ordered_json> Bridge::run(std::string_view name, std::string_view args_json) {
  // Empty text becomes a JSON null, not an empty object; parsing it would throw.
  const auto args = args_json.empty() ? nlohmann::json() : nlohmann::json::parse(args_json);
  return run_command(context, name, args);
}

}  // namespace tovrin::testing
