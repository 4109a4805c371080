// The one error type of the secret store: reading, writing and removing a secret fail with
// one of these, each the whole sentence the desktop shows ("keyring: …"). The sync engine and
// the drive lock wrap it in their own errors and show the same sentence.
#pragma once

#include "pemrik_core/error.hpp"

#include <expected>
#include <string>
#include <variant>

namespace pemrik_secrets::error {

// The Secret Service failed: its own description, or ours where it gave none.
struct Service { std::string message; };
// The item is there but its keyring stayed locked: the unlock prompt was refused or had no
// screen to show on.
struct Locked {};
// A secret's name or value holds a NUL character, which the Secret Service can't store;
// `what` is "name" or "value".
struct HoldsNul { std::string what; };
// The Secret Service reported no failure, yet stored nothing.
struct NotStored {};

class Error : public pemrik_core::error::Alternatives<Service, Locked, HoldsNul, NotStored> {
public:
  using Alternatives::Alternatives;

  // The sentence for the user.
  std::string message() const;
  // The variant's name and its fields; never shown to the user.
  std::string debug() const;

  bool operator==(const Error& other) const;
};

template <typename T> using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

}  // namespace pemrik_secrets::error

namespace pemrik_secrets {
using error::Error;
using error::Result;
using error::Status;
using error::fail;
}  // namespace pemrik_secrets
