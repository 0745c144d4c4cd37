// quenbrook-cloud: the local data service. Answers the subset of PostgREST
// and Supabase Storage that the pages' supabase-js client uses, over a
// PostgreSQL database, and serves the staged pages at /.
#include "api_error.h"
#include "auth.h"
#include "http_server.h"
#include "rest.h"
#include "storage.h"

#include <httplib.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

namespace {

// Command-line settings with their defaults; only db and secret_file have no usable default.
struct Options {
  std::string listen = "127.0.0.1";
  int port = 54321;
  std::string db;
  std::string secret_file;
  std::string pages;
  int threads = 16;
  int db_connections = 8;
  int timeout_ms = 10000;
  std::size_t max_body = 16 * 1024 * 1024;
  // 0 means no cap, as the usage text says.
  long long max_rows = 1000;  // as on a hosted project
};

const char* kUsage =
    "usage: quenbrook-cloud --db CONNINFO --jwt-secret-file FILE [--listen ADDR] [--port N]\n"
    "                       [--pages DIR] [--threads N] [--db-connections N] [--timeout-ms N]\n"
    "                       [--max-body BYTES] [--max-rows N (0: no cap)]\n";

// Every option takes exactly one value. An option missing its value, an unknown option or an
// unparsable number makes the whole parse fail. --port given as the last argument, for example,
// fails here.
bool parse_options(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return false;
    std::string v = argv[++i];
    try {
      if (a == "--listen") o.listen = v;
      else if (a == "--port") o.port = std::stoi(v);
      else if (a == "--db") o.db = v;
      else if (a == "--jwt-secret-file") o.secret_file = v;
      else if (a == "--pages") o.pages = v;
      else if (a == "--threads") o.threads = std::stoi(v);
      else if (a == "--db-connections") o.db_connections = std::stoi(v);
      else if (a == "--timeout-ms") o.timeout_ms = std::stoi(v);
      else if (a == "--max-body") o.max_body = std::stoul(v);
      else if (a == "--max-rows") o.max_rows = std::stoll(v);
      else return false;
    } catch (const std::exception&) {
      return false;
    }
  }
  // Besides the two required paths, this requires positive thread, connection and timeout counts
  // and a non-negative row cap.
  return !o.db.empty() && !o.secret_file.empty() && o.threads > 0 && o.db_connections > 0 && o.timeout_ms > 0 &&
         o.max_rows >= 0;
}

std::optional<std::string> header(const httplib::Request& req, const char* name) {
  // A missing header is nullopt. A header present with an empty value stays an empty string, which
  // identify also treats as absent.
  if (!req.has_header(name)) return std::nullopt;
  return req.get_header_value(name);
}

std::string all_headers(const httplib::Request& req, const char* name) {
  std::string out;
  auto n = req.get_header_value_count(name);
  // Repeated headers are joined with commas. Prefer headers "return=representation" and
  // "count=exact" give "return=representation,count=exact".
  for (std::size_t i = 0; i < n; ++i) out += (out.empty() ? "" : ",") + req.get_header_value(name, i);
  return out;
}

void send(httplib::Response& res, const qbc::ApiReply& reply) {
  res.status = reply.status;
  for (const auto& [k, v] : reply.headers) res.set_header(k, v);
  // Without a content type only the status and headers are set, and no body is written.
  if (!reply.content_type.empty()) res.set_content(reply.body, reply.content_type.c_str());
}

void send_error(httplib::Response& res, const qbc::ApiError& e) {
  res.status = e.status;
  res.set_content(e.json(), "application/json; charset=utf-8");
}

