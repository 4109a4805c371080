// The error of the ChatGPT sign-in and plan client: a sign-in that didn't finish, no stored
// sign-in, one the service revoked, the service's own refusal, an unreachable service, a
// failing secret store. The desktop shows each sentence in the AI settings and in Ask.
#pragma once

#include <expected>
#include <string>
#include <system_error>
#include <variant>

namespace pemrik_sync::chatgpt {

namespace error {
struct SignIn { std::string text; };
struct NotSignedIn {};
struct Expired {};
struct Api { std::string text; };
// A request that got no whole answer; the HTTP client's sentence.
struct Network { std::string text; };
// The secret store failed; its sentence.
struct Storage { std::string text; };
struct Io { std::error_code code; std::string text; };
}  // namespace error

class Error {
public:
  using Variant = std::variant<error::SignIn, error::NotSignedIn, error::Expired, error::Api, error::Network,
                               error::Storage, error::Io>;

  template <typename V>
    requires std::is_constructible_v<Variant, V&&>
  Error(V&& v) : value_(std::forward<V>(v)) {}  // NOLINT: variants convert implicitly

  std::string message() const;

  template <typename V> bool is() const { return std::holds_alternative<V>(value_); }
  template <typename V> const V* get_if() const { return std::get_if<V>(&value_); }

private:
  Variant value_;
};

template <typename T> using Result = std::expected<T, Error>;
using Done = std::expected<void, Error>;

inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

}  // namespace pemrik_sync::chatgpt
