/*
 * Turns a YouTube export into month ledgers, lists and notes about how much could not be read.
 * `import` chooses the entries worth reading, parses them all into memory and only then writes.
 * HTML pages and JSON arrays both end up as a `History` of activities plus counts of skipped
 * entries, while CSV tables stay rows until their name, header or content tells what they are. The
 * ledgers, the playlist items and the step record take their names from one base made of vault and
 * account. The step record is loaded before the reading and marked done after the last write, so
 * an import that fails on the way is not taken for finished.
 */
#include "pemrik_core/ingest/youtube.hpp"

#include "pemrik_core/extract/html.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/json_stream.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/steps.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/ingest/read/dates.hpp"
#include "pemrik_core/ingest/read/fixed_pattern.hpp"
#include "pemrik_core/ingest/read/hosts.hpp"
#include "pemrik_core/ingest/read/json_fields.hpp"
#include "pemrik_core/ingest/keep.hpp"
#include "pemrik_core/ingest/read/ledger.hpp"
#include "pemrik_core/ingest/takeout.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/vpath.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace pemrik_core::ingest::youtube {
namespace {

using json = nlohmann::json;
using json_fields::member;
using json_fields::text_at;
using Rows = std::vector<std::vector<std::string>>;

constexpr std::string_view kService = "YouTube";
// The whole import is one step of its source's steps.
const std::string kStep = "import";

// A cell pattern "opening(.*?)closing": RE2 matches the opening where its fixed start stands
// and the lazy group runs to the first closing after it, found by a plain search. That is the
// match of the whole pattern (an opening with no closing after it has no later one either),
// without the cost of RE2 capturing a long lazy group, many times that of finding it.
class CellPattern {
public:
  // `start` is the text every match of `opening` begins with.
  CellPattern(std::string_view start, std::string_view opening, std::string_view closing)
      : start_(start), opening_(opening), closing_(closing) {}

  // `inner` is a view into the text that was searched, so a result must not outlive that text.
  // Callers take captured groups by passing the same text to `opening.group` again.
  struct Found {
    FixedPattern::Match opening;
    std::string_view inner;  // the lazy group
  };
  std::optional<Found> find(std::string_view text) const {
    // A start whose opening does not match is passed over and the next one tried, which is how a
    // pattern for one kind of content cell gets past the other kinds standing before it in the
    // same entry.
    for (auto at = text.find(start_); at != std::string_view::npos; at = text.find(start_, at + 1)) {
      const auto open = opening_.match_at(text, at);
      if (!open) continue;
      const auto close = text.find(closing_, open->end());
      // Giving up here rather than trying the next start is sound because a later opening would
      // look for its closing in a smaller remainder of the same text.
      if (close == std::string_view::npos) return std::nullopt;
      return Found{*open, text.substr(open->end(), close - open->end())};
    }
    return std::nullopt;
  }

private:
  // The start and the closing are kept as views, so they must outlive the pattern. The patterns
  // here are function statics built from string literals, which last as long as the program.
  std::string_view start_;
  FixedPattern opening_;
  std::string_view closing_;
};

// The macro is glued into the pattern literal below, so it has to expand to a string literal; it
// is undefined again right after its one use.
#define SPACE PEMRIK_UNICODE_SPACE
// The opening runs through the `<p ...>` inside the cell and the closing is the next "<", so the
// inner text is just the product name in the heading. The caller compares it with "YouTube Music".
const CellPattern& header_cell() {
  static const CellPattern pattern("class=\"header-cell", "(?s)class=\"header-cell[^\"]*\"[^>]*>" SPACE "*<p[^>]*>", "<");
  return pattern;
}
#undef SPACE
// The class list must end in the caption class: the quote and ">" have to follow it at once.
// `[^"]*` keeps the match within one class attribute, so the body cell of the same entry cannot be
// taken for the caption.
const CellPattern& caption_cell() {
  static const CellPattern pattern("<div class=\"content-cell", "(?s)<div class=\"content-cell[^\"]*mdl-typography--caption\">", "</div>");
  return pattern;
}
// Every tag ("<" to the next ">") replaced by a space; a "<" with no ">" after it stays, as
// does the rest.
std::string spaced_tags(std::string_view text) {
  // For example "x<br>y < z" becomes "x y < z": the tag turns into a space, so the words on both
  // sides stay apart, and the last "<" has no ">" after it and is copied with the rest.
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0;;) {
    const auto open = text.find('<', at);
    const auto close = open == std::string_view::npos ? open : text.find('>', open);
    if (close == std::string_view::npos) {
      out += text.substr(at);
      return out;
    }
    out += text.substr(at, open - at);
    out += ' ';
    at = close + 1;
  }
}
// Group 1 is the address and the inner text the label. Both are still HTML-escaped, so callers
// unescape them before use.
const CellPattern& anchor() {
  static const CellPattern pattern("<a href=\"", "(?s)<a href=\"([^\"]*)\"[^>]*>", "</a>");
  return pattern;
}
// Only a cell whose class list ends in the body class fits; one with a further class after it does
// not. The inner text holds the title link, the channel and the date, parted by "<br>".
const CellPattern& body_cell() {
  static const CellPattern pattern("<div class=\"content-cell", "(?s)<div class=\"content-cell[^\"]*mdl-typography--body-1\">", "</div>");
  return pattern;
}

