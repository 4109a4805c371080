#include "pemrik_sync/gmail.hpp"
#include "pemrik_sync/google/pages.hpp"

#include "pemrik_sync/gmail/client.hpp"
#include "pemrik_sync/gmail/headers.hpp"
#include "pemrik_sync/gmail/parallel.hpp"
#include "pemrik_sync/gmail/removal.hpp"
#include "pemrik_sync/report.hpp"
#include "pemrik_sync/state.hpp"

#include "pemrik_core/ingest/mbox.hpp"
#include "pemrik_core/live/cache.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <future>
#include <set>
#include <thread>

namespace pemrik_sync::gmail {
namespace {

namespace mbox = pemrik_core::ingest::mbox;
using pemrik_core::filing::Report;
using std::chrono::year_month_day;

constexpr std::size_t kFilingQueue = 32;
constexpr std::uint64_t kProgressEvery = 25;
// The state is saved on the way at every this many messages dealt with, so a run that
// ends early keeps what it had done up to the last of them.
constexpr std::uint64_t kSaveEvery = 200;
// The most messages, and bytes, filed before one flush brings them to the disk together.
constexpr std::size_t kGroupMessages = 128;
constexpr std::uint64_t kGroupBytes = 64ull * 1024 * 1024;

bool skipped_label(const std::vector<std::string>& labels) {
  return std::any_of(labels.begin(), labels.end(),
                     [](const std::string& l) { return l == "TRASH" || l == "DRAFT" || l == "SPAM"; });
}

// What a fetch thread makes of one message: the request's failure, a message left out for
// its label, the sentence of one that did not decode, or the message parsed and laid out for
// the filer (or why laying it out failed unexpectedly).
struct Fetched {
  std::optional<Error> failure;
  bool skipped = false;
  std::optional<std::string> undecodable;
  std::optional<std::string> abnormal;
  std::optional<mbox::Prepared> message;
};

Fetched fetch_one(const google::Google& client, std::string_view base, std::string_view id, const LabelNames& names) {
  Fetched out;
  auto answer = get_raw(client, base, id);
  if (!answer) {
    out.failure = std::move(answer.error());
    return out;
  }
  if (skipped_label(answer->labelIds)) {
    out.skipped = true;
    return out;
  }
  auto bytes = with_gmail_headers(*answer, names);
  if (!bytes) {
    out.undecodable = bytes.error().message();
    return out;
  }
  std::string().swap(answer->raw);
  try {
    out.message = mbox::prepare(std::move(*bytes), true);
  } catch (const std::exception& e) {
    out.abnormal = e.what();
  } catch (...) {
    out.abnormal = "an unknown failure";
  }
  return out;
}

// What the filing thread ends with.
struct Filed {
  Report report;
  std::vector<std::string> retry_texts;
  std::optional<pemrik_core::Error> failure;
  std::optional<std::string> abnormal;
};

using ToFile = std::pair<std::string, mbox::Prepared>;  // id, message

// Files the messages in groups: each group's files reach the disk with one flush before
// its messages are named and recorded, and only then does an id go back as filed. A message
// that fails to be saved is tried again next time; one that will never file is dealt with.
void file_messages(const services::GooglePart& part, Channel<ToFile>& queue, Mailbox<Filing>& back, Filed& out) {
  auto filer = mbox::EmailImporter::open_for(part.drive, "gmail", part.vault, part.account);
  if (!filer) {
    out.failure = filer.error();
    queue.leave();
    return;
  }
  filer->grouped = true;
  const auto refused = [&](const std::string& id, const pemrik_core::Error& error) {
    if (error.is<pemrik_core::error::Closed>() || error.is<pemrik_core::error::Io>()) {
      out.retry_texts.push_back(
          fmt::format("an email couldn't be saved: {} (will try again next time)", error.message()));
    } else {
      out.report.warnings.push_back(error.message());
      back.send({id, std::nullopt});
    }
  };
  // The messages filed and not yet recorded, as the filer holds them (the group handed over,
  // then the waiting one), and those that are copies of one of them, by its path.
  std::vector<std::pair<std::string, std::string>> pending, copies;
  std::set<std::string> failed_paths;
  std::uint64_t group_start = 0;
  const auto end_group = [&](bool last) {
    const std::size_t done = last ? pending.size() : filer->flushing();
    std::set<std::size_t> failed;
    for (auto& [i, error] : last ? filer->finish_group(out.report) : filer->hand_over_group(out.report)) {
      failed.insert(i);
      failed_paths.insert(pending[i].second);
      refused(pending[i].first, error);
    }
    std::set<std::string> recorded;
    for (std::size_t i = 0; i < done; ++i) {
      if (failed.contains(i)) continue;
      recorded.insert(pending[i].second);
      back.send({pending[i].first, pending[i].second});
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(done));
    std::erase_if(copies, [&](const auto& copy) {
      if (recorded.contains(copy.second)) {
        back.send({copy.first, copy.second});
        return true;
      }
      return failed_paths.contains(copy.second);  // tried again with it next time
    });
    group_start = out.report.bytes_written;
  };
  while (auto item = queue.pop()) {
    auto& [id, message] = *item;
    const std::size_t before = filer->flushing() + filer->waiting();
    auto filed = mbox::file_prepared(*filer, message, out.report);
    if (filed) {
      if (filer->flushing() + filer->waiting() > before) {
        pending.emplace_back(id, *filed);
      } else if (std::ranges::any_of(pending, [&](const auto& p) { return p.second == *filed; })) {
        copies.emplace_back(id, *filed);
      } else {
        back.send({id, std::move(*filed)});
      }
    } else {
      refused(id, filed.error());
    }
    if (filer->waiting() >= kGroupMessages || out.report.bytes_written - group_start >= kGroupBytes) end_group(false);
  }
  end_group(true);
  if (auto saved = filer->save(); !saved) out.failure = saved.error();
}

// Writes the saves on the way beside the downloads: each save's text is taken at its
// message, and the file is written on a thread of its own while the next messages are
// fetched (a whole state of 20,000 messages is megabytes to bring to the disk). A save
// waits for the one before it; the first failure is kept.
class Saver {
public:
  Saver(const pemrik_core::Drive& drive, std::string_view key) : drive_(drive), key_(key) {}
  ~Saver() { (void)wait(); }
  Saver(const Saver&) = delete;
  Saver& operator=(const Saver&) = delete;

