/*
 * Gathers the file-system facts that decide whether the running user may replace one executable,
 * then turns them into a yes or a reason. read_install_facts resolves the path once and fills
 * InstallFacts. self_update_allowed only reads those facts, in a fixed order, so the first failing
 * one gives the message.
 */
#include "update/install_kind.h"

#include <sys/stat.h>
#include <unistd.h>

namespace qb::update {

namespace {

// True only for paths strictly inside root: with root "/usr", "/usr/bin/qb" matches, while "/usr"
// itself and "/usrlocal/qb" do not, because the character after the prefix must be a slash.
bool under(const std::filesystem::path& p, std::string_view root) {
  const std::string s = p.string();
  return s.size() > root.size() && s.compare(0, root.size(), root) == 0 && s[root.size()] == '/';
}

}  // namespace

InstallFacts read_install_facts(const std::filesystem::path& executable) {
  InstallFacts facts;
  if (executable.empty()) return facts;
  std::error_code ec;
  // Links and dot segments are resolved, so a link in a user folder that points into /usr counts
  // as a system install. If resolution fails, the path is used as given.
  const std::filesystem::path real = std::filesystem::weakly_canonical(executable, ec);
  const std::filesystem::path& p = ec ? executable : real;
  facts.executable = p;
  facts.in_system_tree = under(p, "/usr") || under(p, "/opt");
  struct stat st {};
  // If stat fails, the owner flag keeps its default of false.
  if (::stat(p.c_str(), &st) == 0) facts.owned_by_someone_else = st.st_uid != ::geteuid();
  // Replacing the file means creating a new one beside it and renaming it
  // over the old: the folder needs write and search rights.
  facts.folder_writable = ::access(p.parent_path().c_str(), W_OK | X_OK) == 0;
  return facts;
}

Status self_update_allowed(const InstallFacts& facts) {
  if (facts.executable.empty()) return Failure{"update: this host does not know where it is installed"};
  if (facts.in_system_tree)
    return Failure{
        "update: this Quenbrook was installed by the system package manager, so updates come from the package "
        "manager (for example: sudo apt upgrade)"};
  if (facts.owned_by_someone_else)
    return Failure{"update: \"" + facts.executable.string() +
                   "\" belongs to another user; updates are installed only into your own copy"};
  if (!facts.folder_writable)
    return Failure{"update: cannot install updates into \"" + facts.executable.parent_path().string() +
                   "\": no permission to write there; install Quenbrook into a folder you own"};
  return ok_status();
}

}  // namespace qb::update