constexpr std::string_view kNoBreakSpace = "\u00a0";

// The no-break space takes two bytes in UTF-8 and its replacement one, so the text shrinks as it
// goes. Searching on from the same position is right because the space just written cannot match
// again.
std::string plain_spaces(std::string text) {
  for (auto at = text.find(kNoBreakSpace); at != std::string::npos; at = text.find(kNoBreakSpace, at))
    text.replace(at, kNoBreakSpace.size(), " ");
  return text;
}

// The caption's labels and values tell an ad: a "Details" label in any language, or a value
// naming Google's advertising.
bool caption_says_ad(std::string_view caption) {
  static const std::set<std::string, std::less<>> kDetails = {
      "details", "detalles", "détails", "dettagli", "detalhes", "detaljer", "szczegóły", "ayrıntılar",
      "yksityiskohdat", "подробности", "詳細", "详细信息", "詳細資料", "세부정보"};
  // The caption is cut at each "<b>", and a part is a label up to "</b>" and a value after it.
  // Text before the first "<b>" is not looked at. From "<b>Details:</b><br>From Google Ads" come
  // the label "Details:" and the value "<br>From Google Ads".
  auto at = caption.find("<b>");
  while (at != std::string_view::npos) {
    const auto start = at + 3;
    at = caption.find("<b>", start);
    const auto part = caption.substr(start, at == std::string_view::npos ? at : at - start);
    // A part without "</b>" is all label with an empty value, so it can still be recognised by its
    // label.
    const auto close = part.find("</b>");
    const auto label_text = close == std::string_view::npos ? part : part.substr(0, close);
    const auto value = close == std::string_view::npos ? std::string_view() : part.substr(close + 4);
    // The label is unescaped first, so a no-break space written as an entity also becomes a plain
    // space. Then blanks and colons are removed from the end, and "Details :" reaches the set as
    // "details".
    auto label = plain_spaces(extract::unescape_html(label_text));
    std::string_view trimmed = filing::doc::strip(label);
    while (trimmed.ends_with(':')) trimmed.remove_suffix(1);
    if (kDetails.contains(unicode::lower(filing::doc::strip(trimmed)))) return true;
    if (says_ads(extract::unescape_html(spaced_tags(value)))) return true;
  }
  return false;
}

// An address that is a search rather than a video.
bool is_search(std::string_view address) {
  // These marks are looked for anywhere in the address. The answer decides which ledger an
  // activity goes to and, for a file of unknown name, whether it counts as a search or a watch
  // history.
  return address.find("search_query=") != std::string_view::npos || address.find("/results?") != std::string_view::npos ||
         address.find(hosts::kYouTubeMusicSearch) != std::string_view::npos;
}

// Rounds down, also before 1970. A JSON time of 12:00:05.123 and a page's 12:00:05 give the same
// number, so the ledger key of an activity does not depend on which format it came from.
std::int64_t whole_seconds(std::chrono::sys_time<std::chrono::nanoseconds> at) {
  return std::chrono::floor<std::chrono::seconds>(at).time_since_epoch().count();
}

// Compares without regard to ASCII case or surrounding blanks and gives the first column that
// fits, or nothing, which callers must check before indexing.
std::optional<std::size_t> column_named(const std::vector<std::string>& header, std::string_view name) {
  for (std::size_t i = 0; i < header.size(); ++i)
    if (unicode::ascii_iequal(filing::doc::strip(header[i]), name)) return i;
  return std::nullopt;
}

bool is_rfc3339(std::string_view text) { return dates::rfc3339(filing::doc::strip(text)).has_value(); }

bool starts_comment_json(std::string_view text) {
  text = filing::doc::strip(text);
  return text.size() >= 7 && text.starts_with("{\"text\"");
}

// The text of a comment cell: the "text" of each segment when the cell is a list of them.
std::string comment_text(const std::string& cell) {
  // A cell can hold several objects joined by commas, such as {"text":"a"},{"text":"b"}, which is
  // JSON only once brackets stand around it; this one gives "ab". Parsing runs without exceptions,
  // and a cell that does not parse is returned as it stands.
  const auto value = json::parse("[" + cell + "]", nullptr, false);
  if (value.is_discarded() || !value.is_array()) return cell;
  std::string out;
  for (const auto& segment : value)
    if (const auto* text = text_at(segment, "text")) out += *text;
  return out;
}

// Needs a video id and then a text that begins like 2023-05-01. Only the four year digits and the
// two dashes are checked, which is enough to tell such a row from a heading. The length check must
// come before the characters are indexed.
bool is_dated_id_row(const std::vector<std::string>& row) {
  if (row.size() < 2 || !is_video_id(row[0])) return false;
  const auto date = filing::doc::strip(row[1]);
  if (date.size() < 10) return false;
  for (std::size_t i = 0; i < 4; ++i)
    if (date[i] < '0' || date[i] > '9') return false;
  return date[4] == '-' && date[7] == '-';
}

