// Throughput of write_web_sync_data on a large website data document: 10,000 tenure
// records, 2,000 calendar events and 100 account characters. Bytes processed are
// the bytes of the Lua file written, so the figures compare directly with the copy
// baseline, which moves the same number of bytes with memcpy and nothing else.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bridge_state.hpp"
#include "core/file_io.hpp"
#include "core/web_sync_data.hpp"
#include "core/web_sync_lua.hpp"
#include "core/web_sync_writer.hpp"

namespace {

namespace fs = std::filesystem;
using tovrin::BridgeState;
using tovrin::WebSyncDataInput;

constexpr int kTenureRecords = 10'000;
constexpr int kCalendarEvents = 2'000;
constexpr int kAccountCharacters = 100;

// A document shaped like the website's: mostly short texts, some optional members
// missing, a few texts that need escaping and some non-ASCII names.
std::string large_document_text() {
  nlohmann::json doc;
  doc["syncedAt"] = 1'700'000'000;
  doc["websiteUrl"] = "https://guild.example.com";
  doc["discordUrl"] = "https://discord.gg/tovrin";
  doc["maxOfficerRankIndex"] = 2;
  auto& tenure = doc["memberTenure"] = nlohmann::json::object();
  for (int i = 0; i < kTenureRecords; ++i) {
    const std::string key = (i % 7 == 0 ? "Bj\u00f8rn" : "Member") + std::to_string(i) + "-Orrowmere";
    nlohmann::json record{{"name", i % 3 == 0 ? "" : key},
                          {"joinedAt", 1'600'000'000 + i},
                          {"joinedEstimated", i % 2 == 0},
                          {"manualOverride", i % 11 == 0}};
    if (i % 2 == 0) record["rankChangedAt"] = 1'650'000'000 + i;
    if (i % 5 != 0) record["updatedAt"] = 1'690'000'000 + i;
    tenure[key] = record;
  }
  auto& calendar = doc["calendar"] = nlohmann::json::array();
  for (int i = 0; i < kCalendarEvents; ++i) {
    nlohmann::json event{{"id", "evt-" + std::to_string(i)},
                         {"title", i % 4 == 0 ? "Raid: \"Ember Vault\" \u2014 full clear" : "Dungeon night"},
                         {"category", i % 4 == 0 ? "raid" : "dungeon"},
                         {"dateKey", "2024-05-" + std::to_string(1 + i % 28)},
                         {"time", "20:00"},
                         {"dateTime", "2024-05-01T20:00:00Z"},
                         {"openAttendance", i % 3 == 0},
                         {"repeatWeekly", i % 2 == 0},
                         {"signups", {{"accepted", i % 40}, {"tentative", i % 5}, {"declined", i % 3}}}};
    if (i % 4 == 0) {
      event["instanceId"] = "vault-1";
      event["instanceName"] = "Ember Vault";
      event["zone"] = "Cinderpeak";
      event["raidLeader"] = "Ann";
    }
    if (i % 3 == 0) event["notes"] = "Bring flasks.\nSummons at 19:45.\tBe on time.";
    calendar.push_back(event);
  }
  auto& characters = doc["accountCharacters"] = nlohmann::json::array();
  for (int i = 0; i < kAccountCharacters; ++i) {
    characters.push_back({{"name", "\u00c6lfric" + std::to_string(i)},
                          {"realm", "Orrowmere"},
                          {"level", 60 + i % 21},
                          {"className", "Paladin"},
                          {"isPrimary", i == 0}});
  }
  return doc.dump();
}

// A game folder with its add-on folder in a fresh temporary folder, and a bridge
// state whose SavedVariables path points into it; removed when the benchmark ends.
class GameFolder {
 public:
  GameFolder() {
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
      root_ = fs::temp_directory_path() / ("tovrin-bench-" + std::to_string(random()));
      if (fs::create_directory(root_)) break;
      if (attempt == 100) throw std::runtime_error("cannot make a temporary folder");
    }
    fs::create_directories(root_ / "Game" / "WTF" / "Account");
    fs::create_directories(root_ / "Game" / "Interface" / "AddOns" / "Quellmoor");
    tovrin::Settings settings;
    settings.saved_variables_path = tovrin::file_io::path_to_utf8(root_ / "Game" / "WTF" / "Account" / "Quellmoor.lua");
    state_ = std::make_unique<BridgeState>(root_ / "settings.json", settings, 0);
  }
  ~GameFolder() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  GameFolder(const GameFolder&) = delete;
  GameFolder& operator=(const GameFolder&) = delete;

  BridgeState& state() { return *state_; }
  fs::path data_file() const { return root_ / "Game/Interface/AddOns/Quellmoor/WebSyncBridgeData.lua"; }

 private:
  fs::path root_;
  std::unique_ptr<BridgeState> state_;
};

WebSyncDataInput read_or_throw(const nlohmann::json& value) {
  auto data = tovrin::read_web_sync_data(value);
  if (!data) throw std::runtime_error(data.error());
  return std::move(data).value();
}

// The size of the Lua text for the benchmark document, the byte count every
// benchmark here reports.
std::size_t lua_size(const std::string& json_text) {
  return tovrin::render_web_sync_lua(read_or_throw(nlohmann::json::parse(json_text))).size();
}

void report(benchmark::State& state, std::size_t lua_bytes, std::size_t json_bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(lua_bytes));
  state.counters["lua_bytes"] = static_cast<double>(lua_bytes);
  state.counters["json_bytes"] = static_cast<double>(json_bytes);
}

