/*
 * Runs NativeShell::FetchAnnouncement through CurlHttpClient against a local test server. It
 * checks the request sent and the handling of status codes, large bodies, redirects, timeouts and
 * URLs that are not web pages. LoopbackServer serves one connection at a time on a background
 * thread. For each connection it records the raw request head, asks route for a Reply, and closes
 * the connection after answering. The fixture sets both no-proxy variables before each test so
 * that requests reach loopback directly.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "shell/http.h"
#include "shell/shell.h"

using namespace korvaz;
using namespace korvaz::shell;

namespace {

// A stalled reply makes the server sleep instead of answering, for up to about five seconds (250 ×
// 20 ms) or until shutdown.
struct Reply {
  std::string statusLine = "HTTP/1.1 200 OK";
  std::vector<std::string> headers;
  std::string body;
  bool stall = false;  // never answer
};

// A one-connection-at-a-time HTTP/1.1 server on loopback; every answer closes
// its connection.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::function<Reply(const std::string& path)> handler) : handler_(std::move(handler)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is left zero, so the system picks a free port, which getsockname then reads back
    // for url().
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 16);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    // serve checks stop_ between 20 ms polls, so setting it lets the join finish before the
    // listening socket is closed.
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<std::string> requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  // Polls in 20 ms slices so that shutdown is noticed; returns false only once stop_ is set.
  bool waitReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    while (!stop_)
      if (poll(&p, 1, 20) > 0) return true;
    return false;
  }
  void serve() {
    while (waitReadable(fd_)) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::string req;
      char buf[4096];
      // Reads only up to the end of the header block; any request body is left unread.
      while (req.find("\r\n\r\n") == std::string::npos && waitReadable(c)) {
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        req.append(buf, std::size_t(n));
      }
      {
        std::lock_guard lock(mu_);
        requests_.push_back(req);
      }
      // Takes the request target between the first and second spaces, e.g. "GET /hop/3 HTTP/1.1"
      // gives "/hop/3".
      auto sp = req.find(' ');
      std::string path = req.substr(sp + 1, req.find(' ', sp + 1) - sp - 1);
      Reply r = handler_(path);
      if (r.stall) {
        for (int i = 0; i < 250 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      } else {
        // Content-Length and Connection: close are always sent, so a Reply's headers only add to
        // them.
        std::string out =
            r.statusLine + "\r\nContent-Length: " + std::to_string(r.body.size()) + "\r\nConnection: close\r\n";
        for (const auto& h : r.headers) out += h + "\r\n";
        out += "\r\n" + r.body;
        // The client may hang up once it has read enough.
        for (std::size_t off = 0; off < out.size();) {
          // MSG_NOSIGNAL keeps a client that hangs up mid-body from raising SIGPIPE in the test
          // process.
          ssize_t n = send(c, out.data() + off, out.size() - off, MSG_NOSIGNAL);
          if (n <= 0) break;
          off += std::size_t(n);
        }
      }
      close(c);
    }
  }

  std::function<Reply(const std::string&)> handler_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> requests_;
};

Reply route(const std::string& path) {
  if (path == "/info.json") return {.body = R"({"name":"demo"})"};
  if (path == "/missing") return {.statusLine = "HTTP/1.1 404 Not Found", .body = "nope"};
  if (path == "/maintenance") return {.statusLine = "HTTP/1.1 503 Down For Maintenance"};
  if (path == "/bare-status") return {.statusLine = "HTTP/1.1 404"};
  if (path == "/big") {
    // Two mebibytes of a repeating a-to-z pattern, so a truncated body can be checked by its last
    // character.
    std::string body(2 * 1048576, 'a');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = char('a' + i % 26);
    return {.body = body};
  }
  if (path.starts_with("/hop/")) {
    // atoi reads the number after "/hop/", and each hop redirects to one fewer, so /hop/10 needs
    // exactly ten redirects to land.
    int left = std::atoi(path.c_str() + 5);
    if (left == 0) return {.body = "landed"};
    return {.statusLine = "HTTP/1.1 302 Found", .headers = {"Location: /hop/" + std::to_string(left - 1)}};
  }
  if (path == "/to-file") return {.statusLine = "HTTP/1.1 302 Found", .headers = {"Location: file:///etc/passwd"}};
  if (path == "/stall") return {.stall = true};
  return {.statusLine = "HTTP/1.1 500 Internal Server Error"};
}

class Announcement : public ::testing::Test {
 protected:
  void SetUp() override {
    // A proxy configured on the machine must not intercept loopback.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  }
  LoopbackServer server{route};
  // Five seconds leaves room for normal answers; the timeout test builds its own 200 ms client.
  CurlHttpClient http{CurlHttpClient::Options{.timeout = std::chrono::milliseconds(5000)}};
  NativeShell shell{{.httpClient = &http}};
};

}  // namespace

TEST_F(Announcement, AnswersTheBodyAndSendsTheAcceptHeader) {
  auto body = shell.FetchAnnouncement(server.url("/info.json"));
  ASSERT_TRUE(body.ok()) << body.error();
  EXPECT_EQ(*body, R"({"name":"demo"})");
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_TRUE(reqs[0].starts_with("GET /info.json HTTP/1.1\r\n")) << reqs[0];
  EXPECT_NE(reqs[0].find("\r\nAccept: application/json, text/html;q=0.9, */*;q=0.1\r\n"), std::string::npos) << reqs[0];
}

