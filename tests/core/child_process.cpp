/*
 * Forks a child that runs the body and sends its text back through a pipe, so limits and dropped
 * rights end with the child. The child applies the limits, runs the body, writes the string and
 * leaves through _exit, skipping exit handlers copied from the parent. The parent reads to end of
 * file before it waits, because a child blocked on a full pipe would never exit.
 */
#include "child_process.hpp"

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace tovrin::testing {

std::string run_in_child(const std::function<std::string()>& body, const ChildLimits& limits) {
  int fds[2];
  if (::pipe(fds) != 0) return "child failed: no pipe";
  const pid_t pid = ::fork();
  if (pid < 0) return "child failed: no fork";
  if (pid == 0) {
    ::close(fds[0]);
    if (limits.max_file_size) {
      // Writes past the limit then fail with EFBIG instead of killing the process.
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(*limits.max_file_size), static_cast<rlim_t>(*limits.max_file_size)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    }
    if (limits.unprivileged && ::geteuid() == 0) {
      // Groups go first: once the user id is dropped, the process may no longer change them.
      if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
          ::setresuid(65534, 65534, 65534) != 0)
        ::_exit(3);
    }
    const std::string out = body();
    std::size_t written = 0;
    while (written < out.size()) {
      const ssize_t n = ::write(fds[1], out.data() + written, out.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // This is the raw wait status: on Linux, _exit(3) reads as 768.
    return "child failed: status " + std::to_string(status);
  }
  return out;
}

}  // namespace tovrin::testing
