/*
 * Checks the bridge's page secret: make_page_secret gives 64 lowercase hex characters that differ
 * on each call, same_secret matches only identical text, and bridge_script puts the secret,
 * quoted, in place of its template marker and posts it with each message.
 */
#include <gtest/gtest.h>

#include <set>

#include "bridge/page_secret.h"

using namespace qb::bridge;

TEST(PageSecret, IsSixtyFourHexDigitsAndNewEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    const std::string s = make_page_secret();
    ASSERT_EQ(s.size(), 64u);
    EXPECT_EQ(s.find_first_not_of("0123456789abcdef"), std::string::npos) << s;
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 8u);
}

TEST(PageSecret, OnlyTheSameTextMatches) {
  const std::string s = make_page_secret();
  std::string last_changed = s;
  // Swapping the last character between '0' and '1' always gives a string of the same length that
  // differs, whatever the secret ends with.
  last_changed.back() = last_changed.back() == '0' ? '1' : '0';
  EXPECT_TRUE(same_secret(s, s));
  EXPECT_FALSE(same_secret(s, last_changed));
  EXPECT_FALSE(same_secret(s, s.substr(0, 63)));
  EXPECT_FALSE(same_secret(s, s + "0"));
  EXPECT_FALSE(same_secret(s, ""));
}

TEST(PageSecret, TheBridgeScriptSendsItsSecretWithEveryMessage) {
  const std::string s = make_page_secret();
  const std::string script = bridge_script(s);
  EXPECT_EQ(script.find("@PAGE_SECRET@"), std::string::npos);
  const std::size_t at = script.find("'" + s + "'");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(script.find(s, at + 1 + s.size()), std::string::npos) << "the secret appears once";
  EXPECT_NE(script.find("postMessage({ secret, message })"), std::string::npos);
}
