#pragma once
// HTTP(S) GETs for the update service (libcurl). Requests go only to
// https addresses, or to http on the loopback interface (tests), and
// redirects only to https.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "common/result.h"

namespace qb::update::http {

// https, or http to a loopback host; anything else is refused unasked.
Status check_update_address(const std::string& url);

// The whole body; larger bodies than `max_bytes` are refused.
Result<std::string> fetch(const std::string& url, std::size_t max_bytes);

struct DownloadHandlers {
  // Once, before the first chunk: the total size when the server sent one.
  // A failure stops the download.
  std::function<Status(std::optional<std::uint64_t> content_length)> started;
  // Each piece of the body in order; a failure stops the download.
  std::function<Status(std::span<const std::uint8_t> chunk)> chunk;
};

// Fails on a transport error, an HTTP error status, or a body shorter
// than the length the server announced.
Status download(const std::string& url, const DownloadHandlers& handlers);

}  // namespace qb::update::http
