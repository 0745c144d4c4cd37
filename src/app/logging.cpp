/*
 * Sets up the default spdlog logger once at start. It always writes to standard output, and also
 * to a rotating file under the log folder when one is given. The threshold is Info, and every line
 * is flushed as it is written.
 */
#include "app/logging.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <vector>

namespace qb::app {

void init_logging(const std::optional<std::filesystem::path>& log_dir) {
  std::vector<spdlog::sink_ptr> sinks;
  sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
  std::string file_problem;
  if (log_dir) {
    try {
      std::filesystem::create_directories(*log_dir);
      // Rotates at 5 << 20 = 5,242,880 bytes, keeping three old files beside quenbrook.log.
      sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>((*log_dir / "quenbrook.log").string(),
                                                                             5u << 20, 3));
    } catch (const std::exception& e) {
      // A folder or file that can't be created only drops the file sink. The reason is warned
      // about below, once the logger exists.
      file_problem = e.what();
    }
  }
  auto logger = std::make_shared<spdlog::logger>("quenbrook", sinks.begin(), sinks.end());
  logger->set_level(spdlog::level::info);
  logger->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] %v");
  logger->flush_on(spdlog::level::info);
  spdlog::set_default_logger(logger);
  if (!file_problem.empty()) spdlog::warn("log: no log file ({})", file_problem);
}

}  // namespace qb::app
