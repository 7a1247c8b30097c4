// Whether the program asks for a login, decided once at start from the
// configuration:
//  - a password_hash turns it on, unless "login" is "off";
//  - without one, the program refuses to start when it listens on an
//    address that is not loopback, or when trusted_proxies is set (behind a
//    proxy every visitor arrives from loopback), or when "login" is "on";
//    "login": "off" says explicitly that it is meant to be open;
//  - on loopback without a proxy and without a hash, the login is off.
#pragma once

#include <string_view>

#include "error.h"

namespace brindlow::login {

struct Exposure {
  std::string_view listenAddr;
  bool behindProxy = false;     // trusted_proxies is set
  std::string_view passwordHash;
  std::string_view loginSetting;  // "on", "off" or empty
};

// True when every page but the login page, the static files and the health
// check needs a login; the error says why the program must not start.
Result<bool> loginRequired(const Exposure& e);

}  // namespace brindlow::login
