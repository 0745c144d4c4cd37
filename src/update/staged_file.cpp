/*
 * Writes a replacement executable to a uniquely named, locked temporary file in the target's
 * folder. On commit, it renames that file over the target, so the swap is a single rename within
 * one folder. The destructor deletes the temporary file unless commit reached the rename.
 * remove_stale_staged_files uses the same name pattern and the lock to tell leftovers of ended
 * downloads from a live one.
 */
#include "update/staged_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qb::update {

namespace {

// Reads errno, so it must be called right after the system call that failed.
Failure os_error(std::string_view op, const std::filesystem::path& p) {
  return Failure{"update: " + std::string(op) + " \"" + p.string() + "\": " + std::strerror(errno)};
}

}  // namespace

Result<StagedFile> StagedFile::create(const std::filesystem::path& target) {
  if (target.empty()) return Failure{"update: this host does not know where it is installed"};
  // For target "dir/qb" the template is "dir/.qb.update-XXXXXX"; mkostemp replaces the six X's
  // with a unique suffix.
  std::string tmpl = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return os_error("create", tmpl);
  // The lock tells a later start-up that this download is alive; the
  // system drops it when the process ends, however it ends.
  ::flock(fd, LOCK_EX | LOCK_NB);
  return StagedFile(target, tmpl, fd);
}

namespace {

bool is_staged_name(const std::string& name, const std::string& prefix) {
  // The prefix plus exactly six more characters, which matches the suffix mkostemp fills in.
  return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::vector<std::filesystem::path> remove_stale_staged_files(const std::filesystem::path& target) {
  std::vector<std::filesystem::path> removed;
  if (target.empty()) return removed;
  const std::string prefix = "." + target.filename().string() + ".update-";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(target.parent_path(), ec)) {
    const std::filesystem::path& p = entry.path();
    if (!is_staged_name(p.filename().string(), prefix) || !entry.is_regular_file(ec)) continue;
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    // A file is removed only when its lock can be taken. A running download holds its lock, so the
    // attempt fails and that file stays.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(p.c_str()) == 0) removed.push_back(p);
    ::close(fd);
  }
  return removed;
}

StagedFile::StagedFile(StagedFile&& o) noexcept
    : target_(std::move(o.target_)), temp_(std::move(o.temp_)), fd_(o.fd_), committed_(o.committed_) {
  o.fd_ = -1;
  o.committed_ = true;  // the moved-from object owns nothing to remove
}

StagedFile::~StagedFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temp_.c_str());
}

Status StagedFile::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error("write", temp_);
    }
    // After a short write, the next write resumes where the last one stopped.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return ok_status();
}

Status StagedFile::commit() {
  struct stat st {};
  // The replacement takes the old file's permission bits, or 0755 when the old file cannot be
  // read, and is always made executable by its owner.
  const mode_t mode = ::stat(target_.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755;
  if (::fchmod(fd_, mode | S_IXUSR) != 0) return os_error("chmod", temp_);
  if (::fsync(fd_) != 0) return os_error("sync", temp_);
  if (::close(fd_) != 0) {
    fd_ = -1;
    return os_error("close", temp_);
  }
  fd_ = -1;
  // From here on the temporary name no longer exists, so the destructor must not try to remove it.
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return os_error("rename", target_);
  committed_ = true;
  // The rename itself survives a power cut only once the folder is synced.
  int dir = ::open(target_.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return ok_status();
}

}  // namespace qb::update
