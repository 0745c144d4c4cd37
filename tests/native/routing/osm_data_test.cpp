/*
 * Tests how an Overpass JSON answer is reduced to OsmData. parse_maxspeed_mph turns tag text into
 * miles per hour, and oneway_rule picks a driving direction from the oneway and junction tags.
 * OsmData::parse keeps nodes and highway-tagged ways in input order. The cases mark which inputs
 * count as absent tags and which make the whole parse fail.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "routing/osm/osm_data.h"

using namespace qb::routing;

namespace {

struct MaxspeedCase {
  const char* text;
  std::optional<double> mph;
};

TEST(Maxspeed, ParsesUnitsAndRefusesTheRest) {
  // A km/h value is scaled by 0.621371, so 50 km/h is 31.06855 mph, and a bare number is taken as
  // mph. Surrounding spaces are dropped and units are case-sensitive. Signs and exponents are
  // accepted, but the words inf and nan and hex notation are not, although an overflowing exponent
  // still yields infinity.
  const MaxspeedCase cases[] = {
      {"30 mph", 30},      {"50 km/h", 31.06855}, {"50kmh", 31.06855}, {"50", 50},
      {"  25  ", 25},      {"mph", std::nullopt}, {"none", std::nullopt}, {"30 MPH", std::nullopt},
      {"5", 5},            {"-5", -5},            {"+7", 7},             {"1e1", 10},
      {"20mph", 20},       {"km/h", std::nullopt}, {"", std::nullopt},   {"walk", std::nullopt},
      {"inf", std::nullopt}, {"nan", std::nullopt}, {"0x10", std::nullopt}, {"30 km/h ", 30 * 0.621371},
      {"1e999", std::numeric_limits<double>::infinity()}, {"1e-999", 0.0}, {"0", 0},
  };
  for (const auto& c : cases) {
    auto got = parse_maxspeed_mph(c.text);
    ASSERT_EQ(got.has_value(), c.mph.has_value()) << '"' << c.text << '"';
    // An infinite expectation is compared exactly, because EXPECT_NEAR on two infinities subtracts
    // them into NaN and would fail.
    if (c.mph && std::isinf(*c.mph)) {
      EXPECT_EQ(*got, *c.mph) << '"' << c.text << '"';
    } else if (c.mph) {
      EXPECT_NEAR(*got, *c.mph, 1e-9) << '"' << c.text << '"';
    }
  }
}

TEST(Oneway, RulesInOrderAndCaseSensitive) {
  struct Case {
    const char* oneway;
    const char* junction;
    Oneway want;
  };
  // A roundabout or circular junction gives Forward whatever the oneway tag says, even -1 or no.
  // Otherwise yes, true and 1 give Forward, -1 and reverse give Reverse, and anything else,
  // including Yes, gives Both.
  const Case cases[] = {
      {"yes", "", Oneway::Forward},         {"yes", "roundabout", Oneway::Forward},
      {"true", "circular", Oneway::Forward}, {"1", "", Oneway::Forward},
      {"no", "roundabout", Oneway::Forward}, {"", "roundabout", Oneway::Forward},
      {"-1", "", Oneway::Reverse},           {"reverse", "", Oneway::Reverse},
      {"-1", "roundabout", Oneway::Forward}, {"alternating", "", Oneway::Both},
      {"Yes", "", Oneway::Both},             {"", "Roundabout", Oneway::Both},
      {"no", "", Oneway::Both},
  };
  for (const auto& c : cases) EXPECT_EQ(oneway_rule(c.oneway, c.junction), c.want) << c.oneway << "/" << c.junction;
}

TEST(OsmParse, ReducesNodesAndRoadWaysInOrder) {
  // Node 1 appears twice, and the relation and area are skipped. Ways 7 (no tags), 8 (empty
  // highway), 9 (numeric highway) and 11 (tags as an array) are dropped, leaving ways 5, 6 and 12
  // in that order.
  auto data = OsmData::parse(R"({"version":0.6,"elements":[
    {"type":"node","id":1,"lat":40.5,"lon":-75,"tags":{"highway":"stop"}},
    {"type":"node","id":2,"lat":40.6,"lon":-75.1},
    {"type":"node","id":1,"lat":1,"lon":2},
    {"type":"relation","id":9,"members":[]},
    {"type":"area","id":10},
    {"type":"way","id":5,"nodes":[1,2],"tags":{"highway":"residential","name":"Main St","ref":"R1",
       "junction":"roundabout","oneway":"-1","maxspeed":"30 mph","surface":"asphalt"}},
    {"type":"way","id":6,"nodes":[2],"tags":{"highway":"service"}},
    {"type":"way","id":7,"nodes":[1,2]},
    {"type":"way","id":8,"nodes":[1,2],"tags":{"highway":""}},
    {"type":"way","id":9,"nodes":[1,2],"tags":{"highway":7}},
    {"type":"way","id":11,"nodes":[1,2],"tags":["highway","primary"]},
    {"type":"way","id":12,"nodes":[2,1],"tags":{"highway":"primary","name":5,"maxspeed":50,"oneway":true}}
  ]})");
  ASSERT_TRUE(data.ok()) << data.error();
  const OsmData& d = data.value();
  ASSERT_EQ(d.nodes.size(), 3u);  // a repeated node stays twice
  EXPECT_EQ(d.nodes[0].id, 1);
  EXPECT_EQ(d.nodes[0].lat, 40.5);
  EXPECT_EQ(d.nodes[0].lon, -75.0);
  EXPECT_EQ(d.nodes[2].id, 1);
  ASSERT_EQ(d.ways.size(), 3u);
  const OsmWay& w = d.ways[0];
  EXPECT_EQ(w.node_ids, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(w.highway, "residential");
  EXPECT_EQ(w.name, "Main St");
  EXPECT_EQ(w.ref, "R1");
  EXPECT_EQ(w.junction, "roundabout");
  // Way 5 is tagged oneway -1, but it is a roundabout, so the junction rule wins.
  EXPECT_EQ(w.oneway, Oneway::Forward);
  EXPECT_EQ(w.maxspeed_mph, 30.0);
  EXPECT_EQ(d.ways[1].node_ids, (std::vector<std::int64_t>{2}));  // short ways are kept here
  EXPECT_FALSE(d.ways[1].maxspeed_mph.has_value());
  // Non-text tags read as absent.
  EXPECT_EQ(d.ways[2].name, "");
  EXPECT_FALSE(d.ways[2].maxspeed_mph.has_value());
  // Way 12's boolean oneway is not text, so it falls back to Both.
  EXPECT_EQ(d.ways[2].oneway, Oneway::Both);
}

TEST(OsmParse, EmptyElementsIsEmptyData) {
  auto data = OsmData::parse(R"({"elements":[]})");
  ASSERT_TRUE(data.ok());
  EXPECT_TRUE(data.value().nodes.empty());
  EXPECT_TRUE(data.value().ways.empty());
}

TEST(OsmParse, MalformedAnswersFail) {
  // Each input fails the whole parse. The failures cover a wrong top-level shape, an element
  // without a string type, a node with a missing or mistyped id or coordinate, and an id of 2^63,
  // one past the int64 range. They also cover a way without an id or nodes, a string node
  // reference, cut-off JSON and a number as an element. A way without tags, by contrast, was
  // merely skipped above.
  const char* bad[] = {
      "",
      "not json",
      R"({"remark":"runtime error: Query timed out"})",
      R"([{"elements":[]}])",
      R"({"elements":{}})",
      R"({"elements":[{"id":1,"lat":1,"lon":2}]})",
      R"({"elements":[{"type":5}]})",
      R"({"elements":[{"type":"node","id":1,"lat":1}]})",
      R"({"elements":[{"type":"node","id":1.5,"lat":1,"lon":2}]})",
      R"({"elements":[{"type":"node","id":"1","lat":1,"lon":2}]})",
      R"({"elements":[{"type":"node","id":9223372036854775808,"lat":1,"lon":2}]})",
      R"({"elements":[{"type":"node","id":1,"lat":"1","lon":2}]})",
      R"({"elements":[{"type":"node","id":1,"lat":null,"lon":2}]})",
      R"({"elements":[{"type":"way","id":1,"tags":{"highway":"service"}}]})",
      R"({"elements":[{"type":"way","id":1,"nodes":[1,"2"],"tags":{"highway":"service"}}]})",
      R"({"elements":[{"type":"way","nodes":[1,2],"tags":{"highway":"service"}}]})",
      R"({"elements":[{"type":"node","id":1,"lat":1,"lon":2},)",
      R"({"elements":[7]})",
  };
  for (const char* text : bad) EXPECT_FALSE(OsmData::parse(text).ok()) << text;
}

TEST(OsmParse, ExtremeIdsAndIntegerCoordinates) {
  // The int64 extremes are accepted as ids and node references, and integer coordinates read as
  // doubles.
  auto data = OsmData::parse(
      R"({"elements":[{"type":"node","id":-9223372036854775808,"lat":-90,"lon":180},
                      {"type":"way","id":9223372036854775807,"nodes":[-9223372036854775808],"tags":{"highway":"x"}}]})");
  ASSERT_TRUE(data.ok()) << data.error();
  EXPECT_EQ(data.value().nodes[0].id, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(data.value().nodes[0].lat, -90.0);
  EXPECT_EQ(data.value().ways[0].node_ids[0], std::numeric_limits<std::int64_t>::min());
}

}  // namespace
