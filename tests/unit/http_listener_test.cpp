// The listener over real loopback sockets. Each server is started in a
// thread that is left running when the binary exits: one for the suite of
// ordinary exchanges, others with short deadlines, a small connection cap
// or a small worker pool.
#include "http/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gate.h"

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

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class Conn {
 public:
  // `receiveBuffer`: the socket's receive buffer in bytes, 0 for the default.
  explicit Conn(int port, int receiveBuffer = 0) {
    // The server thread may still be opening its socket: retry for a while.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
      if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(static_cast<uint16_t>(port));
      if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        // A server that never answers fails the test instead of hanging it.
        const timeval limit{30, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        opened_ = Clock::now();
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

  // The chunked body that follows read()'s headers, its chunks' sizes in
  // `sizes`; `complete` when its last chunk came (not a closed connection).
  std::string readChunkedBody(bool& complete, std::vector<std::size_t>* sizes = nullptr) {
    std::string body;
    complete = false;
    for (;;) {
      std::size_t lineEnd;
      while ((lineEnd = buf_.find("\r\n")) == std::string::npos) {
        if (!fill()) return body;
      }
      const std::size_t size = std::stoul(buf_.substr(0, lineEnd), nullptr, 16);
      while (buf_.size() < lineEnd + 2 + size + 2) {
        if (!fill()) return body;
      }
      if (size == 0) {
        buf_.erase(0, lineEnd + 4);
        complete = true;
        return body;
      }
      body.append(buf_, lineEnd + 2, size);
      if (sizes) sizes->push_back(size);
      buf_.erase(0, lineEnd + 2 + size + 2);
    }
  }

  // True when the server has closed its side and sent nothing more.
  bool closedByServer() {
    while (buf_.empty()) {
      if (!fill()) return true;
    }
    return false;
  }

  // Reads and drops everything until the server closes; the bytes read.
  std::size_t readUntilClosed() {
    std::size_t total = buf_.size();
    buf_.clear();
    while (fill()) {
      total += buf_.size();
      buf_.clear();
    }
    return total;
  }

  // How long after the connect the server closed it (reading and dropping
  // what it sent before).
  milliseconds closedAfter() {
    readUntilClosed();
    return std::chrono::duration_cast<milliseconds>(Clock::now() - opened_);
  }

  Clock::time_point opened() const { return opened_; }

  // True when the server neither closed the connection nor sent anything
  // within `wait`.
  bool quietFor(milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    return buf_.empty() && ::poll(&p, 1, static_cast<int>(wait.count())) == 0;
  }

  // False once the server has dropped the connection altogether (its reset
  // makes a later send fail).
  bool canStillSend() {
    for (int i = 0; i < 2; ++i) {
      if (::send(fd_, "x", 1, MSG_NOSIGNAL) != 1) return false;
      std::this_thread::sleep_for(milliseconds(50));
    }
    return true;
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
  Clock::time_point opened_;
};

// Starts `service` on a free loopback port in a thread that is left
// running; returns the port (Conn waits until it accepts).
int startServer(Service service, ListenerOptions options) {
  int port = 0;
  const int fd = boundSocket(false, port);
  if (fd < 0) throw std::runtime_error("no free port");
  ::close(fd);  // free again for the server to take
  std::thread([port, service = std::move(service), options] {
    serve("127.0.0.1:" + std::to_string(port), service, options);
  }).detach();
  return port;
}

std::string get(std::string_view path) { return "GET " + std::string(path) + " HTTP/1.1\r\nHost: t\r\n\r\n"; }

class ListenerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (port_ != 0) return;
    ListenerOptions options;
    options.ioThreads = 2;
    Service service;
    service.handle = echo;
    service.checkHead = refuseHead;
    port_ = startServer(service, options);
  }

  // Refuses /refused on its head, noting what it saw of the request.
  static bool refuseHead(Response& w, Request& r) {
    if (r.path != "/refused") return false;
    answerPlainText(w, 403, "refused " + std::string(r.form.get("q")) + " " + std::to_string(r.body.size()) + "\n");
    return true;
  }

  // "METHOD PATH BODY-SIZE A" where A is the form value of "a".
  static void echo(Response& w, Request& r) {
    if (r.path == "/boom") throw std::runtime_error("handler failure");
    w.setHeader("Content-Type", "text/plain; charset=utf-8");
    w.setHeader("X-Injected", "a\r\nSet-Cookie: x=1");
    w.body = r.method + " " + r.path + " " + std::to_string(r.body.size()) + " " + std::string(r.form.get("a"));
  }

  static inline int port_ = 0;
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

TEST_F(ListenerTest, AHeadCheckRefusalComesBeforeTheBody) {
  for (const bool expectContinue : {true, false}) {
    SCOPED_TRACE(expectContinue ? "waiting for 100 Continue" : "body not sent yet");
    Conn c(port_);
    // Only the head is sent: the answer must not wait for the body.
    c.send(std::string("POST /refused?q=query HTTP/1.1\r\nHost: t\r\nContent-Length: 1000000\r\n") +
           (expectContinue ? "Expect: 100-continue\r\n" : "") + "\r\n");
    const Reply r = c.read();
    EXPECT_EQ(r.status, 403);  // never 100 first
    EXPECT_EQ(r.body, "refused query 0\n");
    EXPECT_EQ(r.header("connection"), "close");
    EXPECT_TRUE(c.closedByServer());
  }
}

// RFC 9112: only a final chunked coding frames a request body; anything
// else is refused and the connection closed, so what follows is never taken
// for a request of its own.
TEST_F(ListenerTest, RefusesTransferCodingsThatDoNotEndInChunked) {
  const std::string embedded = "GET /smuggled HTTP/1.1\r\nHost: t\r\n\r\n";
  const char* kCodings[] = {"gzip", "identity", "xchunked", "chunked, gzip", "chunked, chunked", "chunked;x=1"};
  for (const char* coding : kCodings) {
    SCOPED_TRACE(coding);
    Conn c(port_);
    c.send("POST /framed HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: " + std::string(coding) + "\r\n\r\n" + embedded);
    const Reply r = c.read();
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.header("connection"), "close");
    EXPECT_TRUE(c.closedByServer()) << "the embedded request was answered";
  }
  {
    SCOPED_TRACE("a non-chunked coding followed by Content-Length");
    Conn c(port_);
    c.send("POST /framed HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: gzip\r\nContent-Length: " +
           std::to_string(embedded.size()) + "\r\n\r\n" + embedded);
    EXPECT_EQ(c.read().status, 400);
    EXPECT_TRUE(c.closedByServer());
  }
  {
    SCOPED_TRACE("HTTP/1.0 has no transfer codings");
    Conn c(port_);
    c.send("POST /framed HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n3\r\na=x\r\n0\r\n\r\n");
    EXPECT_EQ(c.read().status, 400);
    EXPECT_TRUE(c.closedByServer());
  }
}

TEST_F(ListenerTest, OtherFramingAsBefore) {
  struct Case {
    const char* name;
    std::string request;
    int status;  // 200: the body "a=x" was read as the body
  };
  const Case kCases[] = {
      {"chunked", "Transfer-Encoding: chunked\r\n\r\n3\r\na=x\r\n0\r\n\r\n", 200},
      {"codings ending in chunked", "Transfer-Encoding: gzip, chunked\r\n\r\n3\r\na=x\r\n0\r\n\r\n", 200},
      {"the same length twice", "Content-Length: 3\r\nContent-Length: 3\r\n\r\na=x", 200},
      {"two lengths", "Content-Length: 3\r\nContent-Length: 4\r\n\r\na=x", 400},
      {"length then chunked", "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\na=x", 400},
      {"chunked then length", "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\na=x", 400},
      {"chunked twice", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Conn conn(port_);
    conn.send("POST /framed HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\n" + c.request);
    const Reply r = conn.read();
    EXPECT_EQ(r.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(r.body, "POST /framed 3 x");
    }
  }
}

// Deadlines, shortened so that a test waits fractions of a second.
constexpr milliseconds kShort{300};
constexpr milliseconds kIdle{800};
// Beyond a deadline, the most a closing may lag behind it on a loaded machine.
constexpr milliseconds kLag{2000};
// The client's clock may start a little after the server's did (it reads
// the 100 Continue after the server has gone on), never much.
constexpr milliseconds kEarly{50};

ListenerOptions shortDeadlines() {
  ListenerOptions options;
  options.limits.head = kShort;
  options.limits.bodyGap = kShort;
  options.limits.write = kShort;
  options.limits.idle = kIdle;
  options.limits.drain = kShort;
  return options;
}

Service echoWithBigAnswer() {
  Service service;
  service.handle = [](Response& w, Request& r) {
    w.body = r.path == "/big" ? std::string(64 * 1024 * 1024, 'b') : r.path + " " + std::string(r.form.get("a"));
  };
  return service;
}

class DeadlineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (port_ == 0) port_ = startServer(echoWithBigAnswer(), shortDeadlines());
  }
  static inline int port_ = 0;
};

