/*
 * Turns an ask error into two texts: a sentence for the user and a short name for diagnostics.
 * `message` visits the held alternative with one overload per type, while `debug` uses the
 * alternative's index to look its name up in a table. The type list in the header therefore
 * governs both, and a change there has to be carried through here.
 */
#include "pemrik_ask/error.hpp"

#include <fmt/format.h>

#ifndef PEMRIK_CLAUDE_CODE_DOWNLOAD
// Used only when the build has not defined the macro itself.
#define PEMRIK_CLAUDE_CODE_DOWNLOAD "https://claude.com/claude-code"
#endif

namespace pemrik_ask {

// The header's `extern` declaration gives this const external linkage; without it the name would
// be local to this file.
const std::string_view kClaudeCodeDownload = PEMRIK_CLAUDE_CODE_DOWNLOAD;

namespace {

// There is no catch-all overload, so an alternative without a sentence fails to compile in
// `message`.
struct Sentence {
  std::string operator()(const error::NoApiKey&) const { return "add your Anthropic API key in Settings to get answers"; }
  std::string operator()(const error::BadApiKey&) const {
    return "your Anthropic API key wasn't accepted \u2014 check it in Settings";
  }
  std::string operator()(const error::ChatGptSignIn&) const { return "sign in with ChatGPT again in Settings"; }
  std::string operator()(const error::PlanLimit&) const {
    return "you've reached your ChatGPT plan's limit for now \u2014 check Manage usage in ChatGPT, or try again later";
  }
  std::string operator()(const error::NotEligible&) const {
    return "this ChatGPT account's plan can't be used in other apps (it needs Plus or Pro)";
  }
  std::string operator()(const error::Busy&) const { return "the AI is busy right now \u2014 try again in a minute"; }
  std::string operator()(const error::NoClaudeCode&) const {
    return fmt::format("Claude Code isn't installed on this computer \u2014 install it from {}, then sign in to it",
                       kClaudeCodeDownload);
  }
  std::string operator()(const error::ClaudeCodeSignIn&) const {
    return "sign in to Claude Code with your Claude account, then ask again (in a terminal: claude auth login)";
  }
  std::string operator()(const error::ClaudeCode& e) const { return "Claude Code said: " + e.text; }
  std::string operator()(const error::Api& e) const { return "no answer came back: " + e.text; }
  std::string operator()(const error::Network& e) const { return "couldn't reach the AI: " + e.error.message(); }
  std::string operator()(const error::NoVaults&) const { return "choose at least one vault to search"; }
  // The core error's own sentence is passed on with no prefix, unlike `Network` above.
  std::string operator()(const error::Drive& e) const { return e.error.message(); }
};

// Must keep the order of the alternatives in the header: index 0 is `NoApiKey`, index 12 is
// `Drive`. The compiler does not check this, and a missing entry shifts names or reads past the
// end.
constexpr const char* kNames[] = {"NoApiKey", "BadApiKey", "ChatGptSignIn", "PlanLimit", "NotEligible",
                                  "Busy", "NoClaudeCode", "ClaudeCodeSignIn", "ClaudeCode", "Api",
                                  "Network", "NoVaults", "Drive"};

}  // namespace

std::string Error::message() const { return std::visit(Sentence{}, value_); }

std::string Error::debug() const {
  std::string payload;
  // Only one alternative is held at a time, so at most one of these four tests fills the payload.
  if (const auto* e = get_if<error::ClaudeCode>()) payload = e->text;
  if (const auto* e = get_if<error::Api>()) payload = e->text;
  if (const auto* e = get_if<error::Network>()) payload = e->error.debug();
  if (const auto* e = get_if<error::Drive>()) payload = e->error.debug();
  // `Busy` gives "Busy" and `Api` with the text "timeout" gives "Api(timeout)"; an `Api` with an
  // empty text gives just "Api".
  return payload.empty() ? kNames[value_.index()] : fmt::format("{}({})", kNames[value_.index()], payload);
}

}  // namespace pemrik_ask
