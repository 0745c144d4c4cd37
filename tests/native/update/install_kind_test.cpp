/*
 * Tests the rule that decides whether the host may replace its own executable. A table of
 * InstallFacts is checked against the exact refusal messages. read_install_facts is run on a real
 * temporary folder, a symlink and fixed paths. UpdateService must refuse a copy in the system tree
 * before it sends any request.
 */
#include "update/install_kind.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/fake_http_server.h"
#include "support/temp_dir.h"
#include "update/service.h"

using namespace qb;
using namespace qb::update;
namespace fs = std::filesystem;

TEST(InstallKind, DecidesFromTheFacts) {
  struct Case {
    const char* name;
    // Cases are initialized in field order: executable, in_system_tree, owned_by_someone_else,
    // folder_writable.
    InstallFacts facts;
    const char* error;  // nullptr: allowed
  };
  const std::string pkg =
      "update: this Quenbrook was installed by the system package manager, so updates come from the package "
      "manager (for example: sudo apt upgrade)";
  // The read-only case names the executable's parent folder, "/srv/apps", not the file. An empty
  // executable path gives the unknown-location error even though the folder is marked writable.
  const Case cases[] = {
      {"own copy in own folder", {"/home/d/.local/lib/quenbrook/quenbrook", false, false, true}, nullptr},
      // Even where root could write, a packaged file is never replaced.
      {"system tree, writable", {"/usr/bin/quenbrook", true, false, true}, pkg.c_str()},
      {"system tree, read-only", {"/usr/bin/quenbrook", true, true, false}, pkg.c_str()},
      {"another user's copy",
       {"/home/other/q/quenbrook", false, true, true},
       "update: \"/home/other/q/quenbrook\" belongs to another user; updates are installed only into your own copy"},
      {"read-only folder",
       {"/srv/apps/quenbrook", false, false, false},
       "update: cannot install updates into \"/srv/apps\": no permission to write there; install Quenbrook into a "
       "folder you own"},
      {"unknown location", {"", false, false, true}, "update: this host does not know where it is installed"},
  };
  for (const Case& c : cases) {
    const Status s = self_update_allowed(c.facts);
    if (c.error == nullptr) {
      // gtest evaluates the streamed text only when the expectation fails, so s.error() is read
      // only when s holds an error.
      EXPECT_TRUE(s) << c.name << ": " << s.error();
    } else {
      ASSERT_FALSE(s) << c.name;
      EXPECT_EQ(s.error(), c.error) << c.name;
    }
  }
}

TEST(InstallKind, ReadsTheFileSystem) {
  test::TempDir dir;
  const fs::path exe = dir.path() / "quenbrook";
  std::ofstream(exe) << "build";

  const InstallFacts own = read_install_facts(exe);
  // The executable is stored resolved: fs::canonical makes the path absolute and follows links,
  // which is why the symlink below is judged by its target.
  EXPECT_EQ(own.executable, fs::canonical(exe));
  EXPECT_FALSE(own.in_system_tree);
  EXPECT_FALSE(own.owned_by_someone_else);
  EXPECT_TRUE(own.folder_writable);

  // A link in the user's folder to a packaged program is still the package's.
  const fs::path link = dir.path() / "link";
  fs::create_symlink("/usr/bin/env", link);
  const InstallFacts linked = read_install_facts(link);
  EXPECT_TRUE(linked.in_system_tree);
  // /usr/bin/env belongs to root, so it counts as someone else's only when the test does not run
  // as root.
  EXPECT_EQ(linked.owned_by_someone_else, ::geteuid() != 0);

  // A folder whose name merely begins with "usr", holding a file that does not exist, is not taken
  // for the system tree, while a path under /opt is.
  EXPECT_FALSE(read_install_facts(dir.path() / "usrx" / "q").in_system_tree);
  EXPECT_TRUE(read_install_facts("/opt/quenbrook/quenbrook").in_system_tree);

  // The superuser may write anywhere, so only others see a locked folder.
  if (::geteuid() != 0) {
    ::chmod(dir.path().c_str(), 0555);
    // Mode 0555 takes write permission away from the folder. It is set back to 0755 straight
    // after, so the files in it can be removed again.
    EXPECT_FALSE(read_install_facts(exe).folder_writable);
    ::chmod(dir.path().c_str(), 0755);
  }
}

// The service asks before any request, so a packaged copy never even
// downloads a build it would not install.
TEST(InstallKind, TheServiceRefusesAPackagedCopyBeforeAskingTheServer) {
  test::FakeHttpServer server;
  server.set("/download/updater.json", {200, "{}"});
  // UpdateConfig is given in order: manifest address, public key, current version, platform,
  // executable. /usr/bin/env lies in the system tree.
  UpdateService service({server.url("/download/updater.json"), "key", "4.176.0", "linux-x86_64", "/usr/bin/env"});
  auto check = service.check();
  ASSERT_FALSE(check);
  EXPECT_NE(check.error().find("updates come from the package manager"), std::string::npos) << check.error();
  // Id 1 was never handed out by check, yet the same install-kind error comes back, so that
  // refusal happens before the id is looked up.
  auto install = service.download_and_install(1, [](const nlohmann::ordered_json&) {});
  ASSERT_FALSE(install);
  EXPECT_EQ(install.error(), check.error());
  // paths() lists the requests the server received; empty means neither call reached it.
  EXPECT_TRUE(server.paths().empty());
}