#define EXPECT_CLOSED_BETWEEN(elapsed, from, to)                        \
  do {                                                                  \
    const milliseconds e = (elapsed);                                   \
    EXPECT_GE(e, (from) - kEarly) << "closed too early";                         \
    EXPECT_LT(e, (to)) << "closed " << e.count() << " ms after";        \
  } while (0)

TEST_F(DeadlineTest, TheFirstHeadIsDueFromTheAccept) {
  {
    SCOPED_TRACE("silent");
    Conn c(port_);
    EXPECT_CLOSED_BETWEEN(c.closedAfter(), kShort, kShort + kLag);
  }
  {
    SCOPED_TRACE("half a request line");
    Conn c(port_);
    c.send("GET /half HT");
    EXPECT_CLOSED_BETWEEN(c.closedAfter(), kShort, kShort + kLag);
  }
  {
    SCOPED_TRACE("a byte every 50 ms");
    Conn c(port_);
    const std::string request = get("/trickled");
    std::size_t sent = 0;
    while (sent < request.size() && c.quietFor(milliseconds(50))) c.send(request.substr(sent++, 1));
    EXPECT_LT(sent, request.size()) << "the whole head arrived before the deadline";
    EXPECT_CLOSED_BETWEEN(c.closedAfter(), kShort, kShort + kLag);
  }
}

