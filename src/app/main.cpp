/*
 * Starts the application with run's default host variant and returns its exit status.
 */
#include "app/startup.h"

int main(int argc, char** argv) { return qb::app::run(argc, argv); }
