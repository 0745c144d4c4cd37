#include "bridge/page_messages.h"

namespace qb::bridge {

std::string to_json_text(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string encode_reply(const Result<Json>& r) {
  Json out;
  if (r.ok()) {
    out["ok"] = true;
    out["value"] = r.value();
  } else {
    out["ok"] = false;
    out["error"] = r.error();
  }
  return to_json_text(out);
}

// JSON is valid JavaScript expression syntax, so the payload is written
// inline; the event name goes through JSON as well, so no page-visible
// text is ever spliced raw into a script.
std::string event_script(std::string_view event, const Json& payload) {
  return "window.hostBridge&&window.hostBridge.__deliver(" + to_json_text(std::string(event)) + "," +
         to_json_text(payload) + ");";
}

std::string channel_script(ChannelId channel, const Json& message) {
  return "window.hostBridge&&window.hostBridge.__deliverChannel(" + std::to_string(channel.value) + "," +
         to_json_text(message) + ");";
}

}  // namespace qb::bridge