TEST_F(DeadlineTest, AKeptAliveConnectionWaitsIdleThenALaterHeadIsDueFromItsFirstByte) {
  Conn c(port_);
  c.send(get("/one"));
  EXPECT_EQ(c.read().body, "/one ");
  // Longer than a head may take, shorter than the idle wait.
  EXPECT_TRUE(c.quietFor(kShort + milliseconds(200)));
  c.send(get("/two"));
  EXPECT_EQ(c.read().body, "/two ");
  EXPECT_TRUE(c.quietFor(kShort + milliseconds(200)));
  const auto firstByte = Clock::now();
  c.send("GET /three HTTP/1.1\r\n");
  c.readUntilClosed();
  EXPECT_CLOSED_BETWEEN(std::chrono::duration_cast<milliseconds>(Clock::now() - firstByte), kShort, kShort + kLag);
}

TEST_F(DeadlineTest, AnIdleKeptAliveConnectionIsClosed) {
  Conn c(port_);
  c.send(get("/one"));
  EXPECT_EQ(c.read().body, "/one ");
  const auto answered = Clock::now();
  c.readUntilClosed();
  EXPECT_CLOSED_BETWEEN(std::chrono::duration_cast<milliseconds>(Clock::now() - answered), kIdle, kIdle + kLag);
}

