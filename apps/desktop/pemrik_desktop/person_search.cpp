/*
 * Runs a face search over a drive in two ways that share one search call and one activity logger:
 * as the owner, answering the result alone, and for an Ask chat, narrowed to the chosen vaults and
 * stored as a question and its answer. In both, the outcome is logged before a failure is
 * returned, so a failed search leaves an entry too. The chat path checks its input first, searches
 * without the chat file lock, and takes that lock for the reload, the two pushes and the save.
 */
#include "pemrik_desktop/person_search.hpp"

#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_core/activity.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/vpath.hpp"

#include <algorithm>

namespace pemrik_desktop {

namespace chats = pemrik_core::chats;
namespace faces = pemrik_core::faces;
using nlohmann::ordered_json;

namespace {

// Bounds a title made from the question, which contains the searched name at whatever length it
// was given.
constexpr std::size_t kLongestTitle = 80;

// A default-constructed value is JSON null, so the key stays in the reply even when there is no
// id.
ordered_json id_or_null(const std::optional<std::string>& id) { return id ? ordered_json(*id) : ordered_json(); }

// The answer's one step: the search's arguments, its matches with their counts, and its label.
// A photo search also keeps the id of the face it looked for, so that the stored answer can
// name the person from it after the chat is loaded again.
chats::ToolPart find_person_step(const PersonSearch& search, const faces::SearchResult& result) {
  ordered_json args = ordered_json::object();
  if (search.face) args["face"] = *search.face;
  if (search.name) args["name"] = *search.name;
  // With no face chosen, index 0 is used. The bounds check covers an image without faces and an
  // index past the end: with `face` 2 and two faces found, 2 < 2 is false and no id is written.
  if (const auto chosen = search.face.value_or(0); search.image && chosen < result.faces.size())
    args["face_id"] = result.faces[chosen].id;
  const auto borderline = static_cast<std::size_t>(std::ranges::count_if(
      result.matches, [](const auto& match) { return match.classification == "borderline"; }));
  const auto count = result.matches.size();
  ordered_json output;
  output["borderline_count"] = borderline;
  output["count"] = count;
  // Both numbers come from the same list, so this can't go below zero: 12 matches with 3
  // borderline give a count of 12 and a match_count of 9.
  output["match_count"] = count - borderline;
  output["matches"] = ordered_json::parse(faces::to_json_text(result))["matches"];
  chats::ToolPart step;
  step.id = chats::new_id();
  step.name = "find_person";
  step.args = json_text(args);
  step.output = json_text(output);
  step.error = false;
  step.label = "Found " + std::to_string(count) + " photos · " + std::to_string(borderline) + " borderline";
  return step;
}

// The activity entry of one person search: the match paths, or the failure's sentence.
std::expected<void, std::string> log_search(const pemrik_core::Drive& drive, std::string client,
                                            const pemrik_core::Result<faces::SearchResult>& found) {
  // The entry gets either paths or an error; a search that succeeds without a match has neither.
  auto entry = pemrik_core::activity::Event::make(std::move(client), "find_person", "Looked for a person in photos");
  if (found)
    for (const auto& match : found->matches) entry.paths.push_back(match.path.str());
  else
    entry.error = err(found.error());
  if (auto logged = pemrik_core::activity::record(drive, entry); !logged) return std::unexpected(err(logged.error()));
  return {};
}

}  // namespace

std::expected<faces::SearchResult, std::string> find_person_logged(const pemrik_core::Drive& drive,
                                                                   const std::optional<std::string>& image,
                                                                   std::optional<std::uint64_t> face,
                                                                   const std::optional<std::string>& name) {
  auto found = faces::tool(drive, pemrik_core::Access::owner(), image.value_or(""), "", face, name.value_or(""), false);
  // Logged before `found` is checked, so when the search and the log both fail, the log's error is
  // the one returned.
  if (auto logged = log_search(drive, "you", found); !logged) return std::unexpected(logged.error());
  if (!found) return std::unexpected(err(found.error()));
  return std::move(*found);
}

std::string to_json_text(const PhotoSearchReply& reply) {
  ordered_json out;
  out["chatId"] = id_or_null(reply.chat_id);
  out["userId"] = id_or_null(reply.user_id);
  out["replyId"] = id_or_null(reply.reply_id);
  out["result"] = ordered_json::parse(faces::to_json_text(reply.result));
  return json_text(out);
}

std::expected<PhotoSearchReply, std::string> direct_photo_search_with(
    const pemrik_core::Drive& drive, const chats::Chat& chat, bool existed, const std::optional<std::string>& parent_id,
    const PersonSearch& search, const std::atomic<bool>& stop, bool include_archive, std::mutex& chat_file) {
  auto settings = drive.config();
  if (!settings) return std::unexpected(err(settings.error()));
  // The empty list needs its own test: `all_of` over nothing is true and would let a search
  // without vaults through.
  const bool known = !search.vaults.empty() && std::ranges::all_of(search.vaults, [&](const auto& id) {
    return std::ranges::any_of(settings->vault, [&](const auto& vault) { return vault.id == id; });
  });
  if (!known) return std::unexpected("Choose vaults to search in.");
  // The question goes under the given message, else under the chat's current one. With neither, it
  // is stored without a parent.
  const auto parent = parent_id ? parent_id : chat.current;
  if (parent && std::ranges::none_of(chat.messages, [&](const auto& m) { return m.id == *parent; }))
    return std::unexpected("That message is gone.");

  // The search runs with an app's rights, not the owner's: the allow list gets one path per chosen
  // vault, made from the vault's id.
  pemrik_core::access::AppRights rights{"pemrik-ask", "Ask in Pemrik", {}, {}};
  for (const auto& id : search.vaults) {
    auto path = pemrik_core::vpath::join(pemrik_core::VPath(), id);
    if (!path) return std::unexpected(err(path.error()));
    rights.allow.push_back(std::move(*path));
  }
  const auto access = pemrik_core::Access::of_app(std::move(rights));
  auto found = faces::tool(drive, access, search.image.value_or(""), "", search.face, search.name.value_or(""),
                           include_archive);

  // The built-in ask client made the search, so the activity log names it, not the user.
  if (auto logged = log_search(drive, "pemrik-ask", found); !logged) return std::unexpected(logged.error());
  if (!found) return std::unexpected(err(found.error()));
  // Read once, after logging and before storing: a stop during the search leaves an activity entry
  // but no change to the chat, and a later one doesn't undo the save.
  if (stop.load()) return std::unexpected("Photo search stopped.");
  // Several faces and none chosen: nothing is stored, and the result carries the faces so that the
  // caller can search again with `face` set. The chat id is null for a chat that wasn't loaded
  // from the drive.
  if (found->faces.size() > 1 && !search.face)
    return PhotoSearchReply{existed ? std::optional(chat.id) : std::nullopt, std::nullopt, std::nullopt, *found};

  // Held until the return, so that no other holder of this mutex can write the chat between the
  // reload and the save.
  std::lock_guard hold(chat_file);
  chats::Chat stored = chat;
  if (existed) {
    auto again = chats::load(drive, chat.id);
    if (!again) {
      // Deleted meanwhile: writing the copy in hand would bring the chat back.
      if (again.error().is<pemrik_core::error::NotFound>()) return std::unexpected(err(again.error()));
    } else {
      // The chat may have gained messages while the search ran; adding to the fresh copy keeps
      // them.
      stored = std::move(*again);
    }
  }
  const std::string question =
      search.name ? "Find photos of " + *search.name + "." : std::string("Find photos of this person.");
  if (!existed || stored.title == "New chat") stored.title = pemrik_core::unicode::first_characters(question, kLongestTitle);
  auto asked = chats::Message::make(chats::Role::User, parent, {chats::TextPart{question}});
  asked.scope = search.vaults;
  // The question is pushed first because the answer needs its id as parent.
  const auto user_id = stored.push(std::move(asked));
  auto answered = chats::Message::make(chats::Role::Assistant, user_id, {find_person_step(search, *found)});
  for (const auto& match : found->matches) answered.sources.push_back(match.path.str());
  const auto reply_id = stored.push(std::move(answered));
  if (auto saved = chats::save(drive, stored); !saved) return std::unexpected(err(saved.error()));
  return PhotoSearchReply{stored.id, user_id, reply_id, *found};
}

}  // namespace pemrik_desktop
