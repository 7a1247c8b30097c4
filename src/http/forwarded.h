// Which proxies are believed: the X-Forwarded-For and X-Forwarded-Proto
// headers count only on a connection from an address of trusted_proxies
// (single addresses or CIDR ranges, IPv4 or IPv6). From anyone else they
// are ignored, so a client cannot pick the address that the login throttle
// and the log see, nor claim HTTPS.
//
//   auto proxies = TrustedProxies::parse({"127.0.0.1", "10.0.0.0/8"});
//   proxies.value().apply(req);  // req.clientAddress, req.https
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "http/request.h"

namespace brindlow::http {

// An IP address in 16 bytes; IPv4 (and IPv4-mapped IPv6) as ::ffff:a.b.c.d.
struct IpAddress {
  std::array<uint8_t, 16> bytes{};
  bool v4 = false;

  // A literal address: dotted IPv4, or IPv6 with or without brackets.
  static std::optional<IpAddress> parse(std::string_view text);
  std::string text() const;
};

// An address with a prefix length ("10.0.0.0/8", "::1/128", "192.0.2.7").
struct AddressRange {
  IpAddress base;
  int prefixBits = 0;  // of the 128 bits; IPv4 ranges count from bit 96

  static std::optional<AddressRange> parse(std::string_view text);
  bool contains(const IpAddress& address) const;
};

class TrustedProxies {
 public:
  TrustedProxies() = default;
  // Fails on the first entry that is not an address or range, naming it.
  static Result<TrustedProxies> parse(const std::vector<std::string>& entries);

  bool empty() const { return ranges_.empty(); }
  bool trusts(std::string_view address) const;

  // Sets req.clientAddress and req.https from the connection
  // (req.remoteAddress) and, when that is a trusted proxy, its headers:
  // the client is the nearest address of X-Forwarded-For (read from the
  // right) that is not itself a trusted proxy, and HTTPS is the last value
  // of X-Forwarded-Proto, the one the nearest proxy set.
  void apply(Request& req) const;

 private:
  bool trusts(const IpAddress& address) const;
  std::vector<AddressRange> ranges_;
};

}  // namespace brindlow::http
