/*
 * Holds the shared steps of importing chat exports: choosing where each conversation goes, filing
 * it, and the text, link and time helpers used on the way. `Places::make` first learns from
 * `filed_before` where earlier imports put things, and `file_all` then asks `Places::of` for each
 * conversation's folder and state file, so a repeated import lands where the first one did.
 * `read_conversations`, `newest_copies` and `newest_branch` reduce raw exports to the
 * conversations and turns worth keeping. `AccountFiles` matches a file or id to the account
 * described nearest to it, relying on `download_folder` to tie the parts of one download together.
 */
#include "pemrik_core/ingest/chats.hpp"

#include "pemrik_core/activity.hpp"
#include "pemrik_core/calendar.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/json_stream.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/state.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <unordered_map>

namespace pemrik_core::ingest::chats {
namespace {

namespace fs = std::filesystem;

using unicode::ascii_lower;

// Empty pieces are kept, so "a//b" gives "a", "" and "b", and empty text gives one empty piece.
// The views point into `text`. `download_folder` counts on every piece being present to keep its
// offsets right.
std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find(at, start);
    out.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

std::string collapse(std::string_view text) { return filing::doc::one_line(text); }

}  // namespace

// Maps each item key of this connector's saved states to the account folder and state name it was
// filed under. State names are found by scanning the state directory for the connector id followed
// by a space, the form `Places::of` builds when given that id as its kind.
Result<Filings> filed_before(const Drive& drive, std::string_view vault, const connectors::Connector& connector) {
  auto vault_path = vpath::join(VPath(), vault);
  if (!vault_path) return fail(vault_path.error());
  auto service = vpath::join(*vault_path, connector.service);
  if (!service) return fail(service.error());
  const std::string prefix = std::string(connector.id) + " ";

  // A state may have both a .json and a .journal file; the set reduces them to one name. Its
  // sorted order also decides which state wins when two hold the same key: the later name.
  std::set<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(drive.state_dir(), ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = unicode::valid_utf8(it->path().filename().native());
    for (std::string_view ending : {".json", ".journal"}) {
      if (!name.ends_with(ending)) continue;
      name.resize(name.size() - ending.size());
      if (name.starts_with(prefix)) names.insert(name);
      break;
    }
  }

  Filings out;
  for (const auto& name : names) {
    auto loaded = state::SourceState::load(drive, name);
    // A state that can't be loaded is passed over, so its items count as not filed before.
    if (!loaded) continue;
    for (const auto& [key, item] : loaded->items) {
      auto path = vpath::parse(item.path);
      // Only paths strictly below the service folder have an account component to read.
      if (!path || path->depth() <= service->depth() || !vpath::starts_with(*path, *service)) continue;
      // With the service at depth 2, the name at index 2 is the account folder, however deep the
      // item itself lies.
      auto folder = vpath::join(*service, path->names()[service->depth()]);
      if (!folder) return fail(folder.error());
      out.insert_or_assign(key, Place{*folder, name});
    }
  }
  return out;
}

// Settles one folder for each account among `items`, plus a fallback for accounts not listed
// there. Each item pairs an optional conversation key with its account.
Result<Places> Places::make(const Drive& drive, const filing::Target& target,
                            const connectors::Connector& connector,
                            const std::vector<std::pair<std::optional<std::string>, AccountKey>>& items) {
  auto earlier = filed_before(drive, target.vault, connector);
  if (!earlier) return fail(earlier.error());

  std::map<AccountKey, std::set<VPath>> folders;
  for (const auto& [key, account] : items) {
    // The entry is made even when the item has no key or no earlier place, so that each account
    // gets a folder below.
    auto& set = folders[account];
    if (key) {
      if (auto it = earlier->find(*key); it != earlier->end()) set.insert(it->second.folder);
    }
  }
  // When everything filed earlier shares one folder, its name serves accounts that have nothing
  // better to go by. Two or more folders leave it unset.
  std::optional<std::string> common;
  if (!earlier->empty()) {
    const VPath& first = earlier->begin()->second.folder;
    const bool same = std::all_of(earlier->begin(), earlier->end(),
                                  [&](const auto& entry) { return entry.second.folder == first; });
    if (same) common = std::string(first.name());
  }

  Places places;
  places.vault_ = target.vault;
  // The candidate is only a suggestion: `filing::account` settles the name from it and the target.
  auto place_for = [&](const std::optional<std::string>& candidate) -> Result<Account> {
    std::optional<std::string_view> found;
    if (candidate) found = *candidate;
    Account account;
    account.name = filing::account(target, found);
    auto folder = filing::source_folder(drive, target.vault, connector.service, account.name);
    if (!folder) return fail(folder.error());
    account.folder = *folder;
    return account;
  };
  for (const auto& [key, set] : folders) {
    std::optional<std::string> candidate;
    // Exactly one earlier folder keeps the account there. With none, or with several that
    // disagree, the account's own key is used, and an account without a key takes the common name.
    if (set.size() == 1) candidate = std::string(set.begin()->name());
    else if (key) candidate = *key;
    else candidate = common;
    auto account = place_for(candidate);
    if (!account) return fail(account.error());
    places.accounts_.emplace(key, std::move(*account));
  }
  auto fallback = place_for(common);
  if (!fallback) return fail(fallback.error());
  places.fallback_ = std::move(*fallback);
  places.earlier_ = std::move(*earlier);
  return places;
}

// An item filed before keeps both its folder and its state file, even if its account now maps
// elsewhere; changing either would file it a second time. Only new items use the account's folder
// and a state name built from kind, vault and account name.
Place Places::of(const std::optional<std::string>& key, const AccountKey& account, std::string_view kind) const {
  if (key) {
    if (auto it = earlier_.find(*key); it != earlier_.end()) return it->second;
  }
  const auto found = accounts_.find(account);
  const Account& place = found != accounts_.end() ? found->second : fallback_;
  return Place{place.folder, fmt::format("{} {} {}", kind, vault_, place.name)};
}

// Folds the result of saving files into the main report. Added and updated files appear only in
// the info line, not in the report's own counts of those.
void add_saved_files(filing::Report& report, const filing::Report& saved, std::string_view what) {
  if (const auto n = saved.added + saved.updated; n > 0)
    report.info.push_back(fmt::format("Saved {} {}{} from the conversations.", n, what, n == 1 ? "" : "s"));
  report.warnings.insert(report.warnings.end(), saved.warnings.begin(), saved.warnings.end());
  report.texts_extracted += saved.texts_extracted;
  report.photos_indexed += saved.photos_indexed;
  report.bytes_written += saved.bytes_written;
}

std::string filing_warning(std::string_view title, const Error& error) {
  return fmt::format("{}: {}", error::quote(title), error.message());
}

// Groups conversations by folder and state file, so each state is loaded once, updated by its
// whole group and saved once. Takes over the list and leaves it empty; conversations without turns
// are dropped.
Status file_all(const Drive& drive, const Places& places, const connectors::Connector& connector,
                std::vector<Filed>&& conversations, filing::Report& report) {
  std::map<std::pair<VPath, std::string>, std::vector<grok::Conversation>> groups;
  for (auto& [conversation, account] : conversations) {
    if (conversation.turns.empty()) continue;
    auto place = places.of(conversation.id, account, connector.id);
    groups[{std::move(place.folder), std::move(place.state)}].push_back(std::move(conversation));
  }
  conversations.clear();
  for (auto& [where, group] : groups) {
    const auto& [folder, name] = where;
    auto state = state::SourceState::load(drive, name);
    if (!state) return fail(state.error());
    for (const auto& conversation : group) {
      auto filed = grok::file_conversation(drive, folder, connector.name, conversation, *state, name, report);
      if (filed) continue;
      // `Closed` ends the whole run at once. Any other failure becomes a warning under the
      // conversation's title, and the rest of the group is still filed.
      if (filed.error().is<error::Closed>()) return filed;
      report.warnings.push_back(filing_warning(conversation.title, filed.error()));
    }
    if (auto saved = state->save(drive, name); !saved) return saved;
  }
  return {};
}

// Streams the array element by element, so the export needn't be held in memory as one JSON value.
// `add` stores what it makes and returns a pointer to it, which must stay valid until the long
// turns have been parked in the spool.
Result<bool> read_conversations(filing::archive::Archive& archive, std::string_view file,
                                std::shared_ptr<filing::spool::Spool>& spool,
                                const std::function<grok::Conversation*(const nlohmann::json&)>& add) {
  return filing::json_stream::read_array(
      archive, file, {},
      [&](nlohmann::json&& element) -> Status {
        // Null means the element gave no conversation; reading goes on with the next one.
        auto* made = add(element);
        if (!made) return {};
        return grok::park_long_turns(*made, spool);
      },
      filing::json_stream::LongStrings::WrittenOut);
}

// Keeps one copy for each id, at the position where that id first appeared.
std::vector<Filed> newest_copies(std::vector<Filed> conversations) {
  std::vector<Filed> out;
  std::unordered_map<std::string, std::size_t> at;
  out.reserve(conversations.size());
  for (auto& item : conversations) {
    auto [it, fresh] = at.try_emplace(item.first.id, out.size());
    if (fresh) {
      out.push_back(std::move(item));
      continue;
    }
    auto& kept = out[it->second];
    // Only a strictly newer copy replaces the kept one. A dated copy beats an undated one, an
    // undated copy never replaces anything, and equal times keep the first.
    if (item.first.updated && (!kept.first.updated || *kept.first.updated < *item.first.updated))
      kept = std::move(item);
  }
  return out;
}

// Returns the indexes of one path through a branching conversation, root first. For A, then B and
// C both answering A with C newer, the leaf is C and the result is 0, 2. The maps hold views into
// the nodes' ids, so `nodes` must stay unchanged during the call.
std::vector<std::size_t> newest_branch(const std::vector<BranchNode>& nodes, bool implicit_parents) {
  std::unordered_map<std::string_view, std::size_t> position;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].id) position.insert_or_assign(*nodes[i].id, i);
  std::unordered_map<std::string_view, bool> parents;
  // Only parents that exist among the nodes count as links. Without a single such link there is no
  // tree, and all nodes are returned in file order.
  for (const auto& node : nodes)
    if (node.parent && position.contains(*node.parent)) parents.emplace(*node.parent, true);
  std::vector<std::size_t> out;
  if (parents.empty()) {
    for (std::size_t i = 0; i < nodes.size(); ++i) out.push_back(i);
    return out;
  }
  std::optional<std::size_t> leaf;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].id && parents.contains(*nodes[i].id)) continue;
    // With implicit parents, a node lacking a parent follows the one before it, so the earlier
    // node is not a leaf.
    if (implicit_parents && i + 1 < nodes.size() && !nodes[i + 1].parent) continue;
    // The newest wins; an absent time is older than any, and a tie goes to the later node.
    if (!leaf || !nodes[*leaf].time || (nodes[i].time && *nodes[i].time >= *nodes[*leaf].time)) leaf = i;
  }
  // If every node is some other node's parent, as in a closed loop, there is no leaf and the
  // result is empty.
  if (!leaf) return out;
  std::vector<bool> seen(nodes.size(), false);
  std::size_t at = *leaf;
  // Walks from the leaf towards the root. `seen` stops the walk if the parent links form a loop,
  // and a parent id that isn't present ends the path there.
  while (!seen[at]) {
    seen[at] = true;
    out.push_back(at);
    const auto& node = nodes[at];
    if (!node.parent) {
      if (implicit_parents && at > 0) {
        at = at - 1;
        continue;
      }
      break;
    }
    const auto next = position.find(*node.parent);
    if (next == position.end()) break;
    at = next->second;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// Files that can't be read as JSON are left out. `reader` pulls the accounts out of each value,
// and the folder and download recorded here are what `account` later scores.
AccountFiles AccountFiles::read(filing::archive::Archive& archive, const std::vector<std::string>& names,
                                const UserReader& reader) {
  AccountFiles out;
  for (const auto& name : names) {
    auto value = archive.read_json(name);
    if (!value) continue;
    out.files.push_back(AccountFile{std::string(filing::archive::parent(name)), reader(*value), download_folder(name)});
  }
  return out;
}

// Finds the account for a file at `path`: by id among the nearby account files, by id anywhere,
// then the first account of the nearest file, and last an answer on which all files agree.
std::optional<Account> AccountFiles::account(std::string_view path, const std::optional<std::string>& id) const {
  const auto download = download_folder(path);
  std::vector<std::pair<std::size_t, const AccountFile*>> candidates;
  for (const auto& file : files) {
    std::optional<std::size_t> score;
    // An account file at the top level applies to every path, but with the lowest score, so a
    // closer one wins.
    if (file.folder.empty()) score = 0;
    // The slash check keeps "a/b" from matching "a/bc/x.json". The folder's length is the score,
    // so deeper folders count as nearer.
    if (!file.folder.empty() && path.size() > file.folder.size() && path.starts_with(file.folder) &&
        path[file.folder.size()] == '/')
      score = std::max(score.value_or(0), file.folder.size());
    // Parts of one download can sit in sibling folders, where neither contains the other, so
    // sharing a download folder also counts as near.
    if (file.download && download && *file.download == *download)
      score = std::max(score.value_or(0), file.download->size());
    if (score) candidates.emplace_back(*score, &file);
  }
  // The stable sort keeps files with equal scores in their given order.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  if (id) {
    for (const auto& [score, file] : candidates)
      for (const auto& entry : file->accounts)
        if (entry.id == *id) return entry;
    for (const auto& file : files)
      for (const auto& entry : file.accounts)
        if (entry.id == *id) return entry;
  }
  if (!candidates.empty() && !candidates.front().second->accounts.empty())
    return candidates.front().second->accounts.front();
  // No nearby file settled it. The first account of each file is accepted only if all carry the
  // same email.
  std::vector<const Account*> firsts;
  for (const auto& file : files)
    if (!file.accounts.empty()) firsts.push_back(&file.accounts.front());
  if (firsts.empty()) return std::nullopt;
  for (const auto* entry : firsts)
    if (entry->email != firsts.front()->email) return std::nullopt;
  // The id was already looked for in every file, so if these accounts do carry ids, the wanted one
  // is someone else and no guess is made.
  if (id && std::any_of(firsts.begin(), firsts.end(), [](const Account* entry) { return entry->id.has_value(); }))
    return std::nullopt;
  return *firsts.front();
}