// The playlist a file holds, by its name: without ".csv" and the "-videos" Takeout adds.
std::string playlist_name(std::string_view entry) {
  // Cuts four characters for ".csv" without checking that they are that, so it is meant for names
  // already known to be CSV files. "Mix-videos.csv" and "Mix.csv" both give "Mix", and
  // `import_playlists` merges files whose names come out equal.
  auto name = std::string(filing::archive::file_name(entry));
  name.resize(name.size() >= 4 ? name.size() - 4 : 0);
  const auto lower = unicode::lower(name);
  for (const std::string_view ending : {"-videos", "-vídeos", "-vidéos", "-video"})
    if (lower.ends_with(ending) && name.size() >= ending.size()) {
      // Only one ending is removed. It is measured on the lowercased name but cut from the
      // original, so the playlist keeps its capitals.
      name.resize(name.size() - ending.size());
      break;
    }
  return name;
}

Status put_list(const Drive& drive, const VPath& path, frontmatter::Pairs front, std::string title,
                const std::vector<std::string>& lines, filing::Report& report) {
  filing::doc::Doc document;
  document.front = std::move(front);
  document.title = std::move(title);
  document.body = fmt::format("{}", fmt::join(lines, "\n"));
  return filing::doc::put_text(drive, path, document.render(), std::nullopt, report);
}

// One element of a JSON history filed into it.
void file_element(const json& element, History& out) {
  // An element that is no object carries no link and is counted as such, so it shows in the
  // report.
  if (!element.is_object()) {
    ++out.skipped.unlinked;
    return;
  }
  // This stands before the checks for link and time so that an advertisement is dropped silently
  // instead of being counted as an entry that could not be read.
  if (const auto* details = member(element, "details"); details && details->is_array()) {
    const auto ad = std::any_of(details->begin(), details->end(), [](const json& detail) {
      const auto* name = text_at(detail, "name");
      return name && (says_ads(*name) || !filing::doc::strip(*name).empty());
    });
    if (ad) return;
  }
  const auto* address = text_at(element, "titleUrl");
  if (!address || filing::doc::strip(*address).empty()) {
    ++out.skipped.unlinked;
    return;
  }
  const auto* time = text_at(element, "time");
  const auto at = time ? dates::rfc3339(filing::doc::strip(*time)) : std::nullopt;
  if (!at) {
    ++out.skipped.undated;
    return;
  }
  Activity activity;
  activity.address = std::string(filing::doc::strip(*address));
  activity.at = *at;
  // Only the first subtitle is taken, as the channel. Without an address the channel is kept with
  // an empty one; without a name there is no channel at all.
  if (const auto* subtitles = member(element, "subtitles"); subtitles && subtitles->is_array() && !subtitles->empty())
    if (const auto* name = text_at((*subtitles)[0], "name")) {
      const auto* url = text_at((*subtitles)[0], "url");
      activity.channel = Activity::Channel{*name, url ? *url : std::string()};
    }
  const auto* title = text_at(element, "title");
  activity.title = without_verb(clean_title(title ? *title : std::string()));
  const auto* header = text_at(element, "header");
  activity.music = header && *header == "YouTube Music";
  out.activities.push_back(std::move(activity));
}

// A JSON history's elements taken one at a time: the array is a history once one of its
// first 20 elements is an object with a "time" and a "title"; until then they wait.
class JsonHistory {
public:
  void add(json&& element) {
    if (!shaped_) {
      // Once 20 elements have waited without one of the right shape, the rest are dropped. A large
      // JSON file that is no history therefore costs no more than 20 elements of memory.
      if (waiting_.size() == kLooked) return;
      shaped_ = element.is_object() && element.contains("time") && element.contains("title");
      // The element that settles the shape joins the queue before it is emptied, so the activities
      // keep the order of the file. Those that waited are filed as well, and count as skipped if
      // they have no link or time.
      waiting_.push_back(std::move(element));
      if (!shaped_) return;
      for (const auto& waited : waiting_) file_element(waited, out_);
      waiting_.clear();
      return;
    }
    file_element(element, out_);
  }
  // Empties the object, hence callable only on one being given up. If the shape was never found,
  // the result has neither activities nor skipped entries, and `import` takes that as a sign that
  // the file is no history.
  History take() && { return std::move(out_); }

private:
  static constexpr std::size_t kLooked = 20;
  bool shaped_ = false;
  std::vector<json> waiting_;
  History out_;
};

// A history file as read: its activities, or why a JSON file could not be read.
struct Read {
  History history;
  std::optional<Error> unread;
};

// There are two ways to fail. A page that cannot be read fails the call and with it the import; a
// JSON file that cannot be read comes back as `unread` with an empty history, so the import can
// warn and go on with the other files.
Result<Read> read_history(filing::archive::Archive& archive, const std::string& name) {
  if (unicode::lower(name).ends_with(".json")) {
    // Read an element at a time: a history of hundreds of megabytes never stands whole in memory.
    JsonHistory history;
    auto read = filing::json_stream::read_array(archive, name, {}, [&](json&& element) -> Status {
      history.add(std::move(element));
      return {};
    });
    // A cut or unreadable history is told, so the import does not look whole when it is not;
    // what was read of it before the fault is left out.
    if (!read) return Read{{}, read.error()};
    return Read{std::move(history).take(), std::nullopt};
  }
  auto text = archive.read_text(name);
  if (!text) return fail(text.error());
  return Read{activities_from_page(*text), std::nullopt};
}

}  // namespace

