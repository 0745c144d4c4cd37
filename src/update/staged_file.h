#pragma once
// A new build written beside the file it replaces, under a temporary name,
// and renamed over it only when `commit` is called: the installed file is
// always either the old build or the complete new one.
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"

namespace qb::update {

class StagedFile {
 public:
  // The temporary file is named ".<target name>.update-XXXXXX" and locked
  // while this object owns it.
  static Result<StagedFile> create(const std::filesystem::path& target);
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  ~StagedFile();  // removes the temporary file unless committed

  Status write(std::span<const std::uint8_t> bytes);
  // Flushes, makes the file executable like the one it replaces, renames it
  // over the target.
  Status commit();

 private:
  StagedFile(std::filesystem::path target, std::filesystem::path temp, int fd)
      : target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {}
  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  bool committed_ = false;
};

// Removes the temporary files of downloads that ended without cleaning up
// (a crash or a power cut) from beside `target`; a file still locked by a
// running download stays. Answers what was removed.
std::vector<std::filesystem::path> remove_stale_staged_files(const std::filesystem::path& target);

}  // namespace qb::update
