#pragma once
// The process service's restart, once the event loop has ended.
#include <string>

namespace qb::app {

// Replaces the process with `executable` (the installed build, found at
// start-up), keeping the arguments. Returns only when that is impossible:
// the reason is logged and the result is the exit status to end with.
int restart_process(const std::string& executable, char** argv);

}  // namespace qb::app
