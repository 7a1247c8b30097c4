/*
 * Checks the settings in a fixed order, where the first one that decides ends the function: an
 * explicit "off", then a hash, then the reasons to refuse the start.
 */
#include "login/exposure.h"

#include <fmt/format.h>

#include "http/cross_site.h"

namespace brindlow::login {
namespace {

constexpr std::string_view kRemedy =
    "set \"password_hash\" (made by brindlow-web -hash-password), or \"login\": \"off\" to run it open";

}  // namespace

Result<bool> loginRequired(const Exposure& e) {
  // Tested before the hash, so "off" wins even when a password hash is set.
  if (e.loginSetting == "off") return false;
  if (!e.passwordHash.empty()) return true;
  if (e.loginSetting == "on") {
    return Error::New(fmt::format("refusing to start: \"login\" is \"on\" but there is no password_hash; {}", kRemedy));
  }
  if (!http::isLoopbackListenAddr(e.listenAddr)) {
    return Error::New(fmt::format(
        "refusing to start: listen_addr {} is reachable from other machines and there is no password_hash; {}",
        e.listenAddr, kRemedy));
  }
  if (e.behindProxy) {
    return Error::New(fmt::format(
        "refusing to start: trusted_proxies is set (behind a proxy every visitor comes from loopback) and there "
        "is no password_hash; {}",
        kRemedy));
  }
  // Reached only without a hash, on a loopback address and with no proxy.
  return false;
}

}  // namespace brindlow::login
