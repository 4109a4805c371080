/*
 * Turns each error variant into two texts and wraps core and secret-store errors as variants of
 * this library. Error::message and Error::debug visit the held variant with Messages and Debug,
 * the first giving sentences for people, the second variant names with their fields. Comparison
 * builds on message, so a change of wording can also change which errors count as equal.
 * unreachable sorts a failed request into a stop, a time-out or another failure, and wait_text
 * words the delay that SlowDown tells.
 */
#include "pemrik_sync/error.hpp"

#include <fmt/format.h>

namespace pemrik_sync::error {
namespace {

using pemrik_core::error::quote;

// Shared by Network and Unreachable, so a time-out reads the same for Google as for another
// service.
std::string timed_out(std::string_view service) {
  return fmt::format("{} took too long to answer, so the request timed out", service);
}

// Borrows the core library's wording by building its Io error from the same code and message, so a
// file failure reads alike in both libraries.
std::string io_text(const Io& io) {
  return pemrik_core::Error(pemrik_core::error::Io{io.code, io.message}).message();
}

// Visitor behind Error::message. std::visit needs an overload for each alternative, so a variant
// added to Error without one here doesn't compile. Missing and Service already carry their whole
// sentence and return it unchanged.
struct Messages {
  std::string operator()(const NoGoogleApp&) const {
    return "Google sign-in isn't set up yet \u2014 add your Google OAuth client (Desktop app) in Settings";
  }
  std::string operator()(const NoSpotifyApp&) const {
    return "Spotify sign-in isn't set up yet \u2014 add your Spotify app's Client ID when you connect Spotify";
  }
  std::string operator()(const NoSlackApp&) const {
    return "Slack sign-in isn't set up yet \u2014 add your Slack app's Client ID and secret in Settings";
  }
  std::string operator()(const NoTelegramApp&) const {
    return fmt::format("Telegram sign-in isn't set up yet \u2014 add your Telegram app's api_id and "
                       "api_hash from {} when you connect Telegram",
                       kTelegramAppsSite);
  }
  std::string operator()(const NotConnected& e) const { return e.name + " isn't connected"; }
  std::string operator()(const Ambiguous& e) const {
    return fmt::format("{} is connected more than once \u2014 say which one: {}", e.name, e.choices);
  }
  std::string operator()(const SignIn& e) const { return "Google sign-in didn't finish: " + e.message; }
  std::string operator()(const SignInAt& e) const {
    return fmt::format("{} sign-in didn't finish: {}", e.service, e.message);
  }
  std::string operator()(const SignInExpired&) const {
    return "the Google sign-in has expired or was revoked \u2014 connect the account again";
  }
  std::string operator()(const Expired& e) const {
    return fmt::format("the {} sign-in has expired or was revoked \u2014 connect the account again", e.service);
  }
  std::string operator()(const NotFound& e) const { return fmt::format("Google couldn't find it ({})", e.what); }
  std::string operator()(const Missing& e) const { return e.message; }
  std::string operator()(const Api& e) const { return "Google said: " + e.message; }
  std::string operator()(const Service& e) const { return e.message; }
  std::string operator()(const Gone& e) const {
    return fmt::format("Google said the saved sync point is too old ({})", e.what);
  }
  // The time-out flag wins over the client's text, which then shows up just in debug. too_large
  // doesn't alter the sentence.
  std::string operator()(const Network& e) const {
    if (e.timed_out) return timed_out("Google");
    return "couldn't reach Google: " + e.message;
  }
  std::string operator()(const Unreachable& e) const {
    if (e.timed_out) return timed_out(e.service);
    return fmt::format("couldn't reach {}: {}", e.service, e.message);
  }
  // The wait is told in rounded words: 120 seconds reads "2 minutes".
  std::string operator()(const SlowDown& e) const {
    return fmt::format("{} asked Pemrik to slow down for {} \u2014 the rest comes in on the next sync", e.service,
                       wait_text(e.seconds));
  }
  std::string operator()(const Keychain& e) const { return e.error.message(); }
  std::string operator()(const NoBrowser& e) const { return e.reason; }
  std::string operator()(const ChatGptSignIn& e) const { return "Sign in with ChatGPT didn't finish: " + e.message; }
  // Worded through ChatGptSignIn so that both share one opening: the reason "nonce" gives "Sign in
  // with ChatGPT didn't finish: the sign-in couldn't be verified (nonce)".
  std::string operator()(const Unverified& e) const {
    return (*this)(ChatGptSignIn{fmt::format("the sign-in couldn't be verified ({})", e.reason)});
  }
  std::string operator()(const ChatGptSignedOut&) const {
    return "sign in with ChatGPT in Settings to use your ChatGPT plan";
  }
  std::string operator()(const ChatGptExpired&) const {
    return "the ChatGPT sign-in has expired or was revoked \u2014 sign in with ChatGPT again";
  }
  std::string operator()(const Said& e) const { return fmt::format("{} said: {}", e.service, e.message); }
  // The cause stays out of the sentence; debug prints it.
  std::string operator()(const AccountsUnreachable&) const {
    return "couldn't reach Pemrik accounts \u2014 check your connection";
  }
  std::string operator()(const Drive& e) const { return e.error.message(); }
  std::string operator()(const Io& e) const { return io_text(e); }
  std::string operator()(const Stopped&) const { return "stopped before it finished"; }
};

// Visitor behind Error::debug, with the same need for an overload per alternative. Variants that
// wrap another library's error print that error's own debug text inside the parentheses. The flags
// of Network and Unreachable aren't printed, so a time-out can't be told from the variant name
// here.
struct Debug {
  std::string operator()(const NoGoogleApp&) const { return "NoGoogleApp"; }
  std::string operator()(const NoSpotifyApp&) const { return "NoSpotifyApp"; }
  std::string operator()(const NoSlackApp&) const { return "NoSlackApp"; }
  std::string operator()(const NoTelegramApp&) const { return "NoTelegramApp"; }
  std::string operator()(const NotConnected& e) const { return "NotConnected(" + quote(e.name) + ")"; }
  std::string operator()(const Ambiguous& e) const {
    return fmt::format("Ambiguous({}, {})", quote(e.name), quote(e.choices));
  }
  std::string operator()(const SignIn& e) const { return "SignIn(" + quote(e.message) + ")"; }
  std::string operator()(const SignInAt& e) const {
    return fmt::format("SignInAt({}, {})", quote(e.service), quote(e.message));
  }
  std::string operator()(const SignInExpired&) const { return "SignInExpired"; }
  std::string operator()(const Expired& e) const { return "Expired(" + quote(e.service) + ")"; }
  std::string operator()(const NotFound& e) const { return "NotFound(" + quote(e.what) + ")"; }
  std::string operator()(const Missing& e) const { return "Missing(" + quote(e.message) + ")"; }
  std::string operator()(const Api& e) const { return "Api(" + quote(e.message) + ")"; }
  std::string operator()(const Service& e) const { return "Service(" + quote(e.message) + ")"; }
  std::string operator()(const Gone& e) const { return "Gone(" + quote(e.what) + ")"; }
  std::string operator()(const Network& e) const { return "Network(" + quote(e.message) + ")"; }
  std::string operator()(const Unreachable& e) const {
    return fmt::format("Unreachable({}, {})", quote(e.service), quote(e.message));
  }
  // Gives the exact seconds, which the sentence rounds.
  std::string operator()(const SlowDown& e) const { return fmt::format("SlowDown({}, {})", quote(e.service), e.seconds); }
  std::string operator()(const Keychain& e) const { return "Keychain(" + e.error.debug() + ")"; }
  std::string operator()(const NoBrowser& e) const { return "NoBrowser(" + quote(e.reason) + ")"; }
  std::string operator()(const ChatGptSignIn& e) const { return "ChatGptSignIn(" + quote(e.message) + ")"; }
  std::string operator()(const Unverified& e) const { return "Unverified(" + quote(e.reason) + ")"; }
  std::string operator()(const ChatGptSignedOut&) const { return "ChatGptSignedOut"; }
  std::string operator()(const ChatGptExpired&) const { return "ChatGptExpired"; }
  std::string operator()(const Said& e) const {
    return fmt::format("Said({}, {})", quote(e.service), quote(e.message));
  }
  std::string operator()(const AccountsUnreachable& e) const { return "AccountsUnreachable(" + e.cause.debug() + ")"; }
  std::string operator()(const Drive& e) const { return "Drive(" + e.error.debug() + ")"; }
  // Quotes the finished sentence from io_text, not the code and message separately.
  std::string operator()(const Io& e) const { return "Io(" + quote(io_text(e)) + ")"; }
  std::string operator()(const Stopped&) const { return "Stopped"; }
};

}  // namespace

// The header's converting template excludes both wrapped error types, so these two constructors
// take them. A core error becomes Drive whatever its kind, so a failed request has to go through
// unreachable to end up as Unreachable or Stopped.
Error::Error(pemrik_core::Error core) : Alternatives(Drive{std::move(core)}) {}
Error::Error(pemrik_secrets::Error secrets) : Alternatives(std::in_place_type<Keychain>, std::move(secrets)) {}

std::string Error::message() const { return std::visit(Messages{}, value_); }
std::string Error::debug() const { return std::visit(Debug{}, value_); }

// The index keeps apart variants that share a sentence, such as Missing and Service with the same
// text. Within one variant, differences the sentence hides don't count: SlowDown of 100 and of 110
// seconds both read "2 minutes" and are equal for the same service, and two AccountsUnreachable
// are equal whatever their causes.
bool Error::operator==(const Error& other) const {
  return value_.index() == other.value_.index() && message() == other.message();
}

Error unreachable(std::string_view service, const pemrik_core::Error& failure) {
  using pemrik_core::error::NetworkFailure;
  // Null when the core error isn't a network one; both tests below check for that before reading
  // the kind.
  const auto* network = failure.get_if<pemrik_core::error::Network>();
  // A stop has to be told apart first, because callers end their work on Stopped but may treat
  // Unreachable as a passing failure.
  if (network && network->kind == NetworkFailure::Stopped) return Stopped{};
  // The client's text is kept even for a time-out, where the sentence leaves it out. A failure
  // that isn't a network one is told as a plain Unreachable, with the flag false.
  return Unreachable{std::string(service), failure.message(), network && network->kind == NetworkFailure::TimedOut};
}

// Rounds up, so the wait told is at least the wait asked for once it passes 90 seconds. The limits
// keep the plural right: 91 seconds gives (91 + 59) / 60 = 2 minutes, 5400 gives 90 minutes, and
// 5401 gives (5401 + 3599) / 3600 = 2 hours.
std::string wait_text(std::uint64_t seconds) {
  if (seconds < 91) return "a minute";
  if (seconds <= 5400) return fmt::format("{} minutes", (seconds + 59) / 60);
  return fmt::format("{} hours", (seconds + 3599) / 3600);
}

}  // namespace pemrik_sync::error