std::optional<std::string> AccountFiles::email(std::string_view path, const std::optional<std::string>& id) const {
  if (auto found = account(path, id)) return found->email;
  return std::nullopt;
}

// Keeps one entry for each cleaned URL, in order of first appearance. A repeat can only supply a
// title that was still empty, and an empty URL is ignored.
void Sources::add(std::string_view title, std::string_view url) {
  auto cleaned = clean_url(url);
  if (cleaned.empty()) return;
  auto name = collapse(title);
  for (auto& [kept_title, kept_url] : pairs_) {
    if (kept_url != cleaned) continue;
    if (kept_title.empty()) kept_title = std::move(name);
    return;
  }
  pairs_.emplace_back(std::move(name), std::move(cleaned));
}

void Sources::extend(const std::vector<std::pair<std::string, std::string>>& pairs) {
  for (const auto& [title, url] : pairs) add(title, url);
}

// Lookups use the stored, cleaned URL, so the keys of `titles` must be in `clean_url` form to
// match. Existing titles stay.
void Sources::name_from(const std::map<std::string, std::string>& titles) {
  for (auto& [title, url] : pairs_) {
    if (!title.empty()) continue;
    if (auto it = titles.find(url); it != titles.end()) title = collapse(it->second);
  }
}

// Numbers the sources from 1 below a blank line, showing the URL where no title is known. Nothing
// is returned when there are no sources.
std::optional<std::string> Sources::render() const {
  if (pairs_.empty()) return std::nullopt;
  std::string out = "Sources:\n";
  std::size_t n = 0;
  for (const auto& [title, url] : pairs_)
    out += fmt::format("\n{}. {}", ++n, filing::doc::link(title.empty() ? url : title, url));
  return out;
}

