/*
 * Takes the chats of the wanted parts one after another: `sync` loads the stored state and hands
 * each chat to `sync_chat`, where `read_chat` pulls pages from the `Source` and `Filing` renders
 * and batches them for the run's one `LiveState`. Two records move together, each chat's
 * `Progress` and the import state held by `LiveState`. Progress advances only once the messages it
 * covers are written, so an interrupted chat is read again from its last filed point. `file` takes
 * the same rendering and writing path for messages the caller already holds.
 */
#include "pemrik_sync/telegram/chat_sync.hpp"

#include "pemrik_sync/state.hpp"
#include "pemrik_sync/sync_options.hpp"

#include "pemrik_core/ingest/telegram.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>

namespace pemrik_sync::telegram {
namespace {

using nlohmann::json;
// Both the limit passed to `page` and the length a full answer is measured against in `read_chat`,
// so the two uses have to change together.
constexpr std::size_t kPage = 100;

// The local time of a message: its UTC offset then; none when it is out of range.
std::optional<std::int32_t> local_offset(std::int64_t date) {
  const std::time_t at = static_cast<std::time_t>(date);
  std::tm local{};
  if (!::localtime_r(&at, &local)) return std::nullopt;
  // Seconds east of UTC with daylight time included, so a zone at +1 in winter and +2 in summer
  // gives 3600 or 7200 depending on the date.
  return static_cast<std::int32_t>(local.tm_gmtoff);
}

// Pages are filed together, this many messages at a time: each filing rewrites the year's
// day log, so a long chat filed page by page would write its log over and over.
constexpr std::size_t kBatch = 50'000;

// Keeps the given order. A message with blank text or no usable local time yields neither a line
// nor a quote, yet `read_chat` still moves its progress past that id.
std::vector<pemrik_core::ingest::telegram::LiveMessage> rendered(const std::vector<text::Incoming>& messages,
                                                                 text::Quotes& quotes) {
  std::vector<pemrik_core::ingest::telegram::LiveMessage> out;
  for (const auto& message : messages) {
    const auto offset = local_offset(message.date);
    if (!offset) continue;
    auto line = text::render(message, quotes);
    if (pemrik_core::unicode::trim(line.text).empty()) continue;
    // Taken before the next statement moves `who` and `text` out of `line`, and kept for messages
    // rendered later with the same `quotes`.
    quotes[message.id] = text::quote(line.who, line.text);
    out.push_back({std::move(line.who), std::move(line.text), std::chrono::sys_seconds(std::chrono::seconds(message.date)),
                   *offset, message.id, line.partial});
  }
  return out;
}

// The chats' import state over a run, opened when the first chat is filed: a state that
// can't be read fails that chat alone, as it would fail each chat filed on its own.
class LiveState {
public:
  explicit LiveState(const services::TelegramSync& run) : run_(run) {}

  Status write(const Chat& chat, const std::vector<pemrik_core::ingest::telegram::LiveMessage>& messages,
               pemrik_core::filing::Report& report) {
    if (messages.empty()) return {};
    // `open_` is set only on success, so after a failed open the next chat with messages tries
    // again.
    if (!open_) {
      auto opened = pemrik_core::ingest::telegram::LiveFiling::open(run_.drive, run_.vault, run_.account);
      if (!opened) return fail(error::Drive{opened.error()});
      open_.emplace(std::move(*opened));
    }
    const pemrik_core::ingest::telegram::LiveChat live{chat.name, std::string(kind_text(chat.kind)), chat.id};
    if (auto written = open_->file(live, messages, report); !written) return fail(error::Drive{written.error()});
    return {};
  }
  Status save() {
    if (!open_) return {};
    if (auto saved = open_->save(); !saved) return fail(error::Drive{saved.error()});
    return {};
  }

private:
  const services::TelegramSync& run_;
  std::optional<pemrik_core::ingest::telegram::LiveFiling> open_;
};

// The chat's pages as they are read, and how far they got; `progress` moves to where the
// pages reached only once they are filed.
class Filing {
public:
  // `reached` starts as a copy of `progress`, so a reset of the stored progress has to come before
  // construction, as in `sync_chat`.
  Filing(LiveState& live, const Chat& chat, Progress& progress, pemrik_core::filing::Report& report)
      : reached(progress), live_(live), chat_(chat), progress_(progress), report_(report) {}

