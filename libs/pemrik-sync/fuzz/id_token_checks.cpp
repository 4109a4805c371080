// ID tokens and key sets come from the network: any token text with any key set must give
// claims or one of the known reasons, never crash, and a token that isn't three parts never
// verifies.
#include "pemrik_sync/chatgpt/id_token.hpp"

#include "pemrik_sync/error.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first line is the token, the rest the key set.
  const auto cut = input.find('\n');
  const std::string_view token = input.substr(0, cut);
  const auto keys = nlohmann::json::parse(cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1),
                                          nullptr, false);
  // The reason of a failed check, when it is one.
  auto reason = [](const pemrik_sync::Error& failure) -> std::string {
    const auto* unverified = failure.get_if<pemrik_sync::error::Unverified>();
    return unverified ? unverified->reason : std::string();
  };
  static const std::set<std::string> claim_reasons = {"malformed", "issuer", "audience", "expired", "nonce", "account"};
  const auto claims = pemrik_sync::chatgpt::check_id_token(token, "https://issuer.test", "client", "nonce", 1'800'000'000);
  if (!claims && !claim_reasons.contains(reason(claims.error()))) std::abort();
  if (claims && claims->subject.empty()) std::abort();
  const auto verified = pemrik_sync::chatgpt::verify_rs256(token, keys);
  static const std::set<std::string> signature_reasons = {"malformed", "unexpected signature type", "no signing keys",
                                                          "the signature doesn't match OpenAI's keys"};
  if (!verified && !signature_reasons.contains(reason(verified.error()))) std::abort();
  if (verified && std::count(token.begin(), token.end(), '.') != 2) std::abort();
  return 0;
}
