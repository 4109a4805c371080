// The one error of the Ask library: what ends an answer (a provider that can't be reached, a
// key that isn't accepted, no vault to search, the drive failing). Tool and change failures
// never end an answer; they go back to the model as text. The desktop shows each sentence.
#pragma once

#include "pemrik_core/error.hpp"

#include <expected>
#include <string>
#include <variant>

namespace pemrik_ask {

namespace error {
struct NoApiKey {};
struct BadApiKey {};
struct ChatGptSignIn {};
struct PlanLimit {};
struct NotEligible {};
struct Busy {};
struct NoClaudeCode {};
struct ClaudeCodeSignIn {};
struct ClaudeCode { std::string text; };
struct Api { std::string text; };
// A request that got no answer: the HTTP client's error (the core error's network kind).
struct Network { pemrik_core::Error error; };
struct NoVaults {};
struct Drive { pemrik_core::Error error; };
}  // namespace error

class Error {
public:
  using Variant = std::variant<error::NoApiKey, error::BadApiKey, error::ChatGptSignIn, error::PlanLimit,
                               error::NotEligible, error::Busy, error::NoClaudeCode, error::ClaudeCodeSignIn,
                               error::ClaudeCode, error::Api, error::Network, error::NoVaults, error::Drive>;

  template <typename V>
    requires std::is_constructible_v<Variant, V&&>
  Error(V&& v) : value_(std::forward<V>(v)) {}  // NOLINT: variants convert implicitly
  Error(pemrik_core::Error core) : value_(error::Drive{std::move(core)}) {}  // NOLINT

  std::string message() const;
  // Names the variant and what it carries; never shown to the user.
  std::string debug() const;

  template <typename V> bool is() const { return std::holds_alternative<V>(value_); }
  template <typename V> const V* get_if() const { return std::get_if<V>(&value_); }
  const Variant& value() const { return value_; }

private:
  Variant value_;
};

template <typename T> using Result = std::expected<T, Error>;

// Where Claude Code is downloaded; a build setting.
extern const std::string_view kClaudeCodeDownload;

}  // namespace pemrik_ask
