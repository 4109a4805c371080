/*
 * Turns the conversations files of a ChatGPT export into filed conversation documents. Each
 * element's message tree is cut down to one branch, and neighbouring messages of the same side are
 * joined into turns. The import keeps the newest copy of each conversation, settles the places,
 * copies the pictures out of the archive and hands the rest to the shared writer. That order
 * matters: the places are made from the final list, and the picture marks left in the turn texts
 * become paths inside those places. An export with no recognised file ends in a refusal, while
 * gaps and unreadable elements become warnings.
 */
#include "pemrik_core/ingest/chats/chatgpt.hpp"

#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/json_stream.hpp"
#include "pemrik_core/filing/spool.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/ingest/chats/chatgpt_message.hpp"
#include "pemrik_core/ingest/chats/conversation_files.hpp"
#include "pemrik_core/ingest/read/json_fields.hpp"
#include "pemrik_core/ingest/read/day_logs.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <unordered_set>

namespace pemrik_core::ingest::chats::chatgpt {
namespace {

using json = nlohmann::json;
using json_fields::member;
using json_fields::text_at;

// The result is dereferenced directly, so the connector table must hold this id.
const connectors::Connector& chatgpt_row() { return *connectors::find("chatgpt"); }

// The time sits on the message inside the node, so a node without a message has none.
std::optional<std::chrono::sys_seconds> message_time(const json& node) {
  const auto* message = member(node, "message");
  const auto* time = message ? member(*message, "create_time") : nullptr;
  return time ? unix_time(*time) : std::nullopt;
}

// One turn being built from consecutive pieces of the same side.
struct Turn {
  std::vector<std::string> pieces;
  // Gathered from all the pieces, but listed just under ChatGPT's turns.
  Sources sources;
  // The time of the first piece that has one.
  std::optional<std::chrono::sys_seconds> time;
  bool from_user = false;

  // Uses up the pieces, so it can be called on an rvalue alone. Blank pieces are dropped and the
  // others joined with an empty line: " Hi ", " " and "there" give "Hi\n\nthere".
  std::optional<grok::Turn> finish() && {
    std::string text;
    for (auto& piece : pieces) {
      const auto kept = filing::doc::strip(piece);
      if (kept.empty()) continue;
      if (!text.empty()) text += "\n\n";
      // The first piece, stripped in place, becomes the text: a long paste isn't copied.
      if (text.empty()) text = stripped(std::move(piece));
      else text += kept;
    }
    // Tested before the sources are added, so a turn that has sources but no text is dropped.
    if (text.empty()) return std::nullopt;
    if (!from_user) {
      if (auto listed = sources.render()) text += "\n\n" + *listed;
    }
    return grok::Turn{from_user ? "You" : "ChatGPT", time, std::move(text)};
  }
};

// Whether an element is a ChatGPT conversation and not another service's look-alike.
bool looks_like_chatgpt(const json& element) {
  // Other services also export a "mapping", so an "inserted_at" on the element or "fragments" in a
  // single message rules ChatGPT out. An empty mapping still counts as ChatGPT's.
  const auto* mapping = member(element, "mapping");
  if (!mapping || !mapping->is_object() || element.contains("inserted_at")) return false;
  for (const auto& [key, node] : mapping->items()) {
    const auto* message = member(node, "message");
    if (message && message->is_object() && message->contains("fragments")) return false;
  }
  return true;
}

// What one conversations file held.
struct FileRead {
  // The three flags build up over the elements: one matching element sets a flag for the whole
  // file.
  bool chatgpt = false;
  bool claude = false;
  bool mapping = false;
  // Counts the elements that gave no conversation, including those that aren't objects and those
  // without an id.
  std::uint64_t skipped = 0;
  std::vector<grok::Conversation> conversations;