std::int64_t now_seconds() {
  // Seconds since the epoch, the unit verify_jwt compares exp against.
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!parse_options(argc, argv, opt)) {
    std::cerr << kUsage;
    // Exit status 2 marks bad arguments or a bad secret; 1 marks runtime failures below.
    return 2;
  }
  std::string secret;
  {
    std::ifstream in(opt.secret_file);
    // Only the first line of the file is the secret; anything after it is ignored.
    std::getline(in, secret);
  }
  // A missing or unreadable file leaves secret empty, which this length check also refuses.
  if (secret.size() < 32) {
    std::cerr << "quenbrook-cloud: the JWT secret in " << opt.secret_file << " is missing or shorter than 32 characters\n";
    return 2;
  }

  // Signals are taken by one thread that stops the server.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // The mask is set before any other thread starts, so every later thread inherits it and only the
  // sigwait below takes these signals.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  qbc::PgPool pool(opt.db, opt.db_connections);
  qbc::CatalogCache cache;
  qbc::CatalogSource catalog(pool, cache);
  try {
    // The catalog must load once before serving; a failure here ends the process with status 1.
    catalog.refresh();
  } catch (const qbc::ApiError& e) {
    std::cerr << "quenbrook-cloud: cannot read the schema: " << e.message << " " << e.details.value_or("") << "\n";
    return 1;
  }
  qbc::Rest rest(pool, catalog, opt.timeout_ms, opt.max_rows);
  qbc::Storage storage(pool, opt.timeout_ms);

  qbc::Server svr;
  // The server builds its worker pool from this factory, with opt.threads workers.
  svr.new_task_queue = [&] { return new httplib::ThreadPool(static_cast<std::size_t>(opt.threads)); };
  svr.set_payload_max_length(opt.max_body);
  // An idle keep-alive connection holds a worker thread, so keep them short.
  svr.set_keep_alive_max_count(10000);
  // Idle keep-alive connections are dropped after 2 seconds; reads and writes time out after 10.
  svr.set_keep_alive_timeout(2);
  svr.set_read_timeout(10, 0);
  svr.set_write_timeout(10, 0);
  svr.set_file_extension_and_mimetype_mapping("mjs", "text/javascript");
  svr.set_file_extension_and_mimetype_mapping("json", "application/json");
  svr.set_file_extension_and_mimetype_mapping("webmanifest", "application/manifest+json");
  svr.set_file_extension_and_mimetype_mapping("woff2", "font/woff2");
  // Pages are mounted at / only when the directory exists; otherwise / is left to the routes and
  // the error handler.
  if (!opt.pages.empty() && std::filesystem::is_directory(opt.pages)) svr.set_mount_point("/", opt.pages);

  auto identity = [&](const httplib::Request& req) {
    // Throws ApiError for a bad token. Every route that calls this is wrapped by guarded or
    // catches it itself.
    return qbc::identify(header(req, "Authorization"), header(req, "apikey"), secret, now_seconds());
  };
  // An ApiError escaping the handler is logged and sent as a JSON error body. Other exceptions
  // reach the exception handler below.
  auto guarded = [](auto&& body) {
    return [body](const httplib::Request& req, httplib::Response& res) {
      try {
        body(req, res);
      } catch (const qbc::ApiError& e) {
        spdlog::warn("{} {} refused: {} {} {}", req.method, req.path, e.status, e.code, e.message);
        send_error(res, e);
      }
    };
  };
  auto api_request = [&](const httplib::Request& req, const std::string& name) {
    auto who = identity(req);
    qbc::ApiRequest r;
    r.method = req.method;
    r.name = name;
    // Each query parameter is copied as its own pair, so a repeated key stays repeated.
    for (const auto& [k, v] : req.params) r.params.emplace_back(k, v);
    r.body = req.body;
    r.prefer = all_headers(req, "Prefer");
    r.accept = req.get_header_value("Accept");
    r.role = who.role;
    r.claims = who.claims;
    return r;
  };

  svr.Get("/rest/v1/?", guarded([&](const httplib::Request& req, httplib::Response& res) {
            // The result is discarded; the call only refuses a bad token with 401 before the fixed
            // answer.
            identity(req);
            res.set_content(R"({"service":"quenbrook-cloud"})", "application/json");
          }));
  auto table = guarded([&](const httplib::Request& req, httplib::Response& res) {
    // matches[1] is the table name captured by the route pattern.
    send(res, rest.table(api_request(req, req.matches[1])));
  });
  svr.Get(R"(/rest/v1/([^/]+))", table);
  svr.Post(R"(/rest/v1/([^/]+))", table);
  svr.Patch(R"(/rest/v1/([^/]+))", table);
  svr.Delete(R"(/rest/v1/([^/]+))", table);
  // "rpc/name" contains a slash, so the single-segment table pattern cannot capture it and this
  // route gets rpc calls.
  svr.Post(R"(/rest/v1/rpc/([^/]+))", guarded([&](const httplib::Request& req, httplib::Response& res) {
             send(res, rest.rpc(api_request(req, req.matches[1])));
           }));

  auto upload = [&](const httplib::Request& req, httplib::Response& res) {
    qbc::Identity who;
    try {
      // A failed token here becomes a storage-style 400 answer instead of the API's 401 error
      // shape.
      who = identity(req);
    } catch (const qbc::ApiError& e) {
      send(res, qbc::storage_error(400, "Unauthorized", e.message));
      return;
    }
    qbc::StoredObject o;
    o.bucket = req.matches[1];
    o.name = qbc::clean_object_name(req.matches[2]);
    // An empty result from clean_object_name means the name was refused.
    if (o.name.empty()) return send(res, qbc::storage_error(400, "Invalid Key", "Invalid key: " + std::string(req.matches[2])));
    std::string cache_control = req.get_header_value("Cache-Control");
    if (req.is_multipart_form_data()) {
      if (!req.has_file("")) return send(res, qbc::storage_error(400, "Invalid Request", "The file part is missing"));
      // The file is taken from the multipart part whose field name is empty.
      auto file = req.get_file_value("");
      o.data = file.content;
      o.content_type = file.content_type;
      // A cacheControl form field overrides the Cache-Control header.
      if (req.has_file("cacheControl")) cache_control = req.get_file_value("cacheControl").content;
    } else {
      o.data = req.body;
      o.content_type = req.get_header_value("Content-Type");
    }
    if (o.content_type.empty()) o.content_type = "application/octet-stream";
    o.cache_control = qbc::cache_control_value(cache_control);
    // PUT always overwrites; POST overwrites only with x-upsert: true.
    bool upsert = req.method == "PUT" || req.get_header_value("x-upsert") == "true";
    send(res, storage.upload(o, upsert, who.role, who.claims));
  };
  svr.Post(R"(/storage/v1/object/([^/]+)/(.+))", upload);
  svr.Put(R"(/storage/v1/object/([^/]+)/(.+))", upload);
  svr.Get(R"(/storage/v1/object/public/([^/]+)/(.+))", [&](const httplib::Request& req, httplib::Response& res) {
    std::string name = qbc::clean_object_name(req.matches[2]);
    if (name.empty()) return send(res, qbc::storage_error(400, "Invalid Key", "Invalid key"));
    // A HEAD request reaches this handler too, and asks for the object without its body.
    send(res, storage.read_public(req.matches[1], name, req.method != "HEAD"));
  });

  // Browsers ask before cross-origin calls with these headers (the desktop
  // host's pages have their own origin).
  svr.Options(R"(.*)", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  // Every response allows any origin and exposes the range headers. Preflight answers also list
  // the allowed methods and headers, cacheable for a day.
  svr.set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Access-Control-Allow-Origin", "*");
    if (req.method == "OPTIONS") {
      res.set_header("Access-Control-Allow-Methods", "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS");
      res.set_header("Access-Control-Allow-Headers",
                     "authorization, apikey, content-type, prefer, range, range-unit, accept, accept-profile, "
                     "content-profile, x-client-info, x-upsert, cache-control, x-metadata");
      res.set_header("Access-Control-Max-Age", "86400");
    }
    res.set_header("Access-Control-Expose-Headers", "Content-Range, Content-Location");
  });
  svr.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // Responses that already carry a body, such as those from send_error, are left as they are.
    if (!res.body.empty()) return;
    qbc::ApiError e{res.status, "PGRST000", "HTTP status " + std::to_string(res.status), std::nullopt, std::nullopt};
    // Two statuses get their own codes: 413 for an oversized body and 404 for an unmatched path.
    // Any other error status gets PGRST000.
    if (res.status == 413) e = {413, "PGRST413", "The request body is too large", std::nullopt, std::nullopt};
    if (res.status == 404) e = {404, "PGRST125", "Invalid path specified in request URL", std::nullopt, std::nullopt};
    send_error(res, e);
  });
  // The exception's text goes only to the log; the client always gets the same generic 500 body.
  svr.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
    std::string what = "unexpected failure";
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    spdlog::error("{} {}: {}", req.method, req.path, what);
    send_error(res, {500, "PGRST000", "Internal error", std::nullopt, std::nullopt});
  });

  std::thread stopper([&] {
    int sig = 0;
    // Blocks until SIGINT or SIGTERM arrives. svr.stop() then makes listen return and main exit.
    sigwait(&signals, &sig);
    svr.stop();
  });
  stopper.detach();

  spdlog::info("quenbrook-cloud listening on http://{}:{}/", opt.listen, opt.port);
  // listen blocks while serving. A false result is logged and ends the process with status 1.
  if (!svr.listen(opt.listen, opt.port)) {
    spdlog::error("cannot listen on {}:{}", opt.listen, opt.port);
    return 1;
  }
  return 0;
}
