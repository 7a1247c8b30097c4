// One Server over a MemoryRepository for the fuzz targets that go through
// the program's real routes, built once per process; requests are made with
// makeRequest as the listener makes them, without a socket.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "check.h"
#include "http/request.h"
#include "log.h"
#include "repository/memory.h"
#include "server.h"

namespace brindlow::fuzz {

struct Fixture {
  std::unique_ptr<Server> server;
  http::Service service;
};

inline Fixture& fixture() {
  static Fixture f = [] {
    Config cfg;
    cfg.ListenAddr = "127.0.0.1:8081";
    cfg.PaymentTermsDays = 8;
    cfg.MVGPercent = 25;
    const Logger quiet([](std::string_view) {}, "INFO\t", false);
    const Logger quietErrors([](std::string_view) {}, "ERROR\t", true);
    Fixture built;
    built.server = std::make_unique<Server>(cfg, repository::NewMemoryRepository(), quiet,
                                            quietErrors, systemClock().now().add(resetInterval));
    FUZZ_CHECK(!built.server->parseTemplates());
    built.service = routes(*built.server);
    return built;
  }();
  return f;
}

// Back to an empty store and the start-up settings, as a periodic reset does.
inline void resetServer() { fixture().server->resetOnce(resetInterval); }

// What the listener would answer: 400 for a target that does not decode,
// otherwise the head check's refusal or the program's answer (HEAD bodies
// are dropped by the listener).
inline http::Response call(std::string method, std::string target, std::string body,
                           http::Headers headers) {
  http::Response resp;
  http::Request req;
  if (!http::makeRequest(std::move(method), std::move(target), std::move(headers), std::move(body),
                         req)) {
    resp.status = 400;
    return resp;
  }
  const http::Service& service = fixture().service;
  if (service.checkHead && service.checkHead(resp, req)) return resp;
  service.handle(resp, req);
  return resp;
}

// A request as the program's own pages send it: same-origin, form-encoded.
inline http::Response browserCall(std::string method, std::string target, std::string body = {}) {
  http::Headers headers = {{"Host", "127.0.0.1:8081"}, {"Sec-Fetch-Site", "same-origin"}};
  if (!body.empty()) headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  return call(std::move(method), std::move(target), std::move(body), std::move(headers));
}

// Form encoding of one value.
inline std::string urlEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
        u == '_' || u == '.' || u == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    }
  }
  return out;
}

}  // namespace brindlow::fuzz
