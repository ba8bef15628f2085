#include "platform/windows/shell/channel_child.hpp"

#include <mutex>
#include <utility>

#include "app/page/page_host_arguments.hpp"
#include "core/file_io.hpp"
#include "platform/windows/shell/channel_argument.hpp"
#include "platform/windows/shell/command_line.hpp"
#include "platform/windows/wide_text.hpp"

namespace tovrin::windows_shell {
namespace {

Error last_error(const std::string& what) {
  return Error{what + ": " + file_io::os_error_text(static_cast<int>(::GetLastError()))};
}

// The child's ends are inheritable from their making until the child has them. A
// start elsewhere in this process that inherits every inheritable handle could take
// them meanwhile; this process's own starts at least wait for each other.
std::mutex& spawn_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The attribute list that names the only handles a child inherits.
class InheritedHandles {
 public:
  explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    initialised_ = true;
    ready_ = ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                         handles_.size() * sizeof(HANDLE), nullptr, nullptr) != FALSE;
  }
  ~InheritedHandles() {
    if (initialised_) ::DeleteProcThreadAttributeList(list());
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;

  bool ready() const { return ready_; }
  LPPROC_THREAD_ATTRIBUTE_LIST list() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()); }

 private:
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> storage_;
  bool initialised_ = false;
  bool ready_ = false;
};

// A copy of this process's standard error for the child, when it has one.
Win32Handle inheritable_standard_error() {
  HANDLE errors = ::GetStdHandle(STD_ERROR_HANDLE);
  if (errors == nullptr || errors == INVALID_HANDLE_VALUE) return {};
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), errors, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return {};
  }
  return Win32Handle(copy);
}

Result<Win32Handle> job_that_kills_on_close() {
  // Not inheritable: nothing but this process may hold it open.
  Win32Handle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) return last_error("Could not make a job object");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    return last_error("Could not limit the job object");
  }
  return job;
}

}  // namespace

Result<std::unique_ptr<ChannelChild>> ChannelChild::start(const std::filesystem::path& program,
                                                          const std::vector<std::string>& arguments,
                                                          std::size_t max_line_bytes, app::EventLoop& loop,
                                                          ChannelHandlers handlers,
                                                          std::function<void(Exit how)> exited) {
  auto job = job_that_kills_on_close();
  if (!job) return std::move(job).take_error();

  const std::lock_guard spawning(spawn_mutex());
  HANDLE to_child_read = nullptr, to_child_write = nullptr, from_child_read = nullptr, from_child_write = nullptr;
  if (!::CreatePipe(&to_child_read, &to_child_write, nullptr, 0)) return last_error("Could not make a channel");
  Win32Handle child_read(to_child_read), parent_write(to_child_write);
  if (!::CreatePipe(&from_child_read, &from_child_write, nullptr, 0)) return last_error("Could not make a channel");
  Win32Handle parent_read(from_child_read), child_write(from_child_write);
  ::SetHandleInformation(child_read.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  ::SetHandleInformation(child_write.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  Win32Handle errors = inheritable_standard_error();

  std::vector<HANDLE> inherited{child_read.get(), child_write.get()};
  if (errors.valid()) inherited.push_back(errors.get());
  InheritedHandles attributes(inherited);
  if (!attributes.ready()) return last_error("Could not name the handles the child inherits");

  std::vector<std::wstring> words{program.wstring()};
  for (const auto& argument : arguments) words.push_back(wide_text::from_utf8(argument));
  words.push_back(
      wide_text::from_utf8(app::channel_argument(channel_handles_text({child_read.get(), child_write.get()}))));
  std::wstring line = command_line(words);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  // Its own standard handles: none for input and output, this process's error.
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdError = errors.get();
  startup.lpAttributeList = attributes.list();
  PROCESS_INFORMATION started{};
  const std::wstring path = program.wstring();
  if (!::CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo,
                        &started)) {
    return last_error("Could not start " + wide_text::to_utf8(path).value_or("the page host"));
  }
  Win32Handle process(started.hProcess);
  Win32Handle thread(started.hThread);
  // In the job before it runs a single instruction: nothing it starts escapes it.
  if (!::AssignProcessToJobObject(job->get(), process.get())) {
    auto error = last_error("Could not put the page host into its job object");
    ::TerminateProcess(process.get(), kKilledExitCode);
    return error;
  }
  ::ResumeThread(thread.get());
  // The child has its ends now; this process keeps only its own.
  child_read.reset();
  child_write.reset();
  errors.reset();

  std::unique_ptr<ChannelChild> child(
      new ChannelChild(std::move(process), started.dwProcessId, std::move(*job), loop, std::move(exited)));
  // Taken by the channel end, which closes them.
  auto channel =
      ChannelEnd::adopt(parent_read.release(), parent_write.release(), max_line_bytes, loop, std::move(handlers));
  if (!channel) return std::move(channel).take_error();  // the child is killed with its job
  child->channel_ = std::move(*channel);
  if (!::RegisterWaitForSingleObject(&child->exit_wait_, child->process_.get(), on_signalled, child.get(), INFINITE,
                                     WT_EXECUTEONLYONCE)) {
    return last_error("Could not watch the page host");
  }
  return child;
}

ChannelChild::ChannelChild(Win32Handle process, DWORD pid, Win32Handle job, app::EventLoop& loop,
                           std::function<void(Exit)> exited)
    : PageHostChild(std::make_unique<Win32LoopTimer>()),
      process_(std::move(process)),
      pid_(pid),
      job_(std::move(job)),
      loop_(loop),
      exited_(std::move(exited)) {}

ChannelChild::~ChannelChild() {
  // Waits for a report in progress, which only posts to the loop.
  if (exit_wait_ != nullptr) ::UnregisterWaitEx(exit_wait_, INVALID_HANDLE_VALUE);
  *alive_ = false;
  if (running_) ::TerminateJobObject(job_.get(), kKilledExitCode);
  // The channel's threads end on the broken pipes.
  channel_.reset();
}

void CALLBACK ChannelChild::on_signalled(void* self, BOOLEAN) {
  auto& child = *static_cast<ChannelChild*>(self);
  child.loop_.post([&child, alive = child.alive_] {
    if (*alive) child.on_exited();
  });
}

void ChannelChild::kill() {
  // The job ends the child and whatever it started; until the exit has been reported
  // the handle is still this child's.
  if (!running_) return;
  killed_ = true;
  ::TerminateJobObject(job_.get(), kKilledExitCode);
}

void ChannelChild::on_exited() {
  running_ = false;
  ended();
  // Read first, as the child left it: the job's end below must not speak for it.
  Exit how{0, killed_};
  if (!::GetExitCodeProcess(process_.get(), &how.status)) how.status = kKilledExitCode;
  // A kill asked for as the child was already ending (its channel broke first, say)
  // did not end it: its own status says how it ended.
  if (how.status != kKilledExitCode) how.killed = false;
  // What the child left running in its job (the web view's processes) ends with it.
  ::TerminateJobObject(job_.get(), kKilledExitCode);
  // Moved out first: exited may destroy the ChannelChild.
  auto exited = std::move(exited_);
  if (exited) exited(how);
}

}  // namespace tovrin::windows_shell
