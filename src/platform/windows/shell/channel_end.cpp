#include "platform/windows/shell/channel_end.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "core/win32_handle.hpp"

namespace tovrin::windows_shell {
namespace {

// What one read asks the pipe for, and the most one write hands it: small enough that
// queued_bytes moves while a long reply goes out.
constexpr DWORD kChunkBytes = 64 * 1024;

bool is_pipe(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) == FILE_TYPE_PIPE;
}

}  // namespace

struct ChannelEnd::Shared {
  Shared(HANDLE read_handle, HANDLE write_handle, std::size_t max_line_bytes, app::EventLoop& event_loop)
      : read(read_handle), write(write_handle), reader(max_line_bytes), loop(&event_loop) {}

  // Hands work to the loop, unless the end has gone. Under mutex.
  void post_locked(std::function<void()> work) {
    if (loop != nullptr) loop->post(std::move(work));
  }

  Win32Handle read;
  Win32Handle write;
  app::ChannelReader reader;  // the reading thread's alone
  Win32Handle reading_thread;
  Win32Handle writing_thread;

  std::mutex mutex;
  std::condition_variable changed;
  // Null once the end is destroyed; the threads then stop.
  app::EventLoop* loop;
  ChannelEnd* end = nullptr;
  std::shared_ptr<bool> alive;
  // Lines handed to the loop that it has not taken yet.
  std::size_t handed = 0;
  std::deque<std::string> queue;
  std::size_t written_of_front = 0;
  std::size_t queued_bytes = 0;
  bool write_failed = false;
};

// The threads' bodies, each holding the shared part for as long as it runs.
struct PipeChannelThreads {
  using State = ChannelEnd::Shared;

  static void peer_went(State& state, const std::shared_ptr<State>& keep) {
    state.post_locked([keep] {
      if (*keep->alive) keep->end->lose_peer();
    });
  }

  static DWORD WINAPI read_lines(void* parameter) {
    std::unique_ptr<std::shared_ptr<State>> owned(static_cast<std::shared_ptr<State>*>(parameter));
    const std::shared_ptr<State> state = *owned;
    std::vector<char> buffer(kChunkBytes);
    while (true) {
      {
        std::lock_guard lock(state->mutex);
        if (state->loop == nullptr) return 0;
      }
      DWORD received = 0;
      const BOOL read = ::ReadFile(state->read.get(), buffer.data(), kChunkBytes, &received, nullptr);
      std::unique_lock lock(state->mutex);
      if (state->loop == nullptr) return 0;
      if (!read) {
        // End of stream (the peer closed its end or ended), or an error: either way
        // nothing more will come.
        peer_went(*state, state);
        return 0;
      }
      if (received == 0) continue;
      lock.unlock();
      auto lines = state->reader.feed(std::string_view(buffer.data(), received));
      lock.lock();
      if (lines.empty()) continue;
      state->handed += lines.size();
      for (auto& line : lines) {
        state->post_locked([state, line = std::move(line)]() mutable {
          {
            std::lock_guard taken(state->mutex);
            --state->handed;
          }
          state->changed.notify_all();
          if (*state->alive) state->end->deliver(std::move(line));
        });
      }
      // The next read waits until the loop has taken these.
      state->changed.wait(lock, [&] { return state->handed == 0 || state->loop == nullptr; });
    }
  }

  static DWORD WINAPI write_lines(void* parameter) {
    std::unique_ptr<std::shared_ptr<State>> owned(static_cast<std::shared_ptr<State>*>(parameter));
    const std::shared_ptr<State> state = *owned;
    std::unique_lock lock(state->mutex);
    while (true) {
      state->changed.wait(lock, [&] { return !state->queue.empty() || state->loop == nullptr; });
      if (state->loop == nullptr) return 0;
      // A copy: the loop may drop the queue while the pipe takes it.
      const std::string& front = state->queue.front();
      const std::string chunk = front.substr(
          state->written_of_front, std::min<std::size_t>(front.size() - state->written_of_front, kChunkBytes));
      lock.unlock();
      DWORD written = 0;
      const BOOL wrote =
          ::WriteFile(state->write.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr);
      lock.lock();
      if (state->loop == nullptr) return 0;
      if (!wrote) {
        state->write_failed = true;
        state->queue.clear();
        state->written_of_front = 0;
        state->queued_bytes = 0;
        peer_went(*state, state);
        return 0;
      }
      // Dropped meanwhile: the peer has gone.
      if (state->queue.empty()) continue;
      state->written_of_front += written;
      state->queued_bytes -= written;
      if (state->written_of_front == state->queue.front().size()) {
        state->queue.pop_front();
        state->written_of_front = 0;
      }
    }
  }

