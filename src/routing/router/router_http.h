#pragma once
// The router's HTTP face: OSRM answers as JSON, CORS for pages of any origin
// (preflight included), and errors in OSRM's shape.
#include "routing/router/http_server.h"
#include "routing/router/osrm_router.h"

namespace qb::routing {

HttpResponse handle_router_request(const OsrmRouter& router, const HttpRequest& request);

}  // namespace qb::routing
