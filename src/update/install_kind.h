#pragma once
// Whether this copy of the host may replace itself. A copy the system's
// package manager put in place is the package manager's to update; a copy
// the user installed into their own folders updates itself.
#include <filesystem>
#include <string>

#include "common/result.h"

namespace qb::update {

// What decides it, as the file system reports it for the running user.
struct InstallFacts {
  std::filesystem::path executable;
  bool in_system_tree = false;         // under /usr or /opt, where packages install
  bool owned_by_someone_else = false;  // the executable's owner is not the running user
  bool folder_writable = false;        // a file can be created and renamed beside it
};

InstallFacts read_install_facts(const std::filesystem::path& executable);

// ok when an update may be installed over the executable, else the reason
// the updater shows.
Status self_update_allowed(const InstallFacts& facts);

}  // namespace qb::update
