// The client of the user's product account: sign-up and sign-in with an e-mail address and a
// password against the account service, the status of the signed-in session and sign-out.
// The desktop's account commands build one `Account` per call; the session lives in the
// secret store as "account:session", so it survives restarts.
#pragma once

#include "pemrik_sync/error.hpp"
#include "pemrik_secrets/secret_store.hpp"

#include "pemrik_core/net/http.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace pemrik_sync::account {

// Where the account service is unless the caller says otherwise.
inline constexpr std::string_view kDefaultService = "https://accounts.pemrik.app/neondb/auth";
// The origin the desktop's window serves its page from, sent as `Origin` with every request.
inline constexpr std::string_view kWebviewOrigin = "pemrik://app";
// The secret that holds the saved session.
inline constexpr std::string_view kSessionSecret = "account:session";

struct User {
  std::string id;
  std::string email;
  std::string name;  // empty when the service gives none
  bool operator==(const User&) const = default;
};

// The saved session: the session cookie's name and value, and its user.
struct Saved {
  std::string cookie;
  User user;
  bool operator==(const Saved&) const = default;
};

struct Status {
  bool available = true;
  std::optional<User> user;
};

// {"id", "email", "name"}; {"cookie", "user"}; {"available", "user"}: compact JSON.
std::string to_json(const User& user);
std::string to_json(const Saved& saved);
std::string to_json(const Status& status);
std::optional<Saved> saved_from_json(std::string_view text);

// A reply read: its JSON body (null when it is not JSON) and the session cookie it set.
struct Checked {
  nlohmann::json body;
  std::optional<std::string> cookie;
};
// Fails with the service's "message" (or our sentence) as `error::Service` for a status outside
// 200 to 299.
Result<Checked> check(const pemrik_core::net::Response& reply);
// A user when the value is an object whose "id" and "email" are strings.
std::optional<User> user(const nlohmann::json& value);

class Account {
public:
  // Refused when the address is neither https nor this computer: passwords and the session
  // cookie travel to it.
  static Result<Account> make(const pemrik_secrets::SecretStore& store, std::string_view base,
                              std::string_view origin = kWebviewOrigin);

  Result<std::optional<Saved>> saved() const;
  Result<User> sign_up(std::string_view name, std::string_view email, std::string_view password) const;
  Result<User> sign_in(std::string_view email, std::string_view password) const;
  Result<Status> status() const;
  Result<void> sign_out() const;
  // The common sign-up and sign-in step: posts the body and saves the session it starts.
  Result<User> start(std::string_view path, const nlohmann::json& body) const;

private:
  Account(const pemrik_secrets::SecretStore& store, std::string base, std::string origin);
  Result<pemrik_core::net::Response> request(pemrik_core::net::Method method, std::string_view path,
                                             const std::optional<std::string>& cookie,
                                             std::optional<std::string> body) const;

  std::string base_;
  std::string origin_;
  const pemrik_secrets::SecretStore* store_;
  pemrik_core::net::Client http_;
};

}  // namespace pemrik_sync::account
