// The Secret Service through libsecret. Items are matched on the two attributes alone
// (`SECRET_SCHEMA_DONT_MATCH_NAME`), so an item that `secret-tool store service … account …`
// made is found, replaced and removed like one of ours.
#include "pemrik_secrets/secret_store.hpp"

#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <libsecret/secret.h>

#include <memory>

namespace pemrik_secrets {
namespace {

const SecretSchema* schema() {
  static const SecretSchema value = [] {
    SecretSchema s{};
    s.name = "org.pemrik.Desktop";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &value;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using OwnedError = std::unique_ptr<GError, ErrorFree>;

Error keychain(GError* raw) {
  OwnedError owned(raw);
  return error::Service{owned && owned->message ? owned->message : "the Secret Service failed"};
}

// libsecret takes NUL-terminated texts; a name or value holding NUL can't be stored as such.
Status plain_text(std::string_view text, std::string_view what) {
  if (text.find('\0') != std::string_view::npos) {
    return fail(error::HoldsNul{std::string(what)});
  }
  return {};
}

// Whether an item of that name is there but locked, looked up without asking to unlock it.
bool locked_item(const std::string& service, const std::string& account) {
  GError* failed = nullptr;
  GList* found = secret_password_search_sync(schema(), SECRET_SEARCH_ALL, nullptr, &failed, "service", service.c_str(),
                                             "account", account.c_str(), nullptr);
  if (failed) {
    g_error_free(failed);
    return false;
  }
  bool locked = false;
  for (GList* at = found; at; at = at->next)
    if (SECRET_IS_ITEM(at->data) && secret_item_get_locked(SECRET_ITEM(at->data))) locked = true;
  g_list_free_full(found, g_object_unref);
  return locked;
}

}  // namespace

std::string secret_key(std::string_view service, std::string_view account) {
  return fmt::format("{}:{}", service, pemrik_core::unicode::lower(account));
}

Result<std::optional<std::string>> Keychain::get(std::string_view name) const {
  if (auto ok = plain_text(name, "name"); !ok) return fail(ok.error());
  const std::string account(name);
  const std::string service(kApplicationId);
  GError* failed = nullptr;
  gchar* value = secret_password_lookup_sync(schema(), nullptr, &failed, "service", service.c_str(), "account",
                                             account.c_str(), nullptr);
  if (failed) {
    if (value) secret_password_free(value);
    return fail(keychain(failed));
  }
  if (!value) {
    // A locked keyring whose unlock prompt was refused (or had no screen to show on) answers
    // nothing too: an item still there, locked, is that refusal, not an absent secret.
    if (locked_item(service, account)) return fail(error::Locked{});
    return std::nullopt;
  }
  std::string out(value);
  secret_password_free(value);
  return out;
}

Status Keychain::set(std::string_view name, std::string_view value) const {
  if (auto ok = plain_text(name, "name"); !ok) return ok;
  if (auto ok = plain_text(value, "value"); !ok) return ok;
  const std::string account(name);
  const std::string secret(value);
  const std::string service(kApplicationId);
  const std::string label = fmt::format("Pemrik: {}", account);
  // Items made by other tools carry other hidden attributes, so the store would add a second
  // item beside them instead of replacing: clear every match first.
  if (auto cleared = remove(name); !cleared) return cleared;
  GError* failed = nullptr;
  const gboolean stored =
      secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
                                 &failed, "service", service.c_str(), "account", account.c_str(), nullptr);
  if (failed) return fail(keychain(failed));
  if (!stored) return fail(error::NotStored{});
  return {};
}

Status Keychain::remove(std::string_view name) const {
  if (auto ok = plain_text(name, "name"); !ok) return ok;
  const std::string account(name);
  const std::string service(kApplicationId);
  GError* failed = nullptr;
  secret_password_clear_sync(schema(), nullptr, &failed, "service", service.c_str(), "account", account.c_str(),
                             nullptr);
  if (failed) return fail(keychain(failed));
  return {};
}

}  // namespace pemrik_secrets
