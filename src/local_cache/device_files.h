#pragma once
// The launcher cache and the location buffer: two opaque text files in the
// application data folder that survive restarts.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/result.h"

namespace qb::local_cache {

inline constexpr const char* kLauncherCacheFile = "launcher-cache.json";
inline constexpr const char* kLocationBufferFile = "location-buffer.ndjson";

// Finds the folder anew for every call, so a folder deleted between calls
// is simply made again.
using FolderProvider = std::function<Result<std::filesystem::path>()>;

class DeviceFiles {
 public:
  explicit DeviceFiles(FolderProvider folder) : folder_(std::move(folder)) {}

  std::optional<std::string> read_launcher_cache() const;  // any failure → nullopt
  Status write_launcher_cache(const std::string& json) const;
  Result<std::string> read_location_buffer() const;  // "" when there is none
  Status append_location_buffer(const std::string& json_line) const;
  Status clear_location_buffer() const;

 private:
  Result<std::filesystem::path> resolve(const char* file) const;
  FolderProvider folder_;
};

}  // namespace qb::local_cache