// Removes `utm_source` parameters and empty ones and keeps the order of the rest:
// "page?utm_source=x&id=7#top" becomes "page?id=7#top". If no parameter remains, the '?' goes too.
std::string clean_url(std::string_view url) {
  const auto trimmed = filing::doc::strip(url);
  const auto question = trimmed.find('?');
  if (question == std::string_view::npos) return std::string(trimmed);
  std::string out(trimmed.substr(0, question));
  std::string_view rest = trimmed.substr(question + 1);
  std::optional<std::string_view> fragment;
  // The fragment is set aside first, so that dropping the last parameter doesn't take it along.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  std::vector<std::string_view> kept;
  for (auto parameter : split(rest, '&'))
    if (!parameter.empty() && !parameter.starts_with("utm_source=")) kept.push_back(parameter);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    out += i == 0 ? '?' : '&';
    out += kept[i];
  }
  if (fragment) {
    out += '#';
    out += *fragment;
  }
  return out;
}

// Shows at most four names. `total` may be larger than the list: six names with a total of 6 give
// four names "and 2 more", while two names with a total of 2 give "A and B".
std::string first_names(const std::vector<std::string>& names, std::size_t total) {
  if (names.empty()) return {};
  const std::size_t shown = std::min<std::size_t>(names.size(), 4);
  auto joined = [&](std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += (i == 0 ? "" : ", ") + names[i];
    return out;
  };
  if (shown < total) return fmt::format("{} and {} more", joined(shown), total - shown);
  if (shown == 1) return names[0];
  return fmt::format("{} and {}", joined(shown - 1), names[shown - 1]);
}

