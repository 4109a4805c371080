// Where secrets live: service tokens, refresh tokens, sessions, API keys and the cloud and
// drive keys. Every library reads and writes them through `SecretStore`; `Keychain` is the
// store on the Secret Service. The desktop wraps it in its own cached store and hands that to
// the sync engine, the live sources and the drive lock. This library holds the store alone, so
// the drive lock reaches its key without linking the sync engine.
#pragma once

#include "pemrik_secrets/error.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace pemrik_secrets {

// The application id: the `service` attribute of every secret this program stores, and of
// the drive lock's and cloud key's items.
inline constexpr std::string_view kApplicationId = "org.pemrik.Desktop";

// One store shared by every thread of the process.
class SecretStore {
public:
  virtual ~SecretStore() = default;
  // The value stored under the name; nothing when there is none (that is no error).
  virtual Result<std::optional<std::string>> get(std::string_view name) const = 0;
  // Creates the secret or replaces its value.
  virtual Status set(std::string_view name, std::string_view value) const = 0;
  // Removes the secret; removing a name that holds nothing succeeds.
  virtual Status remove(std::string_view name) const = 0;
};

// The secret name of one connected account: "{service}:{account lower-cased}".
std::string secret_key(std::string_view service, std::string_view account);

// The store on the Secret Service (GNOME Keyring, KWallet, KeePassXC): one item per secret,
// attributes `service` (the application id) and `account` (the name), found also when
// another tool made it. Every call goes to the service; nothing is cached here.
class Keychain final : public SecretStore {
public:
  Result<std::optional<std::string>> get(std::string_view name) const override;
  Status set(std::string_view name, std::string_view value) const override;
  Status remove(std::string_view name) const override;
};

}  // namespace pemrik_secrets
