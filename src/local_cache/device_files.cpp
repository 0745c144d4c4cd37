/*
 * Reads, writes, appends to and deletes the two files through POSIX calls. Each call first gets
 * its path from resolve, which asks the folder provider and creates the folder if needed. Reads
 * load the whole file and refuse invalid UTF-8. Writes loop until every byte is written and also
 * report a failing close. Errors become Failure text naming the operation, the path and the
 * strerror text.
 */
#include "local_cache/device_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "common/utf8.h"

namespace qb::local_cache {

namespace fs = std::filesystem;

namespace {

// For example: write "/d/launcher-cache.json": No space left on device.
Failure file_error(const char* op, const fs::path& path, int err) {
  return Failure{std::string(op) + " \"" + path.string() + "\": " + std::strerror(err)};
}

// Every byte of the file, or the errno of the first failing call.
Result<std::string> read_all(const fs::path& path, int& err) {
  // On failure the Failure has no text; callers read err instead.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return Failure{};
  }
  std::string out;
  char buf[65536];
  for (;;) {
    // Reads in 64 KiB chunks until read returns 0; EINTR is retried.
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      ::close(fd);
      return Failure{};
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

bool write_all(int fd, const std::string& bytes, int& err) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may write only part of the bytes, so the loop goes on from done; EINTR is retried.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool file_exists(const fs::path& p) {
  // Any stat failure, including a permission error, counts as absent.
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

}  // namespace

Result<fs::path> DeviceFiles::resolve(const char* file) const {
  auto dir = folder_();
  if (!dir) return Failure{"app_data_dir unavailable: " + dir.error()};
  std::error_code ec;
  // Succeeds when the folder already exists; ec is set only on a real failure.
  fs::create_directories(dir.value(), ec);
  if (ec) return Failure{"mkdir \"" + dir.value().string() + "\": " + ec.message()};
  return dir.value() / file;
}

std::optional<std::string> DeviceFiles::read_launcher_cache() const {
  auto path = resolve(kLauncherCacheFile);
  if (!path) return std::nullopt;
  int err = 0;
  auto text = read_all(path.value(), err);
  // A missing file, a read error and invalid UTF-8 all give nullopt.
  if (!text || !is_valid_utf8(text.value())) return std::nullopt;
  return std::move(text).value();
}

Status DeviceFiles::write_launcher_cache(const std::string& json) const {
  auto path = resolve(kLauncherCacheFile);
  if (!path) return Failure{path.error()};
  // O_TRUNC replaces the old content in place; mode 0666 is narrowed by the process umask.
  int fd = ::open(path.value().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return file_error("write", path.value(), errno);
  int err = 0;
  bool ok = write_all(fd, json, err);
  // A close failure is reported only when the write succeeded, so the errno of the first failure
  // is the one kept.
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) return file_error("write", path.value(), err);
  return ok_status();
}

Result<std::string> DeviceFiles::read_location_buffer() const {
  auto path = resolve(kLocationBufferFile);
  if (!path) return Failure{path.error()};
  // A missing file reads as "", not as an error.
  if (!file_exists(path.value())) return std::string();
  int err = 0;
  auto text = read_all(path.value(), err);
  if (!text) return file_error("read", path.value(), err);
  if (!is_valid_utf8(text.value()))
    return Failure{"read \"" + path.value().string() + "\": stream did not contain valid UTF-8"};
  return std::move(text).value();
}

Status DeviceFiles::append_location_buffer(const std::string& json_line) const {
  auto path = resolve(kLocationBufferFile);
  if (!path) return Failure{path.error()};
  // With O_APPEND, each write lands at the current end of the file.
  int fd = ::open(path.value().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return file_error("open", path.value(), errno);
  std::string line = json_line;
  // Makes the line end with a newline: "" becomes "\n" and "a\n" stays as it is.
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  int err = 0;
  bool ok = write_all(fd, line, err);
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) return file_error("write", path.value(), err);
  return ok_status();
}

Status DeviceFiles::clear_location_buffer() const {
  auto path = resolve(kLocationBufferFile);
  if (!path) return Failure{path.error()};
  // Clearing a buffer that does not exist succeeds.
  if (!file_exists(path.value())) return ok_status();
  if (::unlink(path.value().c_str()) != 0) return file_error("remove", path.value(), errno);
  return ok_status();
}

}  // namespace qb::local_cache
