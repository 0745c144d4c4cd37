/*
 * Tests decode_args, which checks a JSON argument record against a list of ArgSpec. It yields
 * either typed accessors or an error text naming the command and the argument. Two spec lists
 * cover text, unsigned and signed 32-bit integers, numbers and an optional number. A table of bad
 * records pins the exact error for each kind of mismatch. Further tests cover absent or null
 * optionals, whole floats read as integers, commands with no arguments, and channel arguments.
 */
#include <gtest/gtest.h>

#include "bridge/args.h"

using qb::bridge::ArgSpec;
using qb::bridge::ArgType;
using qb::bridge::decode_args;
using qb::bridge::Json;

namespace {

const std::vector<ArgSpec> kConnect{{"portName", ArgType::Text}, {"baudRate", ArgType::U32}};
// The third field, true, marks fromBearingDeg as optional; every other spec here is required.
const std::vector<ArgSpec> kRoute{{"routeNumber", ArgType::I32},
                                  {"fromLat", ArgType::F64},
                                  {"fromBearingDeg", ArgType::F64, true}};

// specs points at one of the shared lists, so the rows can share them.
struct BadCase {
  const char* name;
  const std::vector<ArgSpec>* specs;
  const char* record;
  const char* error;
};

class RejectedArgs : public testing::TestWithParam<BadCase> {};

TEST_P(RejectedArgs, NamesCommandAndArgument) {
  const BadCase& c = GetParam();
  auto r = decode_args("cmd_x", *c.specs, Json::parse(c.record));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), c.error);
}

// A null for a required argument counts as missing. The two "too big" values are each one past the
// largest value of their type: 2^32 for U32 and 2^31 for I32. They are refused like a negative,
// fractional or text value, and the error states the expected type.
INSTANTIATE_TEST_SUITE_P(
    Table, RejectedArgs,
    testing::Values(
        BadCase{"missing", &kConnect, R"({"baudRate": 9600})", "command cmd_x: argument \"portName\" is missing"},
        BadCase{"null_required", &kConnect, R"({"portName": null, "baudRate": 9600})",
                "command cmd_x: argument \"portName\" is missing"},
        BadCase{"baud_as_text", &kConnect, R"({"portName": "/dev/ttyUSB0", "baudRate": "9600"})",
                "command cmd_x: argument \"baudRate\" must be an unsigned 32-bit integer"},
        BadCase{"negative_u32", &kConnect, R"({"portName": "p", "baudRate": -1})",
                "command cmd_x: argument \"baudRate\" must be an unsigned 32-bit integer"},
        BadCase{"u32_too_big", &kConnect, R"({"portName": "p", "baudRate": 4294967296})",
                "command cmd_x: argument \"baudRate\" must be an unsigned 32-bit integer"},
        BadCase{"fraction_for_int", &kRoute, R"({"routeNumber": 1.5, "fromLat": 1})",
                "command cmd_x: argument \"routeNumber\" must be a 32-bit integer"},
        BadCase{"i32_too_big", &kRoute, R"({"routeNumber": 2147483648, "fromLat": 1})",
                "command cmd_x: argument \"routeNumber\" must be a 32-bit integer"},
        BadCase{"text_for_number", &kRoute, R"({"routeNumber": 1, "fromLat": "43.7"})",
                "command cmd_x: argument \"fromLat\" must be a number"},
        BadCase{"optional_wrong_type", &kRoute, R"({"routeNumber": 1, "fromLat": 1, "fromBearingDeg": "north"})",
                "command cmd_x: argument \"fromBearingDeg\" must be a number"},
        BadCase{"record_not_object", &kConnect, R"([1, 2])", "command cmd_x: the arguments must be an object"}),
    [](const auto& p) { return std::string(p.param.name); });

// An absent key and an explicit null both read as no value, and a negative number passes as an
// I32.
TEST(DecodeArgs, OptionalAbsentOrNullReadsAsNone) {
  for (const char* rec : {R"({"routeNumber": -3, "fromLat": 1})",
                          R"({"routeNumber": -3, "fromLat": 1, "fromBearingDeg": null})"}) {
    auto r = decode_args("c", kRoute, Json::parse(rec));
    ASSERT_TRUE(r.ok()) << rec;
    EXPECT_EQ(r.value().i32("routeNumber"), -3);
    EXPECT_FALSE(r.value().optional_f64("fromBearingDeg").has_value());
  }
}

TEST(DecodeArgs, ValuesDecodeByType) {
  auto r = decode_args("c", kRoute, Json::parse(R"({"routeNumber": 7.0, "fromLat": 43.5, "fromBearingDeg": 90})"));
  ASSERT_TRUE(r.ok());
  // 7.0 has no fraction, so it decodes as the integer 7; the whole 90 reads back as the double
  // 90.0.
  EXPECT_EQ(r.value().i32("routeNumber"), 7);  // a whole float is a whole number to JavaScript
  EXPECT_DOUBLE_EQ(r.value().f64("fromLat"), 43.5);
  EXPECT_DOUBLE_EQ(*r.value().optional_f64("fromBearingDeg"), 90.0);
}

// With no specs, both null and an empty object are accepted, and keys that no spec names are
// ignored.
TEST(DecodeArgs, CommandWithoutArgumentsAcceptsNullOrEmptyAndIgnoresExtras) {
  for (const char* rec : {"null", "{}", R"({"extra": 1})"}) {
    EXPECT_TRUE(decode_args("c", {}, Json::parse(rec)).ok()) << rec;
  }
}

// A channel must arrive as an object holding a __channel number, which becomes the ChannelId
// value; a bare number is refused.
TEST(DecodeArgs, ChannelIsTheSerialisedChannelObject) {
  std::vector<ArgSpec> specs{{"onEvent", ArgType::Channel}};
  auto ok = decode_args("c", specs, Json::parse(R"({"onEvent": {"__channel": 12}})"));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.value().channel("onEvent").value, 12u);
  EXPECT_FALSE(decode_args("c", specs, Json::parse(R"({"onEvent": 12})")).ok());
}

}  // namespace
