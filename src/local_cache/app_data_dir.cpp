/*
 * Finds the per-user data folder from the environment, with the environment lookup injectable for
 * tests.
 */
#include "local_cache/app_data_dir.h"

#include <cstdlib>

namespace qb::local_cache {

Result<std::filesystem::path> app_data_dir(std::string_view app_id, GetEnv get_env) {
  namespace fs = std::filesystem;
  // XDG_DATA_HOME is used only when it is set, non-empty and absolute; otherwise HOME decides, so
  // HOME=/home/u gives /home/u/.local/share/<app id>.
  if (const char* xdg = get_env("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0' && fs::path(xdg).is_absolute())
    return fs::path(xdg) / app_id;
  const char* home = get_env("HOME");
  if (home == nullptr || *home == '\0') return Failure{"neither XDG_DATA_HOME nor HOME is set"};
  if (!fs::path(home).is_absolute()) return Failure{"HOME is not an absolute path"};
  return fs::path(home) / ".local" / "share" / app_id;
}

Result<std::filesystem::path> app_data_dir(std::string_view app_id) {
  // The lambda captures nothing, so it converts to the GetEnv function pointer.
  return app_data_dir(app_id, [](const char* name) -> const char* { return std::getenv(name); });
}

}  // namespace qb::local_cache