// Accepts a language name, file name or media type by looking only at what follows the last '.' or
// '/': "main.py" gives "python" and "image/svg+xml" gives "svg". An unknown kind gives an empty
// view.
std::string_view language_of(std::string_view kind) {
  const std::string lowered = ascii_lower(unicode::ascii_trim(kind));
  const auto cut = lowered.find_last_of("./");
  const std::string_view piece = cut == std::string::npos ? std::string_view(lowered)
                                                           : std::string_view(lowered).substr(cut + 1);
  static constexpr std::pair<std::string_view, std::string_view> kLanguages[] = {
      {"py", "python"},     {"python", "python"},   {"js", "javascript"},      {"mjs", "javascript"},
      {"javascript", "javascript"}, {"ts", "typescript"}, {"typescript", "typescript"},
      {"md", "markdown"},   {"markdown", "markdown"}, {"document", "markdown"}, {"rs", "rust"},
      {"rust", "rust"},     {"sh", "bash"},         {"bash", "bash"},          {"jsx", "jsx"},
      {"react", "jsx"},     {"tsx", "tsx"},         {"htm", "html"},           {"html", "html"},
      {"css", "css"},       {"svg", "svg"},         {"svg+xml", "svg"},        {"sql", "sql"},
      {"json", "json"},     {"mermaid", "mermaid"},
  };
  // The returned view points into the static table, not into the local `lowered`, so it outlives
  // the call.
  for (const auto& [name, language] : kLanguages)
    if (name == piece) return language;
  return {};
}

