/*
 * Syncs LinkedIn accounts by steering the window's page, and handles connecting, signing out and
 * asking who is signed in. `sync` builds a hidden window, lets `sync_in` run the archive step and
 * then the messages step, and closes the window again. Page work goes through `job`, which starts
 * a call in the page and collects its queued events until "done"; `gather` and `job_error` then
 * read those events. The steps share one `State`, which each saves when its work is finished, so a
 * later failure doesn't undo an earlier step.
 */
#include "pemrik_desktop/linkedin/sync.hpp"

#include "pemrik_desktop/app_handle.hpp"
#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"

#include "pemrik_core/activity.hpp"
#include "pemrik_core/calendar.hpp"
#include "pemrik_core/connectors.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/vpath.hpp"
#include "pemrik_sync/syncer.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <system_error>

namespace pemrik_desktop::linkedin {
namespace {

using nlohmann::json;
namespace voyager = pemrik_core::ingest::linkedin::voyager;
using Clock = std::chrono::system_clock;

constexpr std::string_view kReloaded = "LinkedIn's page reloaded part-way: try again";

std::unexpected<std::string> failed(std::string_view sentence) { return std::unexpected(std::string(sentence)); }

// Broken text gives a discarded value instead of an exception; `type_of` then finds no object and
// returns an empty type, so such an event matches no kind and is passed over.
json parsed(const std::string& text) { return json::parse(text, nullptr, false); }

std::string type_of(const json& event) {
  if (!event.is_object()) return {};
  auto type = event.find("type");
  return type != event.end() && type->is_string() ? type->get<std::string>() : std::string();
}

bool has(const std::vector<std::string>& list, std::string_view item) {
  return std::ranges::find(list, item) != list.end();
}

// Wall-clock time, for values that are saved; the waits and time limits use the desktop's clock
// instead.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
}

// The signed-in check after opening a page of the site.
std::expected<void, std::string> open_signed_in(Desktop& desktop, const std::string& address) {
  auto shown = open(desktop, address);
  if (!shown) return std::unexpected(shown.error());
  // `open` is content with any loaded page of the site, the sign-in page included, so the member
  // is checked here.
  if (!shown->signed_in) return failed(kSignedOut);
  return {};
}

// The archive step; adds its line, or ends the sync with a sentence.
std::expected<void, std::string> archive_step(Desktop& desktop, const pemrik_core::Drive& drive,
                                              const pemrik_core::config::Connection& connection, const std::string& at,
                                              State& state, std::vector<std::string>& lines) {
  progress(desktop.app(), connection.account, "LinkedIn archive", 0, 0);
  if (auto shown = open_signed_in(desktop, at + std::string(kDownloadPage)); !shown) return shown;
  {
    auto held = download();
    // The record is armed before the page is asked, so a download it starts is caught whatever its
    // name. Resetting path and outcome keeps an older download from being taken for this one.
    held.record = Download{std::nullopt, true, std::nullopt};
  }
  // Whatever ends the step, no download is waited for afterwards.
  struct Disarm {
    // This takes the download mutex, so no `held` may still be alive when it runs. The returns in
    // the waiting loop keep to that: their `held` sits in an inner scope and is destroyed first.
    ~Disarm() { download().record.expected = false; }
  } disarm;
  if (auto on_site = check_on_site(desktop.app()); !on_site) return on_site;
  // Without the bridge the expression answers "unknown" itself, which leads to the line about a
  // page that couldn't be read, not to a failed sync.
  auto text = evaluate(desktop.app(), "window.__pemrik ? window.__pemrik.archive(true) : { state: 'unknown' }");
  if (!text) return std::unexpected(text.error());
  auto answered = decode_archive_page(*text);
  if (!answered) return std::unexpected("LinkedIn's page answered something unexpected: " + answered.error());
  const size_t before = lines.size();
  if (answered->state == "can_request") {
    // When an archive was imported before, the search is over and the flag goes. Without one the
    // flag doesn't matter: `sync_in` runs this step as long as `archive_at` is empty.
    if (state.archive_at) {
      state.look_for_archive = false;
      lines.push_back("LinkedIn archive: up to date");
    } else {
      lines.push_back("LinkedIn archive: ask LinkedIn for it — open LinkedIn from Connections and choose Request archive");
    }
  } else if (answered->state == "preparing") {
    lines.push_back("LinkedIn archive: LinkedIn is still preparing it");
  } else if (answered->state != "ready") {
    lines.push_back("LinkedIn archive: Pemrik couldn't read LinkedIn's download page — open LinkedIn from Connections");
  } else {
    auto& clock = desktop.clock();
    // The callbacks fill in the record on their own, so this loop just looks at it once a second
    // for up to ten minutes. The mutex is released before the sleep; held through it, it would
    // block the callbacks.
    const auto limit = clock.now() + std::chrono::seconds(600);
    std::optional<std::filesystem::path> file;
    while (true) {
      {
        auto held = download();
        // The outcome has three values: while the download runs it is empty, which equals neither
        // false nor true, and the loop goes on.
        if (held.record.succeeded == false) return failed("LinkedIn's archive didn't download — the next sync tries again");
        if (held.record.succeeded == true && held.record.path) {
          file = held.record.path;
          break;
        }
      }
      if (clock.now() >= limit)
        return failed("LinkedIn's archive is taking long to download — the next sync tries again");
      if (!clock.sleep_for(std::chrono::seconds(1), desktop.stopping()))
        return failed("Pemrik stopped before LinkedIn's archive came");
    }
    pemrik_core::filing::Target target{connection.vault, connection.account};
    // The file is removed and the state changed only after the import has worked. If it fails,
    // neither `archive_at` nor the flag has changed, so the next sync runs this step again.
    auto report = pemrik_core::connectors::import(drive, "linkedin", *file, target);
    if (!report) return std::unexpected(err(report.error()));
    std::error_code ignored;
    // A file that can't be removed doesn't undo the import, so the error is ignored.
    std::filesystem::remove(*file, ignored);
    download().record = Download{};
    state.archive_at = now_seconds();
    state.look_for_archive = false;
    lines.push_back(fmt::format("LinkedIn archive: {} new, {} updated", report->added, report->updated));
  }
  if (lines.size() != before)
    if (auto saved = state.save(drive, connection.account); !saved) return saved;
  return {};
}

std::expected<void, std::string> messages_step(Desktop& desktop, const pemrik_core::Drive& drive,
                                               const pemrik_core::config::Connection& connection, const std::string& at,
                                               State& state, std::vector<std::string>& lines) {
  progress(desktop.app(), connection.account, "LinkedIn messages", 0, 0);
  if (auto shown = open_signed_in(desktop, at + "/messaging/"); !shown) return shown;
  // The member's urn selects the mailbox to read, and the name goes into the filing below.
  auto member = me(desktop);
  if (!member) return std::unexpected(member.error());
  // Without a saved time the reading goes back thirty days. Seconds become milliseconds to match
  // `last_activity`: at 1,700,000,000 seconds, minus 2,592,000, `since` is 1,697,408,000,000.
  const std::int64_t since =
      state.last_activity >= 1 ? state.last_activity : (now_seconds() - 30LL * 24 * 3600) * 1000;
  nlohmann::ordered_json arguments;
  arguments["mailbox"] = member->urn;
  arguments["pages"] = 10;
  arguments["since"] = since;
  // The arguments are encoded as JSON, so quotes in the urn are escaped and can't break the
  // expression that the page evaluates.
  auto events = job(desktop, "messages(" + arguments.dump() + ")", kMessagesLimit, connection.account);
  if (!events) return std::unexpected(events.error());
  Gathered gathered = gather(*events);
  // Whether the job came down to `since` (or to the list's end) before its page limit.
  std::int64_t oldest_read = 0;
  std::size_t pages_read = 0;
  bool reached = false;
  for (const auto& text : *events) {
    const json event = parsed(text);
    if (type_of(event) != "conversations" || !event.contains("json")) continue;
    ++pages_read;
    const auto listed = voyager::conversations(event["json"]);
    if (listed.empty()) reached = true;
    for (const auto& conversation : listed) {
      if (conversation.last_activity <= since) reached = true;
      else if (oldest_read == 0 || conversation.last_activity < oldest_read) oldest_read = conversation.last_activity;
    }
  }
  pemrik_core::filing::Report report;
  // Filing comes before the look for an error, so conversations that arrived ahead of it are kept.
  // The error still returns before the state is saved, and the next sync starts from the same
  // `since`.
  auto filed = pemrik_core::ingest::linkedin::file_live(drive, connection.vault, connection.account, member->name,
                                                        std::move(gathered.conversations), report);
  if (!filed) return std::unexpected(err(filed.error()));
  if (auto error = job_error(*events)) return std::unexpected(*error);
  // All ten pages read without reaching `since`: the job stopped at its page limit, so only the
  // oldest activity read counts as brought in, not the newest.
  const bool cut_short = pages_read >= 10 && !reached && oldest_read > 0;
  // The maximum keeps the saved time from going backwards, for instance when no conversation came
  // in.
  state.last_activity = std::max(state.last_activity, cut_short ? oldest_read : gathered.newest);
  lines.push_back(fmt::format("LinkedIn messages: {} new conversations, {} updated", report.added, report.updated));
  if (auto saved = state.save(drive, connection.account); !saved) return saved;
  return {};
}

std::string rfc3339_now_whole_seconds() { return pemrik_core::calendar::rfc3339_local(now_seconds()); }

}  // namespace

