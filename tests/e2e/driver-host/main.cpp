// The host as shipped, opened on a set-up page and with a script that
// reports what the driver app shows. The road-data interpreter is the
// loopback fake named in QB_DRIVER_E2E_OVERPASS, when set.
#include <cstdlib>

#include "app/startup.h"
#include "driver_reporter_js.h"

int main(int argc, char** argv) {
  qb::app::HostVariant variant{"e2e-driver-setup.html", kDriverReporterJs};
  if (const char* overpass = std::getenv("QB_DRIVER_E2E_OVERPASS")) variant.overpass_server = overpass;
  return qb::app::run(argc, argv, variant);
}
