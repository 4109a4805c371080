/*
 * Brings a Claude export into the drive: it sorts the archive's entries into kinds, reads
 * conversations, projects and memories, and files them by account. import drives the run, with
 * Lists picking the files, FileRead collecting what one conversations file holds and judging which
 * service it came from, and read_conversation turning one element into a record. Reading comes
 * before the first use of the drive, so an archive that yields none of the three kinds is refused
 * with nothing filed. Files that a manifest names but the archive lacks cause only a warning when
 * something else could be read.
 */
#include "pemrik_core/ingest/chats/claude.hpp"

#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/json_stream.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/chats/claude_message.hpp"
#include "pemrik_core/ingest/chats/conversation_files.hpp"
#include "pemrik_core/ingest/chats/claude_projects.hpp"
#include "pemrik_core/ingest/read/json_fields.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace pemrik_core::ingest::chats::claude {
namespace {

using json = nlohmann::json;
using json_fields::member;
using json_fields::text_at;

// The export's entries of one kind, chosen by the lower-cased entry name, in byte order.
struct Lists {
  std::vector<std::string> conversations, users, projects, memories, manifests;

  // The tests are independent, so one entry can land in two lists: "projects/memories.json" counts
  // as a project file and as a memory file. The entry's own spelling is stored, not the lowered
  // one, because that name is used later to read it.
  explicit Lists(const filing::archive::Archive& archive) {
    for (const auto& entry : archive.entries()) {
      const auto lowered = unicode::lower(entry.name);
      const auto name = filing::archive::file_name(lowered);
      const auto folder = filing::archive::file_name(filing::archive::parent(lowered));
      const bool json_file = lowered.ends_with(".json");
      if (name == "conversations.json" || numbered_part(entry.name, "conversations-", ".json"))
        conversations.push_back(entry.name);
      if (name == "users.json") users.push_back(entry.name);
      if (name == "projects.json" || (json_file && folder == "projects"))
        projects.push_back(entry.name);
      if (name == "memories.json" || (json_file && folder == "memories"))
        memories.push_back(entry.name);
      if (name.starts_with("manifest") && name.ends_with(".json")) manifests.push_back(entry.name);
    }
    // Sorting makes the result independent of the archive's own order. For manifests it also
    // decides which one manifest_names tries first.
    for (auto* list : {&conversations, &users, &projects, &memories, &manifests}) std::sort(list->begin(), list->end());
  }
};

// What one conversations file held.
struct FileRead {
  bool claude = false;
  bool deepseek = false;
  bool mapping = false;
  bool any = false;
  std::uint64_t skipped = 0;
  // The second value is the owner's account id as the element gives it, absent when it gives none.
  std::vector<std::pair<grok::Conversation, std::optional<std::string>>> conversations;

  // The conversation made of the element, if any.
  grok::Conversation* add(const json& element) {
    // Set for an element of any type, so kind can tell an empty array from a file whose elements
    // couldn't be read.
    any = true;
    if (element.is_object()) {
      // The flags are gathered before the element is read as a conversation, so a skipped one
      // still helps kind to name the service.
      claude = claude || element.contains("chat_messages");
      // DeepSeek's conversations carry "inserted_at" even where their messages have no fragments.
      deepseek = deepseek || element.contains("inserted_at");
      if (const auto* map = member(element, "mapping")) {
        mapping = true;
        if (map->is_object())
          for (const auto& [key, node] : map->items()) {
            const auto* message = member(node, "message");
            if (message && message->is_object() && message->contains("fragments")) deepseek = true;
          }
      }
    }
    std::optional<std::string> account;
    auto conversation = read_conversation(element, account);
    if (!conversation) {
      ++skipped;
      return nullptr;
    }
    // The pointer leads into the vector, and the next add may move its storage, so it must not be
    // kept beyond that.
    return &conversations.emplace_back(std::move(*conversation), std::move(account)).first;
  }

