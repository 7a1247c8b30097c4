// The only file that sees Boost.Beast and Asio. The shape follows Beast's
// asynchronous server: a Listener accepts, one Session per connection lives
// as long as its pending operation holds a shared_ptr to it, and every
// step is a do_x that starts an operation and an on_x that handles its end.
// Each deadline is the stream's expiry, set before the step it bounds; the
// phases a session passes through are what the connection cap looks at.
#include "http/listener.h"

// Asio uses memory fences, which ThreadSanitizer does not model; GCC warns
// about each one in a sanitized build, and our builds make warnings errors.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic ignored "-Wtsan"
#endif

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "ascii.h"
#include "http/browser_policies.h"
#include "http/connections.h"
#include "http/worker_pool.h"

namespace brindlow::http {
namespace {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// Large enough for a browser that carries other local sites' cookies (the
// cookies of localhost are shared by every port).
constexpr std::uint32_t kMaxHeaderBytes = 64 * 1024;
// How much of an unwanted body is read and dropped before closing, so that
// the client sees our answer instead of a reset; less for a request refused
// on its head, whose body nobody asked for.
constexpr std::uint64_t kMaxDrainBytes = kMaxBodyBytes;
constexpr std::uint64_t kRefusedDrainBytes = 64 * 1024;
// An idle connection reads the first bytes of its next request into this
// much room, and gives back a buffer larger than the second.
constexpr std::size_t kFirstReadBytes = 1024;
constexpr std::size_t kIdleBufferBytes = 16 * 1024;

// The system's reason in the usual lower-case form ("address already in use").
std::string reason(const beast::error_code& ec) {
  std::string text = ec.message();
  if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
      std::islower(static_cast<unsigned char>(text[1]))) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

bool isToken(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

// Beast of this Boost version speaks boost::string_view.
std::string_view view(beast::string_view s) { return {s.data(), s.size()}; }

// The request as handlers see it; false when its path does not decode.
bool buildRequest(const bhttp::request<bhttp::string_body>& msg, std::string body, const std::string& peer,
                  Request& out) {
  Headers headers;
  headers.reserve(std::distance(msg.begin(), msg.end()));
  for (const auto& field : msg) headers.emplace_back(view(field.name_string()), view(field.value()));
  if (!makeRequest(std::string(view(msg.method_string())), std::string(view(msg.target())), std::move(headers),
                   std::move(body), out)) {
    return false;
  }
  out.remoteAddress = peer;
  return true;
}

// The peer's address as text; an IPv4 client of a dual-stack listener
// shows as its plain IPv4 address, as trusted_proxies lists it.
std::string peerAddress(const tcp::socket& socket) {
  beast::error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec) return {};
  net::ip::address address = peer.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
  }
  return address.to_string();
}

// Headers that frame the message are ours to write, never the handler's.
bool isFramingHeader(std::string_view name) {
  return equalsIgnoreCase(name, "Content-Length") || equalsIgnoreCase(name, "Transfer-Encoding") ||
         equalsIgnoreCase(name, "Connection");
}

// A line break in a value would start a header of the caller's choosing.
std::string headerValue(std::string_view value) {
  std::string out(value);
  std::replace_if(out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
  return out;
}

// What every connection of one listener shares; it outlives them all.
struct Shared {
  Shared(const Service& s, const ListenerLimits& l, std::size_t cap) : service(s), limits(l), table(cap) {}

  const Service service;
  const ListenerLimits limits;
  ConnectionTable table;
  WorkerPool* pool = nullptr;
};

// Scratch space for bytes that are read only to be dropped. Each thread
// runs one io_context, whose reads run one after the other on it.
net::mutable_buffer dropBuffer() {
  thread_local std::array<char, 16 * 1024> scratch;
  return net::buffer(scratch);
}

// RFC 9112: a request is framed by Content-Length or by a Transfer-Encoding
// whose last coding is chunked; with any other last coding its length is
// unknowable, and HTTP/1.0 has no transfer codings at all. Beast reads such
// a request as bodiless, which would take the body for the next request.
bool hasUnknownFraming(const bhttp::request_parser<bhttp::string_body>& parser) {
  const auto& head = parser.get();
  if (head.count(bhttp::field::transfer_encoding) == 0) return false;
  return head.version() < 11 || !parser.chunked();
}

// The answer of the service's handler; a failing handler gets a 500, after
// which nothing sensible can follow on the connection. Called on an I/O
// thread or a worker.
Response answer(const Service& service, Request& req, bool& keepAlive) {
  Response resp;
  try {
    service.handle(resp, req);
    if (resp.status < 200 || resp.status > 599) throw std::out_of_range("status");
  } catch (...) {
    resp = Response{};
    answerPlainText(resp, 500, "500 internal server error\n");
    setBrowserPolicies(resp, false);
    keepAlive = false;
  }
  return resp;
}

// The answer to a whole request message; its head passed already, so a
// path that does not decode is a surprise, answered 400 all the same.
Response answerWhole(const Service& service, bhttp::request<bhttp::string_body> msg, const std::string& peer,
                     bool& keepAlive) {
  Request req;
  if (!buildRequest(msg, std::move(msg.body()), peer, req)) {
    keepAlive = false;
    Response resp;
    answerPlainText(resp, 400, "400 bad request: malformed path\n");
    setBrowserPolicies(resp, false);
    return resp;
  }
  return answer(service, req, keepAlive);
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket&& socket, Shared& shared) : stream_(std::move(socket)), shared_(shared) {}
  ~Session() {
    if (conn_) shared_.table.remove(*conn_);
  }

  // Called on the accepting thread.
  const Connection* run() {
    conn_ = shared_.table.add([weak = weak_from_this()] {
      if (auto self = weak.lock()) {
        auto executor = self->stream_.get_executor();
        net::post(executor, [self = std::move(self)] { self->shed(); });
      }
    });
    // Start on the thread that runs the socket's io_context, where every
    // later step runs too: the accept finished on another thread, and an
    // io_context made for one thread does not lock.
    net::dispatch(stream_.get_executor(), beast::bind_front_handler(&Session::start, shared_from_this()));
    return conn_.get();
  }

 private:
  const ListenerLimits& limits() const { return shared_.limits; }

  void start() {
    // The first head is due this long after the accept, however its bytes come.
    peer_ = peerAddress(stream_.socket());
    stream_.expires_after(limits().head);
    wait_first_byte();
  }

  // Idle: nothing of the next request has come yet.
  void wait_first_byte() {
    conn_->enter(Phase::Idle);
    // An idle connection keeps no large buffer from an earlier request.
    if (buffer_.capacity() > kIdleBufferBytes) buffer_.shrink_to_fit();
    stream_.async_read_some(buffer_.prepare(kFirstReadBytes),
                            beast::bind_front_handler(&Session::on_first_byte, shared_from_this()));
  }

  void on_first_byte(beast::error_code ec, std::size_t n) {
    if (ec) return on_read_error(ec);
    buffer_.commit(n);
    // A later head is due this long after its first byte.
    if (!firstRequest_) stream_.expires_after(limits().head);
    do_read_header();
  }

  void do_read_header() {
    conn_->enter(Phase::ReadingHead);
    parser_.emplace();
    parser_->header_limit(kMaxHeaderBytes);
    parser_->body_limit(kMaxBodyBytes);
    bhttp::async_read_header(stream_, buffer_, *parser_,
                             beast::bind_front_handler(&Session::on_read_header, shared_from_this()));
  }

  void on_read_header(beast::error_code ec, std::size_t) {
    if (ec) return on_read_error(ec);
    const auto& head = parser_->get();
    head_ = head.method() == bhttp::verb::head;
    if (hasUnknownFraming(*parser_)) return refuse(400, "400 bad request: unsupported transfer coding\n");
    // HTTP/1.1 requires exactly one Host.
    if (head.version() >= 11 && head.count(bhttp::field::host) != 1) return refuse(400, "400 bad request\n");

    // The head check sees the request without its body: a refused request
    // gets no 100 Continue, and its body is never read.
    Request req;
    if (!buildRequest(head, std::string(), peer_, req)) return refuse(400, "400 bad request: malformed path\n");
    if (shared_.service.checkHead) {
      Response resp;
      bool answered = false;
      try {
        answered = shared_.service.checkHead(resp, req);
      } catch (...) {
        return refuse(500, "500 internal server error\n");
      }
      if (answered) {
        drainLimit_ = kRefusedDrainBytes;
        return send(std::move(resp), head.version(), false);
      }
    }
    slow_ = shared_.service.isSlow && shared_.service.isSlow(req);

    conn_->enter(Phase::ReadingBody);
    // A client that waits for permission before sending its body gets it
    // now; a body that is too large was already refused by the parser.
    if (head.version() >= 11 && !parser_->is_done() &&
        equalsIgnoreCase(view(head[bhttp::field::expect]), "100-continue")) {
      return do_continue();
    }
    do_read_body();
  }

  void do_continue() {
    continue_ = {bhttp::status::continue_, 11};
    stream_.expires_after(limits().write);
    bhttp::async_write(stream_, continue_, beast::bind_front_handler(&Session::on_continue, shared_from_this()));
  }

  void on_continue(beast::error_code ec, std::size_t) {
    if (ec) return do_close();
    do_read_body();
  }

  // The body in steps, each due within the gap after the one before.
  void do_read_body() {
    if (parser_->is_done()) return handle_request();
    conn_->enter(Phase::ReadingBody);
    stream_.expires_after(limits().bodyGap);
    bhttp::async_read_some(stream_, buffer_, *parser_,
                           beast::bind_front_handler(&Session::on_read_body, shared_from_this()));
  }

  void on_read_body(beast::error_code ec, std::size_t) {
    if (ec) return on_read_error(ec);
    do_read_body();
  }

  void on_read_error(const beast::error_code& ec) {
    if (ec == bhttp::error::body_limit) return refuse(413, "413 request body too large\n");
    if (ec == bhttp::error::header_limit) return refuse(431, "431 request header fields too large\n");
    // A deadline passed: the stream is closed already.
    if (ec == beast::error::timeout) return;
    // The connection ended between or inside messages, or was shed:
    // nobody to answer.
    if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message ||
        ec.category() != beast::error_code(bhttp::error::bad_target).category()) {
      return do_close();
    }
    refuse(400, "400 bad request\n");
  }

