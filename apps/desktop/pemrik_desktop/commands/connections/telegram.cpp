/*
 * Carries a Telegram sign-in across several commands by keeping its session in the desktop state.
 * telegram_send_code puts the session there, telegram_code and telegram_password use it in place
 * under the state's lock, and connect_telegram takes it out and gives it to the sync engine. A
 * step that finds no session answers with kStartAgain. The small functions at the top wrap the
 * Telegram client, so the handlers deal only with a session and a Step.
 */
#include "pemrik_desktop/commands/connections/telegram.hpp"

#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/commands/connections/connect.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_core/unicode.hpp"

#include "pemrik_sync/services.hpp"
#include "pemrik_sync/syncer.hpp"

#include <memory>
#include <optional>
#include <string>

namespace pemrik_desktop {
namespace {

using pemrik_sync::Result;

constexpr std::string_view kStartAgain = "Start again: enter your phone number first.";

// What the next step of a sign-in wants: the password (with its hint) or nothing more.
struct Step {
  // False means the sign-in needs no password next; `hint` matters only when this is true.
  bool password = false;
  std::optional<std::string> hint;
};

// The Telegram client's three sign-in steps: asking for a code, giving it, giving the
// password.
Result<std::shared_ptr<pemrik_sync::services::TelegramSignIn>> start_sign_in(const pemrik_core::config::TelegramApp& app,
                                                                             std::string_view phone) {
  const auto telegram = pemrik_sync::services::telegram();
  // The start function is empty when this build has no Telegram client, and calling an empty
  // function would throw.
  if (!telegram.start) return std::unexpected(pemrik_sync::services::not_built("Telegram"));
  auto started = telegram.start(app, phone, {});
  if (!started) return std::unexpected(started.error());
  // Shared ownership lets the state hold the session now and Taken hold it later.
  return std::shared_ptr<pemrik_sync::services::TelegramSignIn>(std::move(*started));
}
Result<Step> step_of(const Result<pemrik_sync::services::TelegramStep>& step) {
  if (!step) return std::unexpected(step.error());
  return Step{step->password_wanted, step->hint};
}
Result<Step> give_code(pemrik_sync::services::TelegramSignIn& session, std::string_view code) {
  // A default stop token can never ask for a stop, so the call runs until the client returns.
  return step_of(session.code(code, {}));
}
Result<Step> give_password(pemrik_sync::services::TelegramSignIn& session, std::string_view password) {
  return step_of(session.password(password, {}));
}

Answer step_answer(const Result<Step>& step) {
  if (!step) return Answer::error(err(step.error()));
  // Wanting a password with the hint "cat" gives {"password":true,"hint":"cat"}. Without a
  // password the hint is null even if the client sent one.
  return json_answer({{"password", step->password},
                      {"hint", step->password && step->hint ? nlohmann::ordered_json(*step->hint) : nlohmann::ordered_json()}});
}

Answer set_telegram_app(Desktop& desktop, const Arguments& args) {
  // The hash is trimmed and lowercased before the check, so one pasted with spaces or in capitals
  // is stored in a single form.
  pemrik_core::config::TelegramApp app{args.get<std::int32_t>("apiId"),
                                       pemrik_core::unicode::lower(pemrik_core::unicode::trim(args.get<std::string>("apiHash")))};
  if (auto valid = app.validate(); !valid) return Answer::error(err(valid.error()));
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  auto edited = drive->edit_config([&](pemrik_core::config::Config& settings) -> pemrik_core::Status {
    settings.telegram = app;
    return {};
  });
  if (!edited) return Answer::error(err(edited.error()));
  return Answer::null();
}

Answer telegram_send_code(Desktop& desktop, const Arguments& args) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  auto settings = drive->config();
  if (!settings) return Answer::error(err(settings.error()));
  // The app is looked up again at each request for a code, so a change made with set_telegram_app
  // takes effect from the next one.
  auto app = pemrik_sync::telegram_app(*settings);
  if (!app) return Answer::error(err(app.error()));
  const auto& phone = args.get<std::string>("phone");
  auto session = start_sign_in(*app, phone);
  if (!session) return Answer::error(err(session.error()));
  // Swapped in only now: the one it replaces closes as it goes.
  *desktop.state().telegram.lock() = TelegramSignIn{phone, std::move(*session)};
  return Answer::null();
}

Answer telegram_code(Desktop& desktop, const Arguments& args) {
  // The lock stays held while the client checks the code. No other step can use or replace the
  // session meanwhile, and telegram_cancel waits for its turn.
  auto held = desktop.state().telegram.lock();
  if (!*held || !(*held)->session) return Answer::error(std::string(kStartAgain));
  return step_answer(give_code(*(*held)->session, args.get<std::string>("code")));
}

Answer telegram_password(Desktop& desktop, const Arguments& args) {
  auto held = desktop.state().telegram.lock();
  if (!*held || !(*held)->session) return Answer::error(std::string(kStartAgain));
  return step_answer(give_password(*(*held)->session, args.get<std::string>("password")));
}

Answer telegram_cancel(Desktop& desktop, const Arguments&) {
  // Resetting an empty state does nothing, so cancelling without a sign-in also succeeds.
  desktop.state().telegram.lock()->reset();
  return Answer::null();
}

// Hands the engine a sign-in that the state no longer holds.
class Taken final : public pemrik_sync::services::TelegramSignIn {
public:
  // The engine wants sole ownership of a TelegramSignIn, while the session is held by a shared
  // pointer. This wrapper can be given away as a unique pointer and passes each call on to the
  // session it keeps alive.
  explicit Taken(std::shared_ptr<pemrik_sync::services::TelegramSignIn> session) : session_(std::move(session)) {}
  Result<pemrik_sync::services::TelegramStep> code(std::string_view code, std::stop_token stop) override {
    return session_->code(code, stop);
  }
  Result<pemrik_sync::services::TelegramStep> password(std::string_view password, std::stop_token stop) override {
    return session_->password(password, stop);
  }
  Result<std::pair<std::string, std::string>> finish() override { return session_->finish(); }

private:
  std::shared_ptr<pemrik_sync::services::TelegramSignIn> session_;
};

Answer connect_telegram(Desktop& desktop, const Arguments& args) {
  // The drive is fetched before the session is taken, so a drive error leaves the sign-in in place
  // for another try.
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  std::optional<TelegramSignIn> taken;
  {
    auto held = desktop.state().telegram.lock();
    // Swapping leaves the state empty and ends the lock with this block, so connecting and the
    // first sync run without it. From here on the session belongs to this call: after a later
    // failure the user starts again with the phone number.
    taken.swap(*held);
  }
  if (!taken || !taken->session) return Answer::error(std::string(kStartAgain));
  const auto syncer = pemrik_sync::Syncer::with_endpoints(*drive, *desktop.state().secrets, desktop.hooks().endpoints);
  auto connection = syncer.connect_telegram(args.get<std::string>("vault"), args.get<std::vector<std::string>>("services"),
                                            std::nullopt, std::make_unique<Taken>(std::move(taken->session)));
  if (!connection) return Answer::error(err(connection.error()));
  // By now the connection exists; the first sync's lines are the answer.
  auto lines = first_sync(desktop, *drive, *connection);
  if (!lines) return Answer::error(lines.error());
  return Answer::value(json_string(*lines));
}

}  // namespace

void add_telegram_commands(Bodies& bodies) {
  bodies.add("set_telegram_app", {set_telegram_app, true});
  bodies.add("telegram_send_code", {telegram_send_code, true});
  bodies.add("telegram_code", {telegram_code});
  bodies.add("telegram_password", {telegram_password});
  bodies.add("telegram_cancel", {telegram_cancel});
  bodies.add("connect_telegram", {connect_telegram, true});
}

}  // namespace pemrik_desktop
