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

class Error : public pemrik_core::error::Alternatives<error::NoApiKey, error::BadApiKey, error::ChatGptSignIn,
                                                      error::PlanLimit, error::NotEligible, error::Busy,
                                                      error::NoClaudeCode, error::ClaudeCodeSignIn,
                                                      error::ClaudeCode, error::Api, error::Network,
                                                      error::NoVaults, error::Drive> {
public:
  using Alternatives::Alternatives;
  Error(pemrik_core::Error core) : Alternatives(error::Drive{std::move(core)}) {}  // NOLINT

  std::string message() const;
  // Names the variant and what it carries; never shown to the user.
  std::string debug() const;
};

template <typename T> using Result = std::expected<T, Error>;

// Where Claude Code is downloaded; a build setting.
extern const std::string_view kClaudeCodeDownload;

}  // namespace pemrik_ask