  void handle_request() {
    conn_->enter(Phase::Answering);
    bhttp::request<bhttp::string_body> msg = parser_->release();
    const unsigned version = msg.version();
    bool keepAlive = msg.keep_alive();
    if (slow_) return handle_on_pool(std::move(msg), version, keepAlive);
    Response resp = answerWhole(shared_.service, std::move(msg), peer_, keepAlive);
    send(std::move(resp), version, keepAlive);
  }

  // A slow request is made from its message (the form of a large body is
  // work too) and handled on a worker; its answer is written from this
  // connection's own thread again.
  void handle_on_pool(bhttp::request<bhttp::string_body> msg, unsigned version, bool keepAlive) {
    auto job = [self = shared_from_this(), msg = std::move(msg), version, keepAlive]() mutable {
      Response resp = answerWhole(self->shared_.service, std::move(msg), self->peer_, keepAlive);
      auto executor = self->stream_.get_executor();
      net::post(executor, [self = std::move(self), resp = std::move(resp), version, keepAlive]() mutable {
        self->send(std::move(resp), version, keepAlive);
      });
    };
    if (shared_.pool->submit(std::move(job))) return;
    Response busy;
    answerPlainText(busy, 503, "503 server busy: too many slow requests at once, try again shortly\n");
    setBrowserPolicies(busy, false);
    busy.setHeader("Retry-After", "1");
    send(std::move(busy), version, keepAlive);
  }

