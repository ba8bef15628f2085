// POSIX file operations of the core (Linux, and any other POSIX system).

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/file_io.hpp"
#include "core/temporary_name.hpp"
#include "core/text.hpp"

namespace tovrin::file_io {
namespace {

// Said of a pipe, socket or device, for which the system has no error of its own.
constexpr std::string_view kNotRegular = "Not a regular file (a pipe, a socket or a device)";

// Links followed by hand before giving up, as the kernel's own limit does.
constexpr int kMaxLinkHops = 40;

Error os_error(int code) { return Error{os_error_text(code)}; }

bool has_nul(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }

std::int64_t ticks(const struct timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

FileInfo info_of(const struct stat& st) {
  FileInfo info;
  const auto seconds = st.st_mtim.tv_sec;
  info.modified_unix_seconds = seconds < 0 ? 0u : static_cast<std::uint64_t>(seconds);
  info.modified_at = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(ticks(st.st_mtim))));
  info.stamp.volume = static_cast<std::uint64_t>(st.st_dev);
  info.stamp.file_id = static_cast<std::uint64_t>(st.st_ino);
  info.stamp.size = static_cast<std::uint64_t>(st.st_size);
  info.stamp.modified_ticks = ticks(st.st_mtim);
  info.stamp.changed_ticks = ticks(st.st_ctim);
  return info;
}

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

// Removes the temporary files that earlier writes of the same target left in its
// folder when they never reached the rename, once they are old enough not to be
// another writer's. Only regular files of exactly the writer's naming go; a link of
// that name is left (and never followed), as is a folder or anything else. Cleaning
// is a courtesy to the member's disk: whatever fails here is passed over in silence
// and the write goes on.
void remove_stale_temporaries(const std::filesystem::path& folder, std::string_view target_name) {
  DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
  if (listing == nullptr) return;
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t stale_before = ticks(now) - std::int64_t{kStaleTemporaryAge.count()} * 1'000'000'000;
  const int at = ::dirfd(listing);
  while (const struct dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!is_temporary_name_for(name, target_name)) continue;
    struct stat st {};
    if (::fstatat(at, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || ticks(st.st_mtim) > stale_before) continue;
    // Without AT_REMOVEDIR, unlinkat refuses a folder put in its place meanwhile, and
    // a link put there is removed itself, never what it points at.
    (void)::unlinkat(at, entry->d_name, 0);
  }
  ::closedir(listing);
}

// The file a write to path lands in: links followed one by one, so that a dangling
// link leads to the name its target will be created under.
Result<std::filesystem::path> follow_links(std::filesystem::path path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      return os_error(errno);
    }
    if (!S_ISLNK(st.st_mode)) return path;
    std::error_code ec;
    auto next = std::filesystem::read_symlink(path, ec);
    if (ec) return os_error(ec.value());
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return os_error(ELOOP);
}

// Writes over the file where it stands: the fallback for a folder that cannot take
// a new file. Not atomic, which is why it is only the fallback.
Result<void> write_in_place(const std::filesystem::path& target, std::string_view bytes) {
  Fd fd(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return os_error(errno);
  if (auto written = write_all(fd.get(), bytes); !written) return written;
  if (::fsync(fd.get()) != 0) return os_error(errno);
  if (fd.release_and_close() != 0) return os_error(errno);
  return {};
}

}  // namespace

std::string os_error_text(int code) {
  std::string message = std::strerror(code);
  message = std::string(text::trim(message));
  return message + " (os error " + std::to_string(code) + ")";
}

std::filesystem::path system_form(const std::filesystem::path& path) { return path; }

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(std::string(text)); }

std::string path_to_utf8(const std::filesystem::path& path) { return path.native(); }

Result<FileInfo> stat_file(const std::filesystem::path& path) {
  if (has_nul(path)) return Error{std::string(kNulInPath)};
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return os_error(errno);
  return info_of(st);
}

bool is_directory(const std::filesystem::path& path) {
  struct stat st {};
  return !has_nul(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::filesystem::path& path) {
  struct stat st {};
  return !has_nul(path) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<std::string> read_file(const std::filesystem::path& path) {
  if (has_nul(path)) return Error{std::string(kNulInPath)};
  // Look before opening: opening some devices has effects of its own.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return os_error(errno);
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(st.st_mode)) return Error{std::string(kNotRegular)};

  // Non-blocking, so that a pipe swapped in since the look above cannot hold the
  // open; the check on the open descriptor then refuses it.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return os_error(errno);
  if (::fstat(fd.get(), &st) != 0) return os_error(errno);
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(st.st_mode)) return Error{std::string(kNotRegular)};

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
  if (has_nul(path)) return Error{std::string(kNulInPath)};
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return os_error(ec.value());
  if (!file_io::is_directory(path)) return os_error(ENOTDIR);
  return {};
}

Result<void> replace_file(const std::filesystem::path& requested, std::string_view bytes) {
  if (has_nul(requested)) return Error{std::string(kNulInPath)};
  // Replace what a link points at, not the link itself, as a write in place would.
  auto followed = follow_links(requested);
  if (!followed) return std::move(followed).take_error();
  const std::filesystem::path& target = *followed;

  // The rename below needs only the folder's permission; ask the file itself first
  // so a read-only target still refuses, as it would for a write in place.
  bool existed = false;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    existed = true;
    if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
    if (!S_ISREG(st.st_mode)) return Error{std::string(kNotRegular)};
    Fd probe(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!probe.valid()) return os_error(errno);
  } else if (errno != ENOENT) {
    return os_error(errno);
  }

  const std::string target_name = target.filename().native();
  remove_stale_temporaries(target.parent_path(), target_name);
  const auto temp = target.parent_path() / temporary_name(std::string_view(target_name));
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd.valid()) {
    const int code = errno;
    // A folder that refuses new files may still hold a file we may write.
    if (existed && (code == EACCES || code == EPERM)) return write_in_place(target, bytes);
    return os_error(code);
  }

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
  Fd dir(::open(target.parent_path().empty() ? "." : target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
  return {};
}

Result<void> append_file(const std::filesystem::path& path, std::string_view bytes) {
  if (has_nul(path)) return Error{std::string(kNulInPath)};
  // Non-blocking, so that a pipe put in the file's place cannot hold the open.
  Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
  if (!fd.valid()) return os_error(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return Error{std::string(kNotRegular)};
  if (auto written = write_all(fd.get(), bytes); !written) return written;
  if (fd.release_and_close() != 0) return os_error(errno);
  return {};
}

Result<void> move_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (has_nul(from) || has_nul(to)) return Error{std::string(kNulInPath)};
  if (::rename(from.c_str(), to.c_str()) != 0) return os_error(errno);
  return {};
}

}  // namespace tovrin::file_io
