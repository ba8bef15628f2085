/*
 * Runs queued commands one at a time on a worker thread and posts each reply to the event loop.
 * submit() appends a job and wakes run(), which takes the oldest, calls the handler and posts the
 * result. The mutex guards the jobs and both flags, through which stop() decides whether to join
 * the thread or detach it.
 */
#include "app/page/command_worker.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace tovrin::app {

struct CommandWorker::Queue {
  struct Job {
    std::string message;
    Reply reply;
    std::function<bool()> still_wanted;
  };
  explicit Queue(Handler h) : handler(std::move(h)) {}

  Handler handler;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> jobs;
  bool stopping = false;
  // Set under the same lock that removes the job, so stop() sees a job either still queued or
  // running.
  bool busy = false;
};

// The thread's own shared_ptr copy keeps the queue and handler alive after a detach.
CommandWorker::CommandWorker(Handler handler, EventLoop& loop)
    : queue_(std::make_shared<Queue>(std::move(handler))), thread_([queue = queue_, &loop] { run(queue, loop); }) {}

// Destroying a joinable std::thread would terminate the process, so it is joined or detached
// first.
CommandWorker::~CommandWorker() { (void)stop(); }

void CommandWorker::submit(std::string message, Reply reply, std::function<bool()> still_wanted) {
  {
    std::lock_guard lock(queue_->mutex);
    if (queue_->stopping) return;
    queue_->jobs.push_back(Queue::Job{std::move(message), std::move(reply), std::move(still_wanted)});
  }
  queue_->wake.notify_one();
}

bool CommandWorker::stop() {
  if (stopped_) return true;
  stopped_ = true;
  bool idle = false;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->stopping = true;
    queue_->jobs.clear();
    idle = !queue_->busy;
  }
  if (!idle) {
    // The thread leaves on its own once the command returns; it touches only the
    // shared queue after that, never the event loop.
    thread_.detach();
    return false;
  }
  queue_->wake.notify_one();
  thread_.join();
  return true;
}

void CommandWorker::run(const std::shared_ptr<Queue>& queue, EventLoop& loop) {
  for (;;) {
    Queue::Job job;
    {
      std::unique_lock lock(queue->mutex);
      queue->wake.wait(lock, [&queue] { return queue->stopping || !queue->jobs.empty(); });
      if (queue->stopping) return;
      job = std::move(queue->jobs.front());
      queue->jobs.pop_front();
      queue->busy = true;
    }
    std::string envelope;
    // Runs unlocked, so submit() and stop() need not wait for a slow command.
    if (!job.still_wanted || job.still_wanted()) envelope = queue->handler(job.message);
    std::lock_guard lock(queue->mutex);
    queue->busy = false;
    if (queue->stopping) return;
    // Posted under the lock, so stop() cannot return while the loop is being handed
    // the reply.
    loop.post([reply = std::move(job.reply), envelope = std::move(envelope)] { reply(envelope); });
  }
}

}  // namespace tovrin::app