  // A plain-text answer of our own, after which the connection closes.
  void refuse(int status, std::string_view text) {
    Response resp;
    answerPlainText(resp, status, std::string(text));
    // The listener's own answers come before any trusted proxy is asked
    // about HTTPS: everything but HSTS.
    setBrowserPolicies(resp, false);
    send(std::move(resp), 11, false);
  }

  // The answer's own headers; the framing headers are ours, whatever it carries.
  template <class Message>
  static void copyHeaders(const Response& resp, Message& msg) {
    for (const auto& [name, value] : resp.headers) {
      if (!isToken(name) || isFramingHeader(name)) continue;
      msg.insert(name, headerValue(value));
    }
  }

  // Writes `resp`, streamed when it carries a stream.
  void send(Response resp, unsigned version, bool keepAlive) {
    conn_->enter(Phase::Answering);
    if (resp.stream && resp.status != 204) return send_stream(std::move(resp), version, keepAlive);
    res_ = {};
    res_.version(version);
    res_.result(static_cast<unsigned>(resp.status));
    copyHeaders(resp, res_);
    res_.keep_alive(keepAlive);
    if (resp.status != 204) res_.content_length(resp.body.size());
    // HEAD: the headers of the GET answer, Content-Length included, no body.
    if (!head_ && resp.status != 204) res_.body() = std::move(resp.body);
    stream_.expires_after(limits().write);
    bhttp::async_write(stream_, res_, beast::bind_front_handler(&Session::on_write, shared_from_this()));
  }

