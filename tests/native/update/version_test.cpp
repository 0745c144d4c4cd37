/*
 * Checks parse_version: two or three dot-separated number groups are accepted, with text() always
 * printing three groups; every other form fails with one fixed message; and parsed versions order
 * by comparing groups as numbers.
 */
#include <gtest/gtest.h>

#include "update/version.h"

using qb::update::parse_version;

TEST(Version, ReadsTwoOrThreeGroups) {
  // Each pair is an input and the text() it must give; a missing third group is printed as 0.
  const std::pair<const char*, const char*> cases[] = {
      {"4.176", "4.176.0"}, {"4.176.0", "4.176.0"}, {"4.176.2", "4.176.2"}, {"10.0.13", "10.0.13"}, {"0.1", "0.1.0"}};
  for (const auto& [in, want] : cases) {
    auto v = parse_version(in);
    ASSERT_TRUE(v) << in;
    EXPECT_EQ(v.value().text(), want) << in;
  }
}

TEST(Version, RefusesAnythingElse) {
  for (const char* in : {"", "4", "4.", ".4", "4..1", "4.1.2.3", "4.176-beta", "v4.176", " 4.1", "4.1.x",
                         "1234567890123456789.0"}) {
    auto v = parse_version(in);
    ASSERT_FALSE(v) << in;
    // The message quotes the input verbatim, so the empty case yields two adjacent quotes.
    EXPECT_EQ(v.error(), "update: \"" + std::string(in) + "\" is not a version");
  }
}

TEST(Version, ComparesGroupsAsNumbers) {
  auto v = [](const char* s) { return parse_version(s).value(); };
  EXPECT_LT(v("4.176.0"), v("4.177.0"));
  EXPECT_LT(v("4.176.9"), v("4.176.10"));  // not text order
  EXPECT_LT(v("4.99.0"), v("4.176.0"));
  EXPECT_LT(v("4.176.0"), v("5.0.0"));
  // The omitted third group counts as zero, so both forms compare equal.
  EXPECT_EQ(v("4.176"), v("4.176.0"));
  EXPECT_GT(v("4.176.1"), v("4.176"));
}