TEST_F(DeadlineTest, ABodyMayTakeLongButNeverPauseLong) {
  {
    SCOPED_TRACE("a body in pieces, each within the gap");
    Conn c(port_);
    c.send("POST /slowly HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: 8\r\n\r\n");
    for (const char* piece : {"a=", "ab", "cd", "ef"}) {
      EXPECT_TRUE(c.quietFor(kShort / 2));
      c.send(piece);
    }
    EXPECT_EQ(c.read().body, "/slowly abcdef");
  }
  for (const bool expectContinue : {false, true}) {
    SCOPED_TRACE(expectContinue ? "stalled after 100 Continue" : "stalled after three bytes");
    Conn c(port_);
    c.send(std::string("POST /stalled HTTP/1.1\r\nHost: t\r\nContent-Length: 10\r\n") +
           (expectContinue ? "Expect: 100-continue\r\n\r\n" : "\r\nabc"));
    if (expectContinue) {
      EXPECT_EQ(c.read().status, 100);
    }
    const auto lastByte = Clock::now();
    c.readUntilClosed();
    EXPECT_CLOSED_BETWEEN(std::chrono::duration_cast<milliseconds>(Clock::now() - lastByte), kShort, kShort + kLag);
  }
}

TEST_F(DeadlineTest, AnAnswerThatIsNotReadIsDropped) {
  Conn c(port_, 4096);
  c.send(get("/big"));
  std::this_thread::sleep_for(kShort + milliseconds(500));
  // Only what the socket buffers held when the deadline came gets through.
  EXPECT_LT(c.readUntilClosed(), std::size_t{64} * 1024 * 1024);
}

TEST_F(DeadlineTest, DrainingAfterAnErrorIsBounded) {
  Conn c(port_);
  c.send("HELLO\r\n\r\n");
  EXPECT_EQ(c.read().status, 400);
  EXPECT_TRUE(c.closedByServer());
  // The server reads what still comes only for so long, then lets go.
  std::this_thread::sleep_for(kShort + milliseconds(500));
  EXPECT_FALSE(c.canStillSend());
}

using testing::Gate;

// One I/O thread, so a handler run on it would hold up every connection;
// /slow/... is slow and waits at the gate.
// Streamed answers. /stream?n=N makes N chunks of kStreamChunk bytes, the
// i-th all of the letter 'a' + i % 26; /fail makes two and then fails.
// Every call of a stream is counted in calls_.
constexpr std::size_t kStreamChunk = 64 * 1024;

class StreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (port_ != 0) return;
    Service service;
    service.handle = [](Response& w, Request& r) {
      const int n = r.path == "/fail" ? 2 : std::stoi(std::string(r.query.get("n")));
      const bool fails = r.path == "/fail";
      w.setHeader("Content-Type", "text/csv; charset=utf-8");
      w.setHeader("Content-Disposition", "attachment; filename=\"x.csv\"");
      // Ours to set: the listener frames the answer.
      w.setHeader("Content-Length", "5");
      w.stream = [made = 0, n, fails](std::string& chunk) mutable {
        ++calls_;
        if (made == n) return fails ? StreamStep::Failed : StreamStep::Done;
        chunk.assign(kStreamChunk, static_cast<char>('a' + made % 26));
        ++made;
        return StreamStep::More;
      };
    };
    port_ = startServer(service, ListenerOptions{});
  }

  static std::string expected(int n) {
    std::string body;
    for (int i = 0; i < n; ++i) body.append(kStreamChunk, static_cast<char>('a' + i % 26));
    return body;
  }

  static inline int port_ = 0;
  static inline std::atomic<int> calls_{0};
};

