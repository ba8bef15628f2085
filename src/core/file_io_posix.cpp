// POSIX file operations of the core (Linux, and any other POSIX system).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "core/file_io.hpp"
#include "core/text.hpp"

namespace tovrin::file_io {
namespace {

Error os_error(int code) { return Error{os_error_text(code)}; }

// Closes a descriptor when it leaves scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release_and_close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string temporary_name(const std::filesystem::path& target) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  for (int i = 0; i < 10; ++i) suffix += kDigits[rng() % 36];
  return "." + target.filename().string() + "." + suffix + ".tmp";
}

}  // namespace

std::string os_error_text(int code) {
  std::string message = std::strerror(code);
  message = std::string(text::trim(message));
  return message + " (os error " + std::to_string(code) + ")";
}

Result<FileTimes> stat_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return os_error(errno);
  const auto seconds = st.st_mtim.tv_sec;
  return FileTimes{seconds < 0 ? 0u : static_cast<std::uint64_t>(seconds)};
}

bool is_directory(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<std::string> read_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return os_error(errno);

  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return os_error(errno);
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);

  // Read straight into the result: one allocation, no bounce buffer. The size is
  // only a hint; a file that grows or shrinks meanwhile is still read to its end.
  std::string content;
  std::size_t used = 0;
  content.resize(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096);
  for (;;) {
    if (used == content.size()) content.resize(content.size() * 2);
    const ssize_t n = ::read(fd.get(), content.data() + used, content.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  content.resize(used);
  return content;
}

Result<void> create_directories(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return os_error(ec.value());
  if (!file_io::is_directory(path)) return os_error(ENOTDIR);
  return {};
}

Result<void> replace_file(const std::filesystem::path& requested, std::string_view bytes) {
  // Replace what a link points at, not the link itself, as a write in place would.
  std::filesystem::path target = requested;
  std::error_code ec;
  if (std::filesystem::is_symlink(requested, ec)) {
    auto resolved = std::filesystem::weakly_canonical(requested, ec);
    if (!ec) target = resolved;
  }

  // The rename below needs only the folder's permission; ask the file itself first
  // so a read-only target still refuses, as it would for a write in place.
  bool existed = false;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    existed = true;
    if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
    Fd probe(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!probe.valid()) return os_error(errno);
  } else if (errno != ENOENT) {
    return os_error(errno);
  }

  const auto temp = target.parent_path() / temporary_name(target);
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd.valid()) return os_error(errno);

  auto fail = [&](int code) {
    fd.reset();
    ::unlink(temp.c_str());
    return os_error(code);
  };

  if (auto written = write_all(fd.get(), bytes); !written) {
    fd.reset();
    ::unlink(temp.c_str());
    return std::move(written).take_error();
  }
  // A fresh file takes the umask's mode; a replaced one keeps its own.
  if (existed && ::fchmod(fd.get(), st.st_mode & 07777) != 0) return fail(errno);
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (fd.release_and_close() != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    return os_error(code);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    return os_error(code);
  }
  // Make the rename itself durable.
  Fd dir(::open(target.parent_path().empty() ? "." : target.parent_path().c_str(),
                O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
  return {};
}

}  // namespace tovrin::file_io