// Builds a code block whose fence is one backtick longer than the longest run inside the code, and
// at least three. A run of four inside gives a fence of five, so the code can't close its own
// block.
std::string fenced(std::string_view info, std::string_view code) {
  std::size_t longest = 0, run = 0;
  for (char c : code) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const std::string fence(std::max<std::size_t>(3, longest + 1), '`');
  while (code.starts_with('\n')) code.remove_prefix(1);
  while (code.ends_with('\n')) code.remove_suffix(1);
  // Cuts trailing white space but keeps the first line's indentation: "  x = 1  " has its stripped
  // text at offset 2 with length 5, so the first 7 characters stay.
  const auto kept = filing::doc::strip(code);
  code = code.substr(0, static_cast<std::size_t>(kept.data() - code.data()) + kept.size());
  // Code of white space alone would otherwise keep its leading blanks.
  if (kept.empty()) code = {};
  return fmt::format("{}{}\n{}\n{}", fence, collapse(info), code, fence);
}

// Builds a collapsible block. The summary sits inside HTML and is escaped one character at a time,
// so an added "&amp;" isn't escaped again.
std::string folded(std::string_view summary, std::string_view body) {
  std::string escaped;
  for (char c : collapse(summary)) {
    if (c == '&') escaped += "&amp;";
    else if (c == '<') escaped += "&lt;";
    else if (c == '>') escaped += "&gt;";
    else escaped += c;
  }
  std::string quoted;
  const auto trimmed = filing::doc::strip(body);
  if (!trimmed.empty()) {
    bool first = true;
    for (auto line : unicode::split_lines(trimmed)) {
      if (!first) quoted += '\n';
      first = false;
      // A blank line becomes a bare ">", which keeps the whole body in one quote instead of
      // splitting it.
      quoted += filing::doc::strip(line).empty() ? std::string(">") : "> " + std::string(line);
    }
  }
  return fmt::format("<details>\n<summary>{}</summary>\n\n{}\n\n</details>", escaped, quoted);
}

