#pragma once
// The graph files: one per route number in "routing-graphs" under the
// application data folder.
#include <filesystem>
#include <functional>
#include <string_view>

#include "common/result.h"

namespace qb::routing {

inline constexpr const char* kGraphFolder = "routing-graphs";

using AppDataFolder = std::function<Result<std::filesystem::path>()>;

// Creates the folder as a side effect, also when the caller only tests for a file.
Result<std::filesystem::path> graph_path(const AppDataFolder& app_data, std::int32_t route_number);

// Writes beside the target and renames into place, so a reader sees the old
// file or the new one, never a partial one, and a failed write keeps the old.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

Result<std::string> read_whole_file(const std::filesystem::path& path);

// Whether the file starts with the current graph magic.
bool has_current_magic(const std::filesystem::path& path);

}  // namespace qb::routing
