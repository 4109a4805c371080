/*
 * Turns DeepSeek conversation files into one document per conversation, using the conversation
 * type and writer of the `grok` namespace. `import` feeds the elements to `read_conversation`,
 * which flattens the id-keyed message tree with `parse_conversation`, picks a single path through
 * it with `current_branch` and splits the messages on that path with `message_texts`. Nodes refer
 * to each other by id and point into the parsed JSON, so the element must outlive them. The files
 * are read before anything is filed; the source state is loaded ahead of the filing loop and saved
 * after it.
 */
#include "pemrik_core/ingest/chats/deepseek.hpp"

#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/json_stream.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/chats.hpp"
#include "pemrik_core/ingest/read/json_fields.hpp"
#include "pemrik_core/state.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <tuple>
#include <unordered_map>

namespace pemrik_core::ingest::chats::deepseek {
namespace {

using json = nlohmann::json;
using json_fields::member;
using json_fields::text_at;
using Moment = std::chrono::sys_time<std::chrono::nanoseconds>;

std::string upper(std::string_view text) {
  std::string out(text);
  // Changes ASCII letters only, whatever the locale, which is enough for the type and role words
  // compared below.
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The id read as an unsigned decimal number; 0 for anything else.
std::uint64_t id_number(std::string_view id) {
  // One leading plus is accepted: "+12" gives 12, but "++12" gives 0.
  if (id.starts_with('+')) id.remove_prefix(1);
  if (id.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : id) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the value can't wrap: 18446744073709551615 still passes, while
    // a final digit of 6 makes the limit 1844674407370955160, below the value so far, and gives 0.
    if (value > (UINT64_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

// Recognises an element by its own "inserted_at" or by a message with "fragments" somewhere in its
// mapping; one such element is enough for `import` to take the whole file.
bool is_deepseek_element(const json& element) {
  if (!element.is_object()) return false;
  if (element.contains("inserted_at")) return true;
  const auto* mapping = member(element, "mapping");
  if (!mapping || !mapping->is_object()) return false;
  for (const auto& [key, node] : mapping->items()) {
    const auto* message = member(node, "message");
    if (message && message->is_object() && message->contains("fragments")) return true;
  }
  return false;
}

}  // namespace

// Brings numeric and text ids to one form, so a parent given as the number 12 finds the mapping
// key "12". Null, blank text and other kinds give no id.
std::optional<std::string> id_text(const json& value) {
  if (value.is_number()) return value.dump();
  if (value.is_string()) {
    const auto kept = filing::doc::strip(value.get_ref<const std::string&>());
    if (!kept.empty()) return std::string(kept);
  }
  return std::nullopt;
}

std::optional<Moment> time(const json& value) {
  if (value.is_number()) {
    if (auto at = chats::unix_time(value)) return Moment(*at);
    return std::nullopt;
  }
  if (!value.is_string()) return std::nullopt;
  const auto text = filing::doc::strip(value.get_ref<const std::string&>());
  // The text with an offset is tried first; only when that fails is it read as UTC, so a stated
  // offset is not ignored.
  if (auto read = chats::rfc3339(text)) return *read;
  return chats::naive_utc(text, false);
}

std::string join(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& text : texts) {
    if (text.empty()) continue;
    if (!out.empty()) out += "\n\n";
    out += text;
  }
  return out;
}

// The nodes keep pointers to the messages inside `mapping`, which must stay alive and unchanged
// while they are used. Keys come in text order, "10" before "2", so a parent can stand after its
// child.
std::vector<Node> parse_conversation(const json& mapping) {
  std::vector<Node> nodes;
  if (!mapping.is_object()) return nodes;
  for (const auto& [key, value] : mapping.items()) {
    Node node;
    node.id = key;
    if (const auto* parent = member(value, "parent")) {
      // A parent that isn't a key of the mapping is dropped and the node becomes a root.
      // `current_branch` relies on this: it looks parents up with `at`, which throws for an
      // unknown id.
      if (auto id = id_text(*parent); id && mapping.contains(*id)) node.parent = std::move(id);
    }
    if (const auto* message = member(value, "message"); message && message->is_object()) {
      node.message = message;
      if (const auto* inserted = member(*message, "inserted_at")) node.time = time(*inserted);
    }
    nodes.push_back(std::move(node));
  }
  return nodes;
}

// Picks the best-ranked node that is nobody's parent and walks from it to its root. When every
// node is a parent, as in a closed loop, or there are no nodes, the result is empty.
std::vector<std::size_t> current_branch(const std::vector<Node>& nodes) {
  // The keys are views of the ids in `nodes`, so `nodes` must not change while this map is in use.
  std::unordered_map<std::string_view, std::size_t> position;
  for (std::size_t i = 0; i < nodes.size(); ++i) position.emplace(nodes[i].id, i);
  std::vector<bool> is_parent(nodes.size(), false);
  for (const auto& node : nodes)
    if (node.parent) is_parent[position.at(*node.parent)] = true;
  auto depth = [&](std::size_t at) {
    std::size_t steps = 0;
    // The step limit ends the count when parents form a loop. With three nodes where c has parent
    // a, and a and b are each other's parents, the depth of c stops at 3.
    while (steps < nodes.size() && nodes[at].parent) {
      at = position.at(*nodes[at].parent);
      ++steps;
    }
    return steps;
  };
  std::optional<std::size_t> leaf;
  std::tuple<bool, Moment, std::size_t, std::uint64_t, std::string_view> best;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (is_parent[i]) continue;
    const auto& node = nodes[i];
    // Compared from left to right: a timed leaf beats an untimed one, then the later time, the
    // deeper leaf and the larger numeric id win. At equal time and depth "10" beats "9", which
    // text order would reverse; the text itself settles what is left, such as two ids that aren't
    // numbers.
    const std::tuple<bool, Moment, std::size_t, std::uint64_t, std::string_view> rank{
        node.time.has_value(), node.time.value_or(Moment{}), depth(i), id_number(node.id), node.id};
    if (!leaf || rank > best) {
      leaf = i;
      best = rank;
    }
  }
  std::vector<std::size_t> out;
  if (!leaf) return out;
  std::vector<bool> seen(nodes.size(), false);
  // Stops at a root or at a node already taken, so a loop among the ancestors can't run forever.
  // For the c, a, b example the walk takes each once and the reversal gives b, a, c.
  for (std::size_t at = *leaf; !seen[at];) {
    seen[at] = true;
    out.push_back(at);
    if (!nodes[at].parent) break;
    at = position.at(*nodes[at].parent);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// One message can yield both texts, since its fragments may hold a request and a response.
// Fragments of other types than the three handled here leave no trace in the result.
std::pair<std::string, std::string> message_texts(const json& message) {
  std::vector<std::string> user, assistant, sources;
  const auto* fragments = member(message, "fragments");
  // A fragment list with entries decides alone; "content" and "role" are read only when the list
  // is missing, empty or not an array.
  if (fragments && fragments->is_array() && !fragments->empty()) {
    for (const auto& fragment : *fragments) {
      if (!fragment.is_object()) continue;
      const auto type = upper(text_at(fragment, "type") ? std::string_view(*text_at(fragment, "type")) : "");
      const auto* content = text_at(fragment, "content");
      const std::string text(content ? filing::doc::strip(*content) : std::string_view());
      if (type == "REQUEST") {
        user.push_back(text);
      } else if (type == "RESPONSE") {
        assistant.push_back(text);
      } else if (type == "SEARCH") {
        if (const auto* results = member(fragment, "results"); results && results->is_array())
          for (const auto& result : *results) {
            if (!result.is_object()) continue;
            const auto title = filing::doc::one_line(text_at(result, "title") ? std::string_view(*text_at(result, "title")) : "");
            const auto url = filing::doc::one_line(text_at(result, "url") ? std::string_view(*text_at(result, "url")) : "");
            // A result without a URL is left out, and one without a title shows its URL as the
            // link text.
            if (!url.empty()) sources.push_back(filing::doc::link(title.empty() ? url : title, url));
          }
      }
    }
  } else {
    const auto* content = text_at(message, "content");
    const std::string text(content ? filing::doc::strip(*content) : std::string_view());
    const auto role = upper(text_at(message, "role") ? std::string_view(*text_at(message, "role")) : "");
    if (role == "USER") user.push_back(text);
    else if (role == "ASSISTANT") assistant.push_back(text);
  }
  std::vector<std::string> names;
  if (const auto* files = member(message, "files"); files && files->is_array())
    for (const auto& file : *files) {
      const auto* name = text_at(file, "file_name");
      if (!name) continue;
      if (auto kept = filing::doc::one_line(*name); !kept.empty()) names.push_back(std::move(kept));
    }
  std::string user_text = join(user);
  // The file list alone makes the user's text non-blank, so a message with files and no words
  // still becomes a turn.
  if (!names.empty()) {
    std::string list;
    for (const auto& name : names) list += (list.empty() ? "" : ", ") + name;
    user_text += fmt::format("\n\n[attached: {}]", list);
  }
  std::string assistant_text = join(assistant);
  // Sources are added only below a reply; a message with search results and no response text makes
  // no DeepSeek turn.
  if (!assistant_text.empty() && !sources.empty()) {
    assistant_text += "\n\nSources:\n\n";
    for (std::size_t i = 0; i < sources.size(); ++i)
      assistant_text += fmt::format("{}{}. {}", i == 0 ? "" : "\n", i + 1, sources[i]);
  }
  return {std::move(user_text), std::move(assistant_text)};
}

// An id and a mapping object are required, and without them the element counts as unreadable. A
// conversation without turns is still returned; `import` passes over it later without a warning.
std::optional<grok::Conversation> read_conversation(const json& element) {
  if (!element.is_object()) return std::nullopt;
  const auto* id_value = member(element, "id");
  auto id = id_value ? id_text(*id_value) : std::nullopt;
  const auto* mapping = member(element, "mapping");
  if (!id || !mapping || !mapping->is_object()) return std::nullopt;
  grok::Conversation conversation;
  conversation.id = std::move(*id);
  const auto nodes = parse_conversation(*mapping);
  for (const auto position : current_branch(nodes)) {
    const auto& node = nodes[position];
    if (!node.message) continue;
    std::optional<std::chrono::sys_seconds> at;
    // `floor` rounds towards the past also before 1970, where a plain cast would round towards
    // zero.
    if (node.time) at = std::chrono::floor<std::chrono::seconds>(*node.time);
    auto [user, assistant] = message_texts(*node.message);
    if (!filing::doc::strip(user).empty()) conversation.turns.push_back(grok::Turn{"You", at, std::move(user)});
    if (!filing::doc::strip(assistant).empty()) conversation.turns.push_back(grok::Turn{"DeepSeek", at, std::move(assistant)});
  }
  const auto* title = text_at(element, "title");
  conversation.title = grok::title_or_default(title ? std::optional<std::string_view>(*title) : std::nullopt);
  if (const auto* inserted = member(element, "inserted_at"))
    if (auto at = time(*inserted)) conversation.created = std::chrono::floor<std::chrono::seconds>(*at);
  // Without a readable "inserted_at" the first kept turn gives the creation time, which stays
  // absent when that turn has none.
  if (!conversation.created && !conversation.turns.empty()) conversation.created = conversation.turns.front().time;
  if (const auto* updated = member(element, "updated_at"))
    if (auto at = time(*updated)) conversation.updated = std::chrono::floor<std::chrono::seconds>(*at);
  return conversation;
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& archive, const filing::Target& target) {
  const auto files = archive.matching([](std::string_view name) { return name.ends_with("conversations.json"); });
  const auto profiles = archive.matching([](std::string_view name) { return name == "user.json"; });

  std::vector<grok::Conversation> conversations;
  // Declared outside the loop so that the files share one spool.
  std::shared_ptr<filing::spool::Spool> spool;
  std::uint64_t unreadable = 0;
  bool recognised = false;
  for (const auto& file : files) {
    bool deepseek = false;
    std::vector<grok::Conversation> read;
    std::uint64_t skipped = 0;
    auto found = chats::read_conversations(archive, file, spool, [&](const json& element) -> grok::Conversation* {
      // Tested before the conversion, so an element that can't be converted can still identify its
      // file.
      deepseek = deepseek || is_deepseek_element(element);
      auto conversation = read_conversation(element);
      if (!conversation) {
        ++skipped;
        return nullptr;
      }
      read.push_back(std::move(*conversation));
      // The pointer holds only until the next element is added, because `read` may then move its
      // contents.
      return &read.back();
    });
    // A file that can't be read ends the import here, unlike in `read_conversation_files`, which
    // warns and goes on. Nothing has been filed yet at this point.
    if (!found) return fail(found.error());
    if (!*found || !deepseek) continue;
    recognised = true;
    // Skipped elements are counted only once the file is known to be DeepSeek's, so another
    // service's file adds nothing to the warning.
    unreadable += skipped;
    for (auto& conversation : read) conversations.push_back(std::move(conversation));
  }
  if (!recognised)
    return fail(error::Import{
        "this doesn't look like a DeepSeek export: pick the deepseek_data .zip (it has conversations.json in it)"});

  std::optional<std::string> found_account;
  if (!profiles.empty()) {
    // A missing or unreadable profile is no error; the account is then settled without a found
    // name. The e-mail address is preferred, and the mobile number serves when it is missing or
    // blank.
    if (auto profile = archive.read_json(profiles.front()); profile && profile->is_object()) {
      for (const char* key : {"email", "mobile"}) {
        const auto* text = text_at(*profile, key);
        if (!text || filing::doc::strip(*text).empty()) continue;
        found_account = std::string(filing::doc::strip(*text));
        break;
      }
    }
  }
  const auto account = filing::account(target, found_account);
  auto folder = filing::source_folder(drive, target.vault, "deepseek", account);
  if (!folder) return fail(folder.error());
  // Vault and account are part of the name, so their states stay apart. Changing this format would
  // leave existing states unfound.
  const auto state_name = fmt::format("deepseek {} {}", target.vault, account);
  auto state = state::SourceState::load(drive, state_name);
  if (!state) return fail(state.error());

  filing::Report report;
  if (unreadable > 0)
    report.warnings.push_back(fmt::format("{} conversations couldn't be read and were skipped", unreadable));
  for (const auto& conversation : conversations) {
    if (conversation.turns.empty()) continue;
    auto filed = grok::file_conversation(drive, *folder, "DeepSeek", conversation, *state, state_name, report);
    if (filed) continue;
    // A closed drive would fail the remaining conversations too, so it ends the import; another
    // failure costs one conversation and leaves a warning.
    if (filed.error().is<error::Closed>()) return fail(filed.error());
    report.warnings.push_back(chats::filing_warning(conversation.title, filed.error()));
  }
  if (auto saved = state->save(drive, state_name); !saved) return fail(saved.error());
  return report;
}

}  // namespace pemrik_core::ingest::chats::deepseek
