/*
 * Finds the product folders of a Google Takeout archive and imports what they hold under one
 * account. A folder's kind comes from its name, from a Gemini or Bard subfolder, or from sampled
 * files, and is kept in the archive's cache. contents() turns kinds and file names into a sorted
 * product list plus the folders to report as skipped; account_in looks for the owner in the
 * profile, then in the first mailbox. import() uses these in that order, runs the products in up
 * to three lanes side by side, and merges their reports in product order once the lanes are
 * joined.
 */
#include "pemrik_core/ingest/takeout.hpp"

#include "pemrik_core/connectors.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/mbox.hpp"
#include "pemrik_core/ingest/read/hosts.hpp"
#include "pemrik_core/ingest/read/json_fields.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/vpath.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include <malloc.h>

namespace pemrik_core::ingest::takeout {

namespace {

using json = nlohmann::json;
using json_fields::member;
using json_fields::text_at;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The "/"-separated names of an entry.
std::vector<std::string_view> components(std::string_view entry) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const auto slash = entry.find('/', start);
    // With no further slash the count is huge and substr clamps it to the end of the entry. Empty
    // names are kept: "a/b/" gives "a", "b" and "", and an empty entry gives one empty name.
    out.push_back(entry.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

// holds_by_name compares a plain_name() result with these names byte for byte, so each must
// already be in that form: lower case, NFC, single ordinary spaces. "Google Keep" with its
// capitals would match nothing.
struct Kind {
  Holds holds;
  std::vector<std::string_view> names;
};

// Kept apart from kKinds because a Maps name also matches when an opening parenthesis follows it,
// while the names in kKinds must match whole.
const std::vector<std::string_view> kMapsNames = {"maps", "google maps", "マップ", "地图", "地圖", "지도", "карты", "mapy",
                                                  "haritalar"};

// Tried in this order; no name belongs to two kinds.
const std::vector<Kind> kKinds = {
    {Holds::MyActivity,
     {"my activity", "meine aktivitäten", "mi actividad", "mon activité", "le mie attività", "la mia attività",
      "minha atividade", "a minha atividade", "mijn activiteit", "マイ アクティビティ", "マイアクティビティ", "我的活动", "我的活動",
      "내 활동", "мои действия", "moja aktywność", "etkinliğim", "min aktivitet", "oma toiminta"}},
    {Holds::Keep, {"keep", "google keep", "google notizen", "conservar", "notizen", "google 킵"}},
    {Holds::Tasks, {"tasks", "google tasks"}},
    {Holds::Saved,
     {"saved", "gespeichert", "guardado", "guardados", "guardadas", "enregistré", "enregistrés", "enregistrées", "salvati",
      "salvos", "salvo", "opgeslagen", "保存済み", "已保存", "저장됨", "сохраненные", "zapisane", "kaydedilenler"}},
    {Holds::Chrome, {"chrome", "google chrome"}},
    {Holds::Calendar,
     {"calendar", "google calendar", "kalender", "calendario", "calendrier", "calendário", "agenda", "カレンダー", "日历"}},
    {Holds::Contacts,
     {"contacts", "google contacts", "kontakte", "contactos", "contatti", "contatos", "contacten", "連絡先", "通讯录"}},
    {Holds::Profile,
     {"profile", "google profile", "profil", "perfil", "profilo", "profiel", "プロフィール", "个人资料", "個人資料", "프로필",
      "профиль"}},
    {Holds::Drive, {"drive", "google drive", "ドライブ", "云端硬盘", "드라이브", "диск"}},
    {Holds::Pay, {"google pay", "google wallet", "google pay send", "google pay (india)"}},
    {Holds::Fitbit, {"fitbit", "google health"}},
    {Holds::Mail, {"mail", "gmail", "e-mail", "correo", "courrier", "posta", "e-mails", "メール"}},
    {Holds::Unsupported,
     {"location history", "location history (timeline)", "standortverlauf", "standortverlauf (zeitachse)",
      "historial de ubicaciones", "historial de ubicaciones (cronología)", "historique des positions",
      "historique des positions (vos trajets)", "cronologia delle posizioni", "histórico de localização",
      "histórico de localização (linha do tempo)", "locatiegeschiedenis", "locatiegeschiedenis (tijdlijn)", "ロケーション履歴",
      "ロケーション履歴（タイムライン）", "google photos", "google fotos", "google foto", "google 포토", "google フォト", "fit",
      "google fit"}},
};

// The largest sample file looked into, and how much of a sample is looked at.
constexpr std::uint64_t kMaxSample = 8ull * 1024 * 1024;
constexpr std::size_t kSamples = 3;
constexpr std::size_t kCsvRows = 50;
constexpr std::size_t kActivityRecords = 20;

bool is_youtube_header(const json& record) {
  const auto* header = text_at(record, "header");
  return header != nullptr && contains(*header, "YouTube");
}

// The first test that fits wins. A value that fits none gives nullopt, which sends find_folders on
// to the folder's next sample, if it has one.
std::optional<Holds> kind_of_json(const json& value) {
  if (value.is_object()) {
    if (const auto* history = member(value, "Browser History"); history && history->is_array()) return Holds::Chrome;
    if (const auto* type = text_at(value, "type"); type && *type == "FeatureCollection") return Holds::Maps;
    // A timestamp field alone is not enough: one of the content fields must stand beside it.
    if ((value.contains("createdTimestampUsec") || value.contains("userEditedTimestampUsec")) &&
        (value.contains("textContent") || value.contains("listContent") || value.contains("textContentHtml")))
      return Holds::Keep;
    if (const auto* emails = member(value, "emails"); emails && emails->is_array())
      for (const auto& email : *emails)
        if (email.is_object() && email.contains("value")) return Holds::Profile;
    if (const auto* kind = text_at(value, "kind"); kind && *kind == "tasks#taskLists") return Holds::Tasks;
    return std::nullopt;
  }
  if (!value.is_array()) return std::nullopt;
  // An array counts as activity when some record has both "time" and "header". The search for that
  // record may go through the whole array, while the header test below stops after 20 elements.
  const json* first = nullptr;
  for (const auto& record : value)
    if (record.is_object() && record.contains("time") && record.contains("header")) {
      first = &record;
      break;
    }
  if (first == nullptr) return std::nullopt;
  const std::size_t looked = std::min(value.size(), kActivityRecords);
  for (std::size_t i = 0; i < looked; ++i)
    if (is_youtube_header(value[i])) return Holds::YouTube;
  // The record found may lie beyond those 20, so its link is tried as well before the array is
  // taken for My Activity.
  if (const auto* link = text_at(*first, "titleUrl"); link && contains(*link, std::string(hosts::kYouTubeDomain) + "/"))
    return Holds::YouTube;
  return Holds::MyActivity;
}

// A CSV file can show Saved by a Maps link in its "url" column; other files are read as JSON. A
// file that is too large or can't be read gives nullopt, just like one that tells nothing, so one
// bad sample does not end the search.
std::optional<Holds> kind_of_sample(filing::archive::Archive& archive, const std::string& entry) {
  const auto size = archive.size(entry);
  // The size is checked before the content is read. A file of exactly 8 MiB still passes.
  if (!size || *size > kMaxSample) return std::nullopt;
  if (unicode::lower(entry).ends_with(".csv")) {
    auto text = archive.read_text(entry);
    if (!text) return std::nullopt;
    const auto rows = filing::doc::csv_rows(*text);
    if (rows.empty()) return std::nullopt;
    // The !column in the loop condition stops at the first matching header, so of two "url"
    // columns the left one is used.
    std::optional<std::size_t> column;
    for (std::size_t i = 0; i < rows[0].size() && !column; ++i)
      if (unicode::ascii_iequal(unicode::ascii_trim(rows[0][i]), "url")) column = i;
    if (!column) return std::nullopt;
    // Starts at 1 to pass over the header and goes up to row 50 inclusive. A row may be shorter
    // than the header, hence the bounds check before its cell is read.
    for (std::size_t row = 1; row < rows.size() && row <= kCsvRows; ++row)
      if (*column < rows[row].size() && is_maps_link(rows[row][*column])) return Holds::Saved;
    return std::nullopt;
  }
  auto value = archive.read_json(entry);
  if (!value) return std::nullopt;
  return kind_of_json(*value);
}

// Joins the pieces between white space with single spaces, which also trims both ends: "  My
// Activity " becomes "My Activity". Letter case stays, since contents() puts the result in text
// for the user.
std::string cleaned(std::string_view name) {
  std::string out;
  for (const auto& piece : unicode::split_white_space(name)) {
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

Error refusal(std::string sentence) { return error::Import{std::move(sentence)}; }

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

}  // namespace

// One matching name anywhere on the path is enough, so whatever lies below a dot folder is hidden
// too. The dot test looks at the start of a name, the other at the whole name: "__macosx2" is not
// hidden.
bool hidden(std::string_view entry) {
  for (const auto name : components(entry))
    if (name.starts_with('.') || unicode::ascii_iequal(name, "__macosx")) return true;
  return false;
}

std::string plain_name(std::string_view name) {
  std::string spaced;
  spaced.reserve(name.size());
  // Goes by bytes, with i advanced by the length of what was matched. Near the end substr returns
  // fewer bytes than asked for, which cannot equal a full sequence, so nothing is read past the
  // end.
  for (std::size_t i = 0; i < name.size();) {
    // U+00A0, U+2007 and U+202F as UTF-8.
    if (name.substr(i, 2) == "\xC2\xA0") {
      spaced += ' ';
      i += 2;
    } else if (name.substr(i, 3) == "\xE2\x80\x87" || name.substr(i, 3) == "\xE2\x80\xAF") {
      spaced += ' ';
      i += 3;
    } else {
      spaced += name[i++];
    }
  }
  // valid_utf8 runs first so that the later steps get well-formed text. NFC is needed because an
  // archive may spell "ä" as "a" plus a combining mark, which would not equal the composed letter
  // in the name tables.
  return unicode::lower(vpath::nfc(cleaned(unicode::valid_utf8(spaced))));
}

// Unsupported and nullopt are different answers: the first means the folder is known and needs no
// look into its files, the second that the name tells nothing. The YouTube test takes a prefix, so
// "YouTube and YouTube Music" matches too.
std::optional<Holds> holds_by_name(std::string_view name) {
  const auto plain = plain_name(name);
  if (plain.starts_with("youtube")) return Holds::YouTube;
  for (const auto maps : kMapsNames) {
    if (plain == maps) return Holds::Maps;
    // What follows the name must open a parenthesis: "Maps (My Places)" leaves " (my places)" and
    // matches, while "Maps archive" does not.
    if (plain.starts_with(maps)) {
      const auto rest = std::string_view(plain).substr(maps.size());
      if (rest.starts_with(" (") || rest.starts_with("\xEF\xBC\x88")) return Holds::Maps;  // U+FF08
    }
  }
  for (const auto& kind : kKinds)
    for (const auto known : kind.names)
      if (plain == known) return kind.holds;
  return std::nullopt;
}

// Looks for the parts anywhere in the text instead of parsing an address, so a link inside a
// longer cell is found as well. kGoogleDot counts only together with kMapsPath; either of the
// other two is enough by itself.
bool is_maps_link(std::string_view text) {
  const auto lowered = unicode::ascii_lower(unicode::trim(text));
  return (contains(lowered, hosts::kGoogleDot) && contains(lowered, hosts::kMapsPath)) ||
         contains(lowered, hosts::kMapsHost) || contains(lowered, hosts::kMapsShortLink);
}

// "Takeout/Keep/a/note.json" has four names with "Takeout" at 0, so the folder is "Takeout/Keep",
// the product "Keep" and the depth 4 - 0 - 2 = 2. A file directly under "Takeout" gives nullopt,
// as at least two names must follow. The result's views point into entry, whose text must outlive
// them.
std::optional<Split> split(std::string_view entry) {
  const auto names = components(entry);
  std::optional<std::size_t> takeout;
  // There is no break after a match: the last name equal to "takeout" counts, so an export
  // unpacked inside another folder of that name is measured from the inner one.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (unicode::ascii_iequal(names[i], "takeout")) takeout = i;
  if (!takeout || *takeout + 2 >= names.size()) return std::nullopt;
  const auto product = names[*takeout + 1];
  // product is a view into entry, so the difference of the pointers is its offset there, and
  // adding its length makes the folder end right after the product's name.
  const auto end = static_cast<std::size_t>(product.data() - entry.data()) + product.size();
  return Split{entry.substr(0, end), product, names.size() - *takeout - 2};
}

// The entry's last name is cut off first, so a file called "Keep" in some other folder does not
// count.
bool in_folder_named(std::string_view entry, Holds kind) {
  const auto slash = entry.rfind('/');
  if (slash == std::string_view::npos) return false;
  for (const auto name : components(entry.substr(0, slash)))
    if (holds_by_name(name) == kind) return true;
  return false;
}

// An "archive_browser.html" at any depth is enough; otherwise a folder must be named "takeout",
// and a mere file of that name does not count. import() asks this after finding no product, to
// choose the refusal it gives.
bool looks_like_takeout(const filing::archive::Archive& archive) {
  for (const auto& entry : archive.entries()) {
    if (hidden(entry.name)) continue;
    const auto slash = entry.name.rfind('/');
    if (unicode::ascii_iequal(filing::archive::file_name(entry.name), "archive_browser.html")) return true;
    if (slash == std::string::npos) continue;
    for (const auto name : components(std::string_view(entry.name).substr(0, slash)))
      if (unicode::ascii_iequal(name, "takeout")) return true;
  }
  return false;
}

// Works in two passes. The first notes each folder's name, its sample files and any Gemini hint;
// the second decides from these notes. Files are opened in the second pass alone, and just for
// folders whose name and subfolders told nothing.
Folders find_folders(filing::archive::Archive& archive) {
  struct Record {
    std::string product;
    std::vector<std::string> samples;
    bool gemini = false;
  };
  std::map<std::string, Record> records;
  for (const auto& entry : archive.entries()) {
    if (hidden(entry.name)) continue;
    const auto where = split(entry.name);
    if (!where) continue;
    auto [at, made] = records.try_emplace(std::string(where->folder));
    if (made) at->second.product = std::string(where->product);
    auto& record = at->second;
    const auto lowered = unicode::lower(entry.name);
    // Deeper entries matter only for the name of the folder that holds them: "Takeout/X/Gemini
    // Apps/a.html" has the holder "gemini apps" and sets the flag. Samples are taken from directly
    // inside the product folder.
    if (where->depth > 1) {
      const auto holder = filing::archive::file_name(filing::archive::parent(lowered));
      if (contains(holder, "gemini") || contains(holder, "bard")) record.gemini = true;
    } else if (record.samples.size() < kSamples && (lowered.ends_with(".json") || lowered.ends_with(".csv")) &&
               filing::archive::file_name(lowered) != "records.json") {
      record.samples.push_back(entry.name);
    }
  }
  Folders out;
  for (const auto& [folder, record] : records) {
    const auto named = holds_by_name(record.product);
    // Must come before the Gemini flag and the samples, which could otherwise give a folder known
    // as unsupported another kind.
    if (named == Holds::Unsupported) continue;
    std::optional<Holds> kind = named;
    if (!kind && record.gemini) kind = Holds::MyActivity;
    // With !kind in the loop condition, a kind known from the name or the flag opens no file, and
    // the first sample that tells something ends the reading.
    for (std::size_t i = 0; !kind && i < record.samples.size(); ++i) kind = kind_of_sample(archive, record.samples[i]);
    if (kind) out.emplace_back(folder, *kind);
  }
  return out;
}

// The cache holds plain numbers in place of Holds, so both casts rely on the enum's values staying
// as they are. An empty list is stored too, so an archive without product folders is not searched
// again.
Folders folders(filing::archive::Archive& archive) {
  auto& cache = archive.folder_cache();
  if (!cache) {
    filing::archive::Archive::FolderList list;
    for (auto& [folder, kind] : find_folders(archive)) list.emplace_back(std::move(folder), static_cast<std::uint8_t>(kind));
    cache = std::move(list);
  }
  Folders out;
  out.reserve(cache->size());
  for (const auto& [folder, kind] : *cache) out.emplace_back(folder, static_cast<Holds>(kind));
  return out;
}

// The result holds views of the archive's own entry names, so the archive must outlive it.
std::vector<std::string_view> entries_in(const filing::archive::Archive& archive, const Folders& list, Holds kind) {
  std::vector<std::string> prefixes;
  // The added slash keeps a folder from matching a longer sibling: without it "Takeout/Keep" would
  // also take in the entries of "Takeout/Keep 2".
  for (const auto& [folder, holds] : list)
    if (holds == kind) prefixes.push_back(folder + "/");
  std::vector<std::string_view> out;
  if (prefixes.empty()) return out;
  for (const auto& entry : archive.entries()) {
    if (hidden(entry.name)) continue;
    if (std::any_of(prefixes.begin(), prefixes.end(), [&](const auto& prefix) { return entry.name.starts_with(prefix); }))
      out.push_back(entry.name);
  }
  return out;
}

void merge(filing::Report& total, filing::Report&& report, std::string_view prefix) {
  total.add_counts(report);
  for (auto& line : report.info) total.info.push_back(fmt::format("{}{}", prefix, line));
  for (auto& line : report.warnings) total.warnings.push_back(fmt::format("{}{}", prefix, line));
}

std::string_view display_name(Product product) {
  switch (product) {
    case Product::Gmail: return "Gmail";
    case Product::YouTube: return "YouTube";
    case Product::Gemini: return "Gemini";
    case Product::Keep: return "Keep";
    case Product::Tasks: return "Tasks";
    case Product::Maps: return "Maps";
    case Product::Chrome: return "Chrome";
    case Product::Calendar: return "Calendar";
    case Product::Contacts: return "Contacts";
    case Product::GooglePay: return "Google Pay";
    case Product::Drive: return "Drive";
    case Product::GoogleHealth: return "Google Health";
  }
  // Reached for a value outside the enum. The switch has no default, so a compiler can warn when a
  // new product lacks a case.
  return "";
}

// These are the names import() hands to connectors::run, so they must match the connectors there,
// unlike the display names, which are text for the user. Gmail is the exception: import() sends it
// to run_gmail instead.
std::string_view connector_of(Product product) {
  switch (product) {
    case Product::Gmail: return "gmail";
    case Product::YouTube: return "youtube";
    case Product::Gemini: return "gemini";
    case Product::Keep: return "keep";
    case Product::Tasks: return "google-tasks";
    case Product::Maps: return "google-maps";
    case Product::Chrome: return "chrome";
    case Product::Calendar: return "calendar";
    case Product::Contacts: return "contacts";
    case Product::GooglePay: return "google-pay";
    case Product::Drive: return "google-drive";
    case Product::GoogleHealth: return "fitbit";
  }
  return "";
}

// Gives each entry at most one product. The set of products sorts them in enum order, which
// import() keeps for its reports. A folder that is in names but not in seen has nothing to read
// and ends up in skipped, whether its name was known or not.
Contents contents(const filing::archive::Archive& archive, const Folders& list) {
  const std::map<std::string_view, Holds> kinds(list.begin(), list.end());
  std::set<Product> found;
  std::set<std::string> seen, activity;
  bool other_activity = false;
  std::map<std::string, std::string> names;
  for (const auto& entry : archive.entries()) {
    if (hidden(entry.name)) continue;
    const auto lowered = unicode::lower(entry.name);
    const auto file = filing::archive::file_name(lowered);
    std::string plain, rest;
    std::optional<Holds> kind;
    const auto where = split(entry.name);
    if (where) {
      plain = plain_name(where->product);
      if (const auto known = kinds.find(where->folder); known != kinds.end()) kind = known->second;
      // Cut from the original name and lowered afterwards: lowering can change a text's length in
      // bytes, and folder.size() counts the original's.
      rest = unicode::lower(std::string_view(entry.name).substr(where->folder.size()));
    }
    const bool gemini = kind == Holds::MyActivity && std::ranges::any_of(components(rest), [](auto name) {
      return contains(name, "gemini") || contains(name, "bard");
    });
    const auto ends = [&](std::string_view suffix) { return file.ends_with(suffix); };
    std::optional<Product> product;
    // The order matters. The first three file types win over the folder, so an .ics file in a
    // Drive folder counts as Calendar, and Gemini is tested before the folder kinds. The last two
    // tests go by file name when the folder gave no match.
    if (ends(".mbox")) product = Product::Gmail;
    else if (ends(".ics")) product = Product::Calendar;
    else if (ends(".vcf")) product = Product::Contacts;
    else if (gemini) product = Product::Gemini;
    else if (kind == Holds::YouTube) product = Product::YouTube;
    else if (kind == Holds::Keep && ends(".json")) product = Product::Keep;
    else if (kind == Holds::Tasks && ends(".json")) product = Product::Tasks;
    else if (kind == Holds::Maps || kind == Holds::Saved) product = Product::Maps;
    else if (kind == Holds::Chrome && (ends(".json") || ends(".html"))) product = Product::Chrome;
    else if (kind == Holds::Drive) product = Product::Drive;
    else if (kind == Holds::Pay && (ends(".csv") || ends(".json"))) product = Product::GooglePay;
    else if (kind == Holds::Fitbit && (ends(".csv") || ends(".json"))) product = Product::GoogleHealth;
    else if (file == "tasks.json") product = Product::Tasks;
    else if (file == "labeled places.json" || file == "labelled places.json") product = Product::Maps;

    if (product) {
      found.insert(*product);
      seen.insert(plain);
      if (kind == Holds::MyActivity) activity.insert(plain);
    } else if (kind == Holds::MyActivity) {
      // Activity outside Gemini has no product. If the folder also gave a Gemini entry it is
      // listed as "My Activity (except Gemini)"; if not, it stays out of seen and is listed by its
      // name alone.
      other_activity = true;
      activity.insert(plain);
    }
    // The profile is no product, but account_in reads it, so it must not be listed as skipped.
    if (kind == Holds::Profile) seen.insert(plain);
    // Keyed by the plain name, so a product folder that occurs in several parts of an export is
    // listed once, in the spelling met first.
    if (where) names.try_emplace(plain, std::string(where->product));
  }
  Contents out;
  out.products.assign(found.begin(), found.end());
  for (const auto& [plain, name] : names) {
    if (!seen.contains(plain)) out.skipped.push_back(cleaned(name));
    else if (activity.contains(plain) && other_activity) out.skipped.push_back(cleaned(name) + " (except Gemini)");
  }
  return out;
}

namespace {

// The most messages of the first mailbox looked at for the owner's address, and the longest
// line kept whole while looking (a longer header line gives no address).
constexpr std::size_t kOwnerMessages = 500;
constexpr std::size_t kLongestLine = 64 * 1024;

// Counts the Delivered-To addresses of the mailbox's first messages, reading it as a stream.
class DeliveredTo {
public:
  explicit DeliveredTo(std::map<std::string, std::size_t>& counts) : counts_(counts) {}

  // False once enough messages were seen.
  bool line(std::string_view text, bool whole) {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    // "From " opens a message at the very start or right after an empty line; elsewhere it is
    // ordinary text.
    const bool opens = text.size() >= 5 && text.starts_with("From ") && previous_empty_;
    previous_empty_ = text.empty() && whole;
    if (opens) {
      // The 501st opening line ends the scan, so the first 500 messages are seen to their end.
      if (++messages_ > kOwnerMessages) return false;
      in_headers_ = true;
      candidate_seen_ = false;
      return true;
    }
    if (!in_headers_) return true;
    if (text.empty()) {
      in_headers_ = false;
      return true;
    }
    // "delivered-to:" has 13 characters, so 14 asks for at least one more. Once a message has had
    // one such header its others are passed over, so a message adds at most one to the counts.
    if (candidate_seen_ || text.size() < 14 || !unicode::ascii_iequal(text.substr(0, 13), "delivered-to:")) return true;
    // Set before the value is tested: a first header that was cut or holds no address still uses
    // up the message's turn.
    candidate_seen_ = true;
    if (!whole) return true;
    auto value = std::string(unicode::trim(unicode::valid_utf8(text.substr(13))));
    std::string_view address = value;
    while (!address.empty() && (address.front() == '<' || address.front() == '>')) address.remove_prefix(1);
    while (!address.empty() && (address.back() == '<' || address.back() == '>')) address.remove_suffix(1);
    const auto lowered = unicode::lower(address);
    const bool spaced = std::ranges::any_of(unicode::code_points(lowered), unicode::is_white_space);
    if (contains(lowered, "@") && !spaced) ++counts_[lowered];
    return true;
  }

private:
  std::map<std::string, std::size_t>& counts_;
  std::size_t messages_ = 0;
  bool previous_empty_ = true;  // the first line may open a message
  bool in_headers_ = false, candidate_seen_ = false;
};

// Puts lines together across reads: a piece without its line feed stays in line, and the next
// chunk goes on from there. What exceeds 64 KiB is dropped as it arrives, so a huge line does not
// grow the memory used.
Status scan_mailbox(filing::archive::Reader& reader, std::map<std::string, std::size_t>& counts) {
  DeliveredTo scan(counts);
  std::string line;
  bool cut = false;  // the line grew past the longest kept
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    auto got = reader.read(buffer.data(), buffer.size());
    if (!got) return fail(got.error());
    if (*got == 0) break;
    std::string_view chunk(buffer.data(), *got);
    while (!chunk.empty()) {
      const auto feed = chunk.find('\n');
      const auto piece = chunk.substr(0, feed);
      if (!cut) {
        // line is never longer than kLongestLine, so this cannot wrap below zero. With 65,536
        // bytes kept, room is 0 and one more byte sets cut; the rest is then passed over up to the
        // next line feed.
        const auto room = kLongestLine - line.size();
        line.append(piece.substr(0, room));
        cut = piece.size() > room;
      }
      if (feed == std::string_view::npos) break;
      // Having seen enough messages is a success, and the rest of the mailbox stays unread.
      if (!scan.line(line, !cut)) return {};
      line.clear();
      cut = false;
      chunk.remove_prefix(feed + 1);
    }
  }
  // The last line may end without a line feed and would otherwise not be looked at.
  if (!line.empty() || cut) scan.line(line, !cut);
  return {};
}

std::optional<std::string> profile_address(const json& emails) {
  const auto address = [](const json& element) -> std::optional<std::string> {
    const auto* value = text_at(element, "value");
    if (value == nullptr) return std::nullopt;
    const auto trimmed = unicode::trim(*value);
    if (!contains(trimmed, "@")) return std::nullopt;
    return std::string(trimmed);
  };
  for (const auto& element : emails) {
    const auto* type = text_at(element, "type");
    if (type && *type == "account") {
      if (auto found = address(element)) return found;
      // If the first "account" element has no address, the search for one stops here and the
      // second loop takes the first address of whatever type.
      break;
    }
  }
  for (const auto& element : emails)
    if (auto found = address(element)) return found;
  return std::nullopt;
}

}  // namespace

// A profile file that can't be read is passed over, since the mailbox may still answer, but a
// failed read of the mailbox is returned. Finding no address at all is a success with an empty
// value.
Result<std::optional<std::string>> account_in(filing::archive::Archive& archive, const Folders& list) {
  for (const auto entry : entries_in(archive, list, Holds::Profile)) {
    if (!unicode::lower(entry).ends_with(".json")) continue;
    auto value = archive.read_json(entry);
    if (!value) continue;
    if (const auto* emails = member(*value, "emails"); emails && emails->is_array())
      if (auto found = profile_address(*emails)) return found;
  }
  const filing::archive::Entry* mailbox = nullptr;
  for (const auto& entry : archive.entries())
    if (!hidden(entry.name) && unicode::lower(entry.name).ends_with(".mbox")) {
      mailbox = &entry;
      break;
    }
  if (mailbox == nullptr) return std::optional<std::string>{};
  std::map<std::string, std::size_t> counts;
  auto scanned = archive.stream(mailbox->name, [&](filing::archive::Reader& reader) { return scan_mailbox(reader, counts); });
  if (!scanned) return fail(scanned.error());
  std::optional<std::string> best;
  std::size_t most = 0;
  for (const auto& [address, count] : counts)  // in byte order, so a tie keeps the smaller
    if (count > most) {
      best = address;
      most = count;
    }
  return best;
}

namespace {

// target already carries the account import() settled on. A failure in one mailbox ends the run,
// and the counts of the mailboxes before it are not returned.
Result<filing::Report> run_gmail(const Drive& drive, filing::archive::Archive& archive, const filing::Target& target) {
  filing::Report gmail;
  std::vector<std::string> mailboxes;
  for (const auto& entry : archive.entries())
    if (!hidden(entry.name) && unicode::lower(entry.name).ends_with(".mbox")) mailboxes.push_back(entry.name);
  const auto account = filing::account(target);
  for (const auto& name : mailboxes) {
    auto filed = archive.stream(name, [&](filing::archive::Reader& reader) {
      return mbox::import_mbox_from(drive, reader, "gmail", target.vault, account);
    });
    if (!filed) return fail(filed.error());
    // The prefix is empty because import() later puts "Gmail: " before these lines, which would
    // otherwise carry it twice.
    merge(gmail, std::move(*filed), "");
  }
  return gmail;
}

// One lane of products imported on a thread of its own while the import's other lanes go on:
// its writes join a flush batch of that thread, flushed when the lane is done, and what the
// import holds of the drive root is shared with it. Without a thread to spare the lane runs
// when waited for.
class Alongside {
public:
  explicit Alongside(std::function<void()> work) : work_(std::move(work)) {
    // When no thread can be started, std::thread throws system_error. thread_ then stays
    // unjoinable and ran_ false, which tells wait() to do the work itself.
    try {
      // held is filled on the creating thread, while the closure is built; a call to current()
      // inside the body would run on the new thread instead.
      thread_ = std::thread([this, held = files::HeldRoot::current()] {
        const files::HeldRoot::Share share(held);
        run();
      });
    } catch (const std::system_error&) {
    }
  }
  // The thread uses this, so the object must stay where it was built. Deleting the copies also
  // rules out moves, which is why import() keeps its lanes behind unique_ptr.
  Alongside(const Alongside&) = delete;
  Alongside& operator=(const Alongside&) = delete;
  // Destroying a joinable std::thread ends the program, so an early exit from import(), by an
  // exception for instance, has to wait for the lane here.
  ~Alongside() {
    if (thread_.joinable()) thread_.join();
  }

  // Once the lane is done: what it threw comes out here, on the import's own thread.
  void wait() {
    if (thread_.joinable()) thread_.join();
    else if (!ran_) run();
    // exchange empties thrown_, so a second wait() does not throw the same exception again.
    if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
  }
  // The flush of what the lane wrote, once waited for: its failure fails the whole import.
  const Status& flushed() const { return flushed_; }

private:
  void run() {
    ran_ = true;
    try {
      // Built inside run() so that it lives on the thread that does the writing. If work_ throws,
      // finish() is not reached and flushed_ keeps its default; wait() then throws before
      // flushed() is asked.
      files::SyncBatch flushes;
      work_();
      flushed_ = flushes.finish();
    } catch (...) {
      // An exception that left the function of a std::thread would end the program, so it is kept
      // for wait().
      thrown_ = std::current_exception();
    }
  }

  std::function<void()> work_;
  bool ran_ = false;
  Status flushed_;
  std::exception_ptr thrown_;
  std::thread thread_;
};

// The lanes the products run in, each in the products' order: the mailboxes, the Drive copies
// and the rest. The mailboxes and Drive are most of an export's bytes and write only their
// own files and state, and neither tells the archive anything. The rest go one after another
// on one thread: a calendar's events held beside a browser history would pass the memory an
// import may take, and what they tell the archive (a line or a text too long to read) comes
// in the order it always did.
std::vector<std::vector<std::size_t>> lanes_of(const std::vector<Product>& products) {
  // The lanes hold indexes into products, because import() also uses them to find the report
  // slots. Gmail, Keep, Drive and GoogleHealth at 0 to 3 give the lanes {0}, {2} and {1, 3}.
  std::vector<std::size_t> mail, copies, rest;
  for (std::size_t i = 0; i < products.size(); ++i)
    (products[i] == Product::Gmail ? mail : products[i] == Product::Drive ? copies : rest).push_back(i);
  std::vector<std::vector<std::size_t>> out;
  // Empty lanes are left out, yet a single product is enough for one lane, which import() relies
  // on when it takes lanes.back().
  for (auto* lane : {&mail, &copies, &rest})
    if (!lane->empty()) out.push_back(std::move(*lane));
  return out;
}

}  // namespace

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target) {
  // Fills the archive's folder cache before a lane starts, so a lane that calls folders() on the
  // same archive finds it set and does not write it while others run.
  const auto list = folders(picked);
  const auto found = contents(picked, list);
  const auto site = std::string(hosts::kTakeoutSite);
  if (found.products.empty()) {
    if (!looks_like_takeout(picked))
      return fail(refusal(
          "this doesn't look like a Google Takeout export: pick the takeout-….zip Google gave you, or the folder with "
          "all its parts"));
    if (!found.skipped.empty())
      return fail(refusal(fmt::format("this Takeout only has things Pemrik can't import yet ({})", joined(found.skipped))));
    return fail(refusal("this Takeout has nothing in it Pemrik can import: choose Mail, Drive, YouTube, Keep, Calendar "
                        "or Contacts on " + site));
  }
  // Settled before anything is imported, since all products below get the same account through
  // each.
  auto owner = account_in(picked, list);
  if (!owner) return fail(owner.error());
  const filing::Target each{target.vault, filing::account(target, *owner)};

  // The lanes run side by side, the last on this thread; the reports are then taken in the
  // products' order. A closed drive stops every lane before its next product.
  std::vector<std::optional<Result<filing::Report>>> reports(found.products.size());
  std::atomic<bool> closed = false;
  const auto run_lane = [&](const std::vector<std::size_t>& lane) {
    for (const auto i : lane) {
      if (closed) break;  // the rest fails the same
      const auto product = found.products[i];
      reports[i].emplace(product == Product::Gmail ? run_gmail(drive, picked, each)
                                                   : connectors::run(drive, connector_of(product), picked, each));
      // What one product's import held (a calendar's lines, a ledger's months) goes back to
      // the system before the lane's next begins, so the peak is one product's per lane.
      ::malloc_trim(0);
      // Other errors stay in the product's slot, and the lane goes on with its next product.
      if (!*reports[i] && reports[i]->error().is<error::Closed>()) closed = true;
    }
  };
  const auto lanes = lanes_of(found.products);
  // Declared after reports, closed, run_lane and lanes, which the threads use by reference. Locals
  // are destroyed in reverse order, so on an early exit the lanes are joined while those still
  // exist.
  std::vector<std::unique_ptr<Alongside>> beside;
  // lane is captured by value because the loop goes on changing it. With a single lane the loop
  // starts nothing and this thread does all the work.
  for (std::size_t lane = 0; lane + 1 < lanes.size(); ++lane)
    beside.push_back(std::make_unique<Alongside>([&run_lane, &lanes, lane] { run_lane(lanes[lane]); }));
  run_lane(lanes.back());
  for (auto& other : beside) other->wait();
  for (const auto& other : beside)
    if (!other->flushed()) return fail(other->flushed().error());

  filing::Report total;
  std::vector<std::string> imported, empty;
  for (std::size_t i = 0; i < found.products.size(); ++i) {
    const auto name = std::string(display_name(found.products[i]));
    // A slot stays empty when its lane saw closed, so another slot holds that Closed error and the
    // loop ends in failure when it gets there.
    if (!reports[i]) continue;  // not run: the import stops at an earlier product's failure
    auto& report = *reports[i];
    if (!report) {
      if (report.error().is<error::Closed>()) return fail(report.error());
      // Other failures become a warning, so one product does not undo the rest. The product is
      // then named in neither list below.
      total.warnings.push_back(fmt::format("{}: {}", name, report.error().message()));
      continue;
    }
    // Unchanged items count as well, so importing the same export again still names the product as
    // imported.
    if (report->added + report->updated + report->unchanged > 0) {
      imported.push_back(name);
    } else {
      // The closing line about these products points to the warnings, so there has to be one. It
      // is added before merge() so that it gets the product's prefix.
      if (report->warnings.empty()) report->warnings.push_back("nothing in it could be read");
      empty.push_back(name);
    }
    merge(total, std::move(*report), name + ": ");
  }
  if (!imported.empty()) total.info.push_back(fmt::format("Imported from this Takeout: {}.", joined(imported)));
  if (!empty.empty())
    total.info.push_back(fmt::format("Found but couldn't import anything from: {} (see the warnings).", joined(empty)));
  if (!found.skipped.empty())
    total.info.push_back(fmt::format("Not imported, Pemrik can't read these yet: {}.", joined(found.skipped)));
  return total;
}

}  // namespace pemrik_core::ingest::takeout