// Runs one call in the page from start to end. The call itself only answers whether it started;
// its results arrive as events, fetched every half second with `take()`. Events are handed back
// only once "done" has come; every other ending gives a sentence without those collected so far.
std::expected<std::vector<std::string>, std::string> job(Desktop& desktop, std::string_view call,
                                                         std::chrono::seconds limit,
                                                         std::optional<std::string_view> progress_account) {
  AppHandle& app = desktop.app();
  if (auto on_site = check_on_site(app); !on_site) return std::unexpected(on_site.error());
  // A page without the bridge answers false, so it gets the same "busy" sentence as one that
  // refuses the call.
  auto started = evaluate(app, "window.__pemrik ? window.__pemrik." + std::string(call) + " : false");
  if (!started) return std::unexpected(started.error());
  auto flag = decode_bool(*started);
  if (!flag) return std::unexpected("LinkedIn's page answered something unexpected: " + flag.error());
  if (!*flag) return failed("LinkedIn's window is busy: try again in a minute");
  auto& clock = desktop.clock();
  const auto deadline = clock.now() + limit;
  std::vector<std::string> collected;
  int idle = 0;
  std::uint64_t read = 0;
  while (true) {
    if (!clock.sleep_for(std::chrono::milliseconds(500), desktop.stopping()))
      return failed("Pemrik stopped before LinkedIn was done");
    // The site is checked again before each fetch, because the view can move elsewhere while the
    // job runs.
    if (auto on_site = check_on_site(app); !on_site) return std::unexpected(on_site.error());
    auto text = evaluate(app, "window.__pemrik ? window.__pemrik.take() : null");
    if (!text) return std::unexpected(text.error());
    auto taken = decode_taken(*text);
    if (!taken) return std::unexpected("LinkedIn's page answered something unexpected: " + taken.error());
    // Null means the bridge that held the queue is gone, so the rest of the events can't come any
    // more.
    if (!*taken) return failed(kReloaded);
    bool done = false;
    std::uint64_t messages = 0;
    for (auto& event : (*taken)->events) {
      const std::string type = type_of(parsed(event));
      if (type == "done") done = true;
      if (type == "messages") ++messages;
      collected.push_back(std::move(event));
    }
    if (progress_account) {
      // The count grows over the whole job, one for each "messages" event and not for each single
      // message. The total is passed as 0.
      read += messages;
      progress(app, *progress_account, "LinkedIn messages", read, 0);
    }
    // Tested before `running`, because the job may already have stopped when its last events are
    // fetched.
    if (done) return collected;
    if ((*taken)->running) {
      idle = 0;
    } else if (++idle > 4) {
      return failed(kReloaded);
    }
    if (clock.now() >= deadline) return failed("LinkedIn took too long: the rest comes in on the next sync");
  }
}

