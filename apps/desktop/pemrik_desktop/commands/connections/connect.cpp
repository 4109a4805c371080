/*
 * Connects new accounts and runs their first sync. Google and Spotify sign in through the browser
 * and GitHub by a pasted token, while WhatsApp needs neither; all four then go through
 * `first_sync`, which logs the connection, takes the `work` lock and copies the data. Notion and
 * Slack also use the browser but stop after the log record, because they are read live. Sign-ins
 * in the browser share one cancel source in the app state.
 */
#include "pemrik_desktop/commands/connections/connect.hpp"

#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/background.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_core/activity.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/vpath.hpp"

#include "pemrik_sync/services.hpp"
#include "pemrik_sync/sync_options.hpp"
#include "pemrik_sync/syncer.hpp"

#include <optional>
#include <vector>

namespace pemrik_desktop {
namespace {

using pemrik_core::config::Connection;
using pemrik_sync::Result;

pemrik_sync::Syncer engine(Desktop& desktop, const pemrik_core::Drive& drive) {
  return pemrik_sync::Syncer::with_endpoints(drive, *desktop.state().secrets, desktop.hooks().endpoints);
}

// Puts a line break between lines but none at the end: `a` and `b` give two lines, and an empty
// list gives an empty text.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

Answer answer(const std::expected<std::string, std::string>& text) {
  if (!text) return Answer::error(text.error());
  return Answer::value(json_string(*text));
}

Answer connect_google(Desktop& desktop, const Arguments& args) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  std::optional<std::chrono::year_month_day> since;
  // A missing or empty `since` means no start date. A text that isn't a day is refused here,
  // before any browser window opens.
  if (auto text = args.maybe<std::string>("since"); text && !text->empty()) {
    since = pemrik_sync::parse_day(*text);
    if (!since) return Answer::error("Dates look like 2026-01-31.");
  }
  const auto syncer = engine(desktop, *drive);
  const auto& vault = args.get<std::string>("vault");
  const auto& parts = args.get<std::vector<std::string>>("services");
  const auto open = browser_opener(desktop);
  // The callback borrows the syncer and the arguments by reference, which holds because
  // `browser_sign_in` calls it before returning.
  auto connection = browser_sign_in(desktop.state(), [&](std::stop_token stop) {
    return syncer.connect_google(vault, parts, since, open, std::move(stop));
  });
  if (!connection) return Answer::error(connection.error());
  const bool full_copy = args.maybe<bool>("fullCopy").value_or(false);
  // Handed over as a step instead of being run here, because `first_sync` runs it under the `work`
  // lock and before the sync. The first copy therefore already follows the live and pause settings
  // made in it.
  return answer(first_sync(desktop, *drive, *connection, {}, [&]() -> std::optional<std::string> {
    const std::string key = connection->key();
    // Every chosen part copied, none read live.
    if (full_copy)
      if (auto copied = syncer.set_live(key, {}, std::nullopt, false); !copied) return err(copied.error());
    // A reconnected account that was paused syncs again.
    if (auto resumed = syncer.set_paused(key, false); !resumed) return err(resumed.error());
    return std::nullopt;
  }));
}

Answer connect_spotify(Desktop& desktop, const Arguments& args) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  const auto syncer = engine(desktop, *drive);
  const auto& vault = args.get<std::string>("vault");
  // The four parts apply only when `services` is absent; a list that is given, even an empty one,
  // is used as it is.
  const auto parts = args.maybe<std::vector<std::string>>("services")
                         .value_or(std::vector<std::string>{"listening", "library", "playlists", "top"});
  const auto open = browser_opener(desktop);
  auto connection = browser_sign_in(desktop.state(), [&](std::stop_token stop) {
    return syncer.connect_spotify(vault, parts, std::nullopt, open, std::move(stop));
  });
  if (!connection) return Answer::error(connection.error());
  return answer(first_sync(desktop, *drive, *connection));
}

Answer connect_github(Desktop& desktop, const Arguments& args) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  const std::string token(pemrik_core::unicode::trim(args.get<std::string>("token")));
  if (token.empty()) return Answer::error("Paste your GitHub token first.");
  const auto syncer = engine(desktop, *drive);
  const auto parts = args.maybe<std::vector<std::string>>("services")
                         .value_or(std::vector<std::string>{"repos", "starred", "issues", "gists", "code"});
  // No browser takes part, so this call skips `browser_sign_in` and its cancel token, and its
  // error is turned into text here.
  auto connection = syncer.connect_github(args.get<std::string>("vault"), parts, token);
  if (!connection) return Answer::error(err(connection.error()));
  return answer(first_sync(desktop, *drive, *connection));
}

