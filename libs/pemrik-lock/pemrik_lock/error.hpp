// The one error type of the drive lock: encrypting, attaching, locking and unlocking a drive
// kept in an encrypted image all fail with one of these, each the sentence the desktop shows
// and the command-line MCP mode prints after "pemrik: ".
#pragma once

#include "pemrik_core/error.hpp"
#include "pemrik_secrets/error.hpp"

#include <expected>
#include <string>
#include <system_error>
#include <variant>

namespace pemrik_lock::error {

// This computer lacks the tools or the kernel support an encrypted drive needs.
struct Unsupported {};
struct AlreadyEncrypted {};
// The drive is locked and the secret store holds no key for it.
struct NoKey {};
// The user locked the drive; nothing attaches it until they unlock it.
struct LockedByYou {};
struct WrongKey {};
// A file on the drive is still open, so it can't be detached.
struct InUse {};
// A tool failed ("{tool}: {its error output}") or a step failed with its own sentence.
struct Failed { std::string text; };
// Opening the drive failed; shows the core error's sentence.
struct Drive { pemrik_core::Error error; };
// The secret store failed; shows its sentence.
struct Secrets { pemrik_secrets::Error error; };
// An operating-system failure.
struct Io { std::error_code code; };

class Error : public pemrik_core::error::Alternatives<Unsupported, AlreadyEncrypted, NoKey, LockedByYou, WrongKey,
                                                      InUse, Failed, Drive, Secrets, Io> {
public:
  using Alternatives::Alternatives;

  static Error io(std::error_code code) { return Error(Io{code}); }
  static Error from_errno(int number) { return io(std::error_code(number, std::generic_category())); }

  // The sentence for the user.
  std::string message() const;
  // The variant's name and its fields; never shown to the user.
  std::string debug() const;
};

template <typename T> using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

}  // namespace pemrik_lock::error

namespace pemrik_lock {
using error::Error;
using error::Result;
using error::Status;
using error::fail;
}  // namespace pemrik_lock