  // The conversation made of the element, if any.
  grok::Conversation* add(const json& element) {
    if (element.is_object()) {
      claude = claude || element.contains("chat_messages");
      mapping = mapping || element.contains("mapping");
      chatgpt = chatgpt || looks_like_chatgpt(element);
    }
    const auto* map = member(element, "mapping");
    auto conversation = map && map->is_object() ? read_conversation(element) : std::nullopt;
    if (!conversation) {
      ++skipped;
      return nullptr;
    }
    // The pointer is good until the next add, which may move the vector's elements.
    return &conversations.emplace_back(std::move(*conversation));
  }

  // The order decides. ChatGPT wins in a mixed file, and since its files also set `mapping`, that
  // flag can mean DeepSeek only after the ChatGPT test has failed.
  FileKind kind() const {
    if (chatgpt) return {true, std::nullopt};
    if (claude) return {false, "Claude"};
    if (mapping) return {false, "DeepSeek"};
    return {};
  }
};

// The entries by last component, to find a picture's file among many.
class PictureIndex {
public:
  // Keeps a reference to the names and views into them, so the list must outlive the index and
  // stay unchanged.
  explicit PictureIndex(const std::vector<std::string>& names) : names_(names) {
    entries_.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) entries_.emplace_back(filing::archive::file_name(names[i]), i);
    std::sort(entries_.begin(), entries_.end());
  }

  // Finds the entry whose last component is the id, or the id followed by "-" or ".". For
  // "file-ab", "file-ab.png" and "file-ab-cat.jpg" match but "file-abc.png" doesn't. Among several
  // matches the earliest in the archive's list wins.
  std::optional<std::string> find(std::string_view id) const {
    if (id.empty()) return std::nullopt;
    std::optional<std::size_t> best;
    // Position 0 sorts before any other entry of the same name, so a name equal to the id is
    // included.
    auto it = std::lower_bound(entries_.begin(), entries_.end(), std::make_pair(id, std::size_t{0}));
    // Sorting puts the names that begin with the id side by side, so the first one that doesn't
    // ends the search.
    for (; it != entries_.end() && it->first.starts_with(id); ++it) {
      const auto rest = it->first.substr(id.size());
      // Skips instead of stopping, because a match may still follow: "file-ab c.png" sorts before
      // "file-ab.png".
      if (!rest.empty() && rest[0] != '-' && rest[0] != '.') continue;
      if (!best || it->second < *best) best = it->second;
    }
    if (!best) return std::nullopt;
    return names_[*best];
  }

private:
  const std::vector<std::string>& names_;
  std::vector<std::pair<std::string_view, std::size_t>> entries_;
};

// Copies the pictures the conversations show into each account's "images" folder and puts
// their lines where the marks stood.
Status save_images(const Drive& drive, filing::archive::Archive& archive, const Places& places, std::vector<Filed>& conversations,
                   filing::Report& report) {
  // A parked text may hold pictures too: it is fetched, and parked again once they are named.
  auto needs = [](const Filed& item) {
    // A parked text counts as needing work because its content can't be searched until it is
    // fetched.
    return std::any_of(item.first.turns.begin(), item.first.turns.end(), [](const grok::Turn& turn) {
      return turn.parked || turn.text.find('\x01') != std::string::npos;
    });
  };
  if (std::none_of(conversations.begin(), conversations.end(), needs)) return {};
  day_logs::Attachments copier(archive);
  filing::Report pictures;
  const auto names = archive.names();
  const PictureIndex index(names);
  for (auto& item : conversations) {
    if (!needs(item)) continue;
    auto& [conversation, account] = item;
    // The id goes along so that a conversation filed earlier gets its pictures in the folder it
    // already has.
    const auto place = places.of(conversation.id, account, "chatgpt");
    auto folder = vpath::join(place.folder, "images");
    if (!folder) return fail(folder.error());
    filing::Mtime time;
    if (conversation.created) time = conversation.created->time_since_epoch().count();
    for (auto& turn : conversation.turns) {
      std::optional<filing::spool::Parked> parked = std::move(turn.parked);
      // A moved-from optional still holds a value, so without the reset the turn would pass for
      // parked while its text is in memory.
      turn.parked.reset();
      if (parked) {
        auto fetched = parked->fetch();
        if (!fetched) return fail(fetched.error());
        // Without marks the old parked entry goes back as it was, and nothing is written to the
        // spool again.
        if (fetched->find('\x01') == std::string::npos) {
          turn.parked = std::move(parked);
          continue;
        }
        turn.text = std::move(*fetched);
      }
      // Each mark holds a picture's id. A picture that isn't in the export, or that gives no path,
      // becomes a plain "[image]", while an error from the copier ends the import.
      auto text = filing::doc::replace_marks(turn.text, [&](std::string_view id) -> Result<std::string> {
        const auto entry = index.find(id);
        if (!entry) return std::string("[image]");
        auto saved = copier.save(drive, *entry, *folder, time, pictures);
        if (!saved) return fail(saved.error());
        if (!*saved) return std::string("[image]");
        auto path = vpath::join(*folder, **saved);
        if (!path) return std::string("[image]");
        return fmt::format("[image: {}]", path->str());
      });
      if (!text) return fail(text.error());
      turn.text = std::move(*text);
      if (parked) {
        // The text has changed, so it is parked as a new entry in the same spool.
        auto again = parked->spool->park(turn.text);
        if (!again) return fail(again.error());
        turn.parked = std::move(*again);
        // Swapping with an empty string releases the buffer, which clear() may keep, so long texts
        // don't pile up in memory.
        std::string().swap(turn.text);
      }
    }
  }
  add_saved_files(report, pictures, "picture");
  return {};
}

Error refusal(std::string sentence) { return error::Import{std::move(sentence)}; }

}  // namespace

