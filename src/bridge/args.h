#pragma once
// Decoding a page's argument record against a command's declared keys and
// types. Decoding happens before a command runs, so a bad call never
// reaches the command.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace qb::bridge {

// Ordered: results and events keep their keys in the order they were written.
using Json = nlohmann::ordered_json;

enum class ArgType { I32, U32, F64, Text, Channel };

struct ArgSpec {
  std::string_view key;
  ArgType type;
  bool optional = false;
};

// A progress channel the page created with `new hostBridge.core.Channel()`.
struct ChannelId {
  std::uint32_t value;
};

using ArgValue = std::variant<std::monostate, std::int32_t, std::uint32_t, double, std::string, ChannelId>;

class Args {
 public:
  std::int32_t i32(std::string_view key) const;
  std::uint32_t u32(std::string_view key) const;
  double f64(std::string_view key) const;
  const std::string& text(std::string_view key) const;
  ChannelId channel(std::string_view key) const;
  // Absent and null read the same for optional keys.
  std::optional<double> optional_f64(std::string_view key) const;

  void set(std::string_view key, ArgValue v) { values_[std::string(key)] = std::move(v); }

 private:
  const ArgValue& at(std::string_view key) const;
  std::map<std::string, ArgValue, std::less<>> values_;
};

std::string_view arg_type_name(ArgType t);

// `record` is the page's argument record (an object, or null when the
// command takes none). The error text names the command and the key.
Result<Args> decode_args(std::string_view command, const std::vector<ArgSpec>& specs, const Json& record);

}  // namespace qb::bridge
