/*
 * Decodes a page's argument record into typed Args by checking it key by key against a command's
 * ArgSpec list, then serves typed reads from the result. decode_args walks the specs in order and
 * stops at the first missing or mistyped key with a Failure naming the command and the key.
 * Otherwise it stores each value through Args::set, and each getter later reads back the variant
 * alternative stored for its key. Optional keys that are absent or null are skipped, so no entry
 * exists for them.
 */
#include "bridge/args.h"

#include <cmath>
#include <limits>

namespace qb::bridge {

namespace {

// Wraps the key in double quotes for error text; the key itself is not escaped.
std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// For example, command "route", key "from" and what "is missing" give: command route: argument
// "from" is missing.
Failure arg_error(std::string_view command, std::string_view key, std::string_view what) {
  return Failure{"command " + std::string(command) + ": argument " + quoted(key) + " " + std::string(what)};
}

// JSON numbers that are whole and in range; 5.0 counts as 5, as a page's
// JavaScript cannot tell them apart.
template <class Int>
std::optional<Int> whole_number(const Json& v) {
  // Integer JSON is range-checked against Int through 64-bit types; unsigned values take their own
  // branch because they may exceed the int64 maximum.
  if (v.is_number_integer()) {
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return std::nullopt;
      return static_cast<Int>(u);
    }
    auto i = v.get<std::int64_t>();
    if (i < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
        i > static_cast<std::int64_t>(std::numeric_limits<Int>::max()))
      return std::nullopt;
    return static_cast<Int>(i);
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // NaN, infinities and fractions are refused, so 5.0 passes as 5 and 5.5 fails.
    if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
    // The range check is done on the double, so 4294967296.0 is refused for a 32-bit unsigned key.
    if (d < static_cast<double>(std::numeric_limits<Int>::min()) ||
        d > static_cast<double>(std::numeric_limits<Int>::max()))
      return std::nullopt;
    return static_cast<Int>(d);
  }
  return std::nullopt;
}

}  // namespace

std::string_view arg_type_name(ArgType t) {
  switch (t) {
    case ArgType::I32: return "a 32-bit integer";
    case ArgType::U32: return "an unsigned 32-bit integer";
    case ArgType::F64: return "a number";
    case ArgType::Text: return "a text";
    case ArgType::Channel: return "a progress channel";
  }
  return "?";
}

// A key that was never set yields a shared monostate, so a typed getter on it throws
// std::bad_variant_access from std::get.
const ArgValue& Args::at(std::string_view key) const {
  auto it = values_.find(key);
  static const ArgValue kNone;
  return it == values_.end() ? kNone : it->second;
}

// Each getter needs the key to have been decoded as exactly this type; any other stored
// alternative throws from std::get.
std::int32_t Args::i32(std::string_view key) const { return std::get<std::int32_t>(at(key)); }
std::uint32_t Args::u32(std::string_view key) const { return std::get<std::uint32_t>(at(key)); }
double Args::f64(std::string_view key) const { return std::get<double>(at(key)); }
const std::string& Args::text(std::string_view key) const { return std::get<std::string>(at(key)); }
ChannelId Args::channel(std::string_view key) const { return std::get<ChannelId>(at(key)); }

// Gives nullopt for a key that was never set, such as an optional key the page left out or sent as
// null, and also for a key stored as another type.
std::optional<double> Args::optional_f64(std::string_view key) const {
  const ArgValue& v = at(key);
  if (const double* d = std::get_if<double>(&v)) return *d;
  return std::nullopt;
}

Result<Args> decode_args(std::string_view command, const std::vector<ArgSpec>& specs, const Json& record) {
  // A null record means no arguments, so every spec counts as absent and only commands whose keys
  // are all optional pass.
  if (!record.is_null() && !record.is_object())
    return Failure{"command " + std::string(command) + ": the arguments must be an object"};
  Args args;
  for (const ArgSpec& spec : specs) {
    const Json* v = nullptr;
    if (record.is_object()) {
      auto it = record.find(spec.key);
      if (it != record.end()) v = &*it;
    }
    // An explicit null is treated like absence, so {"x": null} for a required key fails with "is
    // missing".
    if (v == nullptr || v->is_null()) {
      if (spec.optional) continue;
      return arg_error(command, spec.key, "is missing");
    }
    auto wrong = [&] { return arg_error(command, spec.key, "must be " + std::string(arg_type_name(spec.type))); };
    switch (spec.type) {
      case ArgType::I32: {
        auto n = whole_number<std::int32_t>(*v);
        if (!n) return wrong();
        args.set(spec.key, *n);
        break;
      }
      case ArgType::U32: {
        auto n = whole_number<std::uint32_t>(*v);
        if (!n) return wrong();
        args.set(spec.key, *n);
        break;
      }
      // F64 takes any JSON number, whole or not.
      case ArgType::F64:
        if (!v->is_number()) return wrong();
        args.set(spec.key, v->get<double>());
        break;
      case ArgType::Text:
        if (!v->is_string()) return wrong();
        args.set(spec.key, v->get<std::string>());
        break;
      case ArgType::Channel: {
        // The page serialises a Channel as {"__channel": id}.
        if (!v->is_object() || !v->contains("__channel")) return wrong();
        // The id goes through whole_number, so {"__channel": 3.0} is accepted as channel 3.
        auto id = whole_number<std::uint32_t>((*v)["__channel"]);
        if (!id) return wrong();
        args.set(spec.key, ChannelId{*id});
        break;
      }
    }
  }
  return args;
}

}  // namespace qb::bridge