// Gives "[attached: a.png, b.pdf]". Names that collapse to nothing are skipped, and if none is
// left there is no line.
std::optional<std::string> attached_line(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    auto kept = collapse(name);
    if (kept.empty()) continue;
    out += out.empty() ? "[attached: " : ", ";
    out += kept;
  }
  if (out.empty()) return std::nullopt;
  return out + "]";
}

// Reads the number between prefix and suffix of the last path component:
// "out/Conversations-003.json" with "conversations-" and ".json" gives 3. The name is lower-cased
// first, so both affixes must be given in lower case.
std::optional<std::uint32_t> numbered_part(std::string_view path, std::string_view prefix, std::string_view suffix) {
  const std::string last = ascii_lower(filing::archive::file_name(path));
  // The size test demands at least one digit and stops prefix and suffix from overlapping in a
  // short name.
  if (last.size() <= prefix.size() + suffix.size() || !last.starts_with(prefix) || !last.ends_with(suffix))
    return std::nullopt;
  const std::string_view digits = std::string_view(last).substr(prefix.size(), last.size() - prefix.size() - suffix.size());
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps the value small enough that the next step can't overflow 64
    // bits.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Compares whole path components without regard to case, so "Export.zip" is found in both
// "export.zip/a.json" and "export/a.json", but not in "export-2/a.json".
bool has_part(const std::vector<std::string>& names, std::string_view part) {
  const std::string wanted = unicode::lower(filing::doc::strip(part));
  const std::string bare = wanted.ends_with(".zip") ? wanted.substr(0, wanted.size() - 4) : wanted;
  for (const auto& name : names)
    for (auto component : split(name, '/')) {
      const auto lowered = unicode::lower(component);
      if (lowered == wanted || lowered == bare) return true;
    }
  return false;
}

// Returns the folder that holds the numbered part folders of a download:
// "out/conversations-001.zip/x.json" gives "out". A part folder at the top gives an empty string,
// which differs from nullopt, the answer when no folder on the path is a numbered part. The file's
// own name isn't considered.
std::optional<std::string> download_folder(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view folder = path.substr(0, slash);
  std::size_t start = 0;
  for (auto component : split(folder, '/')) {
    for (std::string_view prefix : {"conversations-", "projects-", "memories-", "light_metadata-"}) {
      if (numbered_part(component, prefix, ".zip") || numbered_part(component, prefix, "")) {
        std::string_view before = folder.substr(0, start);
        if (before.ends_with('/')) before.remove_suffix(1);
        return std::string(before);
      }
    }
    // `start` is the offset of the next component, the 1 standing for the slash.
    start += component.size() + 1;
  }
  return std::nullopt;
}

// The parsed count is wider than 64 bits, so it is checked before narrowing. Nanoseconds in 64
// bits reach only from about 1677 to 2262, and times beyond that are refused.
std::optional<Time> rfc3339(std::string_view text) {
  const auto nanos = activity::parse_rfc3339(filing::doc::strip(text));
  if (!nanos) return std::nullopt;
  constexpr __int128 kLimit = static_cast<__int128>(INT64_MAX);
  if (*nanos > kLimit || *nanos < -kLimit) return std::nullopt;
  return Time(std::chrono::nanoseconds(static_cast<std::int64_t>(*nanos)));
}

// Limits the seconds to the years `std::chrono::year` can hold, so later conversion to a calendar
// date stays valid. The added 86399 takes in the whole last day.
std::optional<std::chrono::sys_seconds> from_unix(std::int64_t seconds) {
  static const std::int64_t kFirst = calendar::days_from_civil(-32767, 1, 1) * 86400;
  static const std::int64_t kLast = calendar::days_from_civil(32767, 12, 31) * 86400 + 86399;
  if (seconds < kFirst || seconds > kLast) return std::nullopt;
  return std::chrono::sys_seconds(std::chrono::seconds(seconds));
}

std::optional<std::chrono::sys_seconds> unix_time(const nlohmann::json& value) {
  // The JSON library also reports unsigned numbers as integers, so this test comes first and
  // refuses values that would turn negative in the cast.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return from_unix(static_cast<std::int64_t>(n));
  }
  if (value.is_number_integer()) return from_unix(value.get<std::int64_t>());
  if (value.is_number_float()) {
    // Fractions are cut towards zero: 1.9 gives 1. The bounds keep the cast to a 64-bit integer
    // defined; `from_unix` then applies the narrower calendar limit.
    const double n = std::trunc(value.get<double>());
    if (!std::isfinite(n) || n < -9.0e15 || n > 9.0e15) return std::nullopt;
    return from_unix(static_cast<std::int64_t>(n));
  }
  return std::nullopt;
}

