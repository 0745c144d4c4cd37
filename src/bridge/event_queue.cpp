/*
 * Turns events and channel messages into scripts and queues them under one mutex; take hands the
 * whole batch to the window's thread.
 */
#include "bridge/event_queue.h"

#include "bridge/page_messages.h"

namespace qb::bridge {

void EventQueue::set_wake(std::function<void()> wake) {
  std::lock_guard lock(mu_);
  wake_ = std::move(wake);
}

void EventQueue::emit(std::string_view event, const Json& payload) { push(event_script(event, payload)); }

void EventQueue::send(ChannelId channel, const Json& message) { push(channel_script(channel, message)); }

// wake is copied under the lock but called after the lock is released, so a wake callback that
// calls take does not block on mu_.
void EventQueue::push(std::string script) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mu_);
    scripts_.push_back(std::move(script));
    wake = wake_;
  }
  if (wake) wake();
}

std::vector<std::string> EventQueue::take() {
  std::lock_guard lock(mu_);
  // Swaps in an empty vector, so the lock is held only for the swap.
  return std::exchange(scripts_, {});
}

}  // namespace qb::bridge
