// The only file that sees Boost.Beast and Asio. The shape follows Beast's
// asynchronous server: a Listener accepts, one Session per connection lives
// as long as its pending operation holds a shared_ptr to it, and every
// step is a do_x that starts an operation and an on_x that handles its end.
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

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "ascii.h"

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
// the client sees our answer instead of a reset.
constexpr std::uint64_t kMaxDrainBytes = kMaxBodyBytes;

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

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket&& socket, std::shared_ptr<const Handler> handler)
      : stream_(std::move(socket)), handler_(std::move(handler)) {}

  void run() {
    // Start on the thread that runs the socket's io_context, where every
    // later step runs too: the accept finished on another thread, and an
    // io_context made for one thread does not lock.
    net::dispatch(stream_.get_executor(), beast::bind_front_handler(&Session::do_read, shared_from_this()));
  }

 private:
  void do_read() {
    parser_.emplace();
    parser_->header_limit(kMaxHeaderBytes);
    parser_->body_limit(kMaxBodyBytes);
    bhttp::async_read_header(stream_, buffer_, *parser_,
                             beast::bind_front_handler(&Session::on_read_header, shared_from_this()));
  }

  void on_read_header(beast::error_code ec, std::size_t) {
    if (ec) return on_read_error(ec);
    const auto& req = parser_->get();
    // A client that waits for permission before sending its body gets it
    // now; a body that is too large was already refused by the parser.
    if (req.version() >= 11 && !parser_->is_done() &&
        equalsIgnoreCase(view(req[bhttp::field::expect]), "100-continue")) {
      return do_continue();
    }
    do_read_body();
  }

  void do_continue() {
    continue_ = {bhttp::status::continue_, 11};
    bhttp::async_write(stream_, continue_, beast::bind_front_handler(&Session::on_continue, shared_from_this()));
  }

  void on_continue(beast::error_code ec, std::size_t) {
    if (ec) return do_close();
    do_read_body();
  }

  void do_read_body() {
    bhttp::async_read(stream_, buffer_, *parser_,
                      beast::bind_front_handler(&Session::on_read_body, shared_from_this()));
  }

  void on_read_body(beast::error_code ec, std::size_t) {
    if (ec) return on_read_error(ec);
    handle_request();
  }

  void on_read_error(const beast::error_code& ec) {
    if (ec == bhttp::error::body_limit) return send_error(413, "413 request body too large\n");
    if (ec == bhttp::error::header_limit) return send_error(431, "431 request header fields too large\n");
    // The connection ended between or inside messages: nobody to answer.
    if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message ||
        ec.category() != beast::error_code(bhttp::error::bad_target).category()) {
      return do_close();
    }
    send_error(400, "400 bad request\n");
  }

  void handle_request() {
    bhttp::request<bhttp::string_body> msg = parser_->release();
    const unsigned version = msg.version();
    // HTTP/1.1 requires exactly one Host.
    if (version >= 11 && msg.count(bhttp::field::host) != 1) return send_error(400, "400 bad request\n");

    Headers headers;
    headers.reserve(std::distance(msg.begin(), msg.end()));
    for (const auto& field : msg) headers.emplace_back(view(field.name_string()), view(field.value()));
    Request req;
    if (!makeRequest(std::string(view(msg.method_string())), std::string(view(msg.target())), std::move(headers),
                     std::move(msg.body()), req)) {
      return send_error(400, "400 bad request: malformed path\n");
    }

    Response resp;
    bool keepAlive = msg.keep_alive();
    try {
      (*handler_)(resp, req);
      if (resp.status < 200 || resp.status > 599) throw std::out_of_range("status");
    } catch (...) {
      // Nothing sensible can follow on this connection.
      resp = Response{};
      answerPlainText(resp, 500, "500 internal server error\n");
      keepAlive = false;
    }
    send(std::move(resp), version, keepAlive, msg.method() == bhttp::verb::head);
  }

  // A plain-text answer of our own, after which the connection closes.
  void send_error(int status, std::string_view text) {
    Response resp;
    answerPlainText(resp, status, std::string(text));
    send(std::move(resp), 11, false, false);
  }

  // Writes `resp`; the framing headers are ours, whatever it carries.
  void send(Response resp, unsigned version, bool keepAlive, bool head) {
    res_ = {};
    res_.version(version);
    res_.result(static_cast<unsigned>(resp.status));
    for (const auto& [name, value] : resp.headers) {
      if (!isToken(name) || isFramingHeader(name)) continue;
      res_.insert(name, headerValue(value));
    }
    res_.keep_alive(keepAlive);
    if (resp.status != 204) res_.content_length(resp.body.size());
    // HEAD: the headers of the GET answer, Content-Length included, no body.
    if (!head && resp.status != 204) res_.body() = std::move(resp.body);
    do_write();
  }

  void do_write() {
    bhttp::async_write(stream_, res_, beast::bind_front_handler(&Session::on_write, shared_from_this()));
  }

  void on_write(beast::error_code ec, std::size_t) {
    if (ec) return do_close();
    if (res_.need_eof()) return do_close();
    res_ = {};
    do_read();  // the next request, maybe already in the buffer (pipelining)
  }

  // Half-closes, then reads whatever the client still sends until it
  // closes too: closing a socket with unread data would reset it, and the
  // client could lose the answer we just sent.
  void do_close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return;
    drain_.resize(16 * 1024);
    do_drain();
  }

  void do_drain() {
    stream_.async_read_some(net::buffer(drain_), beast::bind_front_handler(&Session::on_drain, shared_from_this()));
  }

  void on_drain(beast::error_code ec, std::size_t n) {
    if (ec) return;
    drained_ += n;
    if (drained_ > kMaxDrainBytes) return;
    do_drain();
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  bhttp::response<bhttp::empty_body> continue_;
  bhttp::response<bhttp::string_body> res_;
  std::vector<char> drain_;
  std::uint64_t drained_ = 0;
  std::shared_ptr<const Handler> handler_;
};

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(std::vector<std::unique_ptr<net::io_context>>& iocs, tcp::acceptor&& acceptor,
           std::shared_ptr<const Handler> handler)
      : iocs_(iocs), acceptor_(std::move(acceptor)), retry_(*iocs[0]), handler_(std::move(handler)) {}

  void run() { do_accept(); }

 private:
  // Connections are dealt out to the threads in turn; each thread runs its
  // own io_context, so a connection's steps never wake another thread.
  void do_accept() {
    net::io_context& next = *iocs_[next_++ % iocs_.size()];
    acceptor_.async_accept(next, beast::bind_front_handler(&Listener::on_accept, shared_from_this()));
  }

  void on_accept(beast::error_code ec, tcp::socket socket) {
    // Out of descriptors and the like: try again a little later instead of
    // spinning, backing off up to a second.
    if (ec) return do_backoff();
    backoff_ = std::chrono::milliseconds(0);
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    std::make_shared<Session>(std::move(socket), handler_)->run();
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
  std::shared_ptr<const Handler> handler_;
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

std::string serve(const std::string& listenAddr, const Handler& handler, unsigned threads) {
  threads = std::max(threads, 1u);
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

  // Every connection shares this copy of the handler: it lives as long as
  // the last of them, whatever becomes of the caller's.
  auto shared = std::make_shared<const Handler>(handler);
  std::make_shared<Listener>(iocs, std::move(acceptor), std::move(shared))->run();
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