TEST_F(Announcement, StatusOutside2xxFailsWithTheStatusLine) {
  struct {
    const char* path;
    const char* error;
  } cases[] = {
      {"/missing", "announcement request failed: 404 Not Found"},
      {"/maintenance", "announcement request failed: 503 Down For Maintenance"},
      {"/bare-status", "announcement request failed: 404 Not Found"},
      {"/nowhere", "announcement request failed: 500 Internal Server Error"},
  };
  // The bare 404 case has no reason phrase in its status line, yet the expected error still
  // carries a standard one.
  for (const auto& c : cases) {
    auto body = shell.FetchAnnouncement(server.url(c.path));
    ASSERT_FALSE(body.ok()) << c.path;
    EXPECT_EQ(body.error(), c.error);
  }
}

TEST_F(Announcement, KeepsTheFirstMebibyteOfALargePage) {
  auto body = shell.FetchAnnouncement(server.url("/big"));
  ASSERT_TRUE(body.ok()) << body.error();
  ASSERT_EQ(body->size(), 1048576u);
  EXPECT_EQ(body->substr(0, 27), "abcdefghijklmnopqrstuvwxyza");
  // Index 1048575 mod 26 gives the expected final letter, showing the body was cut at exactly one
  // mebibyte.
  EXPECT_EQ(body->back(), char('a' + (1048576 - 1) % 26));
}

TEST_F(Announcement, FollowsAtMostTenRedirectsAndOnlyToTheWeb) {
  auto ten = shell.FetchAnnouncement(server.url("/hop/10"));
  ASSERT_TRUE(ten.ok()) << ten.error();
  EXPECT_EQ(*ten, "landed");
  // Eleven hops and a redirect to a file URL both fail with a non-empty error that is not a status
  // error.
  for (const char* path : {"/hop/11", "/to-file"}) {
    auto refused = shell.FetchAnnouncement(server.url(path));
    ASSERT_FALSE(refused.ok()) << path;
    EXPECT_FALSE(refused.error().starts_with("announcement request failed")) << refused.error();
    EXPECT_FALSE(refused.error().empty());
  }
}

TEST_F(Announcement, WholeExchangeTimesOut) {
  CurlHttpClient quick(CurlHttpClient::Options{.timeout = std::chrono::milliseconds(200)});
  NativeShell impatient({.httpClient = &quick});
  auto body = impatient.FetchAnnouncement(server.url("/stall"));
  ASSERT_FALSE(body.ok());
  EXPECT_NE(body.error().find("timed out"), std::string::npos) << body.error();
}

TEST_F(Announcement, RefusesAddressesThatAreNotWebPages) {
  for (const char* url : {"ftp://example.com/info.json", "file:///etc/passwd", "https://", "http:///x",
                          "javascript:fetch('x')", "example.com/info.json", ""}) {
    auto body = shell.FetchAnnouncement(url);
    ASSERT_FALSE(body.ok()) << url;
    EXPECT_EQ(body.error(), "announcement url must be http or https") << url;
  }
  // Each refused URL is rejected before any connection is made, so the server records nothing.
  EXPECT_TRUE(server.requests().empty());
}
