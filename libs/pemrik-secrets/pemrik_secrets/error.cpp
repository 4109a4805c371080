/*
 * Turns each kind of secret store error into two texts: a sentence for the user, which starts with
 * "keyring: ", and a short form for debugging. Both are made by visiting the stored variant, so a
 * new alternative needs an overload in each visitor before this compiles.
 */
#include "pemrik_secrets/error.hpp"

#include "pemrik_core/error.hpp"

#include <fmt/format.h>

namespace pemrik_secrets::error {
namespace {

using pemrik_core::error::quote;

// Every sentence names the keyring first, as the desktop shows it beside the failed step.
std::string keyring(std::string_view text) { return fmt::format("keyring: {}", text); }

struct Messages {
  std::string operator()(const Service& e) const { return keyring(e.message); }
  std::string operator()(const Locked&) const {
    return keyring("the keyring is locked and wasn't unlocked, so the secret can't be read");
  }
  std::string operator()(const HoldsNul& e) const {
    return keyring(fmt::format("a secret's {} can't hold a NUL character", e.what));
  }
  std::string operator()(const NotStored&) const { return keyring("the Secret Service didn't store the secret"); }
};

struct Debug {
  std::string operator()(const Service& e) const { return "Service(" + quote(e.message) + ")"; }
  std::string operator()(const Locked&) const { return "Locked"; }
  std::string operator()(const HoldsNul& e) const { return "HoldsNul(" + quote(e.what) + ")"; }
  std::string operator()(const NotStored&) const { return "NotStored"; }
};

}  // namespace

std::string Error::message() const { return std::visit(Messages{}, value_); }
std::string Error::debug() const { return std::visit(Debug{}, value_); }

// The index is compared as well because a Service error carries free text: one whose message
// matched the Locked sentence would otherwise equal Locked. HoldsNul errors for "name" and "value"
// differ through their sentences.
bool Error::operator==(const Error& other) const {
  return value_.index() == other.value_.index() && message() == other.message();
}

}  // namespace pemrik_secrets::error