  // A file with an empty array counts as Claude's.
  FileKind kind() const {
    if (!any || claude) return {true, std::nullopt};
    // DeepSeek files can have a "mapping" too, so this test has to come before the one for
    // ChatGPT. A single element with "chat_messages" has already made the whole file Claude's.
    if (deepseek) return {false, "DeepSeek"};
    if (mapping) return {false, "ChatGPT"};
    return {};
  }
};

// The names a manifest lists, from the first one that lists any.
std::optional<std::vector<std::string>> manifest_names(filing::archive::Archive& archive, const std::vector<std::string>& files) {
  for (const auto& file : files) {
    auto value = archive.read_json(file);
    if (!value || !value->is_object()) continue;
    const auto* data = member(*value, "data_files");
    if (!data || !data->is_array()) continue;
    std::vector<std::string> names;
    for (const auto& entry : *data) {
      const auto* name = text_at(entry, "filename");
      if (!name) continue;
      // Only the last part of a listed path is kept, so folders written in the manifest play no
      // part when the names are compared.
      const auto last = filing::archive::file_name(filing::doc::strip(*name));
      if (!last.empty()) names.emplace_back(last);
    }
    // The first "data_files" array settles the result, even if no usable name came out of it. An
    // absent result means that no manifest had such an array.
    return names;
  }
  return std::nullopt;
}

Error refusal(std::string sentence) { return error::Import{std::move(sentence)}; }

}  // namespace

// Takes an array of users or a single user object. A user without an email is dropped; one without
// a "uuid" is kept, with its id left at the default.
std::vector<Account> users(const json& value) {
  std::vector<Account> out;
  auto one = [&](const json& element) {
    if (!element.is_object()) return;
    const auto* email = text_at(element, "email_address");
    // Tried only when "email_address" is missing; one that is present but blank drops the user.
    if (!email) email = text_at(element, "email");
    if (!email) return;
    const auto kept = filing::doc::strip(*email);
    if (kept.empty()) return;
    Account account;
    if (const auto* id = text_at(element, "uuid")) account.id = *id;
    account.email = std::string(kept);
    out.push_back(std::move(account));
  };
  if (value.is_array()) {
    for (const auto& element : value) one(element);
  } else {
    one(value);
  }
  return out;
}

