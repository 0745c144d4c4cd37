/*
 * Tests DeviceFiles, which keeps a launcher cache file and a line-based location buffer in the
 * folder its callback returns. Each operation creates the folder and its parents first. Errors are
 * strings made of a verb, the quoted path and the reason, except that read_launcher_cache returns
 * no value on any failure. A missing buffer reads as empty, an append adds a newline when the line
 * lacks one, and clearing removes the file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "local_cache/device_files.h"
#include "support/temp_dir.h"

using namespace qb;
using namespace qb::local_cache;
namespace fs = std::filesystem;

namespace {

// Reads a file's raw bytes directly, bypassing DeviceFiles.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Files {
  test::TempDir tmp;
  // Three levels below the temporary folder, none of which exist until DeviceFiles runs.
  fs::path dir = tmp.path() / "not" / "yet" / "org.example.app";
  // The callback yields dir, so tests can change or remove the folder underneath DeviceFiles.
  DeviceFiles files{[this]() -> Result<fs::path> { return dir; }};
  fs::path buffer() const { return dir / kLocationBufferFile; }
  fs::path cache() const { return dir / kLauncherCacheFile; }
};

TEST(DeviceFiles, ReadsBeforeAnyWrite) {
  Files f;
  // A missing cache file gives no value, while a missing buffer reads as an empty string.
  EXPECT_FALSE(f.files.read_launcher_cache().has_value());
  auto buf = f.files.read_location_buffer();
  ASSERT_TRUE(buf.ok());
  EXPECT_EQ(buf.value(), "");
  EXPECT_TRUE(fs::is_directory(f.dir)) << "folder and its parents are made before any operation";
}

TEST(DeviceFiles, ShorterRewriteLeavesNoOldBytes) {
  Files f;
  ASSERT_TRUE(f.files.write_launcher_cache(R"({"drivers":[1,2,3],"savedAt":"2026-05-04T07:30:00Z"})").ok());
  // The second, shorter write must truncate the file, not just overwrite its start.
  ASSERT_TRUE(f.files.write_launcher_cache("{}").ok());
  EXPECT_EQ(f.files.read_launcher_cache().value(), "{}");
  EXPECT_EQ(slurp(f.cache()), "{}");
}

TEST(DeviceFiles, NonUtf8CacheReadsAsNull) {
  Files f;
  ASSERT_TRUE(f.files.write_launcher_cache("{\"a\":\"\xC3\x28\"}").ok());
  // Bytes that are not valid UTF-8 are written as given but read back as no value.
  EXPECT_FALSE(f.files.read_launcher_cache().has_value());
}

TEST(DeviceFiles, AppendAddsNewlineOnlyWhenMissing) {
  struct Case {
    std::string line, appended;
  };
  // An empty line becomes a lone newline, and a line already ending in \n or \r\n is kept as it
  // is.
  const Case cases[] = {{"", "\n"}, {"{\"a\":1}", "{\"a\":1}\n"}, {"{\"b\":2}\n", "{\"b\":2}\n"},
                        {"{\"c\":3}\r\n", "{\"c\":3}\r\n"}};
  Files f;
  std::string expected;
  for (const Case& c : cases) {
    ASSERT_TRUE(f.files.append_location_buffer(c.line).ok());
    expected += c.appended;
    EXPECT_EQ(f.files.read_location_buffer().value(), expected);
  }
}

TEST(DeviceFiles, ClearTwiceSucceedsAndLeavesEmptyBuffer) {
  Files f;
  ASSERT_TRUE(f.files.append_location_buffer("{}").ok());
  EXPECT_TRUE(f.files.clear_location_buffer().ok());
  // Clearing deletes the file, so a second clear finds nothing and still succeeds.
  EXPECT_FALSE(fs::exists(f.buffer()));
  EXPECT_TRUE(f.files.clear_location_buffer().ok());
  EXPECT_EQ(f.files.read_location_buffer().value(), "");
}

TEST(DeviceFiles, NonUtf8BufferIsAReadError) {
  Files f;
  ASSERT_TRUE(f.files.append_location_buffer("\xff\xfe").ok());
  auto r = f.files.read_location_buffer();
  ASSERT_FALSE(r.ok());
  // Unlike the cache, a buffer that is not UTF-8 is an error naming the read and the file.
  EXPECT_EQ(r.error(), "read \"" + f.buffer().string() + "\": stream did not contain valid UTF-8");
}

TEST(DeviceFiles, DeletedFolderIsRecreated) {
  Files f;
  ASSERT_TRUE(f.files.append_location_buffer("{}").ok());
  // Removes the whole folder chain, and the next append rebuilds it.
  fs::remove_all(f.tmp.path() / "not");
  ASSERT_TRUE(f.files.append_location_buffer("{\"x\":1}").ok());
  EXPECT_EQ(f.files.read_location_buffer().value(), "{\"x\":1}\n");
}

TEST(DeviceFiles, ErrorTextsNameOperationPathAndReason) {
  test::TempDir tmp;
  // A file where the folder should be: mkdir fails for every command.
  fs::path blocker = tmp.path() / "blocked";
  std::ofstream(blocker) << "x";
  // blocker is a file, so creating app beneath it fails.
  DeviceFiles files([&]() -> Result<fs::path> { return blocker / "app"; });
  const std::string mkdir_error = "mkdir \"" + (blocker / "app").string() + "\": Not a directory";
  EXPECT_EQ(files.write_launcher_cache("{}").error(), mkdir_error);
  EXPECT_EQ(files.read_location_buffer().error(), mkdir_error);
  EXPECT_EQ(files.append_location_buffer("{}").error(), mkdir_error);
  EXPECT_EQ(files.clear_location_buffer().error(), mkdir_error);
  // The cache read turns this failure into no value as well.
  EXPECT_FALSE(files.read_launcher_cache().has_value());

  // A failure from the callback is passed on with an "app_data_dir unavailable:" prefix.
  DeviceFiles no_folder([]() -> Result<fs::path> { return Failure{"HOME is not set"}; });
  EXPECT_EQ(no_folder.write_launcher_cache("{}").error(), "app_data_dir unavailable: HOME is not set");
  EXPECT_EQ(no_folder.clear_location_buffer().error(), "app_data_dir unavailable: HOME is not set");
  EXPECT_FALSE(no_folder.read_launcher_cache().has_value());
}

TEST(DeviceFiles, FileErrorsUseTheFilePath) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores permission bits";
  Files f;
  ASSERT_TRUE(f.files.write_launcher_cache("{}").ok());
  ::chmod(f.dir.c_str(), 0500);
  // The folder has been made read-only, so creating the buffer file fails, and the error names the
  // file rather than the folder. Write access is restored afterwards so the temporary folder can
  // be removed.
  EXPECT_EQ(f.files.append_location_buffer("{}").error(),
            "open \"" + f.buffer().string() + "\": Permission denied");
  ::chmod(f.dir.c_str(), 0700);
}

TEST(DeviceFiles, OpenErrorWhenTheBufferIsAFolder) {
  Files f;
  fs::create_directories(f.buffer());
  // A folder at the buffer's path makes each command fail at its own step: open for append, read
  // for read, remove for clear.
  EXPECT_EQ(f.files.append_location_buffer("{}").error(), "open \"" + f.buffer().string() + "\": Is a directory");
  EXPECT_EQ(f.files.read_location_buffer().error(), "read \"" + f.buffer().string() + "\": Is a directory");
  EXPECT_EQ(f.files.clear_location_buffer().error(), "remove \"" + f.buffer().string() + "\": Is a directory");
}

}  // namespace
