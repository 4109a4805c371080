/*
 * Judges one loopback request against the sign-in's Flow and gives the bytes to write back. A
 * Handling without a result keeps the wait going, so a stray or stale request can't end the
 * sign-in; only a callback with the matching state sets one.
 */
#include "pemrik_sync/chatgpt/callback.hpp"

#include "pemrik_sync/oauth/listener.hpp"

#include "pemrik_core/extract/html.hpp"
#include "pemrik_core/net/url.hpp"

#include <fmt/format.h>

namespace pemrik_sync::chatgpt {
namespace {

constexpr std::string_view kDenied =
    "it was cancelled, or ChatGPT plan use wasn't allowed for Pemrik (it needs Plus or Pro)";

Handling page(std::uint16_t status, std::string_view text) { return {status, oauth::page(status, text), std::nullopt}; }

}  // namespace

std::string redirect(std::string_view location) {
  return fmt::format(
      "HTTP/1.1 302 Found\r\nLocation: {}\r\nContent-Length: 0\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n",
      location);
}

// Escaped because the sentence may quote text that came from outside.
std::string failure_page(std::string_view sentence) { return oauth::page(500, pemrik_core::extract::escape_html(sentence)); }

Handling handle(std::string_view request, const Flow& flow) {
  // The request names only a path and query; the fixed host in front makes it a full address that
  // the parser accepts.
  const auto address = pemrik_core::net::Url::parse("http://127.0.0.1" + oauth::request_target(request));
  if (!address) return page(400, "Bad request");
  const std::string query = address->query().value_or(std::string());
  const std::string path = address->path();
  if (path == "/start") {
    if (oauth::query_value(query, "k") != flow.key) return page(404, "Not found");
    return {302, redirect(flow.url), std::nullopt};
  }
  if (path != "/callback") return page(404, "Not found");
  // Checked before the refusal and the code, so a request without this sign-in's state can neither
  // cancel nor complete it.
  if (oauth::query_value(query, "state") != flow.state) {
    return page(400, "This sign-in link has expired. Go back to Pemrik and try again.");
  }
  if (const auto refused = oauth::query_value(query, "error")) {
    Handling out = page(200, "Sign-in was cancelled. You can close this tab.");
    // Only access_denied gets a sentence of its own; another refusal code is passed on as it came.
    out.result = fail(error::ChatGptSignIn{*refused == "access_denied" ? std::string(kDenied) : *refused});
    return out;
  }
  const auto code = oauth::query_value(query, "code");
  if (!code) return page(400, "Bad request");
  Handling out = page(200, kSignedInPage);
  out.result = Callback{*code, oauth::query_value(query, "client_id")};
  return out;
}

}  // namespace pemrik_sync::chatgpt
