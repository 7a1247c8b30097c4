/*
 * Works out a request's client address and scheme from the proxy headers, which count only when
 * the peer itself lies in a configured range. Addresses of both families share one 16-byte form,
 * with IPv4 as "::ffff:a.b.c.d", so a range test is a single masked comparison of bytes. The
 * ranges are parsed once into a TrustedProxies, whose apply then fills in each request it is
 * given.
 */
#include "http/forwarded.h"

#include <arpa/inet.h>

#include <cstring>

#include <fmt/format.h>

#include "ascii.h"

namespace brindlow::http {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The comma-separated items of every header of that name, in order.
std::vector<std::string_view> listItems(const Request& req, std::string_view name) {
  std::vector<std::string_view> items;
  for (const auto& [header, value] : req.headers) {
    if (!equalsIgnoreCase(header, name)) continue;
    std::string_view rest = value;
    // An empty header or an empty place between commas still yields an empty item. It matters in
    // apply, where an item that is no address ends the walk.
    for (;;) {
      const auto comma = rest.find(',');
      items.push_back(trim(rest.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return items;
}

// An X-Forwarded-For item may carry a port: "192.0.2.1:4711", "[2001:db8::1]:4711".
std::optional<IpAddress> forwardedAddress(std::string_view item) {
  if (item.starts_with('[')) {
    const auto close = item.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return IpAddress::parse(item.substr(1, close - 1));
  }
  // Only a single colon marks a port; two or more mean a bare IPv6 address, which is left whole.
  if (const auto colon = item.find(':'); colon != std::string_view::npos && item.find(':', colon + 1) == std::string_view::npos) {
    item = item.substr(0, colon);
  }
  return IpAddress::parse(item);
}

}  // namespace

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  if (text.empty() || text.size() > 45) return std::nullopt;
  // inet_pton needs a terminated string, which a view does not promise.
  const std::string copy(text);
  IpAddress a;
  in_addr v4{};
  if (inet_pton(AF_INET, copy.c_str(), &v4) == 1) {
    a.v4 = true;
    a.bytes[10] = a.bytes[11] = 0xff;
    std::memcpy(&a.bytes[12], &v4, 4);
    return a;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, copy.c_str(), &v6) != 1) return std::nullopt;
  std::memcpy(a.bytes.data(), &v6, 16);
  constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  a.v4 = std::memcmp(a.bytes.data(), kMapped, sizeof kMapped) == 0;
  return a;
}

std::string IpAddress::text() const {
  char buf[INET6_ADDRSTRLEN] = {};
  if (v4) return inet_ntop(AF_INET, &bytes[12], buf, sizeof buf) ? buf : "";
  return inet_ntop(AF_INET6, bytes.data(), buf, sizeof buf) ? buf : "";
}

std::optional<AddressRange> AddressRange::parse(std::string_view text) {
  const auto slash = text.find('/');
  const auto base = IpAddress::parse(text.substr(0, slash));
  if (!base) return std::nullopt;
  // "::ffff:10.0.0.0/104" counts its prefix in IPv6 bits.
  const bool v4Bits = text.substr(0, slash).find(':') == std::string_view::npos;
  const int width = v4Bits ? 32 : 128;
  int bits = width;
  if (slash != std::string_view::npos) {
    const std::string_view digits = text.substr(slash + 1);
    // At most three digits, so the sum below cannot overflow before it is compared with the width.
    if (digits.empty() || digits.size() > 3) return std::nullopt;
    bits = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      bits = bits * 10 + (c - '0');
    }
    if (bits > width) return std::nullopt;
  }
  return AddressRange{.base = *base, .prefixBits = bits + (v4Bits ? 96 : 0)};
}

bool AddressRange::contains(const IpAddress& address) const {
  int bits = prefixBits;
  for (std::size_t i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
    const uint8_t mask = bits >= 8 ? 0xff : static_cast<uint8_t>(0xff << (8 - bits));
    if ((address.bytes[i] & mask) != (base.bytes[i] & mask)) return false;
  }
  return true;
}

Result<TrustedProxies> TrustedProxies::parse(const std::vector<std::string>& entries) {
  TrustedProxies proxies;
  for (const std::string& entry : entries) {
    const auto range = AddressRange::parse(entry);
    // One bad entry fails the whole list.
    if (!range) return Error::New(fmt::format("\"{}\" is not an IP address or CIDR range", entry));
    proxies.ranges_.push_back(*range);
  }
  return proxies;
}

bool TrustedProxies::trusts(const IpAddress& address) const {
  for (const AddressRange& r : ranges_) {
    if (r.contains(address)) return true;
  }
  return false;
}

bool TrustedProxies::trusts(std::string_view address) const {
  const auto parsed = IpAddress::parse(address);
  return parsed && trusts(*parsed);
}

void TrustedProxies::apply(Request& req) const {
  // Set before the trust test, so a peer outside the ranges keeps its own address and plain HTTP
  // whatever headers it sent.
  req.clientAddress = req.remoteAddress;
  req.https = false;
  if (!trusts(req.remoteAddress)) return;

  const std::vector<std::string_view> hops = listItems(req, "X-Forwarded-For");
  for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
    const auto address = forwardedAddress(*hop);
    // Past a hop that is no address, nothing further left can be believed.
    if (!address) break;
    req.clientAddress = address->text();
    if (!trusts(*address)) break;
  }
  const std::vector<std::string_view> protos = listItems(req, "X-Forwarded-Proto");
  // Only the last item counts, the one nearest to this server.
  req.https = !protos.empty() && equalsIgnoreCase(protos.back(), "https");
}

}  // namespace brindlow::http
