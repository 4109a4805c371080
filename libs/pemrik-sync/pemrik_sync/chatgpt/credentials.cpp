/*
 * Turns the sign-in record into JSON text and back, and moves it through the secret store. A write
 * goes from the struct through to_json into the one item; a read comes back through
 * read_credentials, which accepts a record whole or not at all. Only load and save touch the store
 * here, and drop_tokens and status are built on them. Nothing is cached between calls, so each one
 * works on what the store returns at that moment.
 */
#include "pemrik_sync/chatgpt/credentials.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace pemrik_sync::chatgpt {
namespace {

using json = nlohmann::ordered_json;

}  // namespace

// The granted scope alone isn't enough: without a refresh token the record counts as signed out
// and the plan as unusable.
bool Credentials::can_use_plan() const {
  return signed_in() && std::find(scopes.begin(), scopes.end(), kPlanScope) != scopes.end();
}

std::string to_json(const Credentials& record) {
  const json out = {{"client_id", record.client_id},
                    {"host_id", record.host_id},
                    {"email", record.email ? json(*record.email) : json(nullptr)},
                    {"subject", record.subject},
                    {"id_token", record.id_token},
                    {"access_token", record.access_token},
                    {"refresh_token", record.refresh_token},
                    {"expires_at", record.expires_at},
                    {"scopes", record.scopes}};
  // Bytes that aren't valid UTF-8 are written as U+FFFD; the default handler would throw here.
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<Credentials> read_credentials(std::string_view text) {
  // With exceptions off, broken JSON gives a discarded value, which the next check turns into
  // nothing.
  const json value = json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  Credentials out;
  const auto text_of = [&](const char* key, std::string& slot) {
    const auto found = value.find(key);
    if (found == value.end() || !found->is_string()) return false;
    slot = found->get<std::string>();
    return true;
  };
  if (!text_of("client_id", out.client_id) || !text_of("host_id", out.host_id) || !text_of("subject", out.subject) ||
      !text_of("id_token", out.id_token) || !text_of("access_token", out.access_token) ||
      !text_of("refresh_token", out.refresh_token))
    return std::nullopt;
  // The e-mail alone may be missing or null; another type, such as a number, still refuses the
  // whole record.
  if (const auto email = value.find("email"); email != value.end() && !email->is_null()) {
    if (!email->is_string()) return std::nullopt;
    out.email = email->get<std::string>();
  }
  // The parser keeps non-negative integers as unsigned, so the range is checked before the signed
  // read: 9223372036854775808 is refused rather than wrapped to a negative time. A fraction such
  // as 1.5 is refused too.
  const auto expires = value.find("expires_at");
  if (expires == value.end() || !expires->is_number_integer() ||
      (expires->is_number_unsigned() && expires->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)))
    return std::nullopt;
  out.expires_at = expires->get<std::int64_t>();
  const auto scopes = value.find("scopes");
  if (scopes == value.end() || !scopes->is_array()) return std::nullopt;
  for (const auto& scope : *scopes) {
    if (!scope.is_string()) return std::nullopt;
    out.scopes.push_back(scope.get<std::string>());
  }
  return out;
}

std::string to_json(const Status& status) {
  const json out = {{"signed_in", status.signed_in},
                    {"email", status.email ? json(*status.email) : json(nullptr)},
                    {"plan", status.plan}};
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A failing store is an error, but a text that isn't a record counts as no record, so a sign-in
// can start afresh and replace it.
Result<std::optional<Credentials>> load(const pemrik_secrets::SecretStore& store) {
  auto stored = store.get(kCredentialsItem);
  if (!stored) return fail(Error(stored.error()));
  if (!*stored) return std::nullopt;
  return read_credentials(**stored);
}

pemrik_sync::Status save(const pemrik_secrets::SecretStore& store, const Credentials& record) {
  if (auto written = store.set(kCredentialsItem, to_json(record)); !written)
    return fail(Error(written.error()));
  return {};
}

pemrik_sync::Status drop_tokens(const pemrik_secrets::SecretStore& store) {
  auto record = load(store);
  if (!record) return fail(record.error());
  if (!*record) return {};
  Credentials dropped = std::move(**record);
  // Emptying the refresh token is what makes signed_in() false, and with it can_use_plan().
  dropped.access_token.clear();
  dropped.refresh_token.clear();
  dropped.scopes.clear();
  dropped.expires_at = 0;
  return save(store, dropped);
}

Result<Status> status(const pemrik_secrets::SecretStore& store) {
  auto record = load(store);
  if (!record) return fail(record.error());
  if (!*record) return Status{};
  // After drop_tokens the e-mail is still reported although signed_in is false.
  return Status{(*record)->signed_in(), (*record)->email, (*record)->can_use_plan()};
}

}  // namespace pemrik_sync::chatgpt