std::expected<voyager::Me, std::string> me(Desktop& desktop) {
  auto events = job(desktop, "me()", kMeLimit);
  if (!events) return std::unexpected(events.error());
  // An error event is reported first, so a signed-out page gives its own sentence and not the
  // general one at the end.
  if (auto error = job_error(*events)) return std::unexpected(*error);
  for (const auto& text : *events) {
    const json event = parsed(text);
    if (type_of(event) != "me") continue;
    if (auto member = voyager::me(event.value("json", json()))) return *member;
    // Only the first "me" event counts; if it can't be read, later ones aren't tried.
    break;
  }
  return failed("LinkedIn didn't say who's signed in");
}

// Pairs messages with their conversations in two passes: first all listed conversations, then the
// messages. A match therefore doesn't depend on the order of events, and messages for an unlisted
// conversation are left out.
Gathered gather(const std::vector<std::string>& events) {
  std::vector<voyager::Conversation> listed;
  std::vector<json> parsed_events;
  parsed_events.reserve(events.size());
  for (const auto& text : events) parsed_events.push_back(parsed(text));
  for (const auto& event : parsed_events)
    if (type_of(event) == "conversations" && event.contains("json"))
      for (auto& conversation : voyager::conversations(event["json"])) listed.push_back(std::move(conversation));
  Gathered gathered;
  for (const auto& event : parsed_events) {
    if (type_of(event) != "messages") continue;
    auto key = event.find("conversation");
    const std::string urn = key != event.end() && key->is_string() ? key->get<std::string>() : std::string();
    auto match = std::ranges::find_if(listed, [&](const voyager::Conversation& c) { return c.urn == urn; });
    if (match == listed.end()) continue;
    pemrik_core::ingest::linkedin::LiveConversation conversation{match->id, match->title, match->participants, {}};
    if (event.contains("json")) conversation.messages = voyager::messages(event["json"]);
    gathered.conversations.push_back(std::move(conversation));
    // Only conversations whose messages came move the newest time. If one with activity 900 is
    // listed without messages and one with 700 has them, the result is 700, and 900 still counts
    // as new next time.
    gathered.newest = std::max(gathered.newest, match->last_activity);
  }
  return gathered;
}

