/*
 * Wraps one libcurl easy handle, shared by copies of the client, for blocking form posts. `create`
 * runs curl's global setup once per process and fixes the options that stay the same for every
 * request: no Expect header, no signals, the timeout, and the write callback. `post_form` sets the
 * per-request URL, body, write target and error buffer, then performs the request. A request with
 * no status becomes a failure. A request that has a status but breaks off becomes a reply with
 * `read_error` set.
 */
#include "routing/osm/http_client.h"

#include <curl/curl.h>

#include <mutex>

namespace qb::routing {

// The destructor frees the header list first and the handle after it. curl_slist_free_all accepts
// a null list, so a handle whose setup stopped early is freed correctly too.
struct HttpClient::Handle {
  CURL* curl = nullptr;
  curl_slist* headers = nullptr;
  ~Handle() {
    curl_slist_free_all(headers);
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

namespace {

// curl's write callback. Returning exactly size*count tells curl that every byte was taken; any
// other value would make curl abort the transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Prefers the specific text curl wrote into the error buffer and falls back to the generic text
// for the code when that buffer is empty.
std::string describe(CURLcode rc, const char* detail) {
  return (detail != nullptr && *detail != '\0') ? std::string(detail) : std::string(curl_easy_strerror(rc));
}

}  // namespace

Result<HttpClient> HttpClient::create(std::chrono::milliseconds timeout) {
  // The global setup runs only once; if it failed, that result is kept and every later `create`
  // fails with the same text.
  static std::once_flag global_init;
  static CURLcode global_rc = CURLE_OK;
  std::call_once(global_init, [] { global_rc = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (global_rc != CURLE_OK) return Failure{curl_easy_strerror(global_rc)};

  auto h = std::make_shared<Handle>();
  h->curl = curl_easy_init();
  if (h->curl == nullptr) return Failure{"could not create a curl handle"};
  // curl would add "Expect: 100-continue" on its own; the engine sends no extra header.
  h->headers = curl_slist_append(nullptr, "Expect:");
  curl_easy_setopt(h->curl, CURLOPT_HTTPHEADER, h->headers);
  curl_easy_setopt(h->curl, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM timeouts
  curl_easy_setopt(h->curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(h->curl, CURLOPT_WRITEFUNCTION, append_body);
  return HttpClient(std::move(h));
}

Result<HttpReply> HttpClient::post_form(const std::string& url, std::string_view field, std::string_view value) {
  CURL* c = handle_->curl;
  // Only the value is percent-encoded; the field name goes into the body as it is.
  char* escaped = curl_easy_escape(c, value.data(), static_cast<int>(value.size()));
  if (escaped == nullptr) return Failure{"could not encode the form body"};
  std::string form = std::string(field) + "=" + escaped;
  curl_free(escaped);

  HttpReply reply;
  // The buffer is zeroed so that `describe` sees an empty text when curl writes no detail.
  char detail[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, form.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form.size()));
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  const CURLcode rc = curl_easy_perform(c);
  // The handle outlives this call, so the buffer on this stack frame is unhooked; otherwise a
  // later request would write into a dead buffer.
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  // The response code stays 0 when no status line arrived, and that is how the two kinds of
  // failure are told apart below.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  if (rc != CURLE_OK) {
    if (reply.status == 0) return Failure{describe(rc, detail)};
    reply.read_error = describe(rc, detail);
  }
  return reply;
}

}  // namespace qb::routing
