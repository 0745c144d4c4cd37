#pragma once
#include <string>

namespace qb::routing {

// "429 Too Many Requests": the code and its standard reason phrase (the code
// alone when it has none).
std::string http_status_text(long code);

}  // namespace qb::routing