  static Win32Handle start(LPTHREAD_START_ROUTINE body, const std::shared_ptr<State>& state) {
    auto* parameter = new std::shared_ptr<State>(state);
    HANDLE thread = ::CreateThread(nullptr, 0, body, parameter, 0, nullptr);
    if (thread == nullptr) delete parameter;
    return Win32Handle(thread);
  }
};

Result<std::unique_ptr<ChannelEnd>> ChannelEnd::adopt(HANDLE read, HANDLE write, std::size_t max_line_bytes,
                                                      app::EventLoop& loop, ChannelHandlers handlers) {
  // Numbers from a command line may name anything: what is not a pipe is left alone.
  if (!is_pipe(read) || !is_pipe(write)) return Error{"The channel's handles are not pipes."};
  ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(write, HANDLE_FLAG_INHERIT, 0);
  auto shared = std::make_shared<Shared>(read, write, max_line_bytes, loop);
  std::unique_ptr<ChannelEnd> end(new ChannelEnd(shared, std::move(handlers)));
  shared->reading_thread = PipeChannelThreads::start(PipeChannelThreads::read_lines, shared);
  shared->writing_thread = PipeChannelThreads::start(PipeChannelThreads::write_lines, shared);
  if (!shared->reading_thread.valid() || !shared->writing_thread.valid()) {
    return Error{"The channel's threads could not be started."};
  }
  return end;
}

ChannelEnd::ChannelEnd(std::shared_ptr<Shared> shared, ChannelHandlers handlers)
    : shared_(std::move(shared)), handlers_(std::make_shared<const ChannelHandlers>(std::move(handlers))) {
  shared_->end = this;
  shared_->alive = alive_;
}

ChannelEnd::~ChannelEnd() {
  *alive_ = false;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->loop = nullptr;
  }
  shared_->changed.notify_all();
  // A thread inside ReadFile or WriteFile waits for the peer; its call is cancelled,
  // again should it have been between two calls the first time.
  for (const Win32Handle* thread : {&shared_->reading_thread, &shared_->writing_thread}) {
    if (!thread->valid()) continue;
    while (::WaitForSingleObject(thread->get(), 10) == WAIT_TIMEOUT) ::CancelSynchronousIo(thread->get());
  }
}

bool ChannelEnd::send(std::string line) {
  if (gone_ || line.find('\n') != std::string::npos) return false;
  line.push_back('\n');
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->write_failed) return false;
    shared_->queued_bytes += line.size();
    shared_->queue.push_back(std::move(line));
  }
  shared_->changed.notify_all();
  return true;
}

std::size_t ChannelEnd::queued_bytes() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->queued_bytes;
}

bool ChannelEnd::peer_gone() const {
  if (gone_) return true;
  std::lock_guard lock(shared_->mutex);
  return shared_->write_failed;
}

void ChannelEnd::deliver(app::ChannelLine line) {
  if (gone_) return;
  const auto handlers = handlers_;
  if (handlers->line) handlers->line(std::move(line));
}

void ChannelEnd::lose_peer() {
  if (gone_) return;
  gone_ = true;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->write_failed = true;
    shared_->queue.clear();
    shared_->written_of_front = 0;
    shared_->queued_bytes = 0;
  }
  const auto handlers = handlers_;
  if (handlers->gone) handlers->gone();
}

}  // namespace tovrin::windows_shell
