/*
 * Tests the NMEA sentence decoder and its helpers: accepting or rejecting whole lines, converting
 * coordinates, parsing numbers, writing the fix log line and shaping a position as JSON. The
 * decoder keeps state between calls. A GGA sentence produces no fix of its own, but it stores fix
 * quality, satellites, HDOP and altitude, and the following RMC fixes carry those values. A
 * running fix count decides which fixes get a log line. Most tests use a fresh decoder per line;
 * the tests about carried state reuse one decoder across calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial_gps/nmea.h"
#include "serial_gps/number_text.h"

using namespace qb::serial_gps;

namespace {

// Appends "*" and the two-digit checksum of everything after "$".
std::string with_checksum(const std::string& body) {
  // XORs every byte from index 1, so the leading "$" is left out; the cast to unsigned char keeps
  // bytes above 0x7F from sign-extending into the sum.
  unsigned sum = 0;
  for (std::size_t i = 1; i < body.size(); ++i) sum ^= static_cast<unsigned char>(body[i]);
  char hex[4];
  // "%02X" gives two upper-case, zero-padded digits; the four-byte buffer holds those two digits
  // plus the terminator.
  std::snprintf(hex, sizeof hex, "%02X", sum);
  return body + "*" + hex;
}

const std::string kRmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";
const std::string kGga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";

// A new decoder for each line means no GGA state carries over, and only the position is returned,
// without the log line.
std::optional<GpsPosition> decode_one(const std::string& line) {
  NmeaDecoder d;
  auto fix = d.decode_line(line);
  return fix ? std::optional(fix->position) : std::nullopt;
}

}  // namespace

TEST(Nmea, RmcBeforeAnyGgaHasDefaultAccuracyAndNulls) {
  auto p = decode_one(kRmc);
  ASSERT_TRUE(p);
  // 4807.038 splits into 48 degrees and 7.038 minutes: 48 + 7.038 / 60 = 48.1173.
  EXPECT_NEAR(p->lat, 48.1173, 1e-9);
  EXPECT_NEAR(p->lon, 11.5166666667, 1e-9);
  // The speed field is 22.4; 22.4 × 0.514444 = 11.5235456, the value converted to metres per
  // second.
  EXPECT_NEAR(*p->speed_mps, 11.5235456, 1e-9);
  EXPECT_DOUBLE_EQ(*p->heading, 84.4);
  // No GGA has been seen, so accuracy takes its default of 10 and every GGA-derived field stays
  // empty.
  EXPECT_EQ(p->accuracy, 10);
  EXPECT_FALSE(p->altitude);
  EXPECT_FALSE(p->sats);
  EXPECT_FALSE(p->hdop);
  EXPECT_FALSE(p->fix_quality);
}

TEST(Nmea, GgaValuesCarryIntoTheFollowingFixes) {
  NmeaDecoder d;
  // A GGA sentence returns no fix; it only stores values for later RMC fixes.
  EXPECT_FALSE(d.decode_line(kGga));
  // Two rounds show that the stored GGA values persist; the first RMC does not use them up.
  for (int i = 0; i < 2; ++i) {
    auto fix = d.decode_line(kRmc);
    ASSERT_TRUE(fix);
    const GpsPosition& p = fix->position;
    EXPECT_EQ(p.fix_quality, 1u);
    EXPECT_EQ(p.sats, 8u);
    EXPECT_DOUBLE_EQ(*p.hdop, 0.9);
    EXPECT_DOUBLE_EQ(*p.altitude, 545.4);
    // Accuracy follows HDOP: 0.9 × 4 = 3.6.
    EXPECT_DOUBLE_EQ(p.accuracy, 3.6);
  }
}

TEST(Nmea, GgaWithEmptyHdopFallsBackToDefaultAccuracy) {
  NmeaDecoder d;
  d.decode_line(kGga);
  // This GGA has an empty HDOP field, so the stored HDOP becomes empty and accuracy goes back to
  // its default.
  d.decode_line(with_checksum("$GPGGA,123520,4807.038,N,01131.000,E,1,07,,545.0,M,46.9,M,,"));
  auto fix = d.decode_line(kRmc);
  ASSERT_TRUE(fix);
  EXPECT_EQ(fix->position.accuracy, 10);
  EXPECT_FALSE(fix->position.hdop);
  EXPECT_EQ(fix->position.sats, 7u);  // replaced together, not field by field
}

TEST(Nmea, ShortGgaChangesNothing) {
  NmeaDecoder d;
  d.decode_line(kGga);
  // This GGA ends right after HDOP, short of a full sentence, so the decoder ignores all of it and
  // the values from the earlier GGA stay.
  d.decode_line(with_checksum("$GPGGA,123520,4807.038,N,01131.000,E,2,09,1.5"));
  auto fix = d.decode_line(kRmc);
  ASSERT_TRUE(fix);
  EXPECT_EQ(fix->position.sats, 8u);
  EXPECT_EQ(fix->position.fix_quality, 1u);
}

struct LineCase {
  const char* name;
  std::string line;
  bool fix;
};

TEST(Nmea, WhichLinesMakeAFix) {
  // Keeps the sentence body without "*6A", so each case can add its own checksum text.
  const std::string no_sum = kRmc.substr(0, kRmc.find('*'));
  // A checksum may be absent, but when "*" is present its text must match the sum. Case and
  // padding do not matter, while an empty or oversized value fails. The talker may be "GN" or
  // missing. Status must be an upper-case "A". At least nine fields are needed. Coordinates and
  // hemisphere must be well formed.
  const LineCase cases[] = {
      {"example", kRmc, true},
      {"wrong checksum", no_sum + "*6B", false},
      {"no checksum at all", no_sum, true},
      {"lower-case checksum", no_sum + "*6a", true},
      {"checksum with leading zero and plus", no_sum + "*+006A", true},
      {"checksum padded with blanks", no_sum + "* 6A ", true},
      {"empty checksum", no_sum + "*", false},
      {"checksum too large", no_sum + "*16A", false},
      {"carriage return and line feed", kRmc + "\r\n", true},
      {"surrounding blanks", "  " + kRmc + " \t", true},
      {"GN talker", with_checksum("$GNRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"), true},
      {"no talker", with_checksum("$RMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"), true},
      {"status V", with_checksum("$GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"), false},
      {"status lower-case a", with_checksum("$GPRMC,123519,a,4807.038,N,01131.000,E,022.4,084.4,230394,,"), false},
      {"eight fields", with_checksum("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4"), false},
      {"exactly nine fields", with_checksum("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4"), true},
      {"dot at position 2", with_checksum("$GPRMC,123519,A,07.5,N,01131.000,E,022.4,084.4,230394,,"), false},
      {"empty hemisphere", with_checksum("$GPRMC,123519,A,4807.038,,01131.000,E,022.4,084.4,230394,,"), false},
      {"empty longitude", with_checksum("$GPRMC,123519,A,4807.038,N,,E,022.4,084.4,230394,,"), false},
      {"no dollar", kRmc.substr(1), false},
      {"only a dollar", "$", false},
      {"blank line", " \r\n", false},
      {"other sentence", with_checksum("$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1"), false},
      {"address shorter than a type", with_checksum("$C,123519,A,4807.038,N,01131.000,E,022.4,084.4"), false},
      {"non-ASCII address end", with_checksum("$GPRM\xC3\xA9,123519,A,4807.038,N,01131.000,E,1,1"), false},
  };
  // Streaming the case name labels whichever row fails.
  for (const auto& c : cases) EXPECT_EQ(decode_one(c.line).has_value(), c.fix) << c.name;
}

TEST(Nmea, GnrmcDecodesLikeGprmc) {
  auto gp = decode_one(kRmc);
  auto gn = decode_one(with_checksum("$GNRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"));
  ASSERT_TRUE(gp && gn);
  // Identical JSON shows that the talker prefix has no effect on any decoded value.
  EXPECT_EQ(to_json(*gp), to_json(*gn));
}

TEST(Nmea, EmptySpeedAndCourseAreNullButTheFixStands) {
  // Hemispheres S and W make both coordinates negative; empty speed and course fields leave their
  // values null but do not reject the line.
  auto p = decode_one(with_checksum("$GPRMC,123519,A,4807.038,S,01131.000,W,,,230394,,"));
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->speed_mps);
  EXPECT_FALSE(p->heading);
  EXPECT_NEAR(p->lat, -48.1173, 1e-9);
  EXPECT_NEAR(p->lon, -11.5166666667, 1e-9);
}

TEST(Nmea, VerifyChecksum) {
  EXPECT_TRUE(verify_checksum(kRmc));
  EXPECT_TRUE(verify_checksum(kGga));
  // The text between "$" and "*" XORs to a non-zero value, so "00" cannot match.
  EXPECT_FALSE(verify_checksum("$GPGGA,1*00"));
  EXPECT_TRUE(verify_checksum("$*00"));       // nothing between "$" and "*" sums to 0
  EXPECT_TRUE(verify_checksum("$*"));         // empty text reads as 0 too
  EXPECT_TRUE(verify_checksum("$*zz"));       // malformed text reads as 0
  // "A" alone sums to 0x41, so "zz" read as 0 fails, while "41" on the next line matches.
  EXPECT_FALSE(verify_checksum("$A*zz"));
  EXPECT_TRUE(verify_checksum("$A*41"));
  EXPECT_FALSE(verify_checksum("$A*41*41"));  // everything after the first "*" is the checksum
}

struct CoordCase {
  const char* value;
  const char* hemisphere;
  std::optional<double> expected;
};

TEST(Nmea, NmeaToDecimal) {
  // Degrees are the digits up to two places before the "." and the rest are minutes. For example,
  // "123.4" gives 1 + 23.4 / 60 = 1.39. A leading "-" stays on the degree part, so "-4807.038"
  // gives -48 + 0.1173 = -47.8827.
  const CoordCase cases[] = {
      {"4807.038", "N", 48.1173},
      {"4807.038", "S", -48.1173},
      {"4807.038", "s", 48.1173},   // only upper-case S and W negate
      {"01131.000", "W", -11.516666666666667},
      {"01131.000", "WW", 11.516666666666667},
      {"123.4", "N", 1.39},        // "." at position 3: one degree digit
      {"07.5", "N", std::nullopt},  // "." at position 2
      {".5", "N", std::nullopt},
      {"4807", "N", std::nullopt},   // no "."
      {"", "N", std::nullopt},
      {"4807.038", "", std::nullopt},
      {"48x7.038", "N", std::nullopt},
      {"4\xC3\xA9" "07.0", "N", std::nullopt},  // degree part ends in a non-ASCII character
      {"-4807.038", "N", -48.0 + 7.038 / 60},
  };
  for (const auto& c : cases) {
    auto v = nmea_to_decimal(c.value, c.hemisphere);
    // ASSERT stops the loop before *c.expected could be read from an empty optional.
    ASSERT_EQ(v.has_value(), c.expected.has_value()) << c.value << " " << c.hemisphere;
    if (v) {
      EXPECT_NEAR(*v, *c.expected, 1e-9) << c.value << " " << c.hemisphere;
    }
  }
}

TEST(Nmea, NumberForms) {
  // Leading zeros and a "+" are accepted, up to 4294967295; a minus sign, overflow, blanks,
  // decimals and hex text are rejected.
  EXPECT_EQ(parse_unsigned("08"), 8u);
  EXPECT_EQ(parse_unsigned("+12"), 12u);
  EXPECT_EQ(parse_unsigned("4294967295"), 4294967295u);
  for (const char* bad : {"", "+", "-1", "4294967296", "99999999999999999999", "1.0", " 1", "0x1"}) {
    EXPECT_FALSE(parse_unsigned(bad)) << bad;
  }
  // Decimal and exponent forms are accepted; infinity, NaN, out-of-range values such as "1e999", a
  // comma decimal, leading blanks and hex are rejected.
  EXPECT_EQ(parse_number("545.4"), 545.4);
  EXPECT_EQ(parse_number("-1.5e2"), -150);
  EXPECT_EQ(parse_number("+.5"), 0.5);
  EXPECT_EQ(parse_number("5."), 5);
  for (const char* bad : {"", ".", "-", "1e", "inf", "nan", "1,0", "1e999", " 1", "0x10"}) {
    EXPECT_FALSE(parse_number(bad)) << bad;
  }
}

TEST(Nmea, FixLogLineAtFirstAndEverySixtiethFix) {
  NmeaDecoder d;
  d.decode_line(kGga);
  std::vector<std::uint64_t> logged;
  std::string first, sixtieth;
  // Over 180 fixes, the first fix and every fix whose count is a multiple of 60 carry a log line,
  // giving 1, 60, 120 and 180.
  for (std::uint64_t n = 1; n <= 180; ++n) {
    auto fix = d.decode_line(kRmc);
    ASSERT_TRUE(fix);
    if (fix->log_line) logged.push_back(n);
    if (n == 1) first = fix->log_line.value_or("");
    if (n == 60) sixtieth = fix->log_line.value_or("");
  }
  EXPECT_EQ(logged, (std::vector<std::uint64_t>{1, 60, 120, 180}));
  // Coordinates are printed with six decimals, and known satellites are shown as "Some(n)".
  EXPECT_EQ(first, "serial_gps: RMC #1 lat=48.117300 lon=11.516667 sats=Some(8)");
  EXPECT_EQ(sixtieth, "serial_gps: RMC #60 lat=48.117300 lon=11.516667 sats=Some(8)");
  // Only RMC fixes are counted; the GGA does not raise the count.
  EXPECT_EQ(d.fix_count(), 180u);
}

TEST(Nmea, FixLogLineWithUnknownSatellites) {
  NmeaDecoder d;
  auto fix = d.decode_line(with_checksum("$GPRMC,1,A,4807.038,S,01131.000,W,,,,,"));
  ASSERT_TRUE(fix);
  EXPECT_EQ(fix->log_line, "serial_gps: RMC #1 lat=-48.117300 lon=-11.516667 sats=None");
}

TEST(Nmea, DroppedAndIgnoredSentencesDoNotCount) {
  NmeaDecoder d;
  // A status V line, a malformed latitude and a GGA leave the count at zero, so the next good RMC
  // is fix #1 and gets the first log line.
  d.decode_line(with_checksum("$GPRMC,1,V,4807.038,N,01131.000,E,,,,,"));
  d.decode_line(with_checksum("$GPRMC,1,A,07.5,N,01131.000,E,,,,,"));
  d.decode_line(kGga);
  EXPECT_EQ(d.fix_count(), 0u);
  EXPECT_TRUE(d.decode_line(kRmc)->log_line);  // still the first fix
}

TEST(Nmea, PositionJsonHasAllNineKeysWithNulls) {
  auto p = decode_one(kRmc);
  ASSERT_TRUE(p);
  const auto j = to_json(*p);
  // All nine keys are always present; fields without a value appear as null.
  EXPECT_EQ(j.size(), 9u);
  for (const char* key : {"altitude", "sats", "hdop", "fix_quality"}) {
    ASSERT_TRUE(j.contains(key)) << key;
    EXPECT_TRUE(j[key].is_null()) << key;
  }
  EXPECT_EQ(j["accuracy"], 10.0);
  EXPECT_DOUBLE_EQ(j["heading"].get<double>(), 84.4);
  EXPECT_TRUE(j["lat"].is_number() && j["lon"].is_number() && j["speed_mps"].is_number());
  std::vector<std::string> keys;
  for (const auto& [key, value] : j.items()) keys.push_back(key);
  // The test fixes the key order in the JSON output.
  EXPECT_EQ(keys, (std::vector<std::string>{"lat", "lon", "speed_mps", "heading", "accuracy", "altitude", "sats",
                                            "hdop", "fix_quality"}));
}
