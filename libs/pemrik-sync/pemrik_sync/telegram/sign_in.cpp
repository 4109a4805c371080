/*
 * Drives a Telegram sign-in as a small state machine over one connection and one new session
 * folder. start sends the phone number and succeeds only if TDLib then asks for a code; code and
 * password each send what was typed and let follow read TDLib's next state into wants_. Only
 * SignedIn lets finish hand out the account name and the session's text. Until finish sets kept_,
 * destroying the object deletes the folder.
 */
#include "pemrik_sync/telegram/sign_in.hpp"

#include "pemrik_core/ingest/telegram.hpp"

namespace pemrik_sync::telegram::client {
namespace {

using nlohmann::json;

constexpr std::string_view kPhoneSentence = "enter your phone number with its country code, like +1 555 010 0100";
constexpr std::string_view kSignUp =
    "there's no Telegram account with that number \u2014 make one in the Telegram app first";
constexpr std::string_view kOtherStep =
    "Telegram wants a step Pemrik can't show (an e-mail address or a payment) \u2014 finish signing in on your phone "
    "first, then try again";
constexpr std::string_view kNotFinished = "the sign-in isn't finished yet";

// Absent members become 0 or empty strings, and of several active usernames only the first is
// taken.
User user_of(const json& user) {
  User out;
  out.id = user.value("id", std::int64_t{0});
  const auto active = user.value("usernames", json::object()).value("active_usernames", json::array());
  if (active.is_array() && !active.empty() && active[0].is_string()) out.username = active[0].get<std::string>();
  out.first_name = user.value("first_name", "");
  out.last_name = user.value("last_name", "");
  out.phone = user.value("phone_number", "");
  return out;
}

}  // namespace

Result<std::string> phone_text(std::string_view typed) {
  std::string kept;
  for (char c : typed) {
    if ((c >= '0' && c <= '9') || c == '+') kept += c;
  }
  // The length is counted after the leading "+" signs: "+1 555 010 0100" is kept as "+15550100100"
  // and counts 11, while "+1 555" counts 4 and is refused.
  const auto digits = kept.find_first_not_of('+');
  if (digits == std::string::npos || kept.size() - digits < 6) return fail(sign_in_sentence(kPhoneSentence));
  return kept;
}

std::string code_text(std::string_view typed) {
  std::string kept;
  for (char c : typed) {
    if (c >= '0' && c <= '9') kept += c;
  }
  return kept;
}

// Only line breaks at the end go; spaces stay, since they may belong to the password.
std::string password_text(std::string_view typed) {
  while (!typed.empty() && (typed.back() == '\n' || typed.back() == '\r')) typed.remove_suffix(1);
  return std::string(typed);
}

std::string account_name(const User& user) {
  const auto named = pemrik_core::ingest::telegram::live_account(
      user.username, user.first_name, user.last_name.empty() ? std::nullopt : std::optional<std::string_view>(user.last_name),
      user.phone);
  // The id is the last resort, for a user from whom live_account can make no name.
  return named ? *named : std::to_string(user.id);
}

Result<std::unique_ptr<SignIn>> SignIn::start(const pemrik_core::config::TelegramApp& app, std::string_view phone,
                                              std::stop_token stop, Connection::Options options) {
  auto number = phone_text(phone);
  if (!number) return fail(number.error());
  auto session = new_session();
  if (!session) return fail(session.error());
  auto connection = Connection::open(app, *session, stop, options);
  if (!connection) {
    // No SignIn owns the folder yet, so it has to be removed by hand here. From the next statement
    // on, the destructor does it on each early return.
    remove_session(*session);
    return fail(sign_in_error(connection.error()));
  }
  std::unique_ptr<SignIn> sign_in(new SignIn(*session, std::move(*connection)));
  auto sent = sign_in->connection_->call(json{{"@type", "setAuthenticationPhoneNumber"}, {"phone_number", *number}}, stop);
  if (!sent) return fail(sign_in_error(sent.error()));
  auto state = sign_in->connection_->authorization_state(stop);
  if (!state) return fail(sign_in_error(state.error()));
  const std::string type = state->value("@type", "");
  if (type == "authorizationStateWaitCode") return sign_in;
  if (type == "authorizationStateWaitRegistration") return fail(sign_in_sentence(kSignUp));
  return fail(sign_in_sentence(kOtherStep));
}

SignIn::~SignIn() {
  // The connection goes first, so that TDLib has closed its database before the folder under it is
  // deleted.
  connection_.reset();
  if (!kept_) remove_session(session_);
}

// Called after TDLib has accepted a code or a password. A password step leaves the sign-in waiting
// in WantsPassword; a ready state fetches the user and ends in SignedIn. Any other state is an
// error and leaves wants_ as the caller had it.
Result<services::TelegramStep> SignIn::follow(std::stop_token stop) {
  auto state = connection_->authorization_state(stop);
  if (!state) return fail(sign_in_error(state.error()));
  const std::string type = state->value("@type", "");
  if (type == "authorizationStateWaitPassword") {
    std::string hint = state->value("password_hint", "");
    wants_ = WantsPassword{hint};
    return services::TelegramStep{true, hint.empty() ? std::nullopt : std::optional<std::string>(hint)};
  }
  if (type == "authorizationStateWaitRegistration") return fail(sign_in_sentence(kSignUp));
  if (type != "authorizationStateReady") return fail(sign_in_sentence(kOtherStep));
  auto me = connection_->call(json{{"@type", "getMe"}}, stop);
  if (!me) return fail(sign_in_error(me.error()));
  wants_ = SignedIn{user_of(*me)};
  return services::TelegramStep{false, std::nullopt};
}

Result<services::TelegramStep> SignIn::code(std::string_view typed, std::stop_token stop) {
  if (!std::holds_alternative<WantsCode>(wants_)) return fail(sign_in_sentence("the code was given already"));
  auto checked = connection_->call(json{{"@type", "checkAuthenticationCode"}, {"code", code_text(typed)}}, stop);
  if (!checked) {
    const auto& failure = checked.error();
    // Only Rpc failures are read for an error name; other kinds go straight to the general error.
    if (failure.kind == Failure::Kind::Rpc) {
      const auto name = read_error(failure.code, failure.message).name;
      // An expired code can't be tried again: the sign-in ends and starts over.
      if (name == "PHONE_CODE_EXPIRED") {
        wants_ = Spent{};
        return fail(sign_in_error(failure));
      }
      // The expired code was dealt with above because its name has this prefix too. Here wants_ is
      // still WantsCode, so another code can be typed.
      if (name.starts_with("PHONE_CODE_")) {
        return fail(sign_in_sentence("that code isn't right \u2014 check the latest one Telegram sent"));
      }
    }
    return fail(sign_in_error(failure));
  }
  return follow(stop);
}

Result<services::TelegramStep> SignIn::password(std::string_view typed, std::stop_token stop) {
  // Spent is set before the call and undone only where another try makes sense: when no password
  // was wanted, or when it was wrong. After any other failure code, password and finish all
  // refuse.
  Wants taken = std::exchange(wants_, Spent{});
  if (!std::holds_alternative<WantsPassword>(taken)) {
    wants_ = std::move(taken);
    return fail(sign_in_sentence("no password is needed now"));
  }
  auto checked = connection_->call(json{{"@type", "checkAuthenticationPassword"}, {"password", password_text(typed)}}, stop);
  if (!checked) {
    const auto& failure = checked.error();
    if (failure.kind == Failure::Kind::Rpc && read_error(failure.code, failure.message).name == "PASSWORD_HASH_INVALID") {
      wants_ = std::move(taken);
      return fail(sign_in_sentence("that password isn't right"));
    }
    return fail(sign_in_error(failure));
  }
  return follow(stop);
}

Result<std::pair<std::string, std::string>> SignIn::finish() {
  const auto* signed_in = std::get_if<SignedIn>(&wants_);
  if (!signed_in) return fail(sign_in_sentence(kNotFinished));
  auto name = account_name(signed_in->user);
  connection_.reset();  // TDLib closes its database before the text is handed on
  // Set only now, so a sign-in that never gets here still has its folder removed; from here on the
  // folder outlives this object.
  kept_ = true;
  return std::pair{std::move(name), saved_text(session_)};
}

}  // namespace pemrik_sync::telegram::client