// Reads "2024-05-06T07:08:09.5" by fixed positions and takes it as UTC. Anything after the seconds
// or fraction, such as a zone, makes it nullopt. `space_too` also allows a space in place of the
// 'T'.
std::optional<Time> naive_utc(std::string_view s, bool space_too) {
  const auto digits = [&](std::size_t at, std::size_t count) { return calendar::digits_at(s, at, count); };
  const auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
  const auto hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // The separators are looked at only once all digit groups, the last at positions 17 and 18, have
  // been read.
  if (s[4] != '-' || s[7] != '-' || (s[10] != 'T' && !(space_too && s[10] == ' ')) || s[13] != ':' || s[16] != ':')
    return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  // Second 60 is let through for leap seconds, and the sum below carries it into the next minute.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  std::int64_t nanos = 0;
  std::size_t at = 19;
  if (at < s.size() && s[at] == '.') {
    ++at;
    const auto start = at;
    int kept = 0;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
      // Digits past the ninth are read but dropped. Shorter fractions are padded below: ".5"
      // starts as 5 and is multiplied by ten eight times to 500000000.
      if (kept < 9) nanos = nanos * 10 + (s[at] - '0'), ++kept;
      ++at;
    }
    if (at == start) return std::nullopt;
    for (; kept < 9; ++kept) nanos *= 10;
  }
  if (at != s.size()) return std::nullopt;
  return Time(std::chrono::sys_days(date) + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
              std::chrono::seconds(*second) + std::chrono::nanoseconds(nanos));
}

// Rounds down rather than towards zero, so half a second before 1970 gives -1, not 0.
std::chrono::sys_seconds seconds_of(Time time) { return std::chrono::floor<std::chrono::seconds>(time); }

}  // namespace pemrik_core::ingest::chats