  void on_write(beast::error_code ec, std::size_t) {
    if (ec) return do_close();
    if (res_.need_eof()) return do_close();
    next_request();
  }

  // A streamed answer: the head, then each chunk as the stream makes it,
  // the next one asked for only once the last has been written, so that a
  // slow reader holds up the stream instead of filling our memory. Each
  // chunk is due within the write deadline. HTTP/1.0 knows no chunks: its
  // body ends where the connection does.
  void send_stream(Response resp, unsigned version, bool keepAlive) {
    stream_res_ = {};
    stream_res_.version(version);
    stream_res_.result(static_cast<unsigned>(resp.status));
    copyHeaders(resp, stream_res_);
    if (version >= 11) {
      stream_res_.chunked(true);
    } else {
      keepAlive = false;
    }
    stream_res_.keep_alive(keepAlive);
    stream_res_.body().data = nullptr;
    stream_res_.body().more = true;
    // HEAD: the headers of the GET answer, no body, and no stream made.
    if (!head_) body_ = std::move(resp.stream);
    serializer_.emplace(stream_res_);
    stream_.expires_after(limits().write);
    bhttp::async_write_header(stream_, *serializer_,
                              beast::bind_front_handler(&Session::on_stream_header, shared_from_this()));
  }

  void on_stream_header(beast::error_code ec, std::size_t) {
    if (ec) return end_stream_early();
    if (head_) return end_stream();
    write_next_chunk();
  }

  void write_next_chunk() {
    StreamStep step = StreamStep::Failed;
    try {
      step = body_(chunk_);
    } catch (...) {
      // As a failing handler: the answer cannot be completed.
    }
    // An empty chunk would read as the body's end.
    if (step == StreamStep::More && chunk_.empty()) step = StreamStep::Failed;
    if (step == StreamStep::Failed) return end_stream_early();
    auto& body = stream_res_.body();
    body.data = step == StreamStep::More ? chunk_.data() : nullptr;
    body.size = step == StreamStep::More ? chunk_.size() : 0;
    body.more = step == StreamStep::More;
    stream_.expires_after(limits().write);
    bhttp::async_write(stream_, *serializer_,
                       beast::bind_front_handler(step == StreamStep::More ? &Session::on_stream_chunk
                                                                          : &Session::on_stream_done,
                                                 shared_from_this()));
  }

  void on_stream_chunk(beast::error_code ec, std::size_t) {
    // The serializer wants the next buffer: this one is written.
    if (ec == bhttp::error::need_buffer) ec = {};
    if (ec) return end_stream_early();
    write_next_chunk();
  }

  void on_stream_done(beast::error_code ec, std::size_t) {
    if (ec) return end_stream_early();
    end_stream();
  }

  void end_stream() {
    const bool close = stream_res_.need_eof();
    release_stream();
    if (close) return do_close();
    next_request();
  }

  // The answer cannot be completed: whatever the client got is all it gets.
  // A chunked body lacks its last chunk, which tells the client; a body
  // that ends with the connection would look complete, so that connection
  // is reset instead.
  void end_stream_early() {
    const bool chunked = stream_res_.chunked();
    release_stream();
    if (chunked) return do_close();
    conn_->enter(Phase::Closing);
    beast::error_code ignored;
    stream_.socket().set_option(net::socket_base::linger(true, 0), ignored);
    stream_.close();
  }

  // The stream goes now, with what it holds (a store's read, for one).
  void release_stream() {
    serializer_.reset();
    stream_res_ = {};
    body_ = nullptr;
    chunk_ = std::string();
  }

  void next_request() {
    res_ = {};
    head_ = false;
    firstRequest_ = false;
    // The next request may be in the buffer already (pipelining).
    if (buffer_.size() > 0) {
      stream_.expires_after(limits().head);
      return do_read_header();
    }
    stream_.expires_after(limits().idle);
    wait_first_byte();
  }

  // Half-closes, then reads whatever the client still sends until it
  // closes too, up to a limit and a deadline: closing a socket with unread
  // data would reset it, and the client could lose the answer we just sent.
  void do_close() {
    conn_->enter(Phase::Closing);
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return;
    stream_.expires_after(limits().drain);
    do_drain();
  }

  void do_drain() {
    stream_.async_read_some(dropBuffer(), beast::bind_front_handler(&Session::on_drain, shared_from_this()));
  }

  void on_drain(beast::error_code ec, std::size_t n) {
    if (ec) return;
    drained_ += n;
    if (drained_ > drainLimit_) return;
    do_drain();
  }

