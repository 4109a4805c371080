// Service addresses the user types for OpenAI-style services and for a replacement model list:
// read by the URL Standard's rules (the same reading a browser or Node gives them) and then by
// libcurl's URL parser, which later connects. A form the two would read apart is refused, so
// the address that passed the check is the one requests go to.
#pragma once

#include "pemrik_core/net/url.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct Curl_URL;

namespace pemrik_ask::address {

struct UrlHandleFree {
  void operator()(Curl_URL* handle) const;
};
using UrlHandle = std::unique_ptr<Curl_URL, UrlHandleFree>;

// One address as read: the lower-cased scheme, the host as serialised (a domain in lower-case
// ASCII, an IPv4 address dotted, an IPv6 address in brackets, compressed), the port when given,
// and which parts it holds. `handle` is libcurl's parse of the same address; `request` is the
// address requests are sent to, for the schemes they speak (http and https).
struct Url {
  std::string scheme;
  std::string host;
  std::optional<unsigned> port;
  bool user = false;
  bool password = false;
  bool query = false;
  bool fragment = false;
  UrlHandle handle;
  std::optional<pemrik_core::net::Url> request;
};

// The address read, or absent when it is not an absolute address both readers agree on.
std::optional<Url> parse(std::string_view text);

}  // namespace pemrik_ask::address
