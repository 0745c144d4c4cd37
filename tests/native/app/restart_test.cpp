/*
 * Checks that restart_process returns 1 and logs the reason, both when the executable path is
 * empty and when it names a file missing from a fresh temporary directory.
 */
#include <gtest/gtest.h>

#include "app/restart.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using namespace qb;

TEST(Restart, AnUnknownOrMissingExecutableIsLoggedAndEndsWithAFailureStatus) {
  test::TempDir dir;
  const std::string missing = (dir.path() / "quenbrook").string();
  const struct {
    std::string executable;
    std::string logged;
  } cases[] = {
      {"", "error process: cannot restart: the path of the running executable is unknown"},
      {missing, "error process: restarting " + missing + " failed: No such file or directory"},
  };
  for (const auto& c : cases) {
    test::LogCapture log;
    // argv must be a writable, null-terminated array of char*, as restart_process takes it.
    char arg0[] = "quenbrook";
    char* argv[] = {arg0, nullptr};
    EXPECT_EQ(app::restart_process(c.executable, argv), 1) << c.executable;
    EXPECT_TRUE(log.has(c.logged)) << c.executable;
  }
}
