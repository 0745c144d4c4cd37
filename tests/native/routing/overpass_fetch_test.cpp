/*
 * Tests fetching road data from Overpass. plain_decimal and overpass_query build the query text,
 * and http_status_text names a status code. fetch_osm_data posts the query to each endpoint in
 * turn against a scripted local FakeHttpServer. The Fetch fixture lists the primary path then the
 * mirror, and it records each requested wait instead of sleeping, so retry order and back-off are
 * checked without delay. The error after the last round names the last endpoint's failure.
 */
#include <gtest/gtest.h>

#include <curl/curl.h>

#include "routing/osm/fetch.h"
#include "routing/osm/http_status.h"
#include "routing/osm/overpass_query.h"
#include "support/fake_http_server.h"

using namespace qb::routing;
using qb::test::FakeAnswer;
using qb::test::FakeHttpServer;

namespace {

constexpr const char* kPrimaryPath = "/api/interpreter";
constexpr const char* kMirrorPath = "/osm/tools/overpass/api/interpreter";
constexpr const char* kAnswer =
    R"({"elements":[{"type":"node","id":1,"lat":1,"lon":2},{"type":"node","id":2,"lat":1.001,"lon":2},
        {"type":"way","id":3,"nodes":[1,2],"tags":{"highway":"residential"}}]})";

TEST(OverpassQuery, PlainDecimals) {
  const std::pair<double, const char*> cases[] = {
      {40.5, "40.5"}, {-75, "-75"}, {0.0000001, "0.0000001"}, {-0.08, "-0.08"}, {10, "10"},
      {1e21, "1000000000000000000000"}, {0.1 + 0.2, "0.30000000000000004"}, {1.5e-10, "0.00000000015"}, {-1e-7, "-0.0000001"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(plain_decimal(v), text);
}

TEST(OverpassQuery, ExactText) {
  // The four numbers appear in the Overpass bounding-box filter in the order given.
  EXPECT_EQ(overpass_query({-0.08, 10, 40.5, 0.0000001}),
            "[out:json][timeout:90];way[\"highway\"~\"^(motorway|motorway_link|trunk|trunk_link|primary|"
            "primary_link|secondary|secondary_link|tertiary|tertiary_link|residential|unclassified|living_street|"
            "service)$\"](-0.08,10,40.5,0.0000001);(._;>;);out body qt;");
}

TEST(HttpStatus, ReasonPhrases) {
  EXPECT_EQ(http_status_text(429), "429 Too Many Requests");
  EXPECT_EQ(http_status_text(504), "504 Gateway Timeout");
  EXPECT_EQ(http_status_text(500), "500 Internal Server Error");
  // An unlisted code gets no phrase, only its number.
  EXPECT_EQ(http_status_text(599), "599");
}

struct Fetch : ::testing::Test {
  FakeHttpServer server;
  std::vector<std::chrono::seconds> waits;
  // Endpoints are tried in list order. The callback takes the place of sleeping and only records
  // each wait.
  OverpassSource source{{server.url(kPrimaryPath), server.url(kMirrorPath)},
                        [this](std::chrono::seconds s) { waits.push_back(s); },
                        std::chrono::milliseconds(5000)};
  void SetUp() override {
    // The fake listens on loopback; a proxy from the environment must not intercept.
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    ::unsetenv("all_proxy");
    ::unsetenv("ALL_PROXY");
  }
};

TEST_F(Fetch, PrimaryRateLimitedMirrorTimingOutEveryAttempt) {
  // The reason phrase comes from the status code, not from the server's line.
  server.script(kPrimaryPath, {{.status = 429, .body = "busy", .reason = "Slow Down"}});
  server.script(kMirrorPath, {{.status = 504, .reason = "Gateway Timeout"}});
  // Three rounds over both endpoints make six requests alternating primary and mirror. Waits come
  // only before rounds two and three, and the error reports the mirror's 504 as the last failure.
  auto r = fetch_osm_data({1, 2, 3, 4}, source);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "All Overpass endpoints failed after 3 attempts: HTTP 504 Gateway Timeout from " +
                           server.url(kMirrorPath));
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 6u);
  for (std::size_t i = 0; i < reqs.size(); ++i) EXPECT_EQ(reqs[i].path, i % 2 == 0 ? kPrimaryPath : kMirrorPath);
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{std::chrono::seconds(2), std::chrono::seconds(5)}));
}

