/*
 * Each command is tagged with the document current at submit, and counted until its deliver
 * returns, even with a null envelope.
 */
#include "app/page/page_commands.hpp"

#include <utility>

namespace tovrin::app {

PageCommands::PageCommands(Handler handler, EventLoop& loop, BusyChanged busy_changed)
    : busy_changed_(std::move(busy_changed)), worker_(std::move(handler), loop) {}

void PageCommands::submit(std::string message, Deliver deliver) {
  // Three overlapping commands report true once, at the first; false follows when the last is
  // answered.
  if (++unanswered_ == 1 && busy_changed_) busy_changed_(true);
  worker_.submit(std::move(message),
                 [this, asked_by = document_, deliver = std::move(deliver)](const std::string& envelope) {
                   deliver(asked_by == document_ ? &envelope : nullptr);
                   answered();
                 });
}

void PageCommands::answered() {
  if (--unanswered_ == 0 && busy_changed_) busy_changed_(false);
}

}  // namespace tovrin::app
