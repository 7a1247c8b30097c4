// The listener over real loopback sockets: one server for the whole suite,
// started in a thread that is left running when the binary exits.
#include "http/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

namespace brindlow::http {
namespace {

// A loopback socket bound to a port the system chose; listening if asked.
int boundSocket(bool listening, int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
  if (listening && ::listen(fd, 1) != 0) return -1;
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

struct Reply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::string header(const std::string& lowerName) const {
    const auto it = headers.find(lowerName);
    return it == headers.end() ? "" : it->second;
  }
};

class Conn {
 public:
  explicit Conn(int port) {
    // The server thread may still be opening its socket: retry for a while.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(static_cast<uint16_t>(port));
      if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        // A server that never answers fails the test instead of hanging it.
        const timeval limit{30, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        return;
      }
      ::close(fd_);
      fd_ = -1;
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("cannot connect");
      std::this_thread::yield();
    }
  }
  ~Conn() {
    if (fd_ >= 0) ::close(fd_);
  }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  void send(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send failed");
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // One response; `head` when it answers a HEAD request (no body follows).
  Reply read(bool head = false) {
    std::size_t end;
    while ((end = buf_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) throw std::runtime_error("closed before headers: " + buf_);
    }
    const std::string header = buf_.substr(0, end);
    buf_.erase(0, end + 4);
    Reply reply;
    std::size_t lineEnd = header.find("\r\n");
    const std::string statusLine = header.substr(0, lineEnd);
    reply.status = std::stoi(statusLine.substr(statusLine.find(' ') + 1));
    while (lineEnd != std::string::npos) {
      const std::size_t start = lineEnd + 2;
      lineEnd = header.find("\r\n", start);
      const std::string line = header.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
      const std::size_t colon = line.find(':');
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      reply.headers[name] = value;
    }
    if (head || reply.status < 200 || !reply.headers.contains("content-length")) return reply;
    const std::size_t length = std::stoul(reply.headers["content-length"]);
    while (buf_.size() < length) {
      if (!fill()) throw std::runtime_error("closed inside body");
    }
    reply.body = buf_.substr(0, length);
    buf_.erase(0, length);
    return reply;
  }

  // True when the server has closed its side and sent nothing more.
  bool closedByServer() {
    while (buf_.empty()) {
      if (!fill()) return true;
    }
    return false;
  }

 private:
  bool fill() {
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) throw std::runtime_error("no answer in time");
    if (n <= 0) return false;
    buf_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string buf_;
};

class ListenerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (port_ != 0) return;
    const int fd = boundSocket(false, port_);
    ASSERT_GE(fd, 0);
    ::close(fd);  // free again for the server to take
    std::thread([] { serveResult_ = serve("127.0.0.1:" + std::to_string(port_), handler_, 2); }).detach();
  }

  // "METHOD PATH BODY-SIZE A" where A is the form value of "a".
  static void echo(Response& w, Request& r) {
    if (r.path == "/boom") throw std::runtime_error("handler failure");
    w.setHeader("Content-Type", "text/plain; charset=utf-8");
    w.setHeader("X-Injected", "a\r\nSet-Cookie: x=1");
    w.body = r.method + " " + r.path + " " + std::to_string(r.body.size()) + " " + std::string(r.form.get("a"));
  }

  static inline int port_ = 0;
  static inline std::string serveResult_;
  static inline const Handler handler_ = echo;
};

TEST_F(ListenerTest, AnswersPipelinedRequestsInOrder) {
  Conn c(port_);
  c.send(
      "GET /one HTTP/1.1\r\nHost: t\r\n\r\n"
      "POST /two HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 3\r\n\r\na=x"
      "GET /three?a=q HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(c.read().body, "GET /one 0 ");
  EXPECT_EQ(c.read().body, "POST /two 3 x");
  const Reply third = c.read();
  EXPECT_EQ(third.status, 200);
  EXPECT_EQ(third.body, "GET /three 0 q");
  EXPECT_EQ(third.header("content-length"), std::to_string(third.body.size()));
  // A line break in a handler's header value never makes a header of its own.
  EXPECT_FALSE(third.headers.contains("set-cookie"));
}

TEST_F(ListenerTest, AnswersExpectContinueBeforeTheBodyIsSent) {
  Conn c(port_);
  c.send(
      "POST /upload HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 5\r\n\r\n");
  EXPECT_EQ(c.read().status, 100);
  c.send("a=yes");
  const Reply r = c.read();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "POST /upload 5 yes");
}

