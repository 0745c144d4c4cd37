#pragma once
// The per-run secret that every page message carries. It lives only in the
// bridge script injected into the top frame of the private origin, so a
// frame of another origin, which can still see the message handler, has no
// way to make a message the host accepts.
#include <string>
#include <string_view>

namespace qb::bridge {

// 32 bytes from the system's random source, as 64 hex digits.
std::string make_page_secret();

// Compares in time that depends only on the lengths.
bool same_secret(std::string_view a, std::string_view b);

// The injected bridge script with `secret` built in.
std::string bridge_script(std::string_view secret);

}  // namespace qb::bridge