  // Asked by the connection cap to make room; a request being answered
  // keeps its connection.
  void shed() {
    if (conn_->phase() == Phase::Answering) return conn_->declineShed();
    stream_.close();
  }

  beast::tcp_stream stream_;
  std::string peer_;  // the client's address, read once at the start
  Shared& shared_;
  std::shared_ptr<Connection> conn_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  bhttp::response<bhttp::empty_body> continue_;
  bhttp::response<bhttp::string_body> res_;
  // A streamed answer: its head, its serializer, its stream and the chunk
  // being written.
  bhttp::response<bhttp::buffer_body> stream_res_;
  std::optional<bhttp::response_serializer<bhttp::buffer_body>> serializer_;
  BodyStream body_;
  std::string chunk_;
  bool head_ = false;  // the request being answered is a HEAD
  bool slow_ = false;  // ... and is handled on the worker pool
  bool firstRequest_ = true;
  std::uint64_t drained_ = 0;
  std::uint64_t drainLimit_ = kMaxDrainBytes;
};

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(std::vector<std::unique_ptr<net::io_context>>& iocs, tcp::acceptor&& acceptor, Shared& shared)
      : iocs_(iocs), acceptor_(std::move(acceptor)), retry_(*iocs[0]), shared_(shared) {}

  void run() { do_accept(); }

 private:
  // Connections are dealt out to the threads in turn; each thread runs its
  // own io_context, so a connection's steps never wake another thread.
  void do_accept() {
    net::io_context& next = *iocs_[next_++ % iocs_.size()];
    acceptor_.async_accept(next, beast::bind_front_handler(&Listener::on_accept, shared_from_this()));
  }

  void on_accept(beast::error_code ec, tcp::socket socket) {
    if (ec) {
      // Out of descriptors before the cap: make room by shedding, and try
      // again soon; other failures back off up to a second. Never a spin.
      const bool outOfDescriptors =
          ec == net::error::no_descriptors || ec == beast::errc::too_many_files_open_in_system;
      if (outOfDescriptors && shared_.table.shedOne()) backoff_ = std::chrono::milliseconds(0);
      return do_backoff();
    }
    backoff_ = std::chrono::milliseconds(0);
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    const Connection* accepted = std::make_shared<Session>(std::move(socket), shared_)->run();
    shared_.table.shedOverCap(accepted);
    do_accept();
  }

  void do_backoff() {
    backoff_ = std::clamp(backoff_ * 2, std::chrono::milliseconds(5), std::chrono::milliseconds(1000));
    retry_.expires_after(backoff_);
    retry_.async_wait(beast::bind_front_handler(&Listener::on_backoff, shared_from_this()));
  }

  void on_backoff(beast::error_code) { do_accept(); }

  std::vector<std::unique_ptr<net::io_context>>& iocs_;
  std::size_t next_ = 0;
  tcp::acceptor acceptor_;
  net::steady_timer retry_;
  std::chrono::milliseconds backoff_{0};
  Shared& shared_;
};

struct HostPort {
  std::string host;
  unsigned short port = 0;
};

// Splits "host:port", "[v6]:port" or ":port"; the error text otherwise.
std::optional<std::string> splitHostPort(const std::string& addr, HostPort& out) {
  const std::string prefix = "address " + addr + ": ";
  const std::size_t colon = addr.rfind(':');
  if (colon == std::string::npos) return prefix + "missing port in address";
  std::string host = addr.substr(0, colon);
  if (host.starts_with('[')) {
    if (!host.ends_with(']')) return prefix + "missing ']' in address";
    host = host.substr(1, host.size() - 2);
  } else if (host.find_first_of("[]") != std::string::npos) {
    return prefix + "unexpected bracket in address";
  } else if (host.find(':') != std::string::npos) {
    return prefix + "too many colons in address";
  }
  const std::string port = addr.substr(colon + 1);
  if (port.empty() || port.size() > 5 ||
      !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      std::stoul(port) > 65535) {
    return prefix + "invalid port";
  }
  out.host = std::move(host);
  out.port = static_cast<unsigned short>(std::stoul(port));
  return std::nullopt;
}

