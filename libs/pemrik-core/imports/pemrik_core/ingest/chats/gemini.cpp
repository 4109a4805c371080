/*
 * Files the prompts of a Gemini activity export as one document per local day, backed by a JSON
 * state file per month. JSON items and HTML cells are both reduced to a `Prompt` and keyed by
 * `id_of`, so the same time and prompt text count once across files and imports. `import` gathers
 * the prompts, groups them by month, merges them into the stored month and rebuilds the touched
 * days from the merged result. The state is thus the source of the documents' text and is written
 * before them.
 */
#include "pemrik_core/extract/html.hpp"
#include "pemrik_core/calendar.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/ingest/chats/gemini.hpp"

#include "pemrik_core/files.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/json_stream.hpp"
#include "pemrik_core/ingest/chats.hpp"
#include "pemrik_core/ingest/ingest.hpp"
#include "pemrik_core/ingest/read/dates.hpp"
#include "pemrik_core/ingest/read/fixed_pattern.hpp"
#include "pemrik_core/ingest/read/json_fields.hpp"
#include "pemrik_core/ingest/read/day_logs.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/state.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace pemrik_core::ingest::chats::gemini {
namespace {

using json = nlohmann::json;
using json_fields::member;
using json_fields::text_at;
namespace fs = std::filesystem;

// The marker stops before the closing quote of the class, so cells with further class names match
// too.
constexpr std::string_view kCellMarker = "<div class=\"outer-cell";
// Ends with the tag's closing bracket, so the text after the marker is the cell's content itself.
constexpr std::string_view kBodyMarker = "mdl-typography--body-1\">";
constexpr std::string_view kContentMarker = "<div class=\"content-cell";

// Tried in this order, the first match winning. `word_ends` keeps a shorter entry from matching
// inside a longer word: "Eingegeben" is refused in "Eingegebenes", where a letter follows.
constexpr std::string_view kActionWords[] = {
    "Prompted",   "Said",        "Asked",         "Branched",          "Answered",
    "Prompt gesendet", "Eingegebener Prompt", "Eingegeben", "Gefragt", "Consultaste",
    "Escribiste", "Preguntaste", "Requête envoyée", "Vous avez demandé", "Hai chiesto",
    "Prompt inviato", "Você perguntou", "Perguntou", "Prompt verzonden", "Gevraagd"};

// The words used to work out a prompt's alternative id in `import`. Adding one here changes which
// stored entries are found and removed there.
constexpr std::string_view kEnglishActionWords[] = {"Prompted", "Said", "Asked", "Branched", "Answered"};

// The header pattern captures the text of the first paragraph in the header cell up to the next
// tag; `(?s)` lets it run over line breaks.
struct Patterns {
  FixedPattern header_cell{R"re((?s)class="header-cell[^"]*"[^>]*>)re" PEMRIK_UNICODE_SPACE R"re(*<p[^>]*>(.*?)<)re"};
  FixedPattern tag{R"re((?s)<[^>]*>)re"};
};

// Built on first use and then shared, so the patterns are compiled once.
const Patterns& patterns() {
  static const Patterns built;
  return built;
}

// Expects lowercased text; "Gemini" with a capital is not found.
bool mentions_gemini(std::string_view lowered) {
  return lowered.find("gemini") != std::string_view::npos || lowered.find("bard") != std::string_view::npos;
}

// Whether the text goes on, after `at`, with nothing, a white-space character or (when
// allowed) a colon.
bool word_ends(std::string_view text, std::size_t at, bool colon) {
  if (at >= text.size()) return true;
  if (colon && text[at] == ':') return true;
  int32_t index = static_cast<int32_t>(at);
  UChar32 c;
  // Decodes a whole character, since white space can take several bytes in UTF-8. Malformed bytes
  // give a negative value and don't end the word.
  U8_NEXT(text.data(), index, static_cast<int32_t>(text.size()), c);
  return c >= 0 && u_isUWhiteSpace(c);
}

// An element of a JSON activity file that is Gemini's by its header or products.
bool names_gemini(const json& element) {
  if (const auto* header = text_at(element, "header"); header && mentions_gemini(unicode::lower(*header)))
    return true;
  if (const auto* products = member(element, "products"); products && products->is_array())
    for (const auto& product : *products)
      if (product.is_string() && mentions_gemini(unicode::lower(product.get_ref<const std::string&>())))
        return true;
  return false;
}

// Takes a single string, or an array of strings and of objects with a "name". Names may come out
// blank; `prompt_from_json` drops those.
void add_names(const json* value, std::vector<std::string>& names) {
  if (!value) return;
  if (value->is_string()) {
    names.emplace_back(filing::doc::strip(value->get_ref<const std::string&>()));
  } else if (value->is_array()) {
    for (const auto& element : *value) {
      if (element.is_string()) names.emplace_back(filing::doc::strip(element.get_ref<const std::string&>()));
      else if (const auto* name = text_at(element, "name")) names.emplace_back(filing::doc::strip(*name));
    }
  }
}

// Padded to a form such as "2024-03", which serves both as the map key and as part of the state
// file's name.
std::string month_key(const calendar::LocalTime& local) { return fmt::format("{:04}-{:02}", local.year, local.month); }

// Compared by year, then month, then day, in the order of the members; the sets of touched days
// rely on that order.
struct Day {
  int year;
  unsigned month, day;
  auto operator<=>(const Day&) const = default;
};

Day day_of(const calendar::LocalTime& local) { return Day{local.year, local.month, local.day}; }

std::array<std::string, 3> parts_of(const Day& day) {
  return date_parts(std::chrono::year_month_day{std::chrono::year(day.year), std::chrono::month(day.month),
                                                std::chrono::day(day.day)});
}

Result<VPath> under(VPath folder, std::initializer_list<std::string_view> names) {
  for (auto name : names) {
    auto deeper = vpath::join(folder, name);
    if (!deeper) return deeper;
    folder = std::move(*deeper);
  }
  return folder;
}

// The folders and the day document of one local day in the source folder.
struct DayPlace {
  VPath month_folder;
  std::string dd;
  VPath document;
  VPath files;
};

// The first two date parts name nested folders and the third the document. With the parts "2024",
// "03" and "05" attachments go to "2024/03/05 files", beside the day document, which is why its
// links can be relative.
Result<DayPlace> place_of(const VPath& source, const Day& day) {
  const auto parts = parts_of(day);
  auto month_folder = under(source, {parts[0], parts[1]});
  if (!month_folder) return fail(month_folder.error());
  auto document = filing::md_path(*month_folder, parts[2]);
  if (!document) return fail(document.error());
  auto files = vpath::join(*month_folder, parts[2] + " files");
  if (!files) return fail(files.error());
  return DayPlace{*month_folder, parts[2], *document, *files};
}

// The key holds vault and account, so each pair has its own file per month. Another sanitising
// length or format would miss the files already saved.
fs::path month_file(const Drive& drive, std::string_view key, std::string_view month) {
  return drive.state_dir() / fmt::format("gemini {} {}.json", naming::sanitize(key, 150), month);
}

std::string entry_text(const Prompt& prompt) {
  const auto kept = filing::doc::strip(prompt.text);
  return kept.empty() ? std::string("_(no text)_") : std::string(kept);
}

Error refusal() {
  return error::Import{
      "this doesn't look like a Gemini export: on takeout.google.com choose My Activity, and keep Gemini Apps in its "
      "options"};
}

}  // namespace

// Looks at the folders only: "takeout/gemini apps/a.json" passes, while "gemini.json" without a
// folder doesn't.
bool in_gemini_folder(std::string_view lowered) {
  const auto slash = lowered.rfind('/');
  if (slash == std::string_view::npos) return false;
  return mentions_gemini(lowered.substr(0, slash));
}

// Judges the nearest folder alone. A folder called just "Gemini" is refused, so JSON elements
// there must name Gemini themselves before `import` takes them.
bool is_activity_folder(std::string_view name) {
  const auto folder = filing::archive::file_name(filing::archive::parent(name));
  if (filing::archive::parent(name).empty()) return false;
  const auto lowered = unicode::lower(folder);
  return mentions_gemini(lowered) && lowered != "gemini";
}

// The key under which a prompt is stored in the month file. The answer and the files are not part
// of it, so a later import with another answer replaces the entry. Changing the format would make
// stored prompts come back as duplicates.
std::string id_of(std::chrono::sys_seconds time, std::string_view prompt) {
  return fmt::format("{}|{}", time.time_since_epoch().count(), hash::fnv1a_hex(filing::doc::one_line(prompt)));
}

// Removes the leading action word and colons: "Asked: why" gives "why". A title without such a
// word is kept whole when `keep_plain` is set, which callers do when an answer or, for JSON, files
// show that it was a real prompt; otherwise there is no prompt.
std::optional<std::string> prompt_of(std::string_view title, bool keep_plain) {
  std::string text(title);
  // A no-break space takes two bytes in UTF-8, hence the length of 2; it would keep entries such
  // as "Prompt gesendet" from matching.
  for (std::size_t at = 0; (at = text.find("\u00a0", at)) != std::string::npos;) text.replace(at, 2, " ");
  const std::string_view kept = filing::doc::strip(text);
  for (const auto word : kActionWords) {
    if (!kept.starts_with(word) || !word_ends(kept, word.size(), true)) continue;
    std::string_view rest = kept.substr(word.size());
    while (rest.starts_with(':')) rest.remove_prefix(1);
    return std::string(filing::doc::strip(rest));
  }
  if (keep_plain) return std::string(kept);
  return std::nullopt;
}

// Needs a readable time and a title; without either the item is passed over and not counted. The
// answer and files are gathered before the title is judged, because they decide whether a title
// without an action word counts.
std::optional<Prompt> prompt_from_json(const json& item, std::string_view folder) {
  const auto* time_text = text_at(item, "time");
  if (!time_text) return std::nullopt;
  const auto time = chats::rfc3339(*time_text);
  if (!time) return std::nullopt;
  Prompt prompt;
  prompt.time = chats::seconds_of(*time);
  if (const auto* html = member(item, "safeHtmlItem"); html && html->is_array()) {
    std::string joined;
    bool first = true;
    for (const auto& piece : *html) {
      // A piece is either the HTML text itself or an object holding it under "html"; other pieces
      // are skipped without leaving a blank line.
      const std::string* text = piece.is_string() ? &piece.get_ref<const std::string&>() : text_at(piece, "html");
      if (!text) continue;
      if (!first) joined += '\n';
      first = false;
      joined += *text;
    }
    prompt.answer = gemini_answer::html_to_markdown(joined);
  }
  std::vector<std::string> names;
  add_names(member(item, "attachedFiles"), names);
  add_names(member(item, "imageFile"), names);
  for (auto& name : names) {
    // Only neighbouring repeats are dropped: "a.png" as the last attached file and again as the
    // image is listed once, but a, b, a keeps three names.
    if (name.empty() || (!prompt.files.empty() && prompt.files.back() == name)) continue;
    prompt.files.push_back(std::move(name));
  }
  const auto* title = text_at(item, "title");
  if (!title) return std::nullopt;
  auto text = prompt_of(*title, !prompt.answer.empty() || !prompt.files.empty());
  if (!text) return std::nullopt;
  prompt.text = std::move(*text);
  prompt.title = std::string(filing::doc::strip(*title));
  prompt.folder = std::string(folder);
  return prompt;
}

// Finds its parts by searching the text for markers rather than building a document tree.
// `unreadable` counts Gemini cells without a body or a date; cells of other products are passed
// over silently.
HtmlPrompts prompts_from_html(std::string_view html, std::string_view folder) {
  HtmlPrompts out;
  if (html.find("outer-cell") == std::string_view::npos) return out;
  const auto& p = patterns();
  std::vector<std::string_view> cells;
  // Each cell runs from the end of its marker to the start of the next one, and the last cell to
  // the end of the page.
  for (auto at = html.find(kCellMarker); at != std::string_view::npos;) {
    const auto next = html.find(kCellMarker, at + kCellMarker.size());
    cells.push_back(html.substr(at + kCellMarker.size(),
                                next == std::string_view::npos ? std::string_view::npos : next - at - kCellMarker.size()));
    at = next;
  }
  for (const auto cell : cells) {
    const auto header = p.header_cell.find(cell);
    if (!header || !mentions_gemini(unicode::lower(extract::unescape_html(header->group(cell, 1))))) continue;
    const auto body = cell.find(kBodyMarker);
    if (body == std::string_view::npos) {
      ++out.unreadable;
      continue;
    }
    std::string_view content = cell.substr(body + kBodyMarker.size());
    if (const auto end = content.find(kContentMarker); end != std::string_view::npos) content = content.substr(0, end);
    // White space and closing tags alternate at the end, so both are removed until a pass changes
    // nothing: "text</div>\n</div>" loses one tag in each of two passes and the third ends the
    // loop.
    while (true) {
      const auto before = content.size();
      while (!content.empty() && (content.back() == ' ' || content.back() == '\n' || content.back() == '\r' ||
                                  content.back() == '\t' || content.back() == '\f' || content.back() == '\v'))
        content.remove_suffix(1);
      if (content.ends_with("</div>")) content.remove_suffix(6);
      if (content.size() == before) break;
    }
    std::optional<std::size_t> date_start, date_end;
    std::optional<std::chrono::sys_seconds> time;
    std::string date_text;
    // The first part between line breaks that has no markup and reads as a date divides the cell:
    // the prompt lies before it and the answer after it. The bound includes the end, so an empty
    // last part is still looked at.
    for (std::size_t at = 0; at <= content.size();) {
      const auto br = content.find("<br>", at);
      const auto end = br == std::string_view::npos ? content.size() : br;
      const auto part = content.substr(at, end - at);
      if (part.find('<') == std::string_view::npos) {
        auto unescaped = extract::unescape_html(part);
        if (auto found = dates::activity_time_in(unescaped, false)) {
          date_start = at;
          date_end = end;
          time = *found;
          date_text = std::move(unescaped);
          break;
        }
      }
      if (br == std::string_view::npos) break;
      at = br + 4;
    }
    if (!time) {
      ++out.unreadable;
      continue;
    }
    // Skips the four characters of the "<br>" after the date; when the date ends the cell, the
    // answer is empty.
    const auto after = *date_end + 4 <= content.size() ? content.substr(*date_end + 4) : std::string_view();
    Prompt prompt;
    prompt.answer = gemini_answer::html_to_markdown(after);
    std::string raw(content.substr(0, *date_start));
    // Line breaks are turned into newlines before the tags go, or the lines would run together.
    // Entities are decoded last, so a prompt with "&lt;b&gt;" keeps its "<b>" instead of losing it
    // as a tag.
    for (std::size_t at = 0; (at = raw.find("<br>", at)) != std::string::npos;) raw.replace(at, 4, "\n"), ++at;
    raw = extract::unescape_html(p.tag.remove(raw));
    auto text = prompt_of(raw, !prompt.answer.empty());
    if (!text) continue;
    prompt.text = std::move(*text);
    prompt.title = std::string(filing::doc::strip(raw));
    prompt.folder = std::string(folder);
    prompt.time = *time;
    prompt.date_text = std::move(date_text);
    out.prompts.push_back(std::move(prompt));
  }
  // One date for which `plain_gmt` holds makes the whole page's dates be read again with the flag
  // set, as a single cell can't tell how its neighbours were written. A date that fails this
  // second reading keeps its first time.
  if (std::any_of(out.prompts.begin(), out.prompts.end(), [](const Prompt& prompt) { return dates::plain_gmt(prompt.date_text); })) {
    for (auto& prompt : out.prompts)
      if (auto again = dates::activity_time_in(prompt.date_text, true)) prompt.time = *again;
  }
  return out;
}

// Accepts an entry as an object with "at" and "text" or as a pair of the two. A single bad entry
// fails the whole month, so `import` stops instead of writing over a file it understood only in
// part.
std::expected<Month, std::string> parse_month(std::string_view text) {
  auto value = state::parse_state_object(text);
  if (!value) return std::unexpected(value.error());
  Month month;
  for (const auto& [id, entry] : value->items()) {
    const json* at = nullptr;
    const json* body = nullptr;
    if (entry.is_object()) {
      at = member(entry, "at");
      body = member(entry, "text");
    } else if (entry.is_array() && entry.size() == 2) {
      at = &entry[0];
      body = &entry[1];
    }
    if (!at || !body || !state::is_unix_seconds(*at) || !body->is_string())
      return std::unexpected(fmt::format("the entry {} is not a saved prompt", error::quote(id)));
    month.emplace(id, Saved{at->get<std::int64_t>(), body->get<std::string>()});
  }
  return month;
}

// Writes the object form with "at" before "text". A month stored with pairs therefore differs from
// its new text and is rewritten at the next merge.
std::string month_text(const Month& month) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [id, saved] : month) {
    nlohmann::ordered_json entry;
    entry["at"] = saved.at;
    entry["text"] = saved.text;
    out[id] = std::move(entry);
  }
  return state::state_text(out);
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& archive, const filing::Target& target) {
  filing::Report report;
  // An archive with a single entry is taken without the folder test, since a file picked on its
  // own may have no folder to judge by.
  const bool single = archive.entries().size() == 1;
  std::vector<std::string> json_files, html_files;
  for (const auto& entry : archive.entries()) {
    const auto lowered = unicode::lower(entry.name);
    const bool is_json = lowered.ends_with(".json"), is_html = lowered.ends_with(".html");
    if ((!is_json && !is_html) || (!single && !in_gemini_folder(lowered))) continue;
    (is_json ? json_files : html_files).push_back(entry.name);
  }

  std::map<std::string, Prompt> prompts;
  bool recognised = false;
  for (const auto& file : json_files) {
    const bool activity_folder = is_activity_folder(file);
    const std::string folder(filing::archive::parent(file));
    std::vector<Prompt> read;
    bool any_item = false;
    auto found = filing::json_stream::read_array(archive, file, {}, [&](json&& element) -> Status {
      // Outside an activity folder an element counts only when its header or products name Gemini,
      // so other JSON lists are passed over.
      if (!activity_folder && !names_gemini(element)) return {};
      any_item = true;
      if (auto prompt = prompt_from_json(element, folder)) read.push_back(std::move(*prompt));
      return {};
    });
    if (!found) {
      // A warning is given only when the file name contains "activ"; other JSON under a Gemini
      // folder needn't be a list of activities.
      if (unicode::lower(filing::archive::file_name(file)).find("activ") != std::string::npos)
        report.warnings.push_back(found.error().message());
      continue;
    }
    if (!*found) continue;
    // An activity folder's list is enough, even an empty one or one without usable prompts;
    // elsewhere some element must have named Gemini.
    if (activity_folder || any_item) recognised = true;
    for (auto& prompt : read) {
      auto id = id_of(prompt.time, prompt.text);
      // Keeps the first prompt of an id. JSON files are read before HTML ones, so the JSON form
      // wins when both hold the same prompt.
      prompts.try_emplace(std::move(id), std::move(prompt));
    }
  }
  std::uint64_t unreadable = 0;
  for (const auto& file : html_files) {
    auto text = archive.read_text(file);
    // Unlike a JSON file, an HTML file that can't be read ends the import; nothing has been
    // written yet.
    if (!text) return fail(text.error());
    if (text->find("outer-cell") == std::string::npos) continue;
    auto read = prompts_from_html(*text, filing::archive::parent(file));
    if (is_activity_folder(file) || !read.prompts.empty()) recognised = true;
    unreadable += read.unreadable;
    for (auto& prompt : read.prompts) {
      auto id = id_of(prompt.time, prompt.text);
      prompts.try_emplace(std::move(id), std::move(prompt));
    }
  }
  if (!recognised) return fail(refusal());

  const auto account = filing::account(target);
  auto source = filing::source_folder(drive, target.vault, "gemini", account);
  if (!source) return fail(source.error());
  const auto key = fmt::format("gemini {} {}", target.vault, account);
  day_logs::Attachments copier(archive);
  if (unreadable > 0)
    report.warnings.push_back(fmt::format("{} activity entries couldn't be read and were skipped", unreadable));

  std::map<std::string, Month> months;
  std::map<std::string, std::set<Day>> touched;
  std::set<std::string> dropped;
  for (const auto& [id, prompt] : prompts) {
    const auto seconds = prompt.time.time_since_epoch().count();
    const auto local = calendar::local_time(seconds);
    if (!local) continue;
    const Day day = day_of(*local);
    std::string text = entry_text(prompt);
    if (!prompt.files.empty()) {
      auto place = place_of(*source, day);
      if (!place) return fail(place.error());
      std::string list;
      for (const auto& name : prompt.files) {
        std::string item;
        // A file in the archive is saved and linked, or marked as left out when `save` gives no
        // name. One not in the archive is still linked if a file of that name already lies in the
        // day's folder, so a later export without it doesn't lose the link.
        if (auto entry = copier.find(prompt.folder, name)) {
          auto saved = copier.save(drive, *entry, place->files, seconds, report);
          if (!saved) return fail(saved.error());
          item = *saved ? filing::doc::link(name, fmt::format("{} files/{}", place->dd, **saved))
                        : fmt::format("{} (left out)", name);
        } else {
          const auto file = naming::sanitize(filing::archive::file_name(name), 150);
          auto path = vpath::join(place->files, file);
          if (!path) return fail(path.error());
          std::error_code ec;
          item = fs::is_regular_file(drive.os_path(*path), ec) ? filing::doc::link(name, fmt::format("{} files/{}", place->dd, file))
                                                                : fmt::format("{} (not in the export)", name);
        }
        list += (list.empty() ? "" : ", ") + item;
      }
      text += "\n\nFiles: " + list;
    }
    if (const auto answer = filing::doc::strip(prompt.answer); !answer.empty()) text += fmt::format("\n\n**Gemini**\n\n{}", answer);
    const auto month = month_key(*local);
    months[month].insert_or_assign(id, Saved{seconds, std::move(text)});
    touched[month].insert(day);

    // Works out the id this prompt would have if only an English action word without a colon were
    // removed. "Prompt gesendet Hallo" is stored under the hash of "Hallo"; an entry under the
    // hash of the full title is the same prompt and would show twice.
    std::string_view alternative = prompt.title;
    for (const auto word : kEnglishActionWords)
      if (alternative.starts_with(word) && word_ends(alternative, word.size(), false)) {
        alternative = filing::doc::strip(alternative.substr(word.size()));
        break;
      }
    const auto other = id_of(prompt.time, alternative);
    // An id that belongs to a prompt of this import is spared, so removing duplicates can't delete
    // a current entry.
    if (other != id && !prompts.contains(other)) dropped.insert(other);
  }

  for (auto& [month, entries] : months) {
    const auto file = month_file(drive, key, month);
    auto stored = state::read_state(file);
    if (!stored) return fail(stored.error());
    Month merged;
    if (*stored) {
      auto parsed = parse_month(**stored);
      // A damaged month stops the import; going on with an empty one would lose the prompts stored
      // there.
      if (!parsed) return fail(state::damaged_state(file, parsed.error()));
      merged = std::move(*parsed);
    }
    for (const auto& id : dropped) merged.erase(id);
    // New entries replace stored ones with the same id, while stored prompts missing from this
    // export stay.
    for (auto& [id, saved] : entries) merged.insert_or_assign(id, std::move(saved));
    if (!drive.is_open()) return fail(error::Closed{});
    const auto text = month_text(merged);
    // An unchanged month is not written again. The comparison is by text, so `month_text` must
    // give the same text for the same entries.
    if (!*stored || **stored != text) {
      if (auto written = files::write_beneath(drive.root(), file, text, {.privacy = files::Privacy::Private}); !written) return fail(written.error());
    }

    // Days are rebuilt even when the month's text is unchanged, so documents missing after an
    // interrupted import are written by the next one. They are built from `merged`, not from the
    // new entries, and so keep prompts of earlier imports.
    for (const auto& day : touched[month]) {
      std::vector<const Saved*> of_day;
      for (const auto& [id, saved] : merged) {
        const auto local = calendar::local_time(saved.at);
        if (local && day_of(*local) == day) of_day.push_back(&saved);
      }
      // Prompts of the same second are ordered by text, which keeps the document the same from one
      // import to the next.
      std::sort(of_day.begin(), of_day.end(), [](const Saved* a, const Saved* b) {
        return a->at != b->at ? a->at < b->at : a->text < b->text;
      });
      std::string body;
      for (const auto* saved : of_day) {
        const auto local = calendar::local_time(saved->at);
        body += fmt::format("**You** \u00b7 {:02}:{:02}\n\n{}\n\n", local->hour, local->minute, filing::doc::strip(saved->text));
      }
      const auto parts = parts_of(day);
      const auto first = calendar::local_time(of_day.empty() ? 0 : of_day.front()->at);
      filing::doc::Doc document;
      document.front = {{"service", "Gemini"},
                        {"date", fmt::format("{}-{}-{}", parts[0], parts[1], parts[2])},
                        {"prompts", static_cast<std::uint64_t>(of_day.size())}};
      document.title = fmt::format("Gemini \u2014 {} {} {} {}", first ? calendar::weekday_name(first->weekday) : "", day.day,
                                   calendar::month_name(day.month), parts[0]);
      document.body = std::move(body);
      auto place = place_of(*source, day);
      if (!place) return fail(place.error());
      filing::Mtime mtime;
      // The document takes the time of the day's last prompt, so importing the same prompts again
      // gives it the same time.
      if (!of_day.empty()) mtime = of_day.back()->at;
      if (auto put = filing::doc::put_doc(drive, place->document, document, mtime, report); !put) return fail(put.error());
    }
  }
  return report;
}

}  // namespace pemrik_core::ingest::chats::gemini
