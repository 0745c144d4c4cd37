#pragma once
// Native → page messages. Implementations must accept calls from any thread
// and deliver them in the order they were made.
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/args.h"

namespace qb::bridge {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // To every listener of `event` in the page.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // To the `onmessage` of one progress channel.
  virtual void send(ChannelId channel, const Json& message) = 0;
};

}  // namespace qb::bridge
