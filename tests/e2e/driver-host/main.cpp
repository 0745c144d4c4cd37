// The host as shipped, opened on a set-up page and with a script that
// reports what the driver app shows.
#include "app/startup.h"
#include "driver_reporter_js.h"

int main(int argc, char** argv) {
  return qb::app::run(argc, argv, {"e2e-driver-setup.html", kDriverReporterJs});
}
