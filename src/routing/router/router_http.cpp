/*
 * Puts the router behind HTTP. OPTIONS gets a CORS preflight, and methods other than GET and HEAD
 * get 405. Everything else is passed to the router, whose status and body are sent as JSON. An
 * exception while answering is logged and becomes a 500 in OSRM's error shape.
 */
#include "routing/router/router_http.h"

#include <exception>

#include <spdlog/spdlog.h>

namespace qb::routing {

namespace {

using nlohmann::json;

// No credentials are involved, so any origin may read the answers.
void add_cors(HttpResponse& r) { r.headers.emplace_back("Access-Control-Allow-Origin", "*"); }

HttpResponse json_response(int status, const json& body) {
  // The replace handler substitutes invalid UTF-8 in strings instead of throwing while the body is
  // being written.
  HttpResponse r{status, {{"Content-Type", "application/json; charset=UTF-8"}}, body.dump(-1, ' ', false, json::error_handler_t::replace)};
  add_cors(r);
  return r;
}

HttpResponse preflight(const HttpRequest& request) {
  HttpResponse r{204, {}, ""};
  add_cors(r);
  r.headers.emplace_back("Access-Control-Allow-Methods", "GET, HEAD, OPTIONS");
  r.headers.emplace_back("Access-Control-Allow-Headers",
                         request.header("access-control-request-headers").value_or("Content-Type"));
  r.headers.emplace_back("Access-Control-Max-Age", "86400");
  return r;
}

}  // namespace

HttpResponse handle_router_request(const OsrmRouter& router, const HttpRequest& request) {
  if (request.method == "OPTIONS") return preflight(request);
  if (request.method != "GET" && request.method != "HEAD") {
    HttpResponse r = json_response(405, error_body({"InvalidUrl", "Only GET requests are answered"}));
    r.headers.emplace_back("Allow", "GET, HEAD, OPTIONS");
    return r;
  }
  try {
    const OsrmAnswer a = router.answer(request.target);
    return json_response(a.http_status, a.body);
  } catch (const std::exception& e) {
    // The target is cut to 200 characters so that a huge URL cannot flood the log.
    spdlog::error("{}: {}", request.target.substr(0, 200), e.what());
    return json_response(500, error_body({"InternalError", "The request could not be answered"}));
  }
}

}  // namespace qb::routing
