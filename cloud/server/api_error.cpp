/*
 * Builds the error values the service answers with, and maps database error codes to HTTP
 * statuses. json() writes the five fields as one JSON object. The three factories fill in a fixed
 * status and code for parse failures, unknown columns and unknown tables. status_for_sqlstate
 * tests exact five-character codes before two-character class prefixes.
 */
#include "api_error.h"

#include <nlohmann/json.hpp>

namespace qbc {

std::string ApiError::json() const {
  nlohmann::json j;
  j["code"] = code;
  j["message"] = message;
  // An absent optional becomes an explicit JSON null, so the "details" and "hint" keys are present
  // in every answer.
  j["details"] = details ? nlohmann::json(*details) : nlohmann::json(nullptr);
  j["hint"] = hint ? nlohmann::json(*hint) : nlohmann::json(nullptr);
  return j.dump();
}

ApiError parse_error(std::string message, std::optional<std::string> details) {
  return {400, "PGRST100", std::move(message), std::move(details), std::nullopt};
}

ApiError unknown_column(const std::string& table, const std::string& column) {
  return {400, "PGRST204", "Could not find the '" + column + "' column of '" + table + "' in the schema cache",
          std::nullopt, std::nullopt};
}

ApiError unknown_table(const std::string& table) {
  return {404, "PGRST205", "Could not find the table 'public." + table + "' in the schema cache", std::nullopt,
          std::nullopt};
}

int status_for_sqlstate(const std::string& s, bool anonymous) {
  // rfind from position 0 can only match at the start, so this is a prefix test.
  auto starts = [&](const char* p) { return s.rfind(p, 0) == 0; };
  // Exact codes come first so they win over their class: "57014" gives 504 although its "57" class
  // gives 500, and "P0001" gives 400 although "P0" gives 500.
  if (s == "42501") return anonymous ? 401 : 403;
  if (s == "23503" || s == "23505") return 409;
  if (s == "25006") return 405;
  if (s == "42883" || s == "42P01") return 404;
  if (s == "P0001") return 400;
  if (s == "57014") return 504;
  if (starts("08") || starts("53")) return 503;
  if (starts("0L") || starts("0P") || starts("28")) return 403;
  if (starts("54")) return 413;
  if (starts("09") || starts("25") || starts("2D") || starts("38") || starts("39") || starts("3B") ||
      starts("40") || starts("55") || starts("57") || starts("58") || starts("F0") || starts("HV") ||
      starts("P0") || starts("XX"))
    return 500;
  // Any code that no test above matches is answered as a client error. One example is a "22" class
  // code.
  return 400;
}

}  // namespace qbc
