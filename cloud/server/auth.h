#pragma once
// Who a request is: the role and claims of its verified token.
#include "api_error.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qbc {

struct Identity {
  std::string role;
  std::string claims;  // the token payload as JSON text
};

// From the Authorization bearer token, else the apikey header; without
// either the request is anonymous. A token that fails verification is
// refused (401), never downgraded.
Identity identify(const std::optional<std::string>& authorization, const std::optional<std::string>& apikey,
                  const std::string& secret, std::int64_t now);

}  // namespace qbc