// The whole command as the page drives it, the JSON text's parse included.
void BM_WriteWebSyncData_FromJsonText(benchmark::State& state) {
  const std::string text = large_document_text();
  GameFolder folder;
  for (auto _ : state) {
    const auto data = read_or_throw(nlohmann::json::parse(text));
    auto written = tovrin::write_web_sync_data(folder.state(), data);
    if (!written) state.SkipWithError(written.error().c_str());
    benchmark::DoNotOptimize(written);
  }
  report(state, lua_size(text), text.size());
}
BENCHMARK(BM_WriteWebSyncData_FromJsonText)->Unit(benchmark::kMillisecond);

// The command from an already parsed JSON value: reading, path, rendering, writing.
void BM_WriteWebSyncData_FromJsonValue(benchmark::State& state) {
  const std::string text = large_document_text();
  const auto value = nlohmann::json::parse(text);
  GameFolder folder;
  for (auto _ : state) {
    const auto data = read_or_throw(value);
    auto written = tovrin::write_web_sync_data(folder.state(), data);
    if (!written) state.SkipWithError(written.error().c_str());
    benchmark::DoNotOptimize(written);
  }
  report(state, lua_size(text), text.size());
}
BENCHMARK(BM_WriteWebSyncData_FromJsonValue)->Unit(benchmark::kMillisecond);

// The parts on their own, to see where the time of the whole goes.
void BM_ParseJsonText(benchmark::State& state) {
  const std::string text = large_document_text();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  report(state, lua_size(text), text.size());
}
BENCHMARK(BM_ParseJsonText)->Unit(benchmark::kMillisecond);

void BM_ReadWebSyncData(benchmark::State& state) {
  const std::string text = large_document_text();
  const auto value = nlohmann::json::parse(text);
  for (auto _ : state) benchmark::DoNotOptimize(tovrin::read_web_sync_data(value));
  report(state, lua_size(text), text.size());
}
BENCHMARK(BM_ReadWebSyncData)->Unit(benchmark::kMillisecond);

void BM_RenderWebSyncLua(benchmark::State& state) {
  const std::string text = large_document_text();
  const auto data = read_or_throw(nlohmann::json::parse(text));
  for (auto _ : state) benchmark::DoNotOptimize(tovrin::render_web_sync_lua(data));
  report(state, lua_size(text), text.size());
}
BENCHMARK(BM_RenderWebSyncLua)->Unit(benchmark::kMillisecond);

// Replacing the file with the finished text: temporary file, fsync, rename.
void BM_ReplaceFile(benchmark::State& state) {
  const std::string text = large_document_text();
  const std::string lua = tovrin::render_web_sync_lua(read_or_throw(nlohmann::json::parse(text)));
  GameFolder folder;
  for (auto _ : state) {
    auto written = tovrin::file_io::replace_file(folder.data_file(), lua);
    if (!written) state.SkipWithError(written.error().c_str());
  }
  report(state, lua.size(), text.size());
}
BENCHMARK(BM_ReplaceFile)->Unit(benchmark::kMillisecond);

// The limit: copying the Lua file's number of bytes into a buffer allocated once.
void BM_CopyBaseline(benchmark::State& state) {
  const std::string text = large_document_text();
  const std::size_t bytes = lua_size(text);
  const std::vector<char> source(bytes, 'x');
  std::vector<char> target(bytes);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), bytes);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  report(state, bytes, text.size());
}
BENCHMARK(BM_CopyBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace
