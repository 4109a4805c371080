// Which addresses are public, for links that others hand in (a chat's attachment link): a
// request marked `public_only` connects only to these, whatever name, look-up or redirect led
// there, and the add-file tool checks a link with them before asking for it.
#pragma once

#include "pemrik_core/net/url.hpp"

#include <string_view>

struct sockaddr;

namespace pemrik_core::net {

// Whether an address (IPv4 or IPv6, as text) is public: not loopback, private, link-local,
// shared, documentation, benchmarking, multicast or reserved, nor any of those wrapped in an
// IPv6 form (mapped, NAT64, 6to4); IPv4-compatible, Teredo and other transition ranges are
// never public.
bool public_ip(std::string_view address);
// The same for the address a connection is about to be made to; false for any family but
// IPv4 and IPv6.
bool public_socket_address(const sockaddr* address);

// Whether the address may be fetched as written, without a look-up: https, and a public
// address or a name with a dot that is not local (".local", ".localhost").
bool looks_public(const Url& url);

}  // namespace pemrik_core::net