bool is_conversations_file(std::string_view name) {
  return name == "conversations.json" || numbered_part(name, "conversations-", ".json").has_value();
}

// Gives one account at most. The e-mail address is required and the id is optional.
std::vector<Account> user(const json& value) {
  const auto* email = text_at(value, "email");
  if (!email) return {};
  const auto kept = filing::doc::strip(*email);
  if (kept.empty()) return {};
  Account account;
  if (const auto* id = text_at(value, "id")) account.id = *id;
  account.email = std::string(kept);
  return {std::move(account)};
}

// Gives the nodes of one branch, root first, as pointers into the conversation, which must outlive
// them. With a usable "current_node" the branch is the path up from it: if c and d both answer b,
// b answers a and c is current, the result is a, b, c and d is left out. Otherwise the branch with
// the newest leaf is taken.
std::vector<const json*> branch(const json& conversation) {
  std::vector<const json*> out;
  const auto* mapping = member(conversation, "mapping");
  if (!mapping || !mapping->is_object()) return out;
  const auto* current = text_at(conversation, "current_node");
  if (current && mapping->contains(*current)) {
    std::unordered_set<std::string_view> visited;
    std::string_view at = *current;
    while (true) {
      // Parents that form a loop would keep the walk going for ever; a node met twice ends it.
      if (!visited.insert(at).second) break;
      const auto it = mapping->find(at);
      // A parent missing from the mapping ends the walk, and the nodes found so far are kept.
      if (it == mapping->end()) break;
      out.push_back(&*it);
      const auto* parent = text_at(*it, "parent");
      if (!parent) break;
      at = *parent;
    }
    std::reverse(out.begin(), out.end());
    return out;
  }
  // The two lists run in step, so a position in one names the same node in the other.
  std::vector<BranchNode> nodes;
  std::vector<const json*> values;
  for (const auto& [key, node] : mapping->items()) {
    BranchNode branch_node;
    branch_node.id = key;
    if (const auto* parent = text_at(node, "parent")) branch_node.parent = *parent;
    if (auto time = message_time(node)) branch_node.time = Time(*time);
    nodes.push_back(std::move(branch_node));
    values.push_back(&node);
  }
  // The mapping is walked in key order, not in the order of the talk, so implied parents would tie
  // together unrelated nodes.
  for (const auto position : newest_branch(nodes, false)) out.push_back(values[position]);
  return out;
}

