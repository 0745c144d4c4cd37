#pragma once
// The per-user application data folder: $XDG_DATA_HOME/<app id>, or
// ~/.local/share/<app id> when XDG_DATA_HOME is unset or not absolute.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qb::local_cache {

// `get_env` returns nullptr for an unset variable; injected for tests.
using GetEnv = const char* (*)(const char*);

Result<std::filesystem::path> app_data_dir(std::string_view app_id, GetEnv get_env);
Result<std::filesystem::path> app_data_dir(std::string_view app_id);  // from the process environment

}  // namespace qb::local_cache