  void save(std::string text) {
    if (wait()) return;
    writing_ = std::async(std::launch::async,
                          [this, text = std::move(text)] { return state::save_text(drive_, key_, text); });
  }
  // The failure of a save that has ended, without waiting for one that runs.
  const std::optional<Error>& failed() {
    if (writing_.valid() && writing_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) take();
    return failure_;
  }
  // Waits for the save that runs: its failure, or an earlier one.
  const std::optional<Error>& wait() {
    if (writing_.valid()) take();
    return failure_;
  }

private:
  void take() {
    if (auto done = writing_.get(); !done && !failure_) failure_ = std::move(done.error());
  }

  const pemrik_core::Drive& drive_;
  std::string key_;
  std::future<Status> writing_;
  std::optional<Error> failure_;
};

}  // namespace

std::string listing_query(std::optional<year_month_day> date) {
  std::string query = "-in:drafts";
  if (date) {
    query += fmt::format(" after:{:04}/{:02}/{:02}", static_cast<int>(date->year()),
                         static_cast<unsigned>(date->month()), static_cast<unsigned>(date->day()));
  }
  return query;
}

Result<Listing> full_list(const google::Google& client, std::string_view mailbox, const SyncOptions& options,
                          std::optional<year_month_day> date, const Reporter& report) {
  auto point = profile_history_id(client, mailbox);
  if (!point) return fail(point.error());
  Listing out;
  out.history_id = *point;
  const std::string query = listing_query(date);
  std::optional<std::string> token;
  std::set<std::string> tokens;
  for (;;) {
    auto page = list_page(client, mailbox, query, token);
    if (!page) return fail(page.error());
    out.ids.insert(out.ids.end(), page->ids.begin(), page->ids.end());
    report("Listing your mailbox", out.ids.size(), 0);
    if (options.max_messages && out.ids.size() >= *options.max_messages) {
      out.complete = out.ids.size() == *options.max_messages && !page->next;
      out.ids.resize(*options.max_messages);
      return out;
    }
    if (!page->next) return out;
    // A token met before would lead round the same pages for ever.
    if (!tokens.insert(*page->next).second) return fail(google::paging_loop());
    token = page->next;
  }
}

Result<Listing> history(const google::Google& client, std::string_view mailbox, std::string_view start) {
  Listing out;
  out.history_id = std::string(start);
  std::set<std::string> seen;
  std::optional<std::string> token;
  std::set<std::string> tokens;
  for (;;) {
    auto page = history_page(client, mailbox, start, token);
    if (!page) return fail(page.error());
    for (const auto& ref : page->added) {
      if (skipped_label(ref.labelIds)) continue;
      if (seen.insert(ref.id).second) out.ids.push_back(ref.id);
    }
    if (page->history_id) out.history_id = page->history_id;
    if (!page->next) return out;
    if (!tokens.insert(*page->next).second) return fail(google::paging_loop());
    token = page->next;
  }
}

std::vector<std::string> fetch_list(const std::vector<std::string>& listed, const GmailState& state) {
  std::vector<std::string> out;
  std::set<std::string> taken;
  for (const auto& id : listed) {
    if (!state.fetched.contains(id) && taken.insert(id).second) out.push_back(id);
  }
  for (const auto& id : state.retry) {
    if (!state.fetched.contains(id) && taken.insert(id).second) out.push_back(id);
  }
  return out;
}

Result<Report> sync_gmail(const services::GooglePart& part) {
  const google::Google& client = part.client;
  const Reporter report_progress = [&](std::string_view phase, std::uint64_t done, std::uint64_t total) {
    if (part.progress) part.progress(Progress{part.account, "gmail", std::string(phase), done, total});
  };
  if (part.gmail_live && part.recent_days == 0) {
    auto cleared = clear_copies(client, part.drive, part.vault, part.account, [&](std::uint64_t total) {
      report_progress("Removing copied email (it's read live now)", 0, total);
    });
    if (!cleared) return fail(cleared.error());
    return Report{};
  }
  const std::string base = mailbox(client);
  const std::string key = state_key(part.vault, part.account);
  auto loaded = load_gmail_state(part.drive, key);
  if (!loaded) return fail(loaded.error());
  GmailState state = std::move(*loaded);
  report_progress("Checking for new email", 0, 0);

  std::optional<year_month_day> window;
  std::optional<year_month_day> date = part.options.since;
  if (part.gmail_live) {
    window = services::window_start(part.recent_days);
    if (!date || *date <= *window) date = window;
    state.recent_only = true;
  } else if (state.recent_only) {
    // Back to a whole copy: list everything again, fetching what the window passed over.
    state.history_id.reset();
    std::erase_if(state.fetched, [&](const std::string& id) { return !state.paths.contains(id); });
    state.recent_only = false;
  }

  auto names = labels(client, base);
  if (!names) return fail(names.error());
  Result<Listing> listing = fail(error::NotFound{""});
  if (state.history_id) listing = history(client, base, *state.history_id);
  if (!state.history_id || (!listing && listing.error().is<error::NotFound>())) {
    listing = full_list(client, base, part.options, date, report_progress);
  }
  if (!listing) return fail(listing.error());

  const std::vector<std::string> list = fetch_list(listing->ids, state);
  const std::uint64_t total = list.size();

  Channel<ToFile> queue(kFilingQueue);
  Mailbox<Filing> back;
  Filed filed;
  std::thread filing([&] {
    try {
      file_messages(part, queue, back, filed);
    } catch (const std::exception& e) {
      filed.abnormal = e.what();
      queue.leave();
    } catch (...) {
      filed.abnormal = "an unknown failure";
      queue.leave();
    }
  });

  LinkedClient linked(client);
  std::vector<std::string> done_list, decode_failures, retry_messages;
  bool expired = false, stopped = false;
  std::optional<Error> checkpoint;
  std::optional<std::string> abnormal;
  std::uint64_t handled = 0;
  Saver saver(part.drive, key);
  // Each message is fetched, decoded, parsed and laid out on the fetch threads; this thread
  // only hands it on to the filer.
  run_bounded<Fetched>(
      list.size(), part.options.fetches,
      [&](std::size_t i) { return fetch_one(linked.client(), base, list[i], *names); },
      [&](std::size_t i, Fetched&& answer) {
        ++handled;
        const std::string& id = list[i];
        if (answer.message) {
          if (!queue.push({id, std::move(*answer.message)})) return false;  // the filer has gone
        } else if (answer.abnormal) {
          abnormal = std::move(answer.abnormal);
          return false;
        } else if (answer.skipped) {
          done_list.push_back(id);
        } else if (answer.undecodable) {
          decode_failures.push_back(std::move(*answer.undecodable));
          done_list.push_back(id);
        } else if (answer.failure->is<error::NotFound>()) {
          done_list.push_back(id);
        } else if (answer.failure->is<error::SignInExpired>()) {
          expired = true;
          return false;
        } else if (answer.failure->is<error::Stopped>()) {
          stopped = true;
          return false;
        } else {
          retry_messages.push_back(fmt::format("{} (will try again next time)", answer.failure->message()));
        }
        if (handled % kProgressEvery == 0 || handled == total) report_progress("Downloading email", handled, total);
        if (handled % kSaveEvery == 0) {
          state.note_filed(back.take());
          saver.save(to_text(state));
        }
        if (const auto& failed = saver.failed()) {
          checkpoint = *failed;
          return false;
        }
        if (handled % kProgressEvery == 0 && state::paused(part.drive, "google", part.account)) return false;
        return true;
      },
      [&] { linked.stop(); });
  // The last save on the way has reached its file before the state is written again below.
  if (const auto& failed = saver.wait(); failed && !checkpoint) checkpoint = *failed;
  queue.close();
  filing.join();
  if (checkpoint) return fail(*checkpoint);
  if (!filed.abnormal) filed.abnormal = std::move(abnormal);
  if (filed.abnormal) return fail(error::Api{fmt::format("filing the email ended unexpectedly: {}", *filed.abnormal)});
  if (filed.failure) return fail(error::Drive{*filed.failure});

  state.note_filed(back.take());
  state.fetched.insert(done_list.begin(), done_list.end());
  Report report = std::move(filed.report);
  report.warnings.insert(report.warnings.end(), decode_failures.begin(), decode_failures.end());
  std::set<std::string> retry;
  for (const auto& id : list) {
    if (!state.fetched.contains(id)) retry.insert(id);
  }
  for (const auto& id : state.retry) {
    if (!state.fetched.contains(id)) retry.insert(id);
  }
  state.retry = std::move(retry);
  if (!expired && !stopped && listing->complete && listing->history_id) state.history_id = listing->history_id;
  if (auto saved = save_gmail_state(part.drive, key, state); !saved) return fail(saved.error());
  if (expired) return fail(error::SignInExpired{});
  if (stopped) return fail(error::Stopped{});

  std::size_t removed = 0;
  if (window) {
    auto outcome =
        remove_outside_window(client, part.drive, part.vault, part.account, state, *window, part.recent_days);
    if (!outcome) return fail(outcome.error());
    removed = outcome->removed;
    if (outcome->info) report.info.push_back(std::move(*outcome->info));
  }
  if (report.added > 0 || removed > 0) pemrik_core::live::clear_cache();
  report.warnings.insert(report.warnings.end(), retry_messages.begin(), retry_messages.end());
  report.warnings.insert(report.warnings.end(), filed.retry_texts.begin(), filed.retry_texts.end());
  report_progress("Up to date", total, total);
  return report;
}

}  // namespace pemrik_sync::gmail
