// The update test host: its update server is the loopback fake the test
// started on a port the system chose, named in QB_UPDATE_E2E_SERVER.
#include <cstdlib>

#include "app/startup.h"

int main(int argc, char** argv) {
  qb::app::HostVariant variant;
  if (const char* server = std::getenv("QB_UPDATE_E2E_SERVER")) variant.update_server = server;
  return qb::app::run(argc, argv, variant);
}
