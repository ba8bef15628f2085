/*
 * Implements the helpers the core tests share: unique temporary folders, whole-file byte access,
 * and a bridge whose commands run inside the test process. A Bridge places its settings and state
 * paths in its own TempDir, so each test works on separate files. Tests call run, which turns the
 * argument text into JSON and passes it to run_command with the bridge's context.
 */
#include "test_support.hpp"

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
    // False means the name was already taken, so an existing folder is never adopted; the next
    // attempt draws another number.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  // The error_code overloads keep file system failures from throwing out of the destructor.
  std::error_code ec;
  // Folders a test made read-only must be writable again to be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The lambda reads spread when called, so a test may change it after construction.
Bridge::Bridge(Settings settings, std::uint64_t now)
    : clock(now),
      state(std::make_unique<BridgeState>(
          dir / "settings.json", std::move(settings),
          SyncStart{{now, now}, {}, dir / "state" / "state.json", [this] { return spread; }})),
      context{*state, clock, credentials, launch_at_login, &window} {}

Result<nlohmann::ordered_json> Bridge::run(std::string_view name, std::string_view args_json) {
  // Empty text becomes JSON null; malformed text throws.
  const auto args = args_json.empty() ? nlohmann::json() : nlohmann::json::parse(args_json);
  return run_command(context, name, args);
}

}  // namespace tovrin::testing
