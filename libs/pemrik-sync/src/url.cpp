/*
 * Reads addresses with libcurl's URL parser, writes and reads form encoding, and decides where a
 * credential may go. parse() and refusal() both start from read(), the one giving the parts and
 * the other libcurl's error text. safe_for_secrets() judges the parsed parts and not the raw text,
 * so letter case in the scheme or host makes no difference. with_query() works on the text alone
 * and does not check that it is an address.
 */
#include "pemrik_sync/url.hpp"

#include "pemrik_core/error.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>

namespace pemrik_sync::url {
namespace {

struct UrlFree {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using Handle = std::unique_ptr<CURLU, UrlFree>;

std::optional<std::string> part(CURLU* handle, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(handle, which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
  // libcurl allocates the text, so it is copied and then released with curl_free.
  std::string out(text);
  curl_free(text);
  return out;
}

// Changes A to Z alone, independent of locale, so bytes of non-ASCII characters pass through
// unchanged.
std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Reads the address, or gives libcurl's reason.
std::pair<Handle, CURLUcode> read(std::string_view address) {
  Handle handle(curl_url());
  if (!handle) return {nullptr, CURLUE_OUT_OF_MEMORY};
  const std::string text(address);
  // The flag lets schemes through that libcurl cannot transfer, so callers that care about the
  // scheme must test it themselves.
  const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  return {std::move(handle), code};
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_loopback_host(std::string_view host) {
  // Exact comparison, so the host must already be in lower case, as parse() leaves it. The
  // bracketed form is how libcurl returns an IPv6 host.
  if (host == "localhost" || host == "[::1]" || host == "::1") return true;
  if (!host.starts_with("127.")) return false;
  // A dotted IPv4 address in 127.0.0.0/8, four numbers only (so "127.example.com" is not one).
  int dots = 0;
  for (char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3;
}

}  // namespace

std::optional<Parts> parse(std::string_view address) {
  auto [handle, code] = read(address);
  if (code != CURLUE_OK) return std::nullopt;
  Parts out;
  auto scheme = part(handle.get(), CURLUPART_SCHEME);
  auto host = part(handle.get(), CURLUPART_HOST);
  auto port = part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto path = part(handle.get(), CURLUPART_PATH);
  // An address libcurl accepts but that has no host ends here, so parse() can give nothing while
  // refusal() gives no reason either.
  if (!scheme || !host) return std::nullopt;
  out.scheme = ascii_lower(*scheme);
  out.host = ascii_lower(*host);
  // With no port in the address and no default known for its scheme, the port stays 0.
  if (port) {
    try {
      out.port = static_cast<std::uint32_t>(std::stoul(*port));
    } catch (...) {
      return std::nullopt;
    }
  }
  out.path = path && !path->empty() ? *path : "/";
  out.query = part(handle.get(), CURLUPART_QUERY);
  return out;
}

std::optional<std::string> refusal(std::string_view address) {
  auto [handle, code] = read(address);
  if (code == CURLUE_OK) return std::nullopt;
  return std::string(curl_url_strerror(code));
}

std::string form_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Unsigned, so that bytes from 0x80 up format as two hex digits: é in UTF-8 becomes %C3%A9.
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::string form_encode(const Pairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Even an empty name and value write "=", so a non-empty result reliably means a pair came
    // before.
    if (!out.empty()) out += '&';
    out += form_encode(name);
    out += '=';
    out += form_encode(value);
  }
  return out;
}

std::string form_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  return pemrik_core::error::valid_utf8(bytes);
}

std::string with_query(std::string_view address, const Pairs& pairs) {
  std::string out(address);
  if (pairs.empty()) return out;
  std::string fragment;
  if (const auto hash = out.find('#'); hash != std::string::npos) {
    fragment = out.substr(hash);
    out.resize(hash);
  }
  if (out.find('?') == std::string::npos) {
    out += '?';
  } else if (!out.ends_with('?') && !out.ends_with('&')) {
    out += '&';
  }
  out += form_encode(pairs);
  return out + fragment;
}

bool safe_for_secrets(std::string_view address) {
  const auto parts = parse(address);
  if (!parts) return false;
  if (parts->scheme == "https") return true;
  return parts->scheme == "http" && is_loopback_host(parts->host);
}

std::string unsafe_for_secrets(std::string_view address) {
  return fmt::format("Pemrik sends sign-ins only over https, or to this computer, and {} is neither",
                     pemrik_core::error::quote(address));
}

}  // namespace pemrik_sync::url
