#pragma once

// The page host's requests that wait for their replies, by number. Replies may come
// back in any order (the bridge answers each as its command ends); one that no request
// waits for (never sent, or answered already) is refused, never handed to the page.

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tovrin::app {

// Waiting: what the page's side needs to deliver the reply (the web view's reply
// handle, the web message's own number).
template <class Waiting>
class PendingReplies {
 public:
  // The number for the next request, which then waits.
  std::int64_t add(Waiting waiting) {
    const std::int64_t id = next_id_++;
    waiting_.emplace(id, std::move(waiting));
    return id;
  }

  // What request id waited with; nothing when no request waits for that number.
  std::optional<Waiting> take(std::int64_t id) {
    const auto found = waiting_.find(id);
    if (found == waiting_.end()) return std::nullopt;
    Waiting waiting = std::move(found->second);
    waiting_.erase(found);
    return waiting;
  }

  // Every request still waiting, oldest first, for when the channel has gone: none
  // of them will be answered now.
  std::vector<Waiting> take_all() {
    std::vector<Waiting> all;
    all.reserve(waiting_.size());
    for (auto& [id, waiting] : waiting_) all.push_back(std::move(waiting));
    waiting_.clear();
    return all;
  }

  bool empty() const { return waiting_.empty(); }

 private:
  std::int64_t next_id_ = 1;
  std::map<std::int64_t, Waiting> waiting_;
};

}  // namespace tovrin::app