// Gives the sentence for the first error event, or none. Two kinds have their own wording; for the
// others the page's detail is quoted when it is a string.
std::optional<std::string> job_error(const std::vector<std::string>& events) {
  for (const auto& text : events) {
    const json event = parsed(text);
    if (type_of(event) != "error") continue;
    const std::string kind = event.value("kind", json()).is_string() ? event["kind"].get<std::string>() : "";
    if (kind == "slow_down") return "LinkedIn asked Pemrik to slow down — the rest comes in on the next sync";
    if (kind == "signed_out") return std::string(kSignedOut);
    auto detail = event.find("detail");
    return "LinkedIn said: " +
           (detail != event.end() && detail->is_string() ? detail->get<std::string>() : "something went wrong");
  }
  return std::nullopt;
}

std::expected<std::vector<std::string>, std::string> sync_in(Desktop& desktop, const pemrik_core::Drive& drive,
                                                             const pemrik_core::config::Connection& connection,
                                                             bool archive_only) {
  auto at = site();
  if (!at) return std::unexpected(at.error());
  State state = State::load(drive, connection.account);
  std::vector<std::string> lines;
  // The archive is looked for until one has been imported, and after that only when the flag asks
  // for it.
  if (has(connection.services, "archive") && (state.look_for_archive || !state.archive_at))
    if (auto done = archive_step(desktop, drive, connection, *at, state, lines); !done)
      return std::unexpected(done.error());
  // A failed archive step has already returned, so messages are read only after it went well or
  // was skipped. Archive mode leaves them out even if the connection has the service.
  if (has(connection.services, "messages") && !archive_only)
    if (auto done = messages_step(desktop, drive, connection, *at, state, lines); !done)
      return std::unexpected(done.error());
  return lines;
}