TEST_F(StreamTest, ChunksArriveAsMadeWithTheAnswersHeadersAndTheConnectionGoesOn) {
  Conn c(port_);
  for (const int n : {0, 1, 5}) {
    SCOPED_TRACE(n);
    c.send(get("/stream?n=" + std::to_string(n)));
    const Reply r = c.read();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("transfer-encoding"), "chunked");
    EXPECT_EQ(r.header("content-length"), "");
    EXPECT_EQ(r.header("content-type"), "text/csv; charset=utf-8");
    EXPECT_EQ(r.header("content-disposition"), "attachment; filename=\"x.csv\"");
    bool complete = false;
    std::vector<std::size_t> sizes;
    EXPECT_EQ(c.readChunkedBody(complete, &sizes), expected(n));
    EXPECT_TRUE(complete);
    EXPECT_EQ(sizes, std::vector<std::size_t>(static_cast<std::size_t>(n), kStreamChunk));
  }
  // Kept alive after each: the same connection answers a HEAD, whose
  // stream is never asked for a chunk.
  const int before = calls_;
  c.send("HEAD /stream?n=3 HTTP/1.1\r\nHost: t\r\n\r\n" + get("/stream?n=1"));
  const Reply head = c.read(true);
  EXPECT_EQ(head.header("transfer-encoding"), "chunked");
  EXPECT_EQ(c.read().status, 200);
  bool complete = false;
  EXPECT_EQ(c.readChunkedBody(complete), expected(1));
  EXPECT_TRUE(complete);
  EXPECT_EQ(calls_ - before, 2) << "the GET's chunk and its end only";
}

TEST_F(StreamTest, Http10GetsTheBodyUntilTheConnectionCloses) {
  Conn c(port_);
  c.send("GET /stream?n=3 HTTP/1.0\r\n\r\n");
  const Reply r = c.read();
  EXPECT_EQ(r.header("transfer-encoding"), "");
  EXPECT_EQ(c.readUntilClosed(), 3 * kStreamChunk);
}

TEST_F(StreamTest, AFailureAfterTheFirstByteCutsTheTransferShort) {
  Conn c(port_);
  c.send(get("/fail") + get("/stream?n=1"));
  const Reply r = c.read();
  EXPECT_EQ(r.status, 200);
  bool complete = true;
  EXPECT_EQ(c.readChunkedBody(complete), expected(2));
  EXPECT_FALSE(complete) << "the last chunk must be missing";
  EXPECT_TRUE(c.closedByServer()) << "nothing follows, not even the next answer";
}

// A client that stops reading holds the stream up: the server asks for
// chunks only as the socket drains, so what it has made stays within what
// the sockets' buffers hold (a few MiB), far below the whole body.
TEST_F(StreamTest, ASlowReaderPausesTheStream) {
  constexpr int kChunks = 512;  // 32 MiB
  Conn c(port_, 4096);
  const int before = calls_;
  c.send(get("/stream?n=" + std::to_string(kChunks)));
  const Reply r = c.read();
  EXPECT_EQ(r.status, 200);
  // Wait until the stream stands still.
  int made = calls_ - before;
  for (int quiet = 0; quiet < 5;) {
    std::this_thread::sleep_for(milliseconds(100));
    const int now = calls_ - before;
    quiet = now == made ? quiet + 1 : 0;
    made = now;
  }
  EXPECT_LT(made, kChunks / 4) << "chunks made while the client read nothing";
  bool complete = false;
  const std::string body = c.readChunkedBody(complete);
  EXPECT_TRUE(complete);
  EXPECT_EQ(body.size(), kChunks * kStreamChunk);
  EXPECT_EQ(body, expected(kChunks));
  EXPECT_EQ(calls_ - before, kChunks + 1);
}

int startGatedServer(const std::shared_ptr<Gate>& gate, std::size_t maxConnections, unsigned workers,
                     std::size_t queued) {
  Service service;
  service.handle = [gate](Response& w, Request& r) {
    if (r.path.starts_with("/slow/")) gate->pass();
    w.body = r.path;
  };
  service.isSlow = [](const Request& r) { return r.path.starts_with("/slow/"); };
  ListenerOptions options;
  options.ioThreads = 1;
  options.workers = workers;
  options.queuedJobs = queued;
  options.limits.maxConnections = maxConnections;
  return startServer(std::move(service), options);
}

