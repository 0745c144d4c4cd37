#pragma once
// Events from any thread, queued in emission order for the window's thread.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/events.h"

namespace qb::bridge {

class EventQueue : public EventSink {
 public:
  // `wake` is called after each push; the window schedules a drain on its
  // own thread. Before a window exists, events wait in the queue.
  void set_wake(std::function<void()> wake);

  void emit(std::string_view event, const Json& payload) override;
  void send(ChannelId channel, const Json& message) override;

  // Scripts to evaluate, oldest first; the queue is left empty.
  std::vector<std::string> take();

 private:
  void push(std::string script);
  std::mutex mu_;
  std::vector<std::string> scripts_;
  std::function<void()> wake_;
};

}  // namespace qb::bridge
