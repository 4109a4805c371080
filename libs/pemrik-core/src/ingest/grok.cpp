/*
 * Files a conversation as a Markdown document and uses the recorded state to decide whether to
 * write at all. `file_conversation` fingerprints the content, looks the conversation up by id, and
 * then either counts it as unchanged or settles on a path, renders and writes. Path and
 * fingerprint are recorded only after the write succeeded, so a failed write is tried again on the
 * next import.
 */
#include "pemrik_core/ingest/grok.hpp"

#include "pemrik_core/ingest/doc.hpp"
#include "pemrik_core/naming.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <system_error>

namespace pemrik_core::ingest::grok {
namespace {

std::int64_t seconds(std::chrono::sys_seconds at) { return at.time_since_epoch().count(); }

std::optional<std::chrono::sys_seconds> last_turn_time(const Conversation& conversation) {
  // Goes backwards past turns without a time, so the result is the last time in turn order, not
  // necessarily the latest one.
  for (auto it = conversation.turns.rbegin(); it != conversation.turns.rend(); ++it)
    if (it->time) return it->time;
  return std::nullopt;
}

std::string stamp(std::int64_t at) {
  const auto local = local_time(at);
  if (!local) return {};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", local->year, local->month, local->day, local->hour,
                     local->minute);
}

// The place of a new document: "{YYYY}/{MM}/{DD} {title}.md", or "undated/{title}.md".
Result<VPath> new_place(const Drive& drive, const VPath& folder, const Conversation& conversation) {
  VPath at = folder;
  std::string stem;
  // Only the creation time decides the folder. If it is missing or cannot be turned into local
  // time, the document goes to "undated", even when its turns have times.
  const auto local = conversation.created ? local_time(seconds(*conversation.created)) : std::nullopt;
  if (local) {
    const auto parts = date_parts(std::chrono::year_month_day{std::chrono::year(local->year),
                                                              std::chrono::month(local->month),
                                                              std::chrono::day(local->day)});
    for (const auto& name : {parts[0], parts[1]}) {
      auto deeper = vpath::join(at, name);
      if (!deeper) return deeper;
      at = *deeper;
    }
    stem = parts[2] + " " + conversation.title;
  } else {
    auto deeper = vpath::join(at, "undated");
    if (!deeper) return deeper;
    at = *deeper;
    stem = conversation.title;
  }
  // The extension is added after sanitizing, so shortening or cleaning the stem cannot damage it.
  return unique_child(drive, at, naming::sanitize(stem, 120) + ".md");
}

}  // namespace

// The id, `created`, `updated` and the service are left out, so a change in those alone does not
// cause a rewrite. Any change to how this text is put together alters the stored fingerprints'
// counterparts and makes recorded conversations be written again.
std::string fingerprint(const Conversation& conversation) {
  std::string text = conversation.title;
  for (const auto& turn : conversation.turns) {
    // The NUL keeps neighbouring fields apart: without it, speaker "ab" with text "c" could run
    // together like "a" with "bc" around the same time value.
    text += '\0';
    text += turn.speaker;
    text += '\0';
    text += std::to_string(turn.time ? seconds(*turn.time) : 0);
    text += '\0';
    text += turn.text;
  }
  return fnv1a_hex(text);
}

std::string render(const Conversation& conversation, std::string_view service) {
  doc::Doc document;
  std::string updated;
  if (conversation.updated) {
    updated = rfc3339_local(seconds(*conversation.updated));
  } else if (auto last = last_turn_time(conversation)) {
    updated = rfc3339_local(seconds(*last));
  }
  document.front = {
      {"service", std::string(service)},
      {"title", conversation.title},
      {"created", conversation.created ? rfc3339_local(seconds(*conversation.created)) : std::string()},
      {"updated", updated},
      {"messages", static_cast<std::uint64_t>(conversation.turns.size())},
      {"conversation_id", conversation.id},
  };
  document.title = conversation.title;
  for (const auto& turn : conversation.turns) {
    // A timed turn starts like "**User** · 2024-03-05 09:07"; one without a time has the speaker
    // alone.
    const auto when = turn.time ? " \u00b7 " + stamp(seconds(*turn.time)) : std::string();
    document.body += fmt::format("**{}**{}\n\n{}\n\n", turn.speaker, when, trim(turn.text));
  }
  return document.render();
}

Status file_conversation(const Drive& drive, const VPath& folder, std::string_view service,
                         const Conversation& conversation, state::SourceState& state, std::string_view source,
                         Report& report) {
  const auto print = fingerprint(conversation);
  std::optional<VPath> path;
  if (auto it = state.items.find(conversation.id); it != state.items.end()) {
    // A recorded path that does not parse leaves `path` empty, and the conversation is then placed
    // like a new one.
    if (auto recorded = vpath::parse(it->second.path)) {
      std::error_code ec;
      // Both conditions must hold, so a document deleted from disk is written again even if its
      // content is the same. With `ec` a failed check does not throw but counts as missing.
      if (it->second.version == print && std::filesystem::exists(vpath::to_os(*recorded, drive.root()), ec)) {
        ++report.unchanged;
        return {};
      }
      // A changed conversation keeps its recorded place even under a new title or creation date,
      // so no second document appears beside the first.
      path = *recorded;
    }
  }
  if (!path) {
    auto place = new_place(drive, folder, conversation);
    if (!place) return fail(place.error());
    path = *place;
  }
  // The file time prefers `updated`, then the last timed turn, then `created`. The front matter's
  // "updated" has no such last step and stays empty instead.
  Mtime mtime;
  if (conversation.updated) {
    mtime = seconds(*conversation.updated);
  } else if (auto last = last_turn_time(conversation)) {
    mtime = seconds(*last);
  } else if (conversation.created) {
    mtime = seconds(*conversation.created);
  }
  if (auto put = doc::put_text(drive, *path, render(conversation, service), mtime, report); !put) return put;
  return state.record(drive, source, conversation.id, state::ItemState{path->str(), print});
}

std::string title_or_default(std::optional<std::string_view> title) {
  if (title) {
    // A title whose words come out empty is treated like a missing one.
    if (auto words = doc::one_line(*title); !words.empty()) return words;
  }
  return "Untitled conversation";
}

}  // namespace pemrik_core::ingest::grok
