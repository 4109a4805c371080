/*
 * Turns failures of web access into sentences for the user. ngrok_error sorts the tunnel service's
 * text into a kind by the words in it, and to_string later picks the sentence for whichever kind
 * the error holds.
 */
#include "pemrik_mcp/web/error.hpp"

#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

namespace pemrik_mcp::web {

std::string WebError::to_string() const {
  // std::visit needs an overload for every alternative, so a new error kind without a sentence
  // here doesn't compile.
  struct Text {
    std::string operator()(const error::BadToken&) const {
      return "ngrok didn't accept that token — copy it again from dashboard.ngrok.com/get-started/your-authtoken";
    }
    std::string operator()(const error::TunnelElsewhere&) const {
      return "ngrok says this account already has a tunnel open elsewhere (the free plan allows a few) — close the "
             "others, then try again";
    }
    std::string operator()(const error::Unreachable& e) const { return fmt::format("couldn't reach ngrok: {}", e.text); }
    std::string operator()(const error::RelayNotSetUp&) const {
      return "the Pemrik relay isn't set up yet: set relay_url in Settings \u2192 Features";
    }
    std::string operator()(const error::Server& e) const {
      return fmt::format("couldn't start Pemrik's web server on this computer: {}", e.error.message());
    }
  };
  return std::visit(Text{}, value_);
}

WebError ngrok_error(std::string_view text) {
  // The searched words are in lower case, so the text has to be lowered first. Token words are
  // tried before the tunnel limit and win when both occur; the fallback keeps the text in its
  // original case.
  const std::string lowered = pemrik_core::unicode::lower_in_default_locale(text);
  auto holds = [&](std::string_view word) { return lowered.find(word) != std::string::npos; };
  if (holds("authtoken") || holds("err_ngrok_105") || holds("err_ngrok_107") || holds("authentication failed"))
    return error::BadToken{};
  if (holds("err_ngrok_108") || holds("simultaneous") || holds("limited to")) return error::TunnelElsewhere{};
  return error::Unreachable{std::string(text)};
}

}  // namespace pemrik_mcp::web
