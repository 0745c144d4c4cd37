// The host as shipped, opened on a set-up page and with a script that walks
// the admin console through chosen states.
#include "app/startup.h"
#include "admin_walker_js.h"

int main(int argc, char** argv) {
  return qb::app::run(argc, argv, {"e2e-admin-setup.html", kAdminWalkerJs});
}
