/*
 * Checks how app_data_dir chooses its folder. An absolute XDG_DATA_HOME with the app id appended
 * wins, and a relative or empty one falls back to HOME/.local/share. A missing or relative HOME
 * gives an error naming the reason. All environment lookups go through fake_env.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "local_cache/app_data_dir.h"

using qb::local_cache::app_data_dir;

namespace {

// Each case replaces this map before app_data_dir reads it through fake_env.
std::map<std::string, std::string> g_env;

// Returns null for unset names, as getenv does.
const char* fake_env(const char* name) {
  auto it = g_env.find(name);
  return it == g_env.end() ? nullptr : it->second.c_str();
}

TEST(AppDataDir, FollowsXdgThenHome) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string expected;  // empty: unavailable with that reason in `reason`
    std::string reason;
  };
  const Case cases[] = {
      {{{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}, "/data/org.x.app", ""},
      {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}}, "/home/u/.local/share/org.x.app", ""},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share/org.x.app", ""},
      {{}, "", "neither XDG_DATA_HOME nor HOME is set"},
      {{{"HOME", "home"}}, "", "HOME is not an absolute path"},
  };
  for (const Case& c : cases) {
    g_env = c.env;
    auto r = app_data_dir("org.x.app", fake_env);
    if (c.expected.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.reason);
    } else {
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(r.value().string(), c.expected);
    }
  }
}

}  // namespace