// Absent without a "chat_messages" array or a uuid, and account_id is then left as it was. An
// empty array still gives a conversation, with no turns.
std::optional<grok::Conversation> read_conversation(const json& element, std::optional<std::string>& account_id) {
  const auto* messages = member(element, "chat_messages");
  if (!messages || !messages->is_array()) return std::nullopt;
  auto uuid = trimmed_field(element, "uuid");
  if (!uuid) return std::nullopt;

  std::vector<BranchNode> nodes;
  nodes.reserve(messages->size());
  // Each message gets a node, even one without ids or a time, so that a position from
  // newest_branch fits both nodes and messages.
  for (const auto& message : *messages)
    nodes.push_back(BranchNode{trimmed_field(message, "uuid"), trimmed_field(message, "parent_message_uuid"),
                               time_field(message, "created_at")});
  grok::Conversation conversation;
  // One object serves the whole branch and is handed to message_text message by message, in branch
  // order.
  Artifacts artifacts;
  for (const auto position : newest_branch(nodes, true)) {
    const json& message = (*messages)[position];
    const auto* sender = text_at(message, "sender");
    if (!sender || (*sender != "human" && *sender != "assistant")) continue;
    const bool from_user = *sender == "human";
    auto text = message_text(message, from_user, artifacts);
    if (text.empty()) continue;
    std::optional<std::chrono::sys_seconds> time;
    if (nodes[position].time) time = seconds_of(*nodes[position].time);
    conversation.turns.push_back(grok::Turn{from_user ? "You" : "Claude", time, std::move(text)});
  }
  conversation.id = std::move(*uuid);
  const auto* name = text_at(element, "name");
  conversation.title = grok::title_or_default(name ? std::optional<std::string_view>(*name) : std::nullopt);
  if (auto created = time_field(element, "created_at")) conversation.created = seconds_of(*created);
  if (auto updated = time_field(element, "updated_at")) conversation.updated = seconds_of(*updated);
  const json::json_pointer owner("/account/uuid");
  // Cleared first, so an id left by an earlier call can't pass for this conversation's owner.
  account_id.reset();
  if (element.contains(owner) && element.at(owner).is_string()) account_id = element.at(owner).get<std::string>();
  return conversation;
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& archive, const filing::Target& target) {
  filing::Report report;
  const Lists lists(archive);
  // Read before the rest because conversations, projects and memories are all matched to accounts
  // through it.
  const auto accounts = AccountFiles::read(archive, lists.users, users);

  std::vector<Filed> conversations;
  std::uint64_t skipped = 0;
  const auto [seen, other, first_error] =
      read_conversation_files<FileRead>(archive, lists.conversations, report, [&](const std::string& file, FileRead& read) {
        skipped += read.skipped;
        // The records are moved out, so read.conversations holds only emptied ones after this
        // loop.
        for (auto& [conversation, owner] : read.conversations) {
          auto email = accounts.email(file, owner);
          conversations.emplace_back(std::move(conversation), std::move(email));
        }
      });

  const auto projects = read_projects(archive, lists.projects, accounts, report);
  std::vector<Memory> memories = read_memories(archive, lists.memories, accounts, report);
  if (!lists.memories.empty() && memories.empty()) report.warnings.push_back("Claude's memory is in the export but couldn't be read");
  const auto manifest = manifest_names(archive, lists.manifests);
  // Stays empty when there is no manifest, so the warning about files not found can't arise then.
  std::vector<std::string> missing;
  if (manifest) {
    const auto names = archive.names();
    for (const auto& name : *manifest)
      if (!has_part(names, name)) missing.push_back(name);
  }

  // Refused only when all three kinds came up empty. The reasons are tried in order: a manifest
  // was found, the files look like another service's, nothing went wrong but nothing was
  // recognised, and last the first read error.
  if (!seen && projects.empty() && memories.empty()) {
    if (manifest) {
      // Names the files not found, or the whole list when none of them is missing.
      const auto& shown = missing.empty() ? *manifest : missing;
      return fail(refusal(fmt::format(
          "this is the list of files in your Claude export, not the export itself: download each file the email "
          "links to ({}), put them in one folder with this file, and pick that folder",
          first_names(shown, shown.size()))));
    }
    if (other) return fail(refusal(fmt::format("this looks like a {0} export, not Claude's: import it with {0}", *other)));
    if (!first_error)
      return fail(refusal(
          "this doesn't look like a Claude export: pick the .zip Claude emails you, or the folder with all the files "
          "it links to (conversations-000.zip and the others)"));
    return fail(*first_error);
  }

  // Goes to the front, ahead of the warnings that reading has already added.
  if (!missing.empty())
    report.warnings.insert(report.warnings.begin(),
                           fmt::format("Some files of your Claude export weren't found ({}). Download them from the "
                                       "email, put them in the folder with the others, and import that folder again.",
                                       first_names(missing, missing.size())));
  if (skipped > 0) report.warnings.push_back(fmt::format("{} conversations couldn't be read and were skipped", skipped));

  // Runs before items is built, so that places are made only for the copies that will be filed.
  conversations = newest_copies(std::move(conversations));
  // Places::make gets the accounts of everything to be filed in one list; only conversations bring
  // an id. It has to be filled before file_all takes the conversations by move.
  std::vector<std::pair<std::optional<std::string>, AccountKey>> items;
  for (const auto& [conversation, account] : conversations) items.emplace_back(conversation.id, account);
  for (const auto& project : projects) items.emplace_back(std::nullopt, project.creator);
  for (const auto& memory : memories) items.emplace_back(std::nullopt, memory.email);
  // The connector table must have a row named "claude", since the result is dereferenced at once.
  const auto& row = *connectors::find("claude");
  auto places = Places::make(drive, target, row, items);
  if (!places) return fail(places.error());
  // A failure in one of the filing steps ends the import there, and what earlier steps filed is
  // not undone here.
  if (auto filed = file_all(drive, *places, row, std::move(conversations), report); !filed) return fail(filed.error());
  auto files = file_projects(drive, *places, projects, memories, report);
  if (!files) return fail(files.error());
  if (auto filed = file_memories(drive, *places, projects, memories, report); !filed) return fail(filed.error());

  // One project with three files and a memory reads "Includes 1 project (3 files) and Claude's
  // memory." With neither, no line is added.
  std::vector<std::string> pieces;
  if (!projects.empty())
    pieces.push_back(fmt::format("{} project{} ({} file{})", projects.size(), projects.size() == 1 ? "" : "s", *files,
                                 *files == 1 ? "" : "s"));
  if (!memories.empty()) pieces.push_back("Claude's memory");
  if (!pieces.empty()) {
    std::string joined;
    for (const auto& piece : pieces) joined += (joined.empty() ? "" : " and ") + piece;
    report.info.push_back(fmt::format("Includes {}.", joined));
  }
  return report;
}

}  // namespace pemrik_core::ingest::chats::claude