// The name must come lowercased, since the lookup heeds case. `Neither` means only that the name
// tells nothing; `import` may still recognise the file by its content.
Kind history_by_name(std::string_view name) {
  static const std::map<std::string, Kind, std::less<>> kNames = {
      {"watch-history", Kind::Watch}, {"wiedergabeverlauf", Kind::Watch}, {"kijkgeschiedenis", Kind::Watch},
      {"cronologia-visualizzazioni", Kind::Watch}, {"cronologia delle visualizzazioni", Kind::Watch},
      {"historial-de-reproducciones", Kind::Watch}, {"histórico-de-visualização", Kind::Watch},
      {"histórico de visualização", Kind::Watch}, {"historique-des-vidéos-regardées", Kind::Watch},
      {"historique des vidéos regardées", Kind::Watch}, {"시청 기록", Kind::Watch}, {"再生履歴", Kind::Watch},
      {"观看记录", Kind::Watch},
      {"search-history", Kind::Search}, {"suchverlauf", Kind::Search}, {"zoekgeschiedenis", Kind::Search},
      {"cronologia-ricerche", Kind::Search}, {"cronologia delle ricerche", Kind::Search},
      {"historial-de-búsqueda", Kind::Search}, {"historial de búsqueda", Kind::Search},
      {"histórico-de-pesquisa", Kind::Search}, {"histórico de pesquisa", Kind::Search},
      {"historique-des-recherches", Kind::Search}, {"historique des recherches", Kind::Search},
      {"검색 기록", Kind::Search}, {"検索履歴", Kind::Search}, {"搜索记录", Kind::Search},
  };
  if (!name.ends_with(".json") && !name.ends_with(".html")) return Kind::Neither;
  // ".json" and ".html" are both five bytes long, so one cut serves either.
  name.remove_suffix(5);
  // Normalising lets a name whose accents are stored as separate combining marks meet the keys
  // written with composed letters.
  const auto found = kNames.find(vpath::nfc(name));
  return found == kNames.end() ? Kind::Neither : found->second;
}

// The phrases are sought anywhere in the lowercased text. Some are word stems, so "реклам" also
// finds "реклама" and "рекламы".
bool says_ads(std::string_view text) {
  static const std::string_view kPhrases[] = {
      "google ads", "google anzeigen", "google-anzeigen", "annonces google", "anuncios de google", "annunci google",
      "annunci di google", "programmi pubblicitari google", "advertenties", "anúncios do google", "anúncios google",
      "google 広告", "google广告", "google 广告", "google 광고", "реклам", "reklam"};
  const auto lower = unicode::lower(text);
  return std::any_of(std::begin(kPhrases), std::end(kPhrases),
                     [&](std::string_view phrase) { return lower.find(phrase) != std::string::npos; });
}

std::string clean_title(std::string_view text) { return filing::doc::one_line(plain_spaces(std::string(text))); }

std::string without_verb(std::string_view title) {
  // The first fitting prefix wins, so a longer one must stand before a shorter one that begins it:
  // "Assistiu a X" gives "X", but with "Assistiu " first it would give "a X".
  static const std::string_view kPrefixes[] = {
      "Watched ", "Searched for ", "Viewed ", "Angesehen: ", "Gesucht nach: ", "Gesucht nach ", "Sie haben ",
      "Has visto ", "Viste ", "Has buscado ", "Buscaste ", "Vous avez regardé ", "Vous avez recherché ",
      "Hai guardato ", "Hai cercato ", "Você assistiu a ", "Assistiu a ", "Assistiu ", "Você pesquisou ",
      "Pesquisou por ", "Pesquisou ", "Je hebt ", "Bekeken: ", "Gezocht naar ", "Obejrzano: ", "Obejrzano ",
      "Wyszukano: ", "Смотрели ", "Вы смотрели ", "Вы искали ", "Ați vizionat ", "Anda menonton ", "Ditonton ",
      "Đã xem ", "已观看 ", "观看了 ", "已搜索 "};
  // Here too the longer ending goes first. Were " 시청함" tried before "을(를) 시청함", the particle would
  // be left hanging on the title.
  static const std::string_view kSuffixes[] = {
      " angesehen", " gesucht", " bekeken", " を視聴しました", "を視聴しました", " を検索しました", "を検索しました",
      "을(를) 시청함", "를 시청했습니다", "을 시청했습니다", " 시청함", " 검색함", " 已觀看", " 观看过"};
  std::string_view text = title;
  // Suffixes are tried when no prefix was found, or after the two prefixes whose verb stands at
  // the end. "Sie haben X angesehen" loses both parts and gives "X", while "Watched X gesucht"
  // keeps its last word because it belongs to the title.
  bool then_suffix = true;
  for (const auto prefix : kPrefixes) {
    // A prefix with nothing but blanks after it is not removed, so a title is never emptied by
    // this.
    if (!text.starts_with(prefix) || filing::doc::strip(text.substr(prefix.size())).empty()) continue;
    text.remove_prefix(prefix.size());
    then_suffix = prefix == "Sie haben " || prefix == "Je hebt ";
    break;
  }
  if (then_suffix)
    for (const auto suffix : kSuffixes)
      if (text.ends_with(suffix)) {
        if (filing::doc::strip(text.substr(0, text.size() - suffix.size())).empty()) break;
        text.remove_suffix(suffix.size());
        break;
      }
  return std::string(filing::doc::strip(text));
}