// Notion and Slack are read live: the answer says where the account shows up.
Answer connect_live(Desktop& desktop, const Arguments& args, bool slack) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  const auto syncer = engine(desktop, *drive);
  const auto& vault = args.get<std::string>("vault");
  const auto open = browser_opener(desktop);
  auto connection = browser_sign_in(desktop.state(), [&](std::stop_token stop) {
    return slack ? syncer.connect_slack(vault, open, std::move(stop)) : syncer.connect_notion(vault, open, std::move(stop));
  });
  if (!connection) return Answer::error(connection.error());
  // There is no first sync for a live account, so the activity record that `first_sync` would
  // write is written here.
  std::vector<pemrik_core::VPath> paths;
  if (auto root = pemrik_core::vpath::join(pemrik_core::VPath(), connection->vault)) paths.push_back(*root);
  (void)pemrik_core::activity::record(
      *drive, pemrik_core::activity::Event::owner("connect", "Connected " + connection->provider + " account " + connection->account, paths));
  const std::string name = slack ? "Slack" : "Notion";
  return Answer::value(json_string("Connected " + connection->account + ". " + name + " is searched live through " + name +
                                   " itself — nothing is copied. It shows up at /" + connection->vault + "/" +
                                   connection->provider + "/" + connection->account + "."));
}

Answer connect_whatsapp(Desktop& desktop, const Arguments& args) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  auto connection =
      engine(desktop, *drive).connect_whatsapp(args.get<std::string>("vault"), args.get<std::vector<std::string>>("services"));
  if (!connection) return Answer::error(err(connection.error()));
  // The given sentence replaces the usual one with provider and account, so the log doesn't name
  // the account.
  return answer(first_sync(desktop, *drive, *connection, "Connected WhatsApp on this computer"));
}

}  // namespace

std::expected<Connection, std::string> browser_sign_in(
    AppState& state, const std::function<Result<Connection>(std::stop_token)>& sign_in) {
  // The token is taken once, passed to the sign-in and asked again afterwards, so a failure is
  // judged by the same cancel the sign-in could see. After a cancel, the sign-in's own error gives
  // way to the plain sentence below.
  const std::stop_token cancel = state.sign_in_cancel.token();
  auto connection = sign_in(cancel);
  // A sign-in that finished before the cancel came keeps its connection.
  if (!connection && cancel.stop_requested()) return std::unexpected(std::string("Sign-in cancelled."));
  if (!connection) return std::unexpected(err(connection.error()));
  return *connection;
}

pemrik_sync::OpenBrowser browser_opener(Desktop& desktop) {
  // Keeps a reference to the desktop, so the opener mustn't outlive it. The hook reports failure
  // as text, which is wrapped as `NoBrowser` so that it travels through the sync library as one of
  // its own errors.
  return [&desktop](std::string_view address) -> pemrik_sync::Status {
    if (auto opened = desktop.hooks().open_link(address); !opened)
      return std::unexpected(pemrik_sync::Error(pemrik_sync::error::NoBrowser{opened.error()}));
    return {};
  };
}

std::expected<std::string, std::string> first_sync(Desktop& desktop, const pemrik_core::Drive& drive,
                                                   const Connection& connection, std::string_view detail,
                                                   const std::function<std::optional<std::string>()>& first) {
  // A vault that can't form a path stops here, before the log record and the sync; the connection
  // itself was already made by the caller.
  auto root = pemrik_core::vpath::join(pemrik_core::VPath(), connection.vault);
  if (!root) return std::unexpected(err(root.error()));
  const std::string said =
      detail.empty() ? "Connected " + connection.provider + " account " + connection.account : std::string(detail);
  (void)pemrik_core::activity::record(drive, pemrik_core::activity::Event::owner("connect", said, {*root}));
  // Locked only now, after the sign-in, so a user who takes minutes in the browser doesn't hold up
  // other syncs. Callers come here without holding the lock.
  auto work = desktop.state().work.lock();
  // `first` returns an error text, or none when it succeeded. On an error the sync is skipped,
  // while the connection and its log record stay.
  if (first)
    if (auto failed = first()) return std::unexpected(*failed);
  const std::string key = connection.key();
  // Passing the key limits this sync to the new account.
  auto lines = sync_accounts(desktop, drive, key);
  if (!lines) return std::unexpected(lines.error());
  return joined(*lines);
}

void add_connect_commands(Bodies& bodies) {
  bodies.add("connect_google", {connect_google, true});
  bodies.add("connect_spotify", {connect_spotify, true});
  bodies.add("connect_github", {connect_github, true});
  bodies.add("connect_notion", {[](Desktop& desktop, const Arguments& args) { return connect_live(desktop, args, false); }, true});
  bodies.add("connect_slack", {[](Desktop& desktop, const Arguments& args) { return connect_live(desktop, args, true); }, true});
  bodies.add("connect_whatsapp", {connect_whatsapp, true});
}

}  // namespace pemrik_desktop
