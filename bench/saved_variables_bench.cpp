// Reading a large SavedVariables file and encoding the page's reply, against the
// floor of copying the same bytes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/bridge_state.hpp"
#include "core/command_table.hpp"
#include "core/file_io.hpp"
#include "core/json_encode.hpp"
#include "core/services/clock.hpp"
#include "platform/memory/memory_credential_store.hpp"
#include "platform/memory/memory_launch_at_login.hpp"

namespace {

constexpr std::size_t kFileSize = 64u << 20;

// Lua text shaped like the add-on's: nested tables, quoted names, CR LF line ends,
// a few non-ASCII letters and characters that JSON has to escape.
std::string make_saved_variables() {
  std::string text = "\xEF\xBB\xBFQuellmoorDB = {\r\n";
  std::size_t i = 0;
  while (text.size() < kFileSize) {
    text += "\t[\"Caract\xC3\xA8re-" + std::to_string(i++) +
            "\"] = {\r\n\t\t[\"level\"] = 60,\r\n\t\t[\"note\"] = \"tab\\there \\\"quoted\\\"\",\r\n\t},\r\n";
  }
  text.resize(kFileSize);
  return text;
}

struct Fixture {
  Fixture() {
    folder = std::filesystem::temp_directory_path() / "tovrin-bench-saved-variables";
    std::filesystem::create_directories(folder);
    file = folder / "Quellmoor.lua";
    text = make_saved_variables();
    std::ofstream(file, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    tovrin::Settings settings;
    settings.saved_variables_path = tovrin::file_io::path_to_utf8(file);
    state = std::make_unique<tovrin::BridgeState>(folder / "settings.json", settings, 0);
  }
  ~Fixture() { std::filesystem::remove_all(folder); }

  std::filesystem::path folder;
  std::filesystem::path file;
  std::string text;
  std::unique_ptr<tovrin::BridgeState> state;
  tovrin::SystemClock clock;
  tovrin::MemoryCredentialStore credentials;
  tovrin::MemoryLaunchAtLogin launch_at_login;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The command as the page calls it: read, check the encoding, encode the reply.
void BM_ReadSavedVariablesReply(benchmark::State& state) {
  auto& f = fixture();
  tovrin::CommandContext context{*f.state, f.clock, f.credentials, f.launch_at_login, nullptr};
  for (auto _ : state) {
    auto result = tovrin::run_command(context, "read_saved_variables", nlohmann::json::object());
    std::string reply = tovrin::encode_json(*result);
    benchmark::DoNotOptimize(reply.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kFileSize));
}
BENCHMARK(BM_ReadSavedVariablesReply)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: copying the same number of bytes into a buffer that is already there.
void BM_CopySameBytes(benchmark::State& state) {
  auto& f = fixture();
  std::string copy(f.text.size(), '\0');
  for (auto _ : state) {
    std::memcpy(copy.data(), f.text.data(), f.text.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kFileSize));
}
BENCHMARK(BM_CopySameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same copy into a fresh buffer, as any reply must be: includes the cost of
// new pages, which on virtual machines is most of it.
void BM_CopySameBytesToNewBuffer(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    std::string copy = f.text;
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kFileSize));
}
BENCHMARK(BM_CopySameBytesToNewBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