TEST(ListenerPoolTest, ASlowRequestHoldsUpNobodyElse) {
  auto gate = std::make_shared<Gate>();
  const int port = startGatedServer(gate, 0, 1, 1);
  Conn slow(port);
  slow.send(get("/slow/pdf"));
  gate->waitForEntered(1);
  Conn other(port);
  other.send(get("/quick"));
  EXPECT_EQ(other.read().body, "/quick");
  gate->open();
  EXPECT_EQ(slow.read().body, "/slow/pdf");
}

TEST(ListenerPoolTest, AFullQueueIsAnswered503AndTheConnectionGoesOn) {
  auto gate = std::make_shared<Gate>();
  const int port = startGatedServer(gate, 0, 1, 1);
  Conn running(port);
  running.send(get("/slow/1"));
  gate->waitForEntered(1);
  Conn queued(port);
  queued.send(get("/slow/2"));
  EXPECT_TRUE(queued.quietFor(milliseconds(100)));  // queued, not refused
  Conn refused(port);
  refused.send(get("/slow/3"));
  const Reply busy = refused.read();
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.header("retry-after"), "1");
  EXPECT_EQ(busy.header("content-type"), "text/plain; charset=utf-8");
  refused.send(get("/quick"));
  EXPECT_EQ(refused.read().body, "/quick");
  gate->open();
  EXPECT_EQ(running.read().body, "/slow/1");
  EXPECT_EQ(queued.read().body, "/slow/2");
}

TEST(ListenerCapTest, ShedsTheOldestIdleConnectionFirst) {
  auto gate = std::make_shared<Gate>();
  const int port = startGatedServer(gate, 4, 1, 1);
  Conn s1(port), s2(port), s3(port), s4(port);  // silent
  EXPECT_TRUE(s4.quietFor(milliseconds(100)));    // all four accepted
  Conn fresh(port);
  fresh.send(get("/fresh"));
  EXPECT_EQ(fresh.read().body, "/fresh");
  EXPECT_TRUE(s1.closedByServer());
  EXPECT_TRUE(s2.quietFor(milliseconds(100)));
  // Now `fresh` is idle too, but s2 has been idle longer.
  Conn next(port);
  next.send(get("/next"));
  EXPECT_EQ(next.read().body, "/next");
  EXPECT_TRUE(s2.closedByServer());
  EXPECT_TRUE(s3.quietFor(milliseconds(50)));
  EXPECT_TRUE(s4.quietFor(milliseconds(50)));
  EXPECT_TRUE(fresh.quietFor(milliseconds(50)));
}

TEST(ListenerCapTest, AFreshRequestIsServedWhenEveryOtherConnectionIsBusy) {
  auto gate = std::make_shared<Gate>();
  const int port = startGatedServer(gate, 4, 1, 4);
  Conn answering(port);
  answering.send(get("/slow/held"));
  gate->waitForEntered(1);
  Conn h1(port), h2(port), h3(port);
  for (Conn* h : {&h1, &h2, &h3}) {
    h->send("GET /partial HTTP/1.1\r\n");
    EXPECT_TRUE(h->quietFor(milliseconds(50)));
  }
  // Idle since its accept, but the newest: the oldest head goes instead.
  Conn fresh(port);
  fresh.send(get("/fresh"));
  EXPECT_EQ(fresh.read().body, "/fresh");
  EXPECT_TRUE(h1.closedByServer());
  EXPECT_TRUE(h2.quietFor(milliseconds(50)));
  // `fresh` is idle now and goes before the heads; the connection being
  // answered is never shed.
  Conn another(port);
  another.send(get("/another"));
  EXPECT_EQ(another.read().body, "/another");
  EXPECT_TRUE(fresh.closedByServer());
  EXPECT_TRUE(h2.quietFor(milliseconds(50)));
  gate->open();
  EXPECT_EQ(answering.read().body, "/slow/held");
}

