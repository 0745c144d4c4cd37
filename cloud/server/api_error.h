#pragma once
// A failure answered to the client in PostgREST's error shape
// ({code, message, details, hint}) with its HTTP status. Thrown inside the
// request pipeline and turned into the answer at one place.
#include <optional>
#include <string>

namespace qbc {

struct ApiError {
  int status;
  std::string code;
  std::string message;
  std::optional<std::string> details;
  std::optional<std::string> hint;

  std::string json() const;
};

ApiError parse_error(std::string message, std::optional<std::string> details = std::nullopt);
ApiError unknown_column(const std::string& table, const std::string& column);
ApiError unknown_table(const std::string& table);

// HTTP status for a database error code, as PostgREST maps them.
int status_for_sqlstate(const std::string& sqlstate, bool anonymous);

}  // namespace qbc
