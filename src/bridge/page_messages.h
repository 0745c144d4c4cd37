#pragma once
// The texts that cross to the page: command answers and event deliveries.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/args.h"
#include "common/result.h"

namespace qb::bridge {

// {"ok":true,"value":…} or {"ok":false,"error":"…"}; the injected bridge
// turns the latter into a rejection with the plain text.
std::string encode_reply(const Result<Json>& r);

// Scripts the window evaluates to deliver an event or a channel message.
std::string event_script(std::string_view event, const Json& payload);
std::string channel_script(ChannelId channel, const Json& message);

// JSON text that never throws on invalid UTF-8 (bad bytes are replaced).
std::string to_json_text(const Json& j);

}  // namespace qb::bridge