TEST_F(ListenerTest, RefusesBodiesOverTenMebibytes) {
  const std::string over = std::to_string(kMaxBodyBytes + 1);
  {
    SCOPED_TRACE("declared length, waiting for 100 Continue");
    Conn c(port_);
    c.send("POST /big HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: " + over + "\r\n\r\n");
    const Reply r = c.read();
    EXPECT_EQ(r.status, 413);
    EXPECT_EQ(r.header("connection"), "close");
    EXPECT_TRUE(c.closedByServer());
  }
  {
    SCOPED_TRACE("chunked body that grows too large");
    Conn c(port_);
    c.send("POST /big HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n");
    const std::string chunk(1024 * 1024, 'x');
    try {
      for (int i = 0; i < 11; ++i) c.send("100000\r\n" + chunk + "\r\n");
    } catch (const std::runtime_error&) {
      // The server may stop reading once it has answered.
    }
    EXPECT_EQ(c.read().status, 413);
  }
  {
    SCOPED_TRACE("exactly the limit is read");
    Conn c(port_);
    c.send("POST /limit HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(kMaxBodyBytes) + "\r\n\r\n");
    c.send(std::string(kMaxBodyBytes, 'y'));
    EXPECT_EQ(c.read().body, "POST /limit " + std::to_string(kMaxBodyBytes) + " ");
  }
}

TEST_F(ListenerTest, HeadKeepsContentLengthAndSendsNoBody) {
  Conn c(port_);
  // The GET behind the HEAD only reads right if no body bytes came between.
  c.send("HEAD /page HTTP/1.1\r\nHost: t\r\n\r\nGET /page HTTP/1.1\r\nHost: t\r\n\r\n");
  const Reply head = c.read(true);
  const Reply get = c.read();
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(get.body, "GET /page 0 ");
  // The handler saw HEAD, so its body is one byte longer than GET's.
  EXPECT_EQ(head.header("content-length"), std::to_string(get.body.size() + 1));
  EXPECT_EQ(head.header("content-type"), "text/plain; charset=utf-8");
}

TEST_F(ListenerTest, Http10ClosesUnlessAskedToKeepAlive) {
  {
    Conn c(port_);
    c.send("GET /old HTTP/1.0\r\n\r\n");
    const Reply r = c.read();
    EXPECT_EQ(r.body, "GET /old 0 ");
    EXPECT_TRUE(c.closedByServer());
  }
  {
    Conn c(port_);
    c.send("GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    EXPECT_EQ(c.read().header("connection"), "keep-alive");
    c.send("GET /b HTTP/1.0\r\n\r\n");
    EXPECT_EQ(c.read().body, "GET /b 0 ");
    EXPECT_TRUE(c.closedByServer());
  }
  {
    Conn c(port_);
    c.send("GET /c HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(c.read().body, "GET /c 0 ");
    EXPECT_TRUE(c.closedByServer());
  }
}

TEST_F(ListenerTest, MalformedRequestsGetAClientErrorAndTheConnectionCloses) {
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  const Case kCases[] = {
      {"garbage request line", "HELLO\r\n\r\n", 400},
      {"bad version", "GET / HTTP/9\r\nHost: t\r\n\r\n", 400},
      {"broken escape in the path", "GET /a%zz HTTP/1.1\r\nHost: t\r\n\r\n", 400},
      {"invalid UTF-8 in the path", "GET /%FF HTTP/1.1\r\nHost: t\r\n\r\n", 400},
      {"NUL in the path", "GET /a%00 HTTP/1.1\r\nHost: t\r\n\r\n", 400},
      {"no Host in HTTP/1.1", "GET / HTTP/1.1\r\n\r\n", 400},
      {"two Hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"bad content length", "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: x\r\n\r\n", 400},
      {"oversized header", "GET / HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(100 * 1024, 'b') + "\r\n\r\n", 431},
      {"handler failure", "GET /boom HTTP/1.1\r\nHost: t\r\n\r\n", 500},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Conn conn(port_);
    try {
      conn.send(c.request);
    } catch (const std::runtime_error&) {
      // The server may answer and stop reading before all was sent.
    }
    const Reply r = conn.read();
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.header("content-length"), std::to_string(r.body.size()));
    EXPECT_TRUE(conn.closedByServer());
  }
}

// A connection that stalls in the middle of a request holds up nobody else.
TEST_F(ListenerTest, AStalledConnectionDoesNotBlockOthers) {
  Conn stalled(port_);
  stalled.send("POST /slow HTTP/1.1\r\nHost: t\r\nContent-Length: 10\r\n\r\nabc");
  Conn other(port_);
  other.send("GET /quick HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(other.read().body, "GET /quick 0 ");
  stalled.send("defghij");
  EXPECT_EQ(stalled.read().body, "POST /slow 10 ");
}

TEST(ListenerFailureTest, ReturnsTheListenFailure) {
  int port = 0;
  const int taken = boundSocket(true, port);
  ASSERT_GE(taken, 0);
  const std::string addr = "127.0.0.1:" + std::to_string(port);
  const Handler nothing = [](Response&, Request&) {};
  struct Case {
    std::string addr;
    std::string want;
  };
  const Case kCases[] = {
      {addr, "listen tcp " + addr + ": bind: address already in use"},
      {"127.0.0.1", "listen tcp: address 127.0.0.1: missing port in address"},
      {"127.0.0.1:http", "listen tcp: address 127.0.0.1:http: invalid port"},
      {"127.0.0.1:65536", "listen tcp: address 127.0.0.1:65536: invalid port"},
      {"::1:80", "listen tcp: address ::1:80: too many colons in address"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.addr);
    EXPECT_EQ(serve(c.addr, nothing, 1), c.want);
  }
  ::close(taken);
}

}  // namespace
}  // namespace brindlow::http