// Cuts the page at each outer cell and reads every piece by itself, so a broken entry costs only
// itself. Advertisements and pieces without a body cell are passed over without being counted; a
// missing link or date is counted.
History activities_from_page(std::string_view page) {
  History out;
  if (page.find("outer-cell") == std::string_view::npos) return out;
  constexpr std::string_view kCell = "<div class=\"outer-cell";
  // "<" stands everywhere in a page: a search that skips by the whole text finds the cells faster.
  static const std::boyer_moore_horspool_searcher cells(kCell.begin(), kCell.end());
  const auto cell_after = [&](std::size_t from) {
    const auto found = std::search(page.begin() + static_cast<std::ptrdiff_t>(from), page.end(), cells);
    return found == page.end() ? std::string_view::npos : static_cast<std::size_t>(found - page.begin());
  };
  std::vector<std::string> date_texts;
  auto at = cell_after(0);
  while (at != std::string_view::npos) {
    const auto next = cell_after(at + kCell.size());
    const auto piece = page.substr(at, next == std::string_view::npos ? next : next - at);
    // Must move on before the checks below, because each `continue` goes back to the loop
    // condition and would otherwise meet the same cell forever.
    at = next;
    if (const auto caption = caption_cell().find(piece); caption && caption_says_ad(caption->inner)) continue;
    const auto body_match = body_cell().find(piece);
    if (!body_match) continue;
    bool music = false;
    if (const auto header = header_cell().find(piece))
      music = filing::doc::strip(extract::unescape_html(header->inner)) == "YouTube Music";
    const auto body = body_match->inner;
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
      const auto br = body.find("<br>", start);
      parts.push_back(body.substr(start, br == std::string_view::npos ? br : br - start));
      if (br == std::string_view::npos) break;
      start = br + 4;
    }
    const auto link = anchor().find(parts[0]);
    if (!link) {
      ++out.skipped.unlinked;
      continue;
    }
    std::optional<std::chrono::sys_seconds> when;
    std::string date_text;
    // Tries the parts from the last back to the second and stops at the first that holds a time:
    // with three parts it looks at index 2, then 1. Index 0 is the title, where a date in a
    // video's name could be mistaken for the time. After the loop `date_text` is the text that
    // gave the time.
    for (std::size_t i = parts.size(); !when && i-- > 1;) {
      date_text = extract::unescape_html(parts[i]);
      when = dates::activity_time_in(date_text, false);
    }
    if (!when) {
      ++out.skipped.undated;
      continue;
    }
    Activity activity;
    // The channel is taken only from a link in the second part. An entry whose second part is
    // already the date has no link there and so gets no channel.
    if (parts.size() > 1)
      if (const auto channel = anchor().find(parts[1]))
        activity.channel = Activity::Channel{filing::doc::one_line(extract::unescape_html(channel->inner)),
                                             extract::unescape_html(channel->opening.group(parts[1], 1))};
    activity.title = clean_title(extract::unescape_html(link->inner));
    activity.address = extract::unescape_html(link->opening.group(parts[0], 1));
    activity.at = *when;
    activity.music = music;
    out.activities.push_back(std::move(activity));
    // One text is stored for each activity, in the same order. The second reading of the dates
    // below pairs them by index, so neither list may grow without the other.
    date_texts.push_back(std::move(date_text));
  }
  // A page that writes bare "GMT" times writes IST for Irish time: read its dates again so.
  if (std::any_of(date_texts.begin(), date_texts.end(), [](const std::string& text) { return dates::plain_gmt(text); }))
    for (std::size_t i = 0; i < date_texts.size(); ++i)
      if (const auto again = dates::activity_time_in(date_texts[i], true)) out.activities[i].at = *again;
  return out;
}

// Follows the same rules as the reading from an archive, including the look at the first 20
// elements. Each element is copied because `add` takes ownership, and a value that is no array
// gives an empty history.
History activities_from_json(const json& history) {
  JsonHistory out;
  if (history.is_array())
    for (const auto& element : history) out.add(json(element));
  return std::move(out).take();
}

// Tests only the form: eleven characters from letters, digits, "-" and "_" after trimming. An
// ordinary eleven-letter word passes too, so `is_playlist` asks for a date or a known folder
// besides.
bool is_video_id(std::string_view text) {
  text = filing::doc::strip(text);
  return text.size() == 11 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
         });
}

