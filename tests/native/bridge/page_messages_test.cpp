/*
 * Checks the texts the bridge sends to the page: replies carrying a value or an error, event
 * scripts that keep the event name inside a JSON string, and invalid UTF-8 replaced rather than
 * thrown. It also checks that EventQueue keeps emission order across threads and calls its wake
 * function once per push.
 */
#include <gtest/gtest.h>

#include <thread>

#include "bridge/event_queue.h"
#include "bridge/page_messages.h"

using namespace qb;
using namespace qb::bridge;

TEST(PageMessages, RepliesCarryValueOrPlainErrorText) {
  EXPECT_EQ(encode_reply(Json{{"a", 1}}), R"({"ok":true,"value":{"a":1}})");
  EXPECT_EQ(encode_reply(Json()), R"({"ok":true,"value":null})");
  EXPECT_EQ(encode_reply(Failure{"Already connected"}), R"({"ok":false,"error":"Already connected"})");
}

TEST(PageMessages, EventNameCannotBreakOutOfTheScript) {
  // The name is JSON-escaped, so its quotes become \" and it stays a single string argument of
  // __deliver.
  std::string s = event_script("x\");alert(1);(\"", Json(nullptr));
  EXPECT_EQ(s, R"(window.hostBridge&&window.hostBridge.__deliver("x\");alert(1);(\"",null);)");
}

TEST(PageMessages, InvalidUtf8InPayloadIsReplacedNotThrown) {
  // The byte 0xFF is not valid UTF-8, so it becomes U+FFFD, written as the bytes EF BF BD.
  EXPECT_EQ(to_json_text(Json(std::string("a\xff" "b"))), "\"a\xEF\xBF\xBD" "b\"");
}

TEST(EventQueue, KeepsEmissionOrderAcrossThreadsAndWakesPerPush) {
  EventQueue q;
  std::atomic<int> wakes{0};
  q.set_wake([&] { ++wakes; });
  std::thread t([&] {
    for (int i = 0; i < 100; ++i) q.emit("serial-gps-position", Json(i));
  });
  t.join();
  // Channel messages share the same queue, so a send after the join lands after all 100 emits.
  q.send(ChannelId{3}, Json{{"event", "Finished"}});
  auto scripts = q.take();
  ASSERT_EQ(scripts.size(), 101u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(scripts[i], event_script("serial-gps-position", Json(i)));
  EXPECT_EQ(scripts[100], R"(window.hostBridge&&window.hostBridge.__deliverChannel(3,{"event":"Finished"});)");
  // 100 emits plus one send give 101 wakes, and take leaves the queue empty.
  EXPECT_EQ(wakes.load(), 101);
  EXPECT_TRUE(q.take().empty());
}