// Needs a mapping and an id that isn't blank. "conversation_id" is preferred, and "id" is used
// when that is absent or blank. A conversation with no usable turns is still returned, with an
// empty list.
std::optional<grok::Conversation> read_conversation(const json& element) {
  const auto* mapping = member(element, "mapping");
  if (!mapping || !mapping->is_object()) return std::nullopt;
  std::string id;
  if (const auto* given = text_at(element, "conversation_id")) id = std::string(filing::doc::strip(*given));
  if (id.empty()) {
    if (const auto* given = text_at(element, "id")) id = std::string(filing::doc::strip(*given));
  }
  if (id.empty()) return std::nullopt;

  std::vector<Turn> turns;
  for (const json* node : branch(element)) {
    auto piece = read_message(*node);
    // A node without a readable message doesn't end a turn: two ChatGPT messages around it are
    // joined into one.
    if (!piece) continue;
    const auto time = message_time(*node);
    if (!turns.empty() && turns.back().from_user == piece->from_user) {
      auto& turn = turns.back();
      turn.pieces.push_back(std::move(piece->text));
      turn.sources.extend(piece->sources.pairs());
      // A later piece fills in the time only when the earlier ones had none.
      if (!turn.time) turn.time = time;
      continue;
    }
    Turn turn;
    turn.pieces.push_back(std::move(piece->text));
    turn.sources = std::move(piece->sources);
    turn.time = time;
    turn.from_user = piece->from_user;
    turns.push_back(std::move(turn));
  }

  grok::Conversation conversation;
  conversation.id = std::move(id);
  const auto* title = text_at(element, "title");
  conversation.title = grok::title_or_default(title ? std::optional<std::string_view>(*title) : std::nullopt);
  if (const auto* created = member(element, "create_time")) conversation.created = unix_time(*created);
  if (const auto* updated = member(element, "update_time")) conversation.updated = unix_time(*updated);
  // A turn that proves blank is dropped after the joining, so the turns on either side of it stay
  // separate.
  for (auto& turn : turns)
    if (auto done = std::move(turn).finish()) conversation.turns.push_back(std::move(*done));
  return conversation;
}

// Gives a warning when parts seem to be absent. A manifest with a readable list settles the
// question alone; otherwise gaps in the part numbers do.
std::optional<std::string> missing_parts(filing::archive::Archive& archive, const std::vector<std::string>& files) {
  const auto manifests = archive.matching([](std::string_view name) { return name == "export_manifest.json"; });
  if (!manifests.empty()) {
    auto manifest = archive.read_json(manifests.front());
    const json::json_pointer at("/logical_files/conversations.json/files");
    // at() throws on a path that isn't there, so contains() has to come first. A manifest that
    // can't be read falls through to the part numbers.
    if (manifest && manifest->is_object() && manifest->contains(at) && manifest->at(at).is_array()) {
      std::set<std::string> present;
      // Names are compared by last component in lower case, so folders and letter case make no
      // difference.
      for (const auto& file : files) present.insert(unicode::lower(filing::archive::file_name(file)));
      std::vector<std::string> listed, missing;
      for (const auto& entry : manifest->at(at)) {
        if (!entry.is_string()) continue;
        listed.emplace_back(filing::archive::file_name(entry.get_ref<const std::string&>()));
        if (!present.contains(unicode::lower(listed.back()))) missing.push_back(listed.back());
      }
      if (missing.empty()) return std::nullopt;
      return fmt::format(
          "Your ChatGPT export has {} conversation files and {} of them weren't found ({}). Pick the folder or the "
          ".zip with all of them so every conversation comes in.",
          listed.size(), missing.size(), first_names(missing, missing.size()));
    }
  }
  std::set<std::uint32_t> numbers;
  // The limit keeps a stray large number from being read as a gap of thousands of parts.
  for (const auto& file : files)
    if (auto n = numbered_part(file, "conversations-", ".json"); n && *n < 10000) numbers.insert(*n);
  if (numbers.empty()) return std::nullopt;
  // A lone part is reported whatever its number, since conversations-000.json alone shows no gap.
  if (archive.entries().size() == 1)
    return fmt::format(
        "{} is one part of a ChatGPT export that comes in several (conversations-000.json, conversations-001.json…). "
        "Import the other parts too: pick the folder or the .zip it came in.",
        filing::archive::file_name(files.front()));
  // Numbers start at 0, so a full set has top + 1 of them. With 0, 1 and 3, top is 3 and there are
  // three numbers instead of four: conversations-002.json is absent. Parts after the highest one
  // found can't be noticed.
  const std::uint32_t top = *numbers.rbegin();
  if (numbers.size() == top + 1u) return std::nullopt;
  std::vector<std::string> absent;
  // Stops at four names, as many as the warning shows; the full count comes from the subtraction
  // below.
  for (std::uint32_t n = 0; n <= top && absent.size() < 4; ++n)
    if (!numbers.contains(n)) absent.push_back(fmt::format("conversations-{:03}.json", n));
  return fmt::format(
      "Some parts of your ChatGPT export weren't found ({}). Pick the folder or the .zip with all of them so every "
      "conversation comes in.",
      first_names(absent, top + 1 - numbers.size()));
}

