/*
 * Runs command-line tools for the tests and provides folders and environment variables that are
 * put back by destructors. A program is started without a shell, fed its input and waited for;
 * failure to start or talk to it throws, while a program that itself fails is reported through its
 * exit status. Environment changes affect the whole process, so nested scopes for one variable
 * must end in reverse order.
 */
#include "session_support.hpp"

#include <gio/gio.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tovrin::testing {
namespace {

std::string bytes_text(GBytes* bytes) {
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data ? data : "", size);
  g_bytes_unref(bytes);
  return text;
}

}  // namespace

Run run(const std::vector<std::string>& argv, const std::string& stdin_text) {
  std::vector<const char*> args;
  for (const auto& a : argv) args.push_back(a.c_str());
  args.push_back(nullptr);

  GError* error = nullptr;
  const auto flags = static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                   G_SUBPROCESS_FLAGS_STDERR_PIPE);
  GSubprocess* process = g_subprocess_newv(args.data(), flags, &error);
  if (!process) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot start " + argv.front() + ": " + message);
  }
  GBytes* input = g_bytes_new(stdin_text.data(), stdin_text.size());
  GBytes* out = nullptr;
  GBytes* err = nullptr;
  // Writes the input, closes it and drains both outputs together, so a child cannot stall on a
  // full pipe.
  const gboolean done = g_subprocess_communicate(process, input, nullptr, &out, &err, &error);
  g_bytes_unref(input);
  Run result;
  // Converted before the failure check, so that the buffers are released on both paths; a null one
  // becomes empty text.
  result.out = bytes_text(out);
  result.err = bytes_text(err);
  if (!done) {
    const std::string message = error->message;
    g_error_free(error);
    g_object_unref(process);
    throw std::runtime_error("cannot talk to " + argv.front() + ": " + message);
  }
  // A child killed by signal 9 gives 128 + 9 = 137, as in a shell.
  result.exit_status = g_subprocess_get_if_exited(process) ? g_subprocess_get_exit_status(process)
                                                           : 128 + g_subprocess_get_term_sig(process);
  g_object_unref(process);
  return result;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/platform-test.XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so pattern then holds the real path.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed deletion from throwing out of a destructor.
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
  // Copied before the change, which may invalidate the pointer from getenv; an unset variable
  // leaves previous_ empty, and the destructor then unsets it again.
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  if (value)
    ::setenv(name_.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (previous_)
    ::setenv(name_.c_str(), previous_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

bool env_flag(const char* name) {
  const char* value = std::getenv(name);
  return value && std::string(value) == "1";
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace tovrin::testing