// Nothing means that the rows are no comment table; an empty list means that they are one without
// a usable comment. `import` relies on the difference, since even an empty list counts as
// something found.
std::optional<std::vector<Comment>> comments_from_rows(const Rows& rows) {
  if (rows.empty()) return std::nullopt;
  const auto& header = rows[0];
  // Where the header names are not the English ones, a column is found by the first cell of the
  // first data row that has the right form. A table with only a header cannot be recognised this
  // way.
  const auto by_content = [&](bool (*fits)(std::string_view)) -> std::optional<std::size_t> {
    if (rows.size() < 2) return std::nullopt;
    for (std::size_t i = 0; i < rows[1].size(); ++i)
      if (fits(rows[1][i])) return i;
    return std::nullopt;
  };
  auto time = column_named(header, "Comment Create Timestamp");
  if (!time) time = by_content(is_rfc3339);
  auto video = column_named(header, "video id");
  if (!video) video = by_content(is_video_id);
  auto text = column_named(header, "comment text");
  if (!text) text = by_content(starts_comment_json);
  if (!time || !video || !text) return std::nullopt;
  std::vector<Comment> out;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const auto& row = rows[r];
    // Rows may be shorter than the header, so all three columns are checked before any is read. A
    // short row, a bad time, an empty id or an empty text drops that row alone.
    if (*time >= row.size() || *video >= row.size() || *text >= row.size()) continue;
    const auto at = dates::rfc3339(filing::doc::strip(row[*time]));
    if (!at) continue;
    const auto id = filing::doc::strip(row[*video]);
    auto said = comment_text(row[*text]);
    if (id.empty() || filing::doc::strip(said).empty()) continue;
    out.push_back({std::chrono::floor<std::chrono::seconds>(*at), std::string(id), std::move(said)});
  }
  return out;
}

// `lower_name` is the whole entry path in lowercase. Inside a known playlist folder one row with a
// video id is enough; anywhere else an id must have a date beside it. "playlists.csv" itself is
// ruled out first, whatever its rows hold.
bool is_playlist(std::string_view lower_name, const Rows& rows) {
  if (filing::archive::file_name(lower_name) == "playlists.csv") return false;
  static const std::set<std::string, std::less<>> kFolders = {
      "playlist", "playlists", "playlisten", "afspeellijsten", "listes de lecture", "listas de reproducción", "再生リスト"};
  if (kFolders.contains(filing::archive::file_name(filing::archive::parent(lower_name))))
    if (std::any_of(rows.begin(), rows.end(), [](const auto& row) { return !row.empty() && is_video_id(row[0]); }))
      return true;
  return std::any_of(rows.begin(), rows.end(), is_dated_id_row);
}