// Builds and sorts an index of all the names for a single lookup.
std::optional<std::string> exported_file(const std::vector<std::string>& names, std::string_view id) {
  return PictureIndex(names).find(id);
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& archive, const filing::Target& target) {
  filing::Report report;
  auto files = archive.matching(is_conversations_file);
  // Fixes the reading order, which also settles the first position a repeated conversation keeps.
  std::sort(files.begin(), files.end());
  const auto accounts =
      AccountFiles::read(archive, archive.matching([](std::string_view name) { return name == "user.json"; }), user);

  std::vector<Filed> conversations;
  std::uint64_t skipped = 0;
  const auto [seen, other, first_error] =
      read_conversation_files<FileRead>(archive, files, report, [&](const std::string& file, FileRead& read) {
        // The account is looked up by the file's path alone, so all conversations of one file
        // share it.
        const auto account = accounts.email(file, std::nullopt);
        for (auto& conversation : read.conversations) conversations.emplace_back(std::move(conversation), account);
        skipped += read.skipped;
      });

  // The refusals run from the most telling to the least: another service's export, then a read
  // error, then a manifest without its files, then anything else.
  if (!seen) {
    if (other) return fail(refusal(fmt::format("this looks like a {0} export, not ChatGPT's: import it with {0}", *other)));
    if (first_error) return fail(*first_error);
    if (!archive.matching([](std::string_view name) { return name == "export_manifest.json"; }).empty())
      return fail(refusal(
          "export_manifest.json only lists the files in your ChatGPT export: pick the folder it's in, or the .zip, "
          "so every conversations file comes in"));
    return fail(refusal(
        "this doesn't look like a ChatGPT export: pick the .zip ChatGPT emails you, or the folder it unzips to (it "
        "has conversations.json, or conversations-000.json and more, in it)"));
  }
  // Put at the front so that it comes before the warnings gathered while reading.
  if (auto warning = missing_parts(archive, files)) report.warnings.insert(report.warnings.begin(), std::move(*warning));
  if (skipped > 0) report.warnings.push_back(fmt::format("{} conversations couldn't be read and were skipped", skipped));

  // Parts may repeat a conversation, so copies are removed before places are chosen and pictures
  // copied.
  conversations = newest_copies(std::move(conversations));
  std::vector<std::pair<std::optional<std::string>, AccountKey>> items;
  items.reserve(conversations.size());
  for (const auto& [conversation, account] : conversations) items.emplace_back(conversation.id, account);
  const auto& row = chatgpt_row();
  auto places = Places::make(drive, target, row, items);
  if (!places) return fail(places.error());
  // Has to come before the filing, which takes the conversations over and needs the marks already
  // replaced.
  if (auto saved = save_images(drive, archive, *places, conversations, report); !saved) return fail(saved.error());
  if (auto filed = file_all(drive, *places, row, std::move(conversations), report); !filed) return fail(filed.error());
  return report;
}

}  // namespace pemrik_core::ingest::chats::chatgpt