// Order matters here: the mode and a visible window are checked before anything is built, so a
// window the member is using is neither taken over nor closed.
AccountOutcome sync(Desktop& desktop, const pemrik_core::Drive& drive, const pemrik_core::config::Connection& connection) {
  const std::string& account = connection.account;
  const auto failure = [&](std::string_view sentence) {
    return AccountOutcome{false, account + " — LinkedIn: " + std::string(sentence)};
  };
  const Mode now = mode(drive);
  if (now == Mode::Off) return failure(kSwitchedOff);
  if (desktop.app().linkedin_visible().value_or(false)) {
    AccountOutcome refused = failure(kWindowOpen);
    // This outcome differs from the other failures: its `remember` flag is cleared for the caller.
    refused.remember = false;
    return refused;
  }
  if (auto built = window(desktop, false); !built) return failure(built.error());
  std::expected<std::vector<std::string>, std::string> lines;
  try {
    lines = sync_in(desktop, drive, connection, now == Mode::Archive);
  } catch (const std::exception& e) {
    lines = std::unexpected(err(e));
  }
  (void)close(desktop);
  if (!lines) return failure(lines.error());
  // The time is stamped only after a successful sync. The connection is looked up anew in the
  // settings being edited, and if it is no longer there nothing is stamped.
  auto stamped = drive.edit_config([&](pemrik_core::config::Config& settings) -> pemrik_core::Status {
    if (auto* found = settings.connection_for_mut("linkedin", account)) found->last_sync = rfc3339_now_whole_seconds();
    return {};
  });
  if (!stamped) return failure(err(stamped.error()));
  if (lines->empty()) return AccountOutcome{true, account + " — LinkedIn: nothing to do"};
  std::string line = account + " — ";
  // Two steps give one line, such as "account — LinkedIn archive: up to date · LinkedIn messages:
  // 2 new conversations, 1 updated".
  for (std::size_t i = 0; i < lines->size(); ++i) line += (i ? " · " : "") + (*lines)[i];
  return AccountOutcome{true, line};
}

void sign_out(Desktop& desktop) {
  if (!window(desktop, false)) return;
  // `open` waits for a loaded page, so the window isn't closed while the logout request is still
  // on its way. Its failure is ignored, since the caller gets no result.
  if (auto at = site()) (void)open(desktop, *at + "/m/logout/");
  (void)close(desktop);
}

