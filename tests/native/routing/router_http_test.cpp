/*
 * Checks the router's HTTP front at two levels. The first is parse_request_head alone, on raw
 * request heads. The second is a live HttpServer whose handler passes each request to
 * handle_router_request. The Served fixture builds a one-street graph, binds the server to a
 * loopback port chosen by the OS and runs serve on a background thread, which TearDown stops and
 * joins. Each test opens a fresh TCP connection through exchange, writes raw bytes, reads until
 * the server closes, then checks the status line, the CORS and content headers, and the OSRM-style
 * JSON body.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "road_builders.h"
#include "routing/router/router_http.h"

using namespace qb::routing;
using namespace qb::routing::test;
using nlohmann::json;

namespace {

TEST(RequestHead, ParsesTheRequestLineAndFields) {
  // Field names are matched without regard to case, since the lookup below is in lower case.
  // Values lose their surrounding spaces, so "  x-a, x-b " comes back as "x-a, x-b".
  auto r = parse_request_head("GET /route/v1/x?a=1 HTTP/1.1\r\nHost: h\r\nAccess-Control-Request-Headers:  x-a, x-b \r\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->method, "GET");
  EXPECT_EQ(r->target, "/route/v1/x?a=1");
  EXPECT_EQ(r->minor_version, 1);
  EXPECT_EQ(r->header("access-control-request-headers"), "x-a, x-b");
  EXPECT_FALSE(r->header("origin"));
  EXPECT_EQ(parse_request_head("GET / HTTP/1.0")->minor_version, 0);
  // Each of these must be refused: a missing method, target or version, an HTTP/2 version, a
  // target not starting with '/', a field with no colon or an empty name, a bare LF inside the
  // head, and control bytes in the target or a field value.
  for (const char* bad : {"", "GET", "GET /", "GET / HTTP/2", "GET x HTTP/1.1", " / HTTP/1.1",
                          "GET / HTTP/1.1\r\nno colon", "GET / HTTP/1.1\r\n: empty name",
                          "GET / HTTP/1.1\r\nA: b\nInjected: c", "GET /\x01 HTTP/1.1", "GET / HTTP/1.1\r\nA: \x7f"})
    EXPECT_FALSE(parse_request_head(bad)) << bad;
}

// A router on a one-street graph, served on a loopback port for the test's life.
class Served : public ::testing::Test {
 protected:
  void SetUp() override {
    OsmData d;
    // pos below writes positions as "0,<deg(metres)>", so positions lie on the same axis as these
    // three nodes, 100 m apart.
    d.nodes = {{1, 0, 0}, {2, deg(100), 0}, {3, deg(200), 0}};
    d.ways = {road({1, 2, 3}, "Main")};
    graph_ = RoutingGraph::build(d);
    router_.emplace(graph_, RouterSettings{});
    // The handler dereferences router_ on every request, so router_ must be emplaced before the
    // server starts serving.
    server_.emplace([this](const HttpRequest& r) { return handle_router_request(*router_, r); });
    // Port 0 asks the OS for a free port; the one chosen is returned and kept in port_ for
    // connect_once.
    auto port = server_->listen("127.0.0.1", 0);
    ASSERT_TRUE(port) << port.error();
    port_ = port.value();
    // serve blocks, so it runs on its own thread; TearDown calls stop before join so that the join
    // can return.
    thread_ = std::thread([this] { server_->serve(); });
  }
  void TearDown() override {
    server_->stop();
    thread_.join();
  }

  int connect_once() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
  }
  // Sends `raw` and reads until the server closes (requests ask it to).
  std::string exchange(const std::string& raw) const {
    const int fd = connect_once();
    std::string_view rest(raw);
    while (!rest.empty()) {
      // send may write only part of the buffer, so the loop resumes from what is left.
      // MSG_NOSIGNAL turns a write to a connection the server already closed into an error return
      // instead of SIGPIPE.
      const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    std::string out;
    char buf[65536];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
  }
  static std::string get(const std::string& target) {
    // Connection: close makes the server close after answering, which ends the read loop in
    // exchange.
    return "GET " + target + " HTTP/1.1\r\nHost: x\r\nOrigin: quenbrook://localhost\r\nConnection: close\r\n\r\n";
  }
  // The body starts 4 bytes past the "\r\n\r\n" that ends the head.
  static json body_of(const std::string& response) { return json::parse(response.substr(response.find("\r\n\r\n") + 4)); }
  static std::string status_line(const std::string& response) { return response.substr(0, response.find("\r\n")); }

  static std::string pos(double north_m) { return "0," + std::to_string(deg(north_m)); }

  RoutingGraph graph_;
  std::optional<OsrmRouter> router_;
  std::optional<HttpServer> server_;
  std::thread thread_;
  int port_ = 0;
};

TEST_F(Served, AnswersCarryCorsAndOsrmJson) {
  // From the south end of the street to its north end, 200 m along it.
  const std::string r = exchange(get("/route/v1/driving/" + pos(0) + ";" + pos(200) + "?overview=false"));
  EXPECT_EQ(status_line(r), "HTTP/1.1 200 OK");
  EXPECT_NE(r.find("\r\nAccess-Control-Allow-Origin: *\r\n"), std::string::npos);
  EXPECT_NE(r.find("\r\nContent-Type: application/json; charset=UTF-8\r\n"), std::string::npos);
  const json b = body_of(r);
  EXPECT_EQ(b["code"], "Ok");
  EXPECT_EQ(b["routes"][0]["legs"][0]["summary"], "");
}

TEST_F(Served, PreflightAllowsTheRequestedHeaders) {
  const std::string r = exchange(
      "OPTIONS /trip/v1/driving/1,2;3,4 HTTP/1.1\r\nOrigin: http://127.0.0.1:54321\r\n"
      "Access-Control-Request-Method: GET\r\nAccess-Control-Request-Headers: x-client\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(status_line(r), "HTTP/1.1 204 No Content");
  EXPECT_NE(r.find("\r\nAccess-Control-Allow-Origin: *\r\n"), std::string::npos);
  EXPECT_NE(r.find("\r\nAccess-Control-Allow-Methods: GET, HEAD, OPTIONS\r\n"), std::string::npos);
  EXPECT_NE(r.find("\r\nAccess-Control-Allow-Headers: x-client\r\n"), std::string::npos);
}

TEST_F(Served, ErrorsAreStatus400WithOsrmBodies) {
  // Ten thousand coordinates exceed the default route limit, which is 2000 in the request tests.
  // The server must therefore take the long request line whole and answer TooBig rather than
  // refuse the head.
  std::string many = "/route/v1/driving/" + pos(0);
  for (int i = 1; i < 10000; ++i) many += ";" + pos(0);  // a request line of about 300 KB
  const std::pair<std::string, const char*> cases[] = {
      {many, "TooBig"},
      {"/route/v1/driving/1,2;;3", "InvalidUrl"},
      {"/route/v1/driving/" + pos(0) + ";" + pos(100000), "NoSegment"},
      {"/nearest/v1/driving/" + pos(0), "InvalidService"},
  };
  for (const auto& [target, code] : cases) {
    // A point 100 km north of the only street has no road near it, hence NoSegment.
    const std::string r = exchange(get(target));
    EXPECT_EQ(status_line(r), "HTTP/1.1 400 Bad Request") << code;
    EXPECT_NE(r.find("\r\nAccess-Control-Allow-Origin: *\r\n"), std::string::npos) << code;
    EXPECT_EQ(body_of(r)["code"], code);
  }
}

TEST_F(Served, KeepAliveAnswersRequestsInTurn) {
  // Two requests without Connection: close are sent back to back on one connection, then a closing
  // one; the server must answer all three in turn.
  const std::string one = "GET /route/v1/driving/" + pos(0) + ";" + pos(100) + "?overview=false HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string r = exchange(one + one + get("/route/v1/driving/" + pos(0) + ";" + pos(200) + "?overview=false"));
  std::size_t answers = 0;
  // Counts status lines, starting each search one byte past the last match.
  for (std::size_t at = r.find("HTTP/1.1 200 OK"); at != std::string::npos; at = r.find("HTTP/1.1 200 OK", at + 1)) ++answers;
  EXPECT_EQ(answers, 3u);
  // The earlier answers say keep-alive and the last one says close.
  EXPECT_NE(r.find("Connection: keep-alive"), std::string::npos);
  EXPECT_NE(r.find("Connection: close"), std::string::npos);
}

TEST_F(Served, OtherMethodsAndBrokenRequestsAreRefused) {
  EXPECT_EQ(status_line(exchange("POST /route/v1/driving/1,2;3,4 HTTP/1.1\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc")),
            "HTTP/1.1 405 Method Not Allowed");
  EXPECT_EQ(status_line(exchange("HELLO\r\n\r\n")), "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(status_line(exchange("GET / HTTP/1.1\r\nContent-Length: x\r\n\r\n")), "HTTP/1.1 400 Bad Request");
  // The head never reaches a blank line, yet the server must answer 431 once it passes
  // kMaxHeadBytes.
  EXPECT_EQ(status_line(exchange("GET /" + std::string(kMaxHeadBytes + 10, 'a'))),
            "HTTP/1.1 431 Request Header Fields Too Large");
  // HEAD answers the head alone.
  const std::string head = exchange("HEAD /route/v1/driving/1,2;;3 HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(status_line(head), "HTTP/1.1 400 Bad Request");
  // Nothing follows the head, even though the same target under GET gets an error body.
  EXPECT_EQ(head.substr(head.find("\r\n\r\n") + 4), "");
}

}  // namespace