  Status add(const std::vector<text::Incoming>& messages) {
    auto lines = rendered(messages, quotes_);
    pending_.insert(pending_.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    // Tested after a whole page is added, so a batch can run over: 49,990 lines pending plus a
    // page of 100 are written together as 50,090.
    return pending_.size() >= kBatch ? flush() : Status{};
  }
  // A failed write leaves `pending_` and `progress_` as they were, so a later flush retries the
  // same lines, and a run that ends there reads them again. With nothing pending, progress still
  // moves, which carries it past pages that gave no lines.
  Status flush() {
    if (auto written = live_.write(chat_, pending_, report_); !written) return written;
    pending_.clear();
    progress_ = reached;
    return {};
  }

  Progress reached;  // where the pages read so far lead

private:
  LiveState& live_;
  const Chat& chat_;
  Progress& progress_;
  pemrik_core::filing::Report& report_;
  text::Quotes quotes_;
  std::vector<pemrik_core::ingest::telegram::LiveMessage> pending_;
};

// Works in two passes: upward from `newest` to catch up, then downward from `oldest` until the
// chat is complete or the budget is spent. `reached` is changed before each `filing.add`, because
// `add` may flush and store it as the filed progress, and by then it has to cover the page just
// added.
Status read_chat(Source& source, const services::TelegramSync& run, const Chat& chat, Filing& filing,
                 std::optional<std::int64_t> cut) {
  Progress& reached = filing.reached;
  const bool up_to_date = chat.top && *chat.top <= reached.newest;
  // No request is made for a complete chat whose top id is covered, or which has no top and never
  // had a message. With `newest` at 500, a top of 500 returns here and 501 goes on.
  if (reached.complete && (up_to_date || (!chat.top && reached.newest == 0))) return {};
  if (reached.newest > 0 && !up_to_date) {
    for (;;) {
      auto page = source.page(chat, reached.newest, true, kPage);
      if (!page) return fail(page.error());
      if (page->empty()) break;
      std::int32_t largest = 0;
      for (const auto& message : *page) largest = std::max(largest, message.id);
      // An answer that gets no further than `newest` would lead to the same request again without
      // end.
      if (largest <= reached.newest) break;
      reached.newest = largest;
      if (auto filed = filing.add(*page); !filed) return filed;
      if (page->size() < kPage) break;
    }
  }
  // A chat completed while it was empty has `newest` 0; now that it may have messages, the
  // backward pass has to open again.
  if (reached.newest == 0) reached.complete = false;
  std::optional<std::size_t> budget = run.max_messages;
  // The budget counts only messages kept while going back and is checked between pages, so it can
  // be overrun: with 150, the first page of 100 leaves 50, the second brings it to 0, and 200 are
  // read.
  while (!reached.complete && (!budget || *budget > 0)) {
    auto page = source.page(chat, reached.oldest, false, kPage);
    if (!page) return fail(page.error());
    if (page->empty()) {
      reached.complete = true;
      break;
    }
    std::vector<text::Incoming> kept;
    std::int32_t largest = 0;
    std::int32_t smallest = page->front().id;
    for (const auto& message : *page) {
      largest = std::max(largest, message.id);
      smallest = std::min(smallest, message.id);
      if (!cut || message.date >= *cut) kept.push_back(message);
    }
    std::reverse(kept.begin(), kept.end());
    const bool dropped = kept.size() < page->size();
    if (budget) *budget -= std::min(*budget, kept.size());
    // On a chat's first run this pass starts at the latest message and so sets `newest`; later the
    // maximum stops older pages from lowering it.
    reached.newest = std::max(reached.newest, largest);
    if (page->size() >= kPage && !dropped && smallest > 1) {
      reached.oldest = smallest;
    } else {
      // `oldest` is left where the last full page ended, so when the cut-off falls inside this
      // page, a later run with an earlier start asks for the page again and gets the messages
      // dropped here.
      reached.complete = true;
      if (dropped) reached.since = run.start;
    }
    if (auto filed = filing.add(kept); !filed) return filed;
  }
  return {};
}

Status sync_chat(Source& source, const services::TelegramSync& run, LiveState& live, const Chat& chat,
                 Progress& progress, std::optional<std::int64_t> cut, pemrik_core::filing::Report& report) {
  // A chat completed at a later cut-off than this run's goes back further.
  if (progress.complete && progress.since && (!run.start || *run.start < *progress.since)) {
    progress.complete = false;
    progress.since.reset();
  }
  Filing filing(live, chat, progress, report);
  auto read = read_chat(source, run, chat, filing, cut);
  // What was read before a failure is filed all the same.
  auto filed = filing.flush();
  if (!read) return read;
  return filed;
}

}  // namespace

std::string_view kind_text(ChatKind kind) {
  switch (kind) {
    case ChatKind::PersonalChat: return "personal_chat";
    case ChatKind::BotChat: return "bot_chat";
    case ChatKind::SavedMessages: return "saved_messages";
    case ChatKind::PrivateGroup: return "private_group";
    case ChatKind::PrivateSupergroup: return "private_supergroup";
    case ChatKind::PublicSupergroup: return "public_supergroup";
    case ChatKind::PrivateChannel: return "private_channel";
    case ChatKind::PublicChannel: return "public_channel";
  }
  return "personal_chat";
}

std::string_view part_of(ChatKind kind) {
  switch (kind) {
    case ChatKind::PersonalChat:
    case ChatKind::BotChat:
    case ChatKind::SavedMessages: return "chats";
    case ChatKind::PrivateGroup:
    case ChatKind::PrivateSupergroup: return "groups";
    // Public supergroups land here together with both channel kinds, as would a new kind without a
    // case above.
    default: return "channels";
  }
}

std::string state_key(std::string_view vault, std::string_view account) {
  return fmt::format("sync telegram {} {}", vault, account);
}

// Parses without exceptions. A missing "chats" gives an empty state, but one malformed entry fails
// the whole read, and `sync` then ends before it files anything.
Result<State> read_state(std::string_view key, std::string_view text) {
  const json parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return fail(state::damaged(key, "not JSON"));
  if (!parsed.is_object()) return fail(state::damaged(key, "not a JSON object"));
  State out;
  const auto chats = parsed.find("chats");
  if (chats == parsed.end()) return out;
  if (!chats->is_object()) return fail(state::damaged(key, "\"chats\" is not an object"));
  for (const auto& [chat, entry] : chats->items()) {
    // Gives none for an entry that isn't an object, which is why both calls come before
    // `entry["complete"]` is looked at. The range test has to precede the narrowing cast.
    const auto integer = [&](const char* name) -> std::optional<std::int32_t> {
      if (!entry.is_object() || !entry.contains(name) || !entry[name].is_number_integer()) return std::nullopt;
      const auto value = entry[name].get<std::int64_t>();
      if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
      return static_cast<std::int32_t>(value);
    };
    const auto newest = integer("newest");
    const auto oldest = integer("oldest");
    if (!newest || !oldest || !entry.contains("complete") || !entry["complete"].is_boolean()) {
      return fail(state::damaged(key, fmt::format("the progress of chat {} is incomplete", chat)));
    }
    Progress progress{*newest, *oldest, entry["complete"].get<bool>(), std::nullopt};
    if (const auto since = entry.find("since"); since != entry.end() && since->is_string()) {
      progress.since = parse_day(since->get<std::string>());
    }
    out.chats[chat] = progress;
  }
  return out;
}

std::string state_text(const State& state) {
  // Written by hand so the keys keep the documented order.
  std::string chats;
  for (const auto& [key, progress] : state.chats) {
    if (!chats.empty()) chats += ",";
    const std::string since = progress.since ? fmt::format(",\"since\":\"{}\"", day_text(*progress.since)) : "";
    // `dump` quotes and escapes the key, and doubled braces print as single ones:
    // "42":{"newest":900,"oldest":300,"complete":false}.
    chats += fmt::format("{}:{{\"newest\":{},\"oldest\":{},\"complete\":{}{}}}", json(key).dump(), progress.newest,
                         progress.oldest, progress.complete, since);
  }
  return fmt::format("{{\"chats\":{{{}}}}}", chats);
}

// Tries midnight once as standard and once as daylight time, and keeps the tries that the local
// clock really shows as midnight.
std::optional<std::int64_t> cut_off(std::chrono::year_month_day day) {
  std::optional<std::int64_t> earliest;
  for (int dst : {0, 1}) {
    std::tm wanted{};
    wanted.tm_year = static_cast<int>(day.year()) - 1900;
    wanted.tm_mon = static_cast<int>(static_cast<unsigned>(day.month())) - 1;
    wanted.tm_mday = static_cast<int>(static_cast<unsigned>(day.day()));
    wanted.tm_isdst = dst;
    const std::time_t at = std::mktime(&wanted);
    if (at == static_cast<std::time_t>(-1)) continue;
    // `mktime` shifts the time when the daylight flag is wrong: a winter day tried with the flag
    // set comes out as 23:00 the evening before, and converting back shows it. Where clocks jump
    // from 0:00 to 1:00, both tries fail.
    std::tm back{};
    if (!::localtime_r(&at, &back)) continue;
    if (back.tm_year != wanted.tm_year || back.tm_mon != wanted.tm_mon || back.tm_mday != wanted.tm_mday ||
        back.tm_hour != 0 || back.tm_min != 0 || back.tm_sec != 0) {
      continue;
    }
    // Both tries hold when clocks go back from 1:00 to 0:00, and the daylight one is earlier.
    if (!earliest || at < *earliest) earliest = static_cast<std::int64_t>(at);
  }
  return earliest;
}

Status file(const services::TelegramSync& run, const Chat& chat, const std::vector<text::Incoming>& messages,
            text::Quotes& quotes, pemrik_core::filing::Report& report) {
  LiveState live(run);
  auto written = live.write(chat, rendered(messages, quotes), report);
  auto saved = live.save();
  if (!written) return written;
  return saved;
}

Result<std::vector<services::PartResult>> sync(const ProgressSink& progress, Source& source,
                                               const services::TelegramSync& run) {
  const std::string key = state_key(run.vault, run.account);
  auto stored = state::load_text(run.drive, key);
  if (!stored) return fail(stored.error());
  State state;
  if (*stored) {
    auto read = read_state(key, **stored);
    if (!read) return fail(read.error());
    state = std::move(*read);
  }
  std::vector<pemrik_core::filing::Report> reports(run.parts.size());
  // The chats' import state is kept over the whole run and saved with the sync's own.
  LiveState live(run);
  const auto save_both = [&]() -> Status {
    // Goes first, and its failure returns here, so progress isn't stored unless the import state
    // was saved before it.
    if (auto saved = live.save(); !saved) return saved;
    if (auto saved = state::save_text(run.drive, key, state_text(state)); !saved) return fail(saved.error());
    return {};
  };
  auto listed = source.chats();
  if (!listed) return fail(listed.error());
  std::vector<Chat> kept;
  for (auto& chat : *listed) {
    if (std::find(run.parts.begin(), run.parts.end(), part_of(chat.kind)) != run.parts.end()) kept.push_back(std::move(chat));
  }
  const std::optional<std::int64_t> cut = run.start ? cut_off(*run.start) : std::nullopt;
  const auto send = [&](std::string phase, std::size_t done) {
    if (progress) progress(pemrik_sync::Progress{run.account, "telegram", std::move(phase), done, kept.size()});
  };
  std::optional<std::uint64_t> slowed;
  std::size_t stopped_at = kept.size();
  auto last_save = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  bool unsaved = false;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const Chat& chat = kept[i];
    send(chat.name, i);
    const std::string chat_key = std::to_string(chat.id);
    Progress chat_progress = state.chats.contains(chat_key) ? state.chats[chat_key] : Progress{};
    // Chats in `kept` were chosen by this same test, so the search finds a part and the index is
    // valid.
    const auto part = std::find(run.parts.begin(), run.parts.end(), part_of(chat.kind)) - run.parts.begin();
    auto& report = reports[static_cast<std::size_t>(part)];
    auto outcome = sync_chat(source, run, live, chat, chat_progress, cut, report);
    // Put back even when the chat failed: `Filing` moved this copy only as far as lines were
    // written, so partial work counts.
    state.chats[chat_key] = chat_progress;
    // Saved at most once a second while chats go well (what was filed since is filed again
    // without harm), and at once when one fails.
    if (!outcome || std::chrono::steady_clock::now() - last_save >= std::chrono::seconds(1)) {
      if (auto saved = save_both(); !saved) return fail(saved.error());
      last_save = std::chrono::steady_clock::now();
      unsaved = false;
    } else {
      unsaved = true;
    }
    if (outcome) continue;
    const Error& failure = outcome.error();
    if (const auto* slow = failure.get_if<error::SlowDown>()) {
      slowed = slow->seconds;
      stopped_at = i;
      break;
    }
    // A lost sign-in, a stop or a closed drive ends the run, with the progress so far already
    // saved above. Other failures become a warning on the part's report, and the next chat goes
    // on.
    if (failure.is_sign_in_gone() || failure.is<error::Stopped>()) return fail(failure);
    if (const auto* drive = failure.get_if<error::Drive>(); drive && drive->error.is<pemrik_core::error::Closed>()) {
      return fail(failure);
    }
    report.warnings.push_back(fmt::format("{}: {}", chat.name, failure.message()));
  }
  if (unsaved) {
    if (auto saved = save_both(); !saved) return fail(saved.error());
  }
  if (progress) progress(pemrik_sync::Progress{run.account, "telegram", "done", kept.size(), kept.size()});
  std::vector<services::PartResult> results;
  for (std::size_t p = 0; p < run.parts.size(); ++p) {
    bool left = false;
    // After a slow-down, a part fails if it has a chat at or after the interrupted one. With kept
    // chats of parts "chats", "groups", "groups" and a stop at index 1, "chats" still gets its
    // report and "groups" gets the slow-down.
    for (std::size_t i = stopped_at; slowed && i < kept.size(); ++i) left = left || part_of(kept[i].kind) == run.parts[p];
    if (left) {
      results.emplace_back(run.parts[p], fail(error::SlowDown{"Telegram", *slowed}));
    } else {
      results.emplace_back(run.parts[p], std::move(reports[p]));
    }
  }
  return results;
}

}  // namespace pemrik_sync::telegram