Status import_playlists(const Drive& drive, const VPath& source, const std::string& state_name,
                        const std::vector<std::pair<std::string, Rows>>& files, filing::Report& report) {
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> playlists;
  for (const auto& [entry, rows] : files) {
    auto& entries = playlists[playlist_name(entry)];
    // Header lines need no special care: a row counts only if its first cell has the form of a
    // video id. Of the second cell the first ten characters are kept, so "2023-05-01T10:00:00"
    // becomes "2023-05-01".
    for (const auto& row : rows)
      if (!row.empty() && is_video_id(row[0]))
        entries.emplace_back(filing::doc::strip(row[0]), row.size() > 1 ? unicode::first_characters(filing::doc::strip(row[1]), 10) : "");
  }
  auto items = keep::ItemFiles::load(drive, state_name);
  if (!items) return fail(items.error());
  auto folder = vpath::join(source, "playlists");
  if (!folder) return fail(folder.error());
  for (const auto& [name, entries] : playlists) {
    std::vector<std::string> lines;
    for (const auto& [id, added] : entries) {
      auto line = "- " + filing::doc::link(fmt::format("{}/{}", hosts::kYouTubeShort, id),
                                   fmt::format("{}/{}", hosts::kYouTubeShortWeb, id));
      if (!added.empty()) line += " \u00b7 added " + added;
      lines.push_back(std::move(line));
    }
    // The path comes from the loaded item record, looked up by the normalised name, so the two
    // spellings of an accent lead to the same key.
    auto path = items->path_adopting(drive, vpath::nfc(name), *folder, name);
    if (!path) return fail(path.error());
    if (auto put = put_list(drive, *path,
                            {{"service", std::string(kService)},
                             {"playlist", name},
                             {"videos", static_cast<std::uint64_t>(entries.size())}},
                            name, lines, report);
        !put)
      return fail(put.error());
  }
  // Saved only after every playlist was written; an error above returns before this and leaves the
  // stored record unchanged.
  return std::move(*items).save(drive);
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& archive, const filing::Target& target) {
  const auto account = filing::account(target);
  auto source = filing::source_folder(drive, target.vault, "youtube", account);
  if (!source) return fail(source.error());
  // Vault and account are part of the name, so imports for different accounts keep separate
  // states. Changing this wording would make later imports look under names that earlier ones
  // never used.
  const auto base = fmt::format("youtube {} {}", target.vault, account);
  filing::Report report;

  const auto list = takeout::folders(archive);
  std::set<std::string, std::less<>> youtube_set;
  for (const auto name : takeout::entries_in(archive, list, takeout::Holds::YouTube)) youtube_set.emplace(name);
  const bool single = archive.entries().size() == 1;
  const bool is_takeout = takeout::looks_like_takeout(archive);

  // Every file is read before anything is written, so an export that stops the import
  // halfway leaves the drive as it was.
  struct Filed {
    Kind kind;
    History history;
  };
  std::vector<std::string> wanted;
  for (const auto& name : archive.names()) {
    const auto lower = unicode::lower(name);
    // An archive with a single entry is taken at its word: the user picked that file, so its name
    // and folder need not point to YouTube.
    const bool listed = single || youtube_set.contains(name);
    if (lower.ends_with(".json") || lower.ends_with(".html")) {
      if (listed || history_by_name(filing::archive::file_name(lower)) != Kind::Neither) wanted.push_back(name);
    } else if (lower.ends_with(".csv") && (!is_takeout || listed)) {
      wanted.push_back(name);
    }
  }
  // An export imported before and unchanged since, whose files in the drive stand as that
  // import left them, is passed over without reading it again.
  auto steps = steps::Steps::load(drive, base + " steps");
  if (!steps) return fail(steps.error());
  // With nothing wanted the step is not asked, so such an archive goes on to the error at the end
  // that tells the user what to choose.
  if (!wanted.empty() && steps->skip(archive, kStep, wanted, report)) return report;
  filing::Watch noted(report);

  std::vector<Filed> histories;
  std::optional<Error> unread;
  std::vector<std::pair<std::string, Rows>> tables;
  for (const auto& name : wanted) {
    const auto lower = unicode::lower(name);
    if (lower.ends_with(".json") || lower.ends_with(".html")) {
      const auto by_name = history_by_name(filing::archive::file_name(lower));
      auto read = read_history(archive, name);
      if (!read) return fail(read.error());
      if (read->unread) {
        report.warnings.push_back(read->unread->message());
        // Each unreadable history adds a warning, but only the first error is kept, for the case
        // that nothing else is found.
        if (!unread) unread = read->unread;
      }
      auto& history = read->history;
      // Passes over files that are no history as well as unreadable ones, whose history is empty.
      // A file with only skipped entries stays in, so it counts as found and its numbers reach the
      // report.
      if (history.activities.empty() && history.skipped.undated == 0 && history.skipped.unlinked == 0) continue;
      auto kind = by_name;
      if (kind == Kind::Neither) {
        const auto searches = std::count_if(history.activities.begin(), history.activities.end(),
                                            [](const Activity& a) { return is_search(a.address); });
        // More than half of the addresses must be searches. With 5 activities and 3 searches, 5 <
        // 6 makes it a search history; with 4 and 2, 4 < 4 is false and it is a watch history. No
        // activities at all also gives a watch history.
        kind = history.activities.size() < 2 * static_cast<std::size_t>(searches) ? Kind::Search : Kind::Watch;
      }
      histories.push_back({kind, std::move(history)});
    } else {
      auto text = archive.read_text(name);
      if (!text) return fail(text.error());
      tables.emplace_back(name, filing::doc::csv_rows(*text));
    }
  }
  bool found = !histories.empty();

  struct Ledgered {
    ledger::Ledger ledger;
    Skipped skipped;
    std::string_view folder, label;
  };
  Ledgered watch{ledger::Ledger{base + " watch-history"}, {}, "watch history", "Watch history"};
  Ledgered search{ledger::Ledger{base + " search-history"}, {}, "search history", "Search history"};
  for (const auto& [kind, history] : histories) {
    // Skipped entries are counted under the kind of their file, since they have no usable address.
    // Activities are sorted one by one below, so a search inside a watch history still lands in
    // the search ledger.
    auto& counted = kind == Kind::Search ? search : watch;
    counted.skipped.undated += history.skipped.undated;
    counted.skipped.unlinked += history.skipped.unlinked;
    for (const auto& activity : history.activities) {
      const bool searched = is_search(activity.address);
      auto line = searched ? "Searched " + filing::doc::link(fmt::format("\u201c{}\u201d", activity.title), activity.address)
                           : filing::doc::link(activity.title, activity.address);
      if (activity.channel) line += " \u2014 " + filing::doc::link(activity.channel->name, activity.channel->address);
      if (activity.music) line += " \u00b7 YouTube Music";
      (searched ? search : watch)
          .ledger.add(std::chrono::floor<std::chrono::seconds>(activity.at),
                      fmt::format("{}|{}", whole_seconds(activity.at), activity.address), std::move(line));
    }
  }
  for (auto* history : {&watch, &search}) {
    if (history->skipped.undated > 0)
      report.info.push_back(fmt::format("{}: {} entries couldn't be read (date format)", history->label,
                                        history->skipped.undated));
    if (history->skipped.unlinked > 0)
      report.info.push_back(fmt::format("{}: {} entries without a link (removed or private videos) were skipped",
                                        history->label, history->skipped.unlinked));
    auto folder = vpath::join(*source, history->folder);
    if (!folder) return fail(folder.error());
    if (auto written = std::move(history->ledger).write(drive, *folder, history->label, kService, report); !written)
      return fail(written.error());
  }

  // The CSV files: subscriptions, comments, playlists and the music library.
  std::vector<std::string> subscriptions;
  bool subscriptions_seen = false;
  ledger::Ledger comments{base + " comments"};
  std::vector<std::pair<std::string, Rows>> playlist_files;
  // These point into `tables`, which must not be changed until the music files are written further
  // down.
  std::vector<const Rows*> music_files;
  // The first test that fits claims the table, from the most definite sign to the loosest: music
  // by file name, subscriptions by name or channel links, comments by their columns, and playlists
  // by ids.
  for (const auto& [name, rows] : tables) {
    const auto lower = unicode::lower(name);
    const auto last = filing::archive::file_name(lower);
    if (last == "music library songs.csv" || last == "musik-mediathek-songs.csv") {
      music_files.push_back(&rows);
      continue;
    }
    // Recognises a subscription list under any name or language by a channel address in the second
    // of at least three columns, looking at no more than 20 rows after the header.
    const auto channel_rows = [&] {
      for (std::size_t i = 1; i < rows.size() && i <= 20; ++i)
        if (rows[i].size() >= 3 && rows[i][1].find(hosts::kYouTubeChannel) != std::string::npos) return true;
      return false;
    };
    if (last == "subscriptions.csv" || (rows.size() >= 2 && channel_rows())) {
      subscriptions_seen = true;
      // The third column is the label and the second the address. Rows without a title are left
      // out, as the link would have no text.
      for (std::size_t i = 1; i < rows.size(); ++i)
        if (rows[i].size() > 2 && !filing::doc::strip(rows[i][2]).empty())
          subscriptions.push_back("- " + filing::doc::link(rows[i][2], rows[i][1]));
      continue;
    }
    if (rows.size() >= 2) {
      // Chat tables can have the same time, id and text columns as comments, so a header cell
      // containing "chat" keeps them out of the comment ledger. Such a table still goes on to the
      // playlist test.
      const bool chat = std::any_of(rows[0].begin(), rows[0].end(), [](const std::string& cell) {
        return unicode::lower(cell).find("chat") != std::string::npos;
      });
      if (auto said = comments_from_rows(rows); said && !chat) {
        found = true;
        for (const auto& comment : *said)
          comments.add(comment.at, fmt::format("{}|{}", comment.at.time_since_epoch().count(), comment.video),
                       fmt::format("On {}: {}",
                                   filing::doc::link("this video", fmt::format("{}/{}", hosts::kYouTubeShortWeb, comment.video)),
                                   filing::doc::one_line(comment.text)));
        continue;
      }
    }
    if (is_playlist(lower, rows)) playlist_files.emplace_back(name, rows);
  }
  if (subscriptions_seen) {
    found = true;
    std::stable_sort(subscriptions.begin(), subscriptions.end(),
                     [](const std::string& a, const std::string& b) { return unicode::lower(a) < unicode::lower(b); });
    // `unique` drops only neighbours that are exactly equal, so it has to follow the sort. Lines
    // that differ in case alone are both kept.
    subscriptions.erase(std::unique(subscriptions.begin(), subscriptions.end()), subscriptions.end());
    auto path = vpath::join(*source, "subscriptions.md");
    if (!path) return fail(path.error());
    if (auto put = put_list(drive, *path,
                            {{"service", std::string(kService)},
                             {"channels", static_cast<std::uint64_t>(subscriptions.size())}},
                            "YouTube subscriptions", subscriptions, report);
        !put)
      return fail(put.error());
  }
  auto comments_folder = vpath::join(*source, "comments");
  if (!comments_folder) return fail(comments_folder.error());
  if (auto written = std::move(comments).write(drive, *comments_folder, "Comments", kService, report); !written)
    return fail(written.error());
  if (!playlist_files.empty()) {
    if (auto filed = import_playlists(drive, *source, base + " playlists", playlist_files, report); !filed)
      return fail(filed.error());
    found = true;
  }
  for (const auto* rows : music_files) {
    found = true;
    // The conditional yields a temporary vector, kept alive by the reference. For an empty table
    // the header is empty, so no column is found and the list has no songs.
    const auto& header = rows->empty() ? std::vector<std::string>() : rows->front();
    const auto song = column_named(header, "song title");
    const auto album = column_named(header, "album title");
    const auto artist = column_named(header, "artist name 1");
    std::vector<std::string> lines;
    const auto value = [](const std::vector<std::string>& row, std::optional<std::size_t> column) {
      return column && *column < row.size() ? filing::doc::one_line(row[*column]) : std::string();
    };
    // Without a title column the loop does not run, while a missing artist or album column only
    // leaves that part out of the line.
    for (std::size_t i = 1; song && i < rows->size(); ++i) {
      const auto& row = (*rows)[i];
      const auto title = value(row, song);
      if (title.empty()) continue;
      auto line = fmt::format("- **{}**", title);
      if (const auto who = value(row, artist); !who.empty()) line += " \u2014 " + who;
      if (const auto from = value(row, album); !from.empty()) line += " \u00b7 " + from;
      lines.push_back(std::move(line));
    }
    auto path = vpath::join(*source, "music library.md");
    if (!path) return fail(path.error());
    if (auto put = put_list(drive, *path,
                            {{"service", std::string("YouTube Music")}, {"songs", static_cast<std::uint64_t>(lines.size())}},
                            "YouTube Music library", lines, report);
        !put)
      return fail(put.error());
  }
  // A history that was there but could not be read says so, rather than that the pick is no
  // YouTube export at all.
  if (!found && unread) return fail(*unread);
  if (!found)
    return fail(error::Import{fmt::format(
        "this doesn't look like a YouTube export: choose \u201cYouTube and YouTube Music\u201d on {}", hosts::kTakeoutWeb)});
  // Comes after every write has succeeded. An error before this point returns without marking the
  // step, so the next import reads the export again instead of passing over it.
  if (auto kept = steps->done(archive, kStep, wanted, noted, report); !kept) return fail(kept.error());
  if (auto saved = steps->save(); !saved) return fail(saved.error());
  return report;
}

}  // namespace pemrik_core::ingest::youtube