// Connects the member who is signed in right now in the visible window. `me` supplies the account
// name and fails without a member, so nothing is saved before someone has signed in. The window
// stays open at the end, on the download page.
std::expected<std::string, std::string> connect(Desktop& desktop, std::string_view vault, bool live) {
  auto drive = desktop.state().drive();
  if (!drive) return std::unexpected(drive.error());
  const Mode now = mode(*drive);
  if (now == Mode::Off) return failed(kSwitchedOff);
  if (auto built = window(desktop, true); !built) return std::unexpected(built.error());
  auto member = me(desktop);
  if (!member) return std::unexpected(member.error());
  pemrik_core::config::Connection connection;
  connection.provider = "linkedin";
  connection.account = member->name;
  connection.vault = std::string(vault);
  connection.services = {"archive"};
  // Messages need both the caller's wish and live mode; in archive mode the connection gets the
  // archive service alone.
  if (live && now == Mode::Live) connection.services.push_back("messages");
  // The edit has no error of its own for an unknown vault, so the reason is carried out in this
  // variable and must be checked before the result of the edit.
  std::optional<std::string> refused;
  auto saved = drive->edit_config([&](pemrik_core::config::Config& settings) -> pemrik_core::Status {
    if (!settings.vault_for(vault)) {
      refused = "there's no vault called " + std::string(vault);
      return {};
    }
    // Connecting again replaces the old entry instead of adding a second one. ASCII case is
    // ignored, so "ABC" and "abc" are one account.
    std::erase_if(settings.connection, [&](const pemrik_core::config::Connection& c) {
      return c.provider == "linkedin" &&
             pemrik_core::unicode::ascii_lower(c.account) == pemrik_core::unicode::ascii_lower(member->name);
    });
    settings.connection.push_back(connection);
    return {};
  });
  if (refused) return std::unexpected(*refused);
  if (!saved) return std::unexpected(err(saved.error()));
  // Loading first keeps the times of an earlier connection; only the flag changes, so the next
  // sync looks for an archive even if one was imported before.
  State state = State::load(*drive, member->name);
  state.look_for_archive = true;
  if (auto kept = state.save(*drive, member->name); !kept) return std::unexpected(kept.error());
  auto at = site();
  if (!at) return std::unexpected(at.error());
  if (auto shown = open(desktop, *at + std::string(kDownloadPage)); !shown) return std::unexpected(shown.error());
  const std::string key = "linkedin:" + member->name;
  auto syncer = pemrik_sync::Syncer::with_endpoints(*drive, *desktop.state().secrets, pemrik_sync::Endpoints::defaults());
  if (auto unpaused = syncer.set_paused(key, false); !unpaused) return std::unexpected(err(unpaused.error()));
  std::vector<pemrik_core::VPath> paths;
  // A vault name that can't be made into a path leaves the activity entry without one; the account
  // is connected all the same.
  if (auto path = pemrik_core::vpath::join(pemrik_core::VPath(), std::string(vault))) paths.push_back(*path);
  (void)pemrik_core::activity::record(
      *drive, pemrik_core::activity::Event::owner("connect", "Connected linkedin account " + member->name, paths));
  return key;
}

std::expected<std::optional<SignedIn>, std::string> signed_in(Desktop& desktop) {
  // Only the presence of an answer counts, not whether the window is visible: a hidden window goes
  // on to the page check. No window is built just to answer this question.
  if (!desktop.app().linkedin_visible()) return std::optional<SignedIn>();
  auto shown = page(desktop.app());
  if (!shown) return std::unexpected(shown.error());
  // The cheap page state comes before `me`, so no job is started on a page that is still loading
  // or has no member.
  if (!*shown || !(*shown)->loaded || !(*shown)->signed_in) return std::optional<SignedIn>();
  auto member = me(desktop);
  if (!member) return std::unexpected(member.error());
  return std::optional<SignedIn>(SignedIn{member->name, member->public_id});
}

std::expected<void, std::string> show_archive(Desktop& desktop) {
  auto drive = desktop.state().drive();
  if (!drive) return std::unexpected(drive.error());
  if (mode(*drive) == Mode::Off) return failed(kSwitchedOff);
  auto settings = drive->config();
  if (!settings) return std::unexpected(err(settings.error()));
  for (const auto& connection : settings->connection) {
    if (connection.provider != "linkedin") continue;
    State state = State::load(*drive, connection.account);
    // Each LinkedIn connection gets the flag, as the page isn't asked who is signed in. It is
    // saved before the window is built, so the next sync looks for the archive even if the window
    // or the page then fails.
    state.look_for_archive = true;
    if (auto saved = state.save(*drive, connection.account); !saved) return saved;
  }
  if (auto built = window(desktop, true); !built) return built;
  auto at = site();
  if (!at) return std::unexpected(at.error());
  if (auto shown = open(desktop, *at + std::string(kDownloadPage)); !shown) return std::unexpected(shown.error());
  return {};
}

}  // namespace pemrik_desktop::linkedin
