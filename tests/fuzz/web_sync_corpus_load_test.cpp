// The Lua writer's fuzz corpus, loaded the way the game loads the add-on data file.
// The fuzz target checks the text's shape in its loop; whether Lua 5.1 takes each file
// is checked here, over every committed document the reader accepts: rendered, written
// to a file and run by Debian's lua5.1 through tests/core/dump_web_data.lua.
// TOVRIN_WEB_SYNC_CORPUS names another folder to load instead, such as the inputs a
// long fuzzing run collected (build/fuzz/corpus/web_sync_lua_fuzz).

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_depth.hpp"
#include "core/web_sync_data.hpp"
#include "core/web_sync_lua.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct LuaRun {
  int exit_code = -1;  // -1: did not start, or ended by a signal
  std::string output;  // standard output and standard error together
};

// lua5.1 SCRIPT FILE, found on PATH; its output goes to output_path.
LuaRun run_lua(const fs::path& script, const fs::path& file, const fs::path& output_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::string program = "lua5.1", script_arg = script.string(), file_arg = file.string();
  char* argv[] = {program.data(), script_arg.data(), file_arg.data(), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, "lua5.1", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  LuaRun run;
  if (spawned != 0) {
    run.output = "cannot start lua5.1 (scripts/install-deps installs it): " + std::string(std::strerror(spawned));
    return run;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  run.output = read_all(output_path);
  return run;
}

TEST(WebSyncLuaCorpus, EveryAcceptedDocumentLoadsInLua51) {
  std::vector<fs::path> documents;
  const char* other_corpus = std::getenv("TOVRIN_WEB_SYNC_CORPUS");
  const fs::path corpus = other_corpus != nullptr ? other_corpus : TOVRIN_WEB_SYNC_CORPUS;
  for (const auto& entry : fs::directory_iterator(corpus)) documents.push_back(entry.path());
  std::sort(documents.begin(), documents.end());

  const fs::path scratch = fs::temp_directory_path() / ("web-sync-corpus-test." + std::to_string(::getpid()));
  fs::create_directories(scratch);
  std::size_t loaded = 0;
  for (const auto& document : documents) {
    SCOPED_TRACE(document.filename().string());
    const std::string text = read_all(document);
    if (tovrin::json_nests_deeper_than(text, tovrin::kMaxRequestDepth)) continue;
    const auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) continue;
    const auto data = tovrin::read_web_sync_data(json);
    if (!data) continue;

    const fs::path lua_file = scratch / "WebSyncBridgeData.lua";
    std::ofstream(lua_file, std::ios::binary | std::ios::trunc) << tovrin::render_web_sync_lua(*data);
    const LuaRun run = run_lua(TOVRIN_DUMP_WEB_DATA_SCRIPT, lua_file, scratch / "lua-output.txt");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("WebData[\"calendar\"]"), std::string::npos) << run.output;
    ++loaded;
  }
  fs::remove_all(scratch);
  std::printf("%zu of %zu documents accepted and loaded\n", loaded, documents.size());
  EXPECT_GT(loaded, 0U) << "no document of " << corpus << " was accepted by the reader";
}

}  // namespace