TEST_F(Fetch, PrimaryFailsOnceMirrorSucceeds) {
  server.script(kPrimaryPath, {{.status = 503, .reason = "Service Unavailable"}});
  server.script(kMirrorPath, {{.body = kAnswer}});
  // The mirror's success ends the first round, so no wait is recorded and only two requests are
  // made.
  auto r = fetch_osm_data({1, 2, 3, 4}, source);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value().nodes.size(), 2u);
  EXPECT_EQ(r.value().ways.size(), 1u);
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_TRUE(waits.empty());
}

TEST_F(Fetch, SendsTheQueryAsOneFormField) {
  server.script(kPrimaryPath, {{.body = kAnswer}});
  ASSERT_TRUE(fetch_osm_data({-0.08, 10, 40.5, 11}, source).ok());
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].content_type, "application/x-www-form-urlencoded");
  int len = 0;
  // Skips the five characters of "data=" and URL-decodes the rest, which must equal the query text
  // exactly.
  char* decoded = curl_easy_unescape(nullptr, reqs[0].body.c_str() + 5, static_cast<int>(reqs[0].body.size() - 5), &len);
  EXPECT_EQ(reqs[0].body.substr(0, 5), "data=");
  EXPECT_EQ(std::string(decoded, static_cast<std::size_t>(len)), overpass_query({-0.08, 10, 40.5, 11}));
  curl_free(decoded);
  // The request must carry no header named expect.
  for (const auto& h : reqs[0].header_names) EXPECT_NE(h, "expect");
}

TEST_F(Fetch, BodyWithoutElementsIsAParseErrorForThatEndpoint) {
  // A body without elements is a parse failure for that endpoint, so the fetch moves on to the
  // mirror, whose empty list counts as success.
  server.script(kPrimaryPath, {{.body = R"({"remark":"nothing"})"}});
  server.script(kMirrorPath, {{.body = R"({"elements":[]})"}});
  auto r = fetch_osm_data({1, 2, 3, 4}, source);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value().nodes.empty());
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(Fetch, LastErrorNamesTheParseFailure) {
  server.script(kPrimaryPath, {{.body = "{"}});
  // With one endpoint each round is a single request, so three rounds make three requests.
  source.endpoints = {server.url(kPrimaryPath)};
  auto r = fetch_osm_data({1, 2, 3, 4}, source);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("All Overpass endpoints failed after 3 attempts: Parse error from " +
                                server.url(kPrimaryPath) + ": ",
                            0),
            0u)
      << r.error();
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(Fetch, UnreachableEndpointIsARequestError) {
  // Port 1 on loopback: nothing listens there.
  source.endpoints = {"http://127.0.0.1:1/api/interpreter"};
  auto r = fetch_osm_data({1, 2, 3, 4}, source);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("All Overpass endpoints failed after 3 attempts: Request error from "
                            "http://127.0.0.1:1/api/interpreter: ",
                            0),
            0u)
      << r.error();
  // Three failed attempts leave two waits, one before each retry.
  EXPECT_EQ(waits.size(), 2u);
}

TEST(OverpassWaits, Table) {
  // The wait grows from 2 to 5 seconds and stays at 10 from the fourth attempt on.
  EXPECT_EQ(wait_before_attempt(2), std::chrono::seconds(2));
  EXPECT_EQ(wait_before_attempt(3), std::chrono::seconds(5));
  EXPECT_EQ(wait_before_attempt(4), std::chrono::seconds(10));
  EXPECT_EQ(wait_before_attempt(9), std::chrono::seconds(10));
}

}  // namespace
