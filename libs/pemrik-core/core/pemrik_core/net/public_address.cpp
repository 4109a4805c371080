/*
 * Decides from an address's bits whether it lies outside the special ranges listed here. Text and
 * socket addresses are both reduced to a host-order IPv4 number or 16 network-order bytes, then
 * judged by one IPv4 test and one IPv6 test; the IPv6 test hands embedded IPv4 addresses back to
 * the IPv4 one. Nothing is looked up, so a host name is judged by its spelling alone, and the
 * address it leads to needs its own check at connection time.
 */
#include "pemrik_core/net/public_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace pemrik_core::net {
namespace {

bool public_v4(std::uint32_t a) {  // host byte order
  auto in = [a](std::uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
  return !(in(0x00000000, 8) || in(0x0A000000, 8) || in(0x64400000, 10) || in(0x7F000000, 8) ||
           in(0xA9FE0000, 16) || in(0xAC100000, 12) || in(0xC0000000, 24) || in(0xC0000200, 24) ||
           in(0xC0A80000, 16) || in(0xC6120000, 15) || in(0xC6336400, 24) || in(0xCB007100, 24) ||
           in(0xE0000000, 4) || in(0xF0000000, 4));
}

std::uint32_t v4_at(const unsigned char* b) {
  return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
}

bool public_v6(const unsigned char* b) {
  auto prefix = [b](std::initializer_list<unsigned char> bytes, int bits) {
    int i = 0;
    for (unsigned char expected : bytes) {
      // A prefix ending inside a byte compares just that byte's upper bits: for /7, take is 7 and
      // the mask 0xFE, so 0xFD matches 0xFC.
      const int take = std::min(8, bits - i * 8);
      if (take <= 0) break;
      const unsigned char mask = static_cast<unsigned char>(0xFF << (8 - take));
      if ((b[i] & mask) != (expected & mask)) return false;
      ++i;
    }
    return true;
  };
  static const unsigned char zeros[16] = {};
  if (std::memcmp(b, zeros, 12) == 0) return false;  // ::, ::1 and the IPv4-compatible ::/96
  if (prefix({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, 96)) return public_v4(v4_at(b + 12));  // mapped
  if (prefix({0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0}, 96)) return public_v4(v4_at(b + 12));  // NAT64
  if (prefix({0x00, 0x64, 0xFF, 0x9B, 0x00, 0x01}, 48)) return false;  // local-use NAT64
  if (prefix({0x20, 0x02}, 16)) return public_v4(v4_at(b + 2));        // 6to4
  return !(prefix({0xFC}, 7) || prefix({0xFE, 0x80}, 10) || prefix({0xFE, 0xC0}, 10) || prefix({0xFF}, 8) ||
           prefix({0x20, 0x01, 0x0D, 0xB8}, 32) || prefix({0x3F, 0xFF}, 20) ||  // documentation
           prefix({0x20, 0x01, 0x00, 0x00}, 32) ||                             // Teredo
           prefix({0x20, 0x01, 0x00, 0x02, 0x00, 0x00}, 48) ||                 // benchmarking
           prefix({0x01, 0x00, 0, 0, 0, 0, 0, 0}, 64));                          // discard
}

}  // namespace

bool public_ip(std::string_view address) {
  const std::string text(address);
  unsigned char bytes[16];
  if (inet_pton(AF_INET, text.c_str(), bytes) == 1) return public_v4(v4_at(bytes));
  if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) return public_v6(bytes);
  return false;
}

bool public_socket_address(const sockaddr* address) {
  // The socket holds the IPv4 address in network order, while the range test shifts a host-order
  // number.
  if (address->sa_family == AF_INET)
    return public_v4(ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr));
  if (address->sa_family == AF_INET6)
    return public_v6(reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr.s6_addr);
  return false;
}

bool looks_public(const Url& url) {
  std::string host = url.host();
  if (url.scheme() != "https" || host.empty()) return false;
  // inet_pton accepts no brackets, so they come off before the IPv6 attempt.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  unsigned char address[16];
  if (inet_pton(AF_INET, host.c_str(), address) == 1) return public_v4(v4_at(address));
  if (inet_pton(AF_INET6, host.c_str(), address) == 1) return public_v6(address);
  while (!host.empty() && host.back() == '.') host.pop_back();
  for (char& c : host)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // With trailing dots gone and letters lowered, "PRINTER.LOCAL." is tested below as
  // "printer.local"; a bare "localhost" stops here for want of a dot.
  if (host.empty() || host.find('.') == std::string::npos) return false;
  return !(host.ends_with(".localhost") || host.ends_with(".local"));
}

}  // namespace pemrik_core::net