// Leaves this process room for exactly `spare` more descriptors until
// destroyed: the holes below its highest one are filled, and the soft
// open-file limit (which bounds descriptor numbers) set just above.
class DescriptorRoom {
 public:
  explicit DescriptorRoom(int spare) {
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      highest = std::max(highest, std::stoi(entry.path().filename().string()));
    }
    for (int fd; (fd = ::dup(0)) >= 0;) {
      if (fd > highest) {
        ::close(fd);
        break;
      }
      fillers_.push_back(fd);
    }
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(highest + 1 + spare);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorRoom() {
    ::setrlimit(RLIMIT_NOFILE, &saved_);
    for (const int fd : fillers_) ::close(fd);
  }
  DescriptorRoom(const DescriptorRoom&) = delete;
  DescriptorRoom& operator=(const DescriptorRoom&) = delete;

 private:
  rlimit saved_{};
  std::vector<int> fillers_;
};

double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Descriptors run out before the cap (set far above here): accepting then
// sheds an idle connection to make room, and while there is nothing to
// shed it backs off instead of spinning.
TEST(ListenerDescriptorsTest, OutOfDescriptorsShedsIdleConnectionsAndNeverSpins) {
  auto gate = std::make_shared<Gate>();
  const int port = startGatedServer(gate, 10'000, 1, 1);
  {
    Conn warmUp(port);
    warmUp.send(get("/up"));
    EXPECT_EQ(warmUp.read().body, "/up");
  }
  Conn answering(port);
  answering.send(get("/slow/held"));
  gate->waitForEntered(1);
  // Checked once the limit is back: a failure message is not to be
  // printed while the process has no descriptor to spare.
  Reply shedFor;
  long shedForMs = 0;
  bool idleShed = false;
  {
    Conn idle(port);
    EXPECT_TRUE(idle.quietFor(milliseconds(100)));
    // Room for the fresh client's socket, none for the server's end of it.
    const DescriptorRoom room(1);
    Conn fresh(port);
    fresh.send(get("/fresh"));
    shedFor = fresh.read();
    shedForMs = std::chrono::duration_cast<milliseconds>(Clock::now() - fresh.opened()).count();
    idleShed = idle.closedByServer();
  }
  EXPECT_EQ(shedFor.body, "/fresh");
  // Not by the idle connection's own deadline, 20 s on.
  EXPECT_LT(shedForMs, 5000);
  EXPECT_TRUE(idleShed);

  // Nothing to shed: the one connection left is being answered.
  std::this_thread::sleep_for(milliseconds(100));  // the closings above are done
  bool waited = false;
  double cpu = 0;
  Reply held;
  Reply waiting;
  {
    const DescriptorRoom room(1);
    Conn fresh(port);
    fresh.send(get("/waiting"));
    const double before = cpuSeconds();
    waited = fresh.quietFor(milliseconds(1000));
    cpu = cpuSeconds() - before;
    // Answered, the held connection turns idle and is shed; the fresh one
    // gets in at the next try.
    gate->open();
    held = answering.read();
    waiting = fresh.read();
  }
  EXPECT_TRUE(waited);
  EXPECT_LT(cpu, 0.3) << "accepting spins while out of descriptors";
  EXPECT_EQ(held.body, "/slow/held");
  EXPECT_EQ(waiting.body, "/waiting");
}

TEST(ListenerFailureTest, ReturnsTheListenFailure) {
  int port = 0;
  const int taken = boundSocket(true, port);
  ASSERT_GE(taken, 0);
  const std::string addr = "127.0.0.1:" + std::to_string(port);
  Service nothing;
  nothing.handle = [](Response&, Request&) {};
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
    EXPECT_EQ(serve(c.addr, nothing, ListenerOptions{}), c.want);
  }
  ::close(taken);
}

}  // namespace
}  // namespace brindlow::http
