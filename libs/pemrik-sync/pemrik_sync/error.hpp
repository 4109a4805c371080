// The one error type of the sync library: account syncs, sign-ins, the secret store's failures
// (wrapped), the Google client, the ChatGPT client and the product account all fail with one of these
// variants, and each builds the sentence the desktop shows in a sync line, next to a
// connection, in the AI settings or on the account screen.
#pragma once

#include "pemrik_core/error.hpp"
#include "pemrik_secrets/error.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace pemrik_sync::error {

struct NoGoogleApp {};
struct NoSpotifyApp {};
struct NoSlackApp {};
struct NoTelegramApp {};
// A name that matches no connection.
struct NotConnected { std::string name; };
// A name that matches several connections; `choices` lists their keys.
struct Ambiguous { std::string name; std::string choices; };
// The Google browser sign-in failed.
struct SignIn { std::string message; };
// Another service's browser sign-in failed; `service` is a display name written in the program.
struct SignInAt { std::string service; std::string message; };
// Google refused the stored sign-in.
struct SignInExpired {};
// Another service refused the stored sign-in.
struct Expired { std::string service; };
// A Google request answered 404.
struct NotFound { std::string what; };
// Another service has no such thing; the whole sentence.
struct Missing { std::string message; };
// A Google request answered with an error.
struct Api { std::string message; };
// Any other failure told as a whole sentence.
struct Service { std::string message; };
// Google refused a saved sync point.
struct Gone { std::string what; };
// A Google request failed in the HTTP client; the client's own description. too_large: the
// body passed its limit; timed_out: the request ran out of time.
struct Network { std::string message; bool too_large = false; bool timed_out = false; };
// A request to another service failed in the HTTP client; timed_out: it ran out of time.
struct Unreachable { std::string service; std::string message; bool timed_out = false; };
// A service asked to wait this many seconds before asking again.
struct SlowDown { std::string service; std::uint64_t seconds = 0; };
// The secret store failed; shows its sentence ("keyring: …").
struct Keychain { pemrik_secrets::Error error; };
// The system browser couldn't be started: its reason, which each sign-in names in its sentence.
struct NoBrowser { std::string reason; };
// The ChatGPT sign-in failed.
struct ChatGptSignIn { std::string message; };
// The ID token of a ChatGPT sign-in failed a check; `reason` names which ("issuer", "nonce", ...).
struct Unverified { std::string reason; };
// No ChatGPT sign-in is stored.
struct ChatGptSignedOut {};
// OpenAI refused the stored ChatGPT sign-in.
struct ChatGptExpired {};
// A service other than Google answered with an error; `service` is a display name written in
// the program.
struct Said { std::string service; std::string message; };
// The product account's service could not be reached.
struct AccountsUnreachable { pemrik_core::Error cause; };
// A drive operation failed.
struct Drive { pemrik_core::Error error; };
// A file operation failed: a system error, or a description where there is no error number.
struct Io { std::error_code code; std::string message; };
// The work was stopped from outside (a pause, a cancelled sign-in) before it finished.
struct Stopped {};

class Error : public pemrik_core::error::Alternatives<NoGoogleApp, NoSpotifyApp, NoSlackApp, NoTelegramApp,
                                                      NotConnected, Ambiguous, SignIn, SignInAt, SignInExpired,
                                                      Expired, NotFound, Missing, Api, Service, Gone, Network,
                                                      Unreachable, SlowDown, Keychain, NoBrowser, ChatGptSignIn,
                                                      Unverified, ChatGptSignedOut, ChatGptExpired, Said,
                                                      AccountsUnreachable, Drive, Io, Stopped> {
public:
  template <typename V>
    requires(std::is_constructible_v<Variant, V &&> &&
             !std::is_same_v<std::remove_cvref_t<V>, pemrik_core::Error> &&
             !std::is_same_v<std::remove_cvref_t<V>, pemrik_secrets::Error>)
  Error(V&& v) : Alternatives(std::forward<V>(v)) {}  // NOLINT: variants convert implicitly
  // A core error is a drive failure.
  Error(pemrik_core::Error core);  // NOLINT: converts implicitly, as a drive failure
  // The secret store's error is the keychain's failure, whatever store was asked.
  Error(pemrik_secrets::Error secrets);  // NOLINT: converts implicitly, as a keychain failure

  static Error io(std::error_code code) { return Error(Io{code, {}}); }
  static Error from_errno(int number) { return io(std::error_code(number, std::generic_category())); }

  // The sentence for the user.
  std::string message() const;
  // The variant's name and its fields; never shown to the user.
  std::string debug() const;

  // Whether the stored sign-in no longer works: the errors that end a service's run at once.
  bool is_sign_in_gone() const { return is<SignInExpired>() || is<Expired>(); }

  bool operator==(const Error& other) const;
};

template <typename T> using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

// A request to `service` that failed in the HTTP client: `Stopped` when the caller stopped
// it, else `Unreachable` with the client's text, told as a time-out when it ran out of time.
Error unreachable(std::string_view service, const pemrik_core::Error& failure);

// The wait of a slow-down as words: "a minute", "{} minutes" or "{} hours".
std::string wait_text(std::uint64_t seconds);

// Where Telegram's developer site is, named in the missing-app sentence.
inline constexpr std::string_view kTelegramAppsSite = "https://my.telegram.org/apps";

}  // namespace pemrik_sync::error

namespace pemrik_sync {
using error::Error;
using error::Result;
using error::Status;
using error::fail;
}  // namespace pemrik_sync