// The endpoint to listen on; an IPv4 address is preferred for a name.
std::optional<std::string> resolve(net::io_context& ioc, const HostPort& hp, tcp::endpoint& out) {
  beast::error_code ec;
  if (hp.host.empty()) {
    out = tcp::endpoint(tcp::v6(), hp.port);  // both families, see listenOn
    return std::nullopt;
  }
  const net::ip::address literal = net::ip::make_address(hp.host, ec);
  if (!ec) {
    out = tcp::endpoint(literal, hp.port);
    return std::nullopt;
  }
  tcp::resolver resolver(ioc);
  const auto results = resolver.resolve(hp.host, std::to_string(hp.port), tcp::resolver::passive, ec);
  if (ec || results.empty()) return "lookup " + hp.host + ": " + (ec ? reason(ec) : "no such host");
  out = results.begin()->endpoint();
  for (const auto& entry : results) {
    if (entry.endpoint().address().is_v4()) {
      out = entry.endpoint();
      break;
    }
  }
  return std::nullopt;
}

// Opens, binds and listens; the failing step and its reason otherwise.
std::optional<std::string> listenOn(tcp::acceptor& acceptor, tcp::endpoint endpoint, bool anyHost) {
  beast::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (ec && anyHost) {  // no IPv6 on this machine: all IPv4 interfaces
    endpoint = tcp::endpoint(tcp::v4(), endpoint.port());
    ec = {};
    acceptor.open(endpoint.protocol(), ec);
  }
  if (ec) return "socket: " + reason(ec);
  if (anyHost && endpoint.protocol() == tcp::v6()) acceptor.set_option(net::ip::v6_only(false), ec);
  acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (ec) return "setsockopt: " + reason(ec);
  acceptor.bind(endpoint, ec);
  if (ec) return "bind: " + reason(ec);
  acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return "listen: " + reason(ec);
  return std::nullopt;
}

// The descriptors this process has open; 0 when that cannot be told.
std::uint64_t openDescriptors() {
  std::error_code ec;
  std::uint64_t count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
    ++count;
  }
  return count;
}

void runLoop(net::io_context& ioc) {
  for (;;) {
    try {
      ioc.run();
      return;
    } catch (const std::exception&) {
      // One connection's failure must not end serving; the others go on.
    }
  }
}

}  // namespace

ListenerOptions defaultListenerOptions(unsigned cores) {
  ListenerOptions options;
  options.ioThreads = std::max(cores, 1u);
  options.workers = std::max(cores / 2, 2u);
  return options;
}

std::string serve(const std::string& listenAddr, const Service& service, const ListenerOptions& options) {
  // What every connection refers to: declared first, so that it outlives
  // the contexts and the connections they hold.
  std::unique_ptr<Shared> shared;
  const unsigned threads = std::max(options.ioThreads, 1u);
  // One single-threaded io_context per thread: with one shared context the
  // threads spent most of their time waking each other.
  std::vector<std::unique_ptr<net::io_context>> iocs;
  for (unsigned i = 0; i < threads; ++i) iocs.push_back(std::make_unique<net::io_context>(1));
  net::io_context& ioc = *iocs[0];

  HostPort hp;
  if (auto err = splitHostPort(listenAddr, hp)) return "listen tcp: " + *err;
  tcp::endpoint endpoint;
  if (auto err = resolve(ioc, hp, endpoint)) return "listen tcp: " + *err;
  tcp::acceptor acceptor(ioc);
  if (auto err = listenOn(acceptor, endpoint, hp.host.empty())) {
    return "listen tcp " + listenAddr + ": " + *err;
  }

  // The descriptors open by now (the store, the logs, each context's own)
  // are not there for connections. A context opens its own (the poller,
  // its wake-up and timer) with its first socket: make that happen now.
  for (auto& c : iocs) tcp::socket{*c};
  std::size_t cap = options.limits.maxConnections;
  if (cap == 0) {
    rlimit files{};
    const std::uint64_t limit = ::getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 1024;
    cap = connectionCapFor(limit - std::min<std::uint64_t>(limit, openDescriptors()));
  }
  shared = std::make_unique<Shared>(service, options.limits, cap);

  // Declared after the contexts: it is joined before they go, so a
  // finished job can still post its answer.
  WorkerPool workers(options.workers, options.queuedJobs);
  shared->pool = &workers;
  std::make_shared<Listener>(iocs, std::move(acceptor), *shared)->run();
  // A thread whose context has no connection yet must keep waiting for one.
  std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
  for (auto& c : iocs) guards.push_back(net::make_work_guard(*c));
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back([&iocs, i] { runLoop(*iocs[i]); });
  runLoop(ioc);
  for (std::thread& t : pool) t.join();
  return "http: server stopped";
}

}  // namespace brindlow::http
