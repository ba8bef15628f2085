#pragma once

// Helpers for tests that drive the real desktop services of the session that
// scripts/with-session starts: running the desktop's own tools, temporary
// folders, and environment variables set for one test.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::testing {

struct Run {
  int exit_status = -1;
  std::string out;
  std::string err;
};

// Runs argv (no shell) with stdin_text on its standard input and waits for it.
Run run(const std::vector<std::string>& argv, const std::string& stdin_text = {});

// A fresh folder under the session's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) one environment variable until destroyed.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// True when the environment variable is set to "1".
bool env_flag(const char* name);

std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);

}  // namespace tovrin::testing
