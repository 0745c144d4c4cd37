#pragma once
// The log service: standard output plus a rotating file in the log folder,
// threshold Info. Native lines read "operation: …".
#include <filesystem>
#include <optional>

namespace qb::app {

// `log_dir` absent: standard output only (no data folder on this machine).
void init_logging(const std::optional<std::filesystem::path>& log_dir);

}  // namespace qb::app
