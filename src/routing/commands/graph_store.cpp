/*
 * Finds and creates the folder for a route's graph file, writes files through a temporary beside
 * the target that is then renamed, reads whole files through raw descriptors, and checks a file's
 * leading magic bytes. graph_path runs before each read or write, so the folder exists by the time
 * mkstemp creates the temporary in it. Every failure comes back as a Failure text built from the
 * errno message.
 */
#include "routing/commands/graph_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#include "routing/graph/routing_graph.h"

namespace qb::routing {

namespace fs = std::filesystem;

// An existing folder is not an error. Route 42 gives <base>/routing-graphs/42.bin.
Result<fs::path> graph_path(const AppDataFolder& app_data, std::int32_t route_number) {
  auto base = app_data();
  if (!base) return Failure{"No app data dir: " + base.error()};
  const fs::path folder = base.value() / kGraphFolder;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Failure{"mkdir error: " + ec.message()};
  return folder / (std::to_string(route_number) + ".bin");
}

namespace {

std::string os_error(int err) { return std::error_code(err, std::generic_category()).message(); }

// write may accept fewer bytes than asked, so the loop goes on until all are written; an
// interrupted call is retried, and any other error leaves errno for the caller.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

Status write_file_atomically(const fs::path& path, std::string_view bytes) {
  std::string tmp = path.string() + ".tmp-XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return Failure{"Write error: " + os_error(errno)};
  int err = 0;
  // The first error wins: an errno from write or fsync is kept even if close fails afterwards, and
  // the rename runs only when every step before it succeeded.
  if (!write_all(fd, bytes) || ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    return Failure{"Write error: " + os_error(err)};
  }
  return ok_status();
}

Result<std::string> read_whole_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Failure{os_error(errno)};
  std::string out;
  struct stat st {};
  // The size is only a reservation hint: reading goes on until end of file, so a failed fstat or a
  // growing file is still read in full.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return Failure{os_error(err)};
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

bool has_current_magic(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  char head[8];
  // A file shorter than eight bytes fails the read and counts as not current.
  if (!in.read(head, sizeof head)) return false;
  return std::string_view(head, sizeof head) == kGraphMagic;
}

}  // namespace qb::routing
