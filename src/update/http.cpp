/*
 * Fetches update data over HTTP with libcurl. download checks the address, builds an easy handle
 * with fixed limits, and streams the body through on_body into the caller's DownloadHandlers,
 * calling started once before the first chunk. A handler failure is stored in the Transfer and
 * stops curl by returning 0; download then reports that text instead of curl's own error. fetch
 * builds handlers that collect the body into a string up to a size limit. check_update_address
 * accepts https, and plain http only for a literal loopback host.
 */
#include "update/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>

#include "build_settings.h"

namespace qb::update::http {

namespace {

void ensure_curl() {
  // A function-local static runs curl_global_init once, on first use, and C++ makes that
  // initialisation thread-safe.
  static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)rc;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using Easy = std::unique_ptr<CURL, CurlDeleter>;

struct Transfer {
  const DownloadHandlers* handlers = nullptr;
  CURL* curl = nullptr;
  bool started = false;
  // When set, this takes precedence over curl's result code in download.
  std::optional<std::string> failure;  // from a handler
};

Status announce_start(Transfer& t) {
  // After the first call this returns success without calling started again, so download can call
  // it once more at the end.
  if (t.started) return ok_status();
  t.started = true;
  curl_off_t length = -1;
  std::optional<std::uint64_t> total;
  // The total is set only when curl knows the length; -1 means unknown and gives none.
  if (curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
    total = static_cast<std::uint64_t>(length);
  return t.handlers->started(total);
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (Status s = announce_start(t); !s) {
    t.failure = s.error();
    return 0;
  }
  Status s = t.handlers->chunk({reinterpret_cast<const std::uint8_t*>(data), n});
  if (!s) {
    t.failure = s.error();
    return 0;  // makes curl stop with a write error
  }
  return n;
}

Easy make_easy(const std::string& url, char* errbuf) {
  ensure_curl();
  Easy c(curl_easy_init());
  if (!c) return c;
  curl_easy_setopt(c.get(), CURLOPT_URL, url.c_str());
  // curl writes its error text into errbuf, so the caller's buffer must outlive the transfer.
  curl_easy_setopt(c.get(), CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c.get(), CURLOPT_MAXREDIRS, 10L);
  // Only http and https may be fetched, and a redirect may lead only to https.
  curl_easy_setopt(c.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // An HTTP status of 400 or above ends the transfer as an error instead of passing the body on.
  curl_easy_setopt(c.get(), CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c.get(), CURLOPT_CONNECTTIMEOUT, 30L);
  // A stalled server ends the transfer instead of holding a worker forever.
  curl_easy_setopt(c.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Less than 1 byte per second for 60 seconds aborts the transfer.
  curl_easy_setopt(c.get(), CURLOPT_LOW_SPEED_TIME, 60L);
  const std::string agent = std::string(settings::kProductName) + "/" + std::string(settings::kVersion);
  // curl copies string options, so the local agent may go away after this call.
  curl_easy_setopt(c.get(), CURLOPT_USERAGENT, agent.c_str());
  return c;
}

Failure transfer_error(const std::string& url, CURLcode rc, const char* errbuf) {
  // errbuf stays empty unless curl filled it, so the generic text for rc is the fallback.
  return Failure{"update: request to " + url + " failed: " + (errbuf[0] ? errbuf : curl_easy_strerror(rc))};
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::optional<std::string> url_part(CURLU* u, CURLUPart part) {
  char* text = nullptr;
  // A part that is missing, such as no host, gives none.
  if (curl_url_get(u, part, &text, 0) != CURLUE_OK) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

// Literal loopback addresses only: a name that merely starts with "127."
// may resolve anywhere.
bool is_loopback_host(const std::string& host) {
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  // curl gives IPv6 hosts in brackets, hence "[::1]".
  return host == "[::1]";
}

}  // namespace

Status check_update_address(const std::string& url) {
  ensure_curl();
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return Failure{"update: \"" + url + "\" is not a web address"};
  const auto scheme = url_part(u.get(), CURLUPART_SCHEME);
  const auto host = url_part(u.get(), CURLUPART_HOST);
  // scheme is an optional; none never equals a string, so an address without a scheme is refused.
  if (scheme == "https") return ok_status();
  if (scheme == "http" && host && is_loopback_host(*host)) return ok_status();
  return Failure{"update: refused " + url + ": updates are only fetched over https"};
}

Status download(const std::string& url, const DownloadHandlers& handlers) {
  if (auto s = check_update_address(url); !s) return s;
  char errbuf[CURL_ERROR_SIZE] = {};
  Easy c = make_easy(url, errbuf);
  if (!c) return Failure{"update: cannot start an HTTP request"};
  Transfer t;
  t.handlers = &handlers;
  t.curl = c.get();
  curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &t);
  CURLcode rc = curl_easy_perform(c.get());
  // Checked before rc, because a handler failure also shows up in curl as a write error.
  if (t.failure) return Failure{*t.failure};
  if (rc != CURLE_OK) return transfer_error(url, rc, errbuf);
  // A body of zero bytes never reaches on_body, so started is called here in that case.
  return announce_start(t);  // an empty body still starts
}

Result<std::string> fetch(const std::string& url, std::size_t max_bytes) {
  std::string body;
  DownloadHandlers h{[](std::optional<std::uint64_t>) { return ok_status(); },
                     [&](std::span<const std::uint8_t> chunk) -> Status {
                       // The limit is checked before appending, so body never exceeds max_bytes:
                       // with a limit of 10, 8 bytes held and 3 arriving, the fetch fails.
                       if (body.size() + chunk.size() > max_bytes)
                         return Failure{"update: the answer from " + url + " is larger than " +
                                        std::to_string(max_bytes) + " bytes"};
                       body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
                       return ok_status();
                     }};
  if (auto s = download(url, h); !s) return Failure{s.error()};
  return body;
}

}  // namespace qb::update::http
