/*
 * Reads dates and times in three ways. activity_time_in takes free text in many languages and cuts
 * out the zone, the time of day and the date in turn; whatever is left must be weekday names or
 * filler words, or the reading fails. date_order judges a group of numeric dates together, and
 * parse_day then reads each one in the order found. read_fixed and read_fixed_day follow a pattern
 * of % directives. Text that does not fit gives an absent result, and the compiled patterns are
 * shared by all threads while each thread has its own match block.
 */
#include "pemrik_core/ingest/read/dates.hpp"

#include "pemrik_core/activity.hpp"
#include "pemrik_core/calendar.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/ingest/ingest.hpp"
#include "pemrik_core/search/program.hpp"
#include "pemrik_core/unicode.hpp"


#include <date/tz.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace pemrik_core::ingest::dates {
namespace {

// ---------------------------------------------------------------------------------------
// Patterns

struct Captures {
  static constexpr std::size_t kUnset = PCRE2_UNSET;
  std::array<std::size_t, 12> offsets{};  // start and end of groups 0 to 5
  // A group that took no part in the match has no offsets, so `start` and `end` mean something
  // only when this holds. `text` checks it itself and gives an empty view.
  bool has(int group) const { return offsets[2 * group] != kUnset; }
  std::size_t start(int group) const { return offsets[2 * group]; }
  std::size_t end(int group) const { return offsets[2 * group + 1]; }
  std::string_view text(std::string_view subject, int group) const {
    return has(group) ? subject.substr(start(group), end(group) - start(group)) : std::string_view{};
  }
};

// One compiled PCRE2 pattern with limits on the work a match may do. After construction it is only
// read, which lets several threads use the same object.
class Pattern {
public:
  explicit Pattern(const char* source) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // With UTF and UCP set, \d, \s and \b follow Unicode. A captured digit may therefore be from
    // another script, which is why the captures go through ascii_number afterwards.
    code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source), PCRE2_ZERO_TERMINATED,
                              PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr));
    // Compiled to machine code where the platform allows, else matched by the interpreter:
    // the patterns run on every date of exports that hold hundreds of thousands.
    if (code_) pcre2_jit_compile(code_.get(), PCRE2_JIT_COMPLETE);
    context_.reset(pcre2_match_context_create(nullptr));
    // The limits stop a text that makes the matcher backtrack too long. Reaching one is reported
    // as a negative result, which `find` treats as no match. Without a context, PCRE2 falls back
    // on its built-in limits.
    if (context_) {
      pcre2_set_match_limit(context_.get(), 100'000);
      pcre2_set_depth_limit(context_.get(), 1'000);
    }
  }

  // The first match in the subject; a pattern that could not be built never matches.
  std::optional<Captures> find(std::string_view subject) const {
    if (!code_) return std::nullopt;
    // One match block per thread, made once.
    thread_local const search::MatchData data(pcre2_match_data_create(6, nullptr));
    if (!data) return std::nullopt;
    const int found = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                                  data.get(), context_.get());
    // Negative covers both "no match" and every error, so callers see a single kind of failure.
    if (found < 0) return std::nullopt;
    Captures out;
    out.offsets.fill(Captures::kUnset);
    // The offsets are copied out because the next `find` on this thread, with whatever pattern,
    // overwrites the block. Six pairs are enough for the whole match and five groups; a pattern
    // with more groups would need a larger block and a larger `offsets`.
    const auto* vector = pcre2_get_ovector_pointer(data.get());
    const auto pairs = std::min<uint32_t>(pcre2_get_ovector_count(data.get()), 6);
    for (uint32_t i = 0; i < pairs; ++i) {
      out.offsets[2 * i] = vector[2 * i];
      out.offsets[2 * i + 1] = vector[2 * i + 1];
    }
    return out;
  }

private:
  search::Program code_;
  search::MatchContext context_;
};

struct Patterns {
  // Fits "GMT", "UTC+2", "(GMT+05:30)" and "utc+0530". In "UTC+530" the word boundary at the end
  // forces the split into 5 and 30.
  Pattern offset{R"((?i)[\[(]?\b(?:gmt|utc)(?:\s*([+-])\s*(\d{1,2})(?::?(\d{2}))?)?\b[\])]?)"};
  // The characters around the time are part of the match, so whoever cuts the time out must use
  // the offsets of the groups and not those of the whole match.
  Pattern colon_time{R"((?:^|[^\d:])(\d{1,2}):(\d{2})(?::(\d{2}))?(?:$|[^\d:]))"};
  // The neighbours may be neither digit nor dot, which keeps "12.05.2024" from being read as a
  // time.
  Pattern dot_time{R"((?:^|[^\d.])(\d{1,2})\.(\d{2})(?:\.(\d{2}))?(?:$|[^\d.]))"};
  // Tried only on the text right after the time, hence the anchor at the start.
  Pattern meridiem{R"(^\s*(?:([ap])\.?\s?m\b\.?|(ص|م)(?:\s|$)))"};
  // Has no anchor, because these words usually stand before the time.
  Pattern cjk_meridiem{R"((上午|下午|午前|午後|오전|오후))"};
  // Takes a bracketed weekday after the date along, as in "2024年3月5日 (火)", so that it does not
  // turn up among the leftover words.
  Pattern cjk_date{R"((\d{4})\s*(?:年|년)\s*(\d{1,2})\s*(?:月|월)\s*(\d{1,2})\s*(?:日|일)?(?:\s*\([^)]*\))?)"};
  // Group 2 is the first separator, which take_date uses to choose between day-first and
  // month-first. A closing dot, as in "5.3.2024.", goes with the date.
  Pattern numeric_date{R"((\d{1,4})\s*([./-])\s*(\d{1,2})\s*[./-]\s*(\d{2,4})\.?)"};
  Pattern plain_gmt{R"(\d:\d{2}\s+GMT\s*$)"};
  // A time directly followed by Z (after optional fractional seconds), as ISO 8601 writes
  // UTC; a T between a date and the time goes with it. Capture 1 is the time.
  Pattern zulu_time{R"((?:(?<=\d)[Tt])?(\d{1,2}:\d{2}(?::\d{2})?)(?:[.,]\d+)?[Zz](?![\p{L}\p{N}]))"};
};

const Patterns& patterns() {
  static const Patterns built;  // built once, on first use, by whichever thread comes first
  return built;
}

// ---------------------------------------------------------------------------------------
// Words

struct Month { unsigned number; std::string_view forms[23]; };

// The forms are in lower case because they are compared byte for byte with lowered text. Finnish
// months are listed without their ending ("tammi" for "tammikuuta"), which month_number takes off
// first. The first match wins, so a form added under two months would read as the earlier one.
// Unused places in `forms` are empty.
constexpr Month kMonths[] = {
    {1, {"jan", "ene", "gen", "sty", "oca", "jän", "janv", "ocak", "januar", "янв", "january", "jänner", "janvier",
         "enero", "gennaio", "janeiro", "januari", "tammi", "stycznia", "styczeń", "января", "январь"}},
    {2, {"feb", "february", "februar", "févr", "fevr", "février", "fevrier", "febrero", "febbraio", "fev",
         "fevereiro", "februari", "helmi", "lutego", "lut", "luty", "şub", "şubat", "subat", "февраля", "февр",
         "фев", "февраль"}},
    {3, {"mar", "march", "märz", "mär", "mrz", "maerz", "mars", "marzo", "março", "marco", "maart", "mrt",
         "maalis", "marca", "marzec", "mart", "марта", "мар", "март"}},
    {4, {"apr", "april", "avr", "avril", "abr", "abril", "aprile", "huhti", "kwietnia", "kwi", "kwiecień", "nis",
         "nisan", "апреля", "апр", "апрель"}},
    {5, {"may", "mai", "mayo", "mag", "maggio", "maio", "mei", "maj", "touko", "maja", "mayıs", "mayis", "мая",
         "май"}},
    {6, {"jun", "june", "juni", "juin", "junio", "giu", "giugno", "junho", "kesä", "czerwca", "cze", "czerwiec",
         "haz", "haziran", "июня", "июн", "июнь"}},
    {7, {"jul", "july", "juli", "juil", "juillet", "julio", "lug", "luglio", "julho", "heinä", "lipca", "lip",
         "lipiec", "tem", "temmuz", "июля", "июл", "июль"}},
    {8, {"aug", "august", "août", "aout", "ago", "agosto", "augustus", "elo", "sierpnia", "sie", "sierpień", "ağu",
         "ağustos", "agu", "agt", "agustus", "августа", "авг", "август"}},
    {9, {"sep", "sept", "september", "septembre", "setiembre", "septiembre", "set", "settembre", "setembro",
         "syys", "września", "wrz", "wrzesień", "eyl", "eylül", "сентября", "сент", "сен", "сентябрь"}},
    {10, {"oct", "october", "okt", "oktober", "octobre", "octubre", "ott", "ottobre", "out", "outubro", "loka",
          "października", "paź", "październik", "eki", "ekim", "октября", "окт", "октябрь"}},
    {11, {"nov", "november", "novembre", "noviembre", "novembro", "marras", "listopada", "lis", "listopad", "kas",
          "kasım", "ноября", "нояб", "ноя", "ноябрь"}},
    {12, {"dec", "december", "dez", "dezember", "déc", "décembre", "decembre", "dic", "diciembre", "dicembre",
          "dezembro", "des", "desember", "joulu", "grudnia", "gru", "grudzień", "ara", "aralık", "декабря", "дек",
          "декабрь"}},
};

// Compared with single runs of letters and digits, so a hyphenated name needs its parts listed:
// "segunda-feira" arrives as "segunda" and "feira".
constexpr std::string_view kWeekdays[] = {
    "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday", "mon", "tue", "tues", "wed",
    "thu", "thur", "thurs", "fri", "sat", "sun", "montag", "dienstag", "mittwoch", "donnerstag", "freitag",
    "samstag", "sonntag", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi", "dimanche", "lunes",
    "martes", "miércoles", "jueves", "viernes", "sábado", "domingo", "lunedì", "martedì", "mercoledì", "giovedì",
    "venerdì", "sabato", "segunda", "terça", "quarta", "quinta", "sexta", "feira", "maandag", "dinsdag",
    "woensdag", "donderdag", "vrijdag", "zaterdag", "zondag"};

// Words that link the parts of a date, such as "de" in "5 de marzo de 2024". Each entry added here
// is a word that activity_time_in will ignore beside a date.
constexpr std::string_view kFillers[] = {"a",  "o",  "r",   "w",   "de",  "à",  "as",  "um",   "at",   "kl",
                                         "om", "г",  "в",   "del", "às",  "klo", "ore", "alle", "kello"};

// Compared in upper case exactly. With one of these as the last word, "3/4/2024 5:00 PM PST" is
// the 4th of March; with "CET" it is the 3rd of April.
constexpr std::string_view kNorthAmericanZones[] = {"EST", "EDT", "CST", "CDT", "MST", "MDT", "PST", "PDT",
                                                    "HST", "AST", "ADT", "NST", "NDT", "AKST", "AKDT"};

struct Zone { std::string_view name; std::int32_t seconds; };

// Seconds east of UTC, to be subtracted from the wall clock. An abbreviation has one meaning here:
// "IST" is +5:30 (19800) unless the caller of activity_time_in asks for the Irish one. Names may
// have at most four letters, since zone_offset turns longer words away.
constexpr Zone kZones[] = {
    {"NZDT", 46800}, {"NZST", 43200}, {"AEDT", 39600}, {"ACDT", 37800}, {"AEST", 36000}, {"ACST", 34200},
    {"JST", 32400},  {"KST", 32400},  {"WIT", 32400},  {"SGT", 28800},  {"HKT", 28800},  {"PHT", 28800},
    {"MYT", 28800},  {"AWST", 28800}, {"WITA", 28800}, {"ICT", 25200},  {"WIB", 25200},  {"BDT", 21600},
    {"NPT", 20700},  {"IST", 19800},  {"PKT", 18000},  {"UZT", 18000},  {"GST", 14400},  {"IRST", 12600},
    {"MSK", 10800},  {"EAT", 10800},  {"TRT", 10800},  {"EEST", 10800}, {"OESZ", 10800}, {"EET", 7200},
    {"OEZ", 7200},   {"CAT", 7200},   {"CEST", 7200},  {"MESZ", 7200},  {"HAEC", 7200},  {"SAST", 7200},
    {"BST", 3600},   {"CET", 3600},   {"MEZ", 3600},   {"WAT", 3600},   {"WEST", 3600},  {"WESZ", 3600},
    {"HNEC", 3600},  {"Z", 0},        {"UT", 0},       {"UTC", 0},      {"GMT", 0},      {"WET", 0},
    {"WEZ", 0},      {"BRST", -7200}, {"NDT", -9000},  {"ADT", -10800}, {"BRT", -10800}, {"ART", -10800},
    {"UYT", -10800}, {"CLST", -10800}, {"NST", -12600}, {"EDT", -14400}, {"AST", -14400}, {"HAE", -14400},
    {"VET", -14400}, {"CLT", -14400}, {"BOT", -14400}, {"PYT", -14400}, {"CDT", -18000}, {"EST", -18000},
    {"HAC", -18000}, {"HNE", -18000}, {"COT", -18000}, {"PET", -18000}, {"MDT", -21600}, {"CST", -21600},
    {"HAR", -21600}, {"HNC", -21600}, {"PDT", -25200}, {"MST", -25200}, {"HAP", -25200}, {"HNR", -25200},
    {"PST", -28800}, {"HNP", -28800}, {"AKDT", -28800}, {"HDT", -32400}, {"AKST", -32400}, {"HST", -36000},
};

template <std::size_t N>
bool listed(const std::string_view (&words)[N], std::string_view word) {
  return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

bool is_filler(std::string_view word) { return listed(kFillers, word); }

// ---------------------------------------------------------------------------------------
// Characters

template <typename Each>
void for_each_character(std::string_view text, Each each) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c;
    // An ill-formed sequence gives a negative value and is passed on as U+FFFD together with its
    // original bytes, so joining the byte pieces gives back the text exactly.
    U8_NEXT(bytes, i, length, c);
    each(c < 0 ? 0xFFFD : c, text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
}

bool is_white_space(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }
bool is_alphabetic(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_ALPHABETIC); }
bool is_alphanumeric(UChar32 c) {
  if (is_alphabetic(c)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

using unicode::ascii_lower;

// Runs of characters for which `keep` holds.
template <typename Keep>
std::vector<std::string> runs(std::string_view text, Keep keep) {
  std::vector<std::string> out;
  std::string current;
  for_each_character(text, [&](UChar32 c, std::string_view bytes) {
    if (keep(c)) {
      current += bytes;
    } else if (!current.empty()) {
      // A moved-from string has no guaranteed content, so it is cleared before the next run is
      // gathered.
      out.push_back(std::move(current));
      current.clear();
    }
  });
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

// A captured number read as ASCII decimal; other digits fail.
std::optional<unsigned> ascii_number(std::string_view digits) {
  // Nine digits reach 999,999,999 at most, which fits an unsigned of 32 bits, so the loop needs no
  // overflow check.
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  unsigned value = 0;
  for (const char c : digits) {
    if (!is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for_each_character(text, [&](UChar32, std::string_view) { ++count; });
  return count;
}

std::optional<std::chrono::year_month_day> calendar_date(unsigned year, unsigned month, unsigned day) {
  // The ranges are checked before the chrono types are made because a day or month is stored in
  // one byte and a number such as 300 would not survive. ok() then refuses days the month does not
  // have, such as 30 February.
  if (year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(year)}, std::chrono::month{month},
                                         std::chrono::day{day}};
  if (!date.ok()) return std::nullopt;
  return date;
}

// Step 1 of reading: odd spaces and dashes made plain, white space runs made single spaces.
std::string clean(std::string_view text) {
  std::string spaced;
  spaced.reserve(text.size());
  for_each_character(text, [&](UChar32 c, std::string_view bytes) {
    switch (c) {
      // The direction marks and the byte-order mark are not white space in Unicode, so they have
      // to be turned into spaces here or they would stay inside words.
      case 0x00A0: case 0x2007: case 0x2009: case 0x200A: case 0x200E: case 0x200F: case 0x202F: case 0xFEFF:
        spaced += ' ';
        break;
      case 0x2013: case 0x2212:
        spaced += '-';
        break;
      case 0xFFFD:
        spaced += "\uFFFD";
        break;
      default:
        spaced += bytes;
    }
  });
  std::string out;
  // Joining the words again also removes white space at both ends, so later steps can take the
  // last space as the start of the last word.
  for (const auto& word : runs(spaced, [](UChar32 c) { return !is_white_space(c); })) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

// The result is a new string, which lets callers assign it to the very string that `text` looks
// into.
std::string replace(std::string_view text, std::size_t start, std::size_t end, std::string_view with) {
  std::string out(text.substr(0, start));
  out += with;
  out += text.substr(end);
  return out;
}

// ---------------------------------------------------------------------------------------
// Local time

const date::time_zone* local_zone() {
  try {
    // TZ is looked up on each call, so a change takes effect with the next date. Its value may
    // have a leading colon or a full path: ":/usr/share/zoneinfo/Europe/Berlin" is reduced to
    // "Europe/Berlin".
    if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
      std::string_view name = tz;
      if (name.starts_with(':')) name.remove_prefix(1);
      constexpr std::string_view kZoneInfo = "/usr/share/zoneinfo/";
      if (name.starts_with(kZoneInfo)) name.remove_prefix(kZoneInfo.size());
      try {
        return date::locate_zone(name);
      } catch (const std::exception&) {
        return date::locate_zone("UTC");  // the C library reads an unknown TZ as UTC too
      }
    }
    return date::current_zone();
  } catch (const std::exception&) {
    // Reached when no zone can be loaded, not even UTC; from_local then takes the wall clock as
    // UTC.
    return nullptr;
  }
}

// A wall-clock time in the local zone as an instant: the earlier of two when the clocks
// went back, nothing when they jumped over it.
std::optional<std::chrono::sys_seconds> from_local(std::chrono::seconds wall) {
  const auto* zone = local_zone();
  if (zone == nullptr) return std::chrono::sys_seconds{wall};
  const date::local_seconds local{wall};
  const auto info = zone->get_info(local);
  switch (info.result) {
    case date::local_info::unique:
      return std::chrono::sys_seconds{wall - info.first.offset};
    case date::local_info::ambiguous:
      // With offsets of +2 h and +1 h, 02:30 on the night the clocks go back is either 00:30 or
      // 01:30 UTC, and 00:30 is taken.
      return std::chrono::sys_seconds{std::min(wall - info.first.offset, wall - info.second.offset)};
    default:
      return std::nullopt;
  }
}

// ---------------------------------------------------------------------------------------
// Reading a date in a text

struct DateRead {
  // `rest` is what remains of the text without the date. The caller still has to check it with
  // only_known_words before trusting the date.
  std::chrono::year_month_day date;
  std::string rest;
};

// Tries the CJK form, then three numbers with separators, then a month name. The first form found
// is final: if its numbers are no real date, the result is absent and the later forms are not
// tried. The time must already be cut out, as its digits would count as numbers here.
std::optional<DateRead> take_date(std::string_view text, bool us) {
  const auto& p = patterns();
  if (const auto m = p.cjk_date.find(text)) {
    const auto year = ascii_number(m->text(text, 1));
    const auto month = ascii_number(m->text(text, 2));
    const auto day = ascii_number(m->text(text, 3));
    if (!year || !month || !day) return std::nullopt;
    const auto date = calendar_date(*year, *month, *day);
    if (!date) return std::nullopt;
    // A space takes the place of the date, so that the words before and after it do not run
    // together.
    return DateRead{*date, replace(text, m->start(0), m->end(0), " ")};
  }
  if (const auto m = p.numeric_date.find(text)) {
    const auto first = m->text(text, 1);
    const auto a = ascii_number(first);
    const auto b = ascii_number(m->text(text, 3));
    const auto c = ascii_number(m->text(text, 4));
    if (!a || !b || !c) return std::nullopt;
    unsigned year, month, day;
    // Four digits in front mean year, month, day, whatever the separator.
    if (character_count(first) == 4) {
      year = *a, month = *b, day = *c;
    } else if (m->text(text, 2) == "/") {
      // A second number above 12 can only be the day: "3/14/2024" is 14 March with or without
      // `us`. When both could be months, `us` decides. "14/3/2024" is day-first even then, since
      // 14 is no month.
      if (*b > 12 || (*a <= 12 && us)) month = *a, day = *b;
      else day = *a, month = *b;
      year = *c;
    } else {
      // With a dot or a dash the day comes first, even when `us` is set.
      day = *a, month = *b, year = *c;
    }
    // Two-digit years count from 2000, so 24 is 2024.
    if (year < 100) year += 2000;
    const auto date = calendar_date(year, month, day);
    if (!date) return std::nullopt;
    return DateRead{*date, replace(text, m->start(0), m->end(0), " ")};
  }

  // A month written as a word, a four-digit year and a day.
  std::optional<unsigned> month;
  // The text must hold exactly one month name. Words that are none are passed over here and end up
  // in `rest`, where the caller judges them.
  for (const auto& word : runs(text, is_alphabetic)) {
    const auto number = month_number(word);
    if (!number) continue;
    if (month) return std::nullopt;  // two month names
    month = number;
  }
  if (!month) return std::nullopt;
  std::vector<std::string> numbers;
  std::string current;
  for (const char c : text) {
    if (is_ascii_digit(c)) {
      current += c;
    } else if (!current.empty()) {
      numbers.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) numbers.push_back(std::move(current));
  // Exactly two runs of digits are allowed, a year of four digits and a day of one or two, in
  // either order: "5 March 2024" or "2024 March 5". A third number would leave open which is
  // which.
  if (numbers.size() != 2) return std::nullopt;
  const bool year_first = numbers[0].size() == 4 && numbers[1].size() <= 2;
  const bool year_last = numbers[1].size() == 4 && numbers[0].size() <= 2;
  if (!year_first && !year_last) return std::nullopt;
  // Both results are used without a check below: the strings hold only ASCII digits, four at most,
  // so ascii_number cannot fail.
  const auto year = ascii_number(numbers[year_first ? 0 : 1]);
  const auto day = ascii_number(numbers[year_first ? 1 : 0]);
  const auto date = calendar_date(*year, *month, *day);
  if (!date) return std::nullopt;

  // Only letters matter for `rest` in this form. The digits have been used up and punctuation
  // separates the words without being kept.
  std::string without_digits;
  for (const char c : text)
    if (!is_ascii_digit(c)) without_digits += c;
  std::string rest;
  for (const auto& word : runs(without_digits, is_alphabetic)) {
    if (month_number(word)) continue;
    if (!rest.empty()) rest += ' ';
    rest += word;
  }
  return DateRead{*date, rest};
}

// What may stand beside a date and a time: weekday names, filler words and the CJK day mark.
bool only_known_words(std::string_view rest) {
  // The runs include digits, so a number left over beside the date makes the reading fail, while
  // punctuation is ignored. An empty rest passes.
  for (const auto& token : runs(rest, is_alphanumeric)) {
    if (is_filler(token) || listed(kWeekdays, token) || token == "日" || token == "일") continue;
    return false;
  }
  return true;
}

struct Time { unsigned hour, minute, second; };

// The first text that settles the order decides for the whole group: "2024-03-05" is year-first,
// "14/3/24" day-first and "3/14/24" month-first. Texts that are not three numbers are skipped. If
// none settles it, a slash with a two-digit year, as in "3/4/24", means month-first; otherwise the
// day comes first.
template <typename Texts>
DateOrder order_of(const Texts& texts) {
  bool two_digit = false;
  for (const auto& item : texts) {
    const std::string_view text = item;
    const auto parts = date_parts(text);
    if (!parts) continue;
    // The trimmed text: leading white space does not count towards the year's four bytes.
    std::size_t start = 0;
    for_each_character(text, [&, done = false](UChar32 c, std::string_view bytes) mutable {
      if (done) return;
      if (is_white_space(c)) start += bytes.size();
      else done = true;
    });
    const auto first_separator = text.find_first_of("-./", start);
    if (first_separator != std::string_view::npos && first_separator - start == 4) return DateOrder::YearFirst;
    const auto [a, b, c] = *parts;
    if (a > 12 && b <= 12) return DateOrder::DayFirst;
    if (a <= 12 && b > 12) return DateOrder::MonthFirst;
    if (text.find('/') != std::string_view::npos && c < 100) two_digit = true;
  }
  return two_digit ? DateOrder::MonthFirst : DateOrder::DayFirst;
}

// Trims by Unicode's idea of white space, not only ASCII blanks. The result is a view into the
// argument, empty when there is nothing but white space.
std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t pos = 0;
  bool seen = false;
  for_each_character(text, [&](UChar32 c, std::string_view bytes) {
    if (!is_white_space(c)) {
      if (!seen) start = pos;
      seen = true;
      end = pos + bytes.size();
    }
    pos += bytes.size();
  });
  return seen ? text.substr(start, end - start) : std::string_view{};
}

}  // namespace

// Gives the three numbers in the order written, without judging which is the year; parse_day does
// that. Empty pieces are skipped, so "5. 3. 2024." works, but a fourth number or any other
// character makes the result absent.
std::optional<std::array<std::uint32_t, 3>> date_parts(std::string_view text) {
  text = trim_white_space(text);
  std::array<std::uint32_t, 3> out{};
  std::size_t count = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find_first_of("/.-", start);
    if (end == std::string_view::npos) end = text.size();
    auto piece = trim_white_space(text.substr(start, end - start));
    // After the last piece this steps beyond the size, which ends the loop.
    start = end + 1;
    if (piece.empty()) continue;
    if (count == 3) return std::nullopt;
    if (piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : piece) {
      if (!is_ascii_digit(c)) return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      // Checked after every digit, so `value` is at most UINT32_MAX before the next multiplication
      // and the 64-bit number cannot overflow.
      if (value > UINT32_MAX) return std::nullopt;
    }
    out[count++] = static_cast<std::uint32_t>(value);
  }
  if (count != 3) return std::nullopt;
  return out;
}

// True for a text that ends in a time followed by a bare upper-case GMT, such as "10:15 GMT".
// "10:15 GMT+1" is not one. The text is matched as given, without the cleaning that
// activity_time_in does.
bool plain_gmt(std::string_view text) { return patterns().plain_gmt.find(text).has_value(); }

DateOrder date_order(std::span<const std::string> texts) { return order_of(texts); }
DateOrder date_order(std::span<const std::string_view> texts) { return order_of(texts); }

// The order should come from date_order over the texts that belong together, since "3/4/2024"
// alone does not show it: day-first gives 3 April, month-first 4 March. Years below 100 are
// counted from 2000.
std::optional<std::chrono::year_month_day> parse_day(std::string_view text, DateOrder order) {
  const auto parts = date_parts(text);
  if (!parts) return std::nullopt;
  const auto [p1, p2, p3] = *parts;
  unsigned year, month, day;
  switch (order) {
    case DateOrder::DayFirst: day = p1, month = p2, year = p3; break;
    case DateOrder::MonthFirst: month = p1, day = p2, year = p3; break;
    default: year = p1, month = p2, day = p3; break;
  }
  if (year < 100) year += 2000;
  return calendar_date(year, month, day);
}

// Ignores the case of ASCII letters. An absent result means the abbreviation is not in the table,
// which is different from an offset of 0.
std::optional<std::int32_t> zone_offset(std::string_view abbreviation) {
  if (abbreviation.empty() || abbreviation.size() > 4) return std::nullopt;
  const auto upper = ascii_upper(abbreviation);
  for (const auto& zone : kZones)
    if (zone.name == upper) return zone.seconds;
  return std::nullopt;
}

// Expects the word in lower case. The length is counted in bytes, so three Cyrillic letters, at
// two bytes each, pass easily.
std::optional<unsigned> month_number(std::string_view word) {
  if (word.size() < 3) return std::nullopt;
  // The longer ending is tested first: "maaliskuuta" becomes "maalis", and "maaliskuu" gives the
  // same.
  if (word.size() >= 5 && word.ends_with("kuuta")) word.remove_suffix(5);
  else if (word.ends_with("kuu")) word.remove_suffix(3);
  // A word that was nothing but the ending is empty by now, and the test for empty forms keeps it
  // from matching the unused places in the table.
  for (const auto& month : kMonths)
    for (const auto form : month.forms)
      if (!form.empty() && form == word) return month.number;
  return std::nullopt;
}

// "Mar 5, 2024, 3:04:05 PM PST" runs through the steps like this: PST sets the offset to -28800
// and is cut off, 3:04:05 is cut out, PM makes it 15:04:05, and "mar 5, 2024" gives the date. The
// result is 23:04:05 UTC. With `ist_is_irish` a closing IST counts as +1 h instead of India's
// +5:30.
std::optional<std::chrono::sys_seconds> activity_time_in(std::string_view input, bool ist_is_irish) {
  const auto& p = patterns();

  // 1. One plain line of at most 80 characters holding a digit.
  std::string text = clean(unicode::valid_utf8(input));
  if (text.empty() || character_count(text) > 80) return std::nullopt;
  if (std::none_of(text.begin(), text.end(), is_ascii_digit)) return std::nullopt;

  // 2. A North American zone word at the end decides month-first dates.
  const auto last_space = text.rfind(' ');
  const std::string_view last_word =
      last_space == std::string::npos ? std::string_view(text) : std::string_view(text).substr(last_space + 1);
  // Decided now because the steps below change `text`, into which `last_word` looks, and may cut
  // the zone off.
  const bool us = listed(kNorthAmericanZones, last_word);

  // 3. The zone: a Z after the time, a GMT or UTC offset, or an abbreviation at the end.
  std::optional<std::int32_t> offset;
  if (const auto m = p.zulu_time.find(text)) {
    offset = 0;
    // "2024-03-05T10:15:30.123Z" becomes "2024-03-05 10:15:30 ": the T, the fraction and the Z go,
    // and the time stays for step 5 to find.
    text = replace(text, m->start(0), m->end(0), " " + std::string(m->text(text, 1)) + " ");
  } else if (const auto m = p.offset.find(text)) {
    // A bare GMT or UTC has no sign or hours and keeps this 0.
    std::int32_t seconds = 0;
    if (m->has(1) && m->has(2)) {
      const auto hours = ascii_number(m->text(text, 2));
      const auto minutes = m->has(3) ? ascii_number(m->text(text, 3)) : std::optional<unsigned>(0);
      // Offsets go up to 14 hours, the largest in use. "UTC+5:30" gives 5 * 3600 + 30 * 60 =
      // 19800.
      if (!hours || !minutes || *hours > 14 || *minutes > 59) return std::nullopt;
      seconds = static_cast<std::int32_t>(*hours * 3600 + *minutes * 60);
      if (m->text(text, 1) == "-") seconds = -seconds;
    }
    offset = seconds;
    text = replace(text, m->start(0), m->end(0), " ");
  } else if (last_space != std::string::npos) {
    // `last_space` still fits because neither branch above has changed the text when this one
    // runs. Brackets are taken off first, so "(CET)" is read as "CET".
    std::string_view word = std::string_view(text).substr(last_space + 1);
    while (!word.empty() && std::string_view("()[]").find(word.front()) != std::string_view::npos)
      word.remove_prefix(1);
    while (!word.empty() && std::string_view("()[]").find(word.back()) != std::string_view::npos)
      word.remove_suffix(1);
    const bool letters = word.size() >= 2 && word.size() <= 6 && std::all_of(word.begin(), word.end(), is_ascii_letter);
    const auto lowered = ascii_lower(word);
    // "am" and "pm" look like abbreviations but belong to the time; step 6 needs them still in
    // place.
    if (letters && lowered != "am" && lowered != "pm") {
      if (ist_is_irish && lowered == "ist") offset = 3600;
      else offset = zone_offset(word);
      const bool upper = std::all_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
      // An upper-case word that is not in the zone table is taken for an unknown zone and cut off.
      // `offset` stays unset, so the time is read in the local zone. Month names and filler words
      // stay, since they may be part of the date.
      if (offset || (upper && !month_number(lowered) && !is_filler(lowered))) text.resize(last_space);
    }
  }

  // 4.
  text = unicode::lower(text);

  // 5. The time of day, marked by U+0001 where it stood.
  auto time_match = p.colon_time.find(text);
  // The dot form is only the second choice, so "5.3.24 10:15" gives the time 10:15 and leaves the
  // dotted numbers for the date.
  if (!time_match) time_match = p.dot_time.find(text);
  if (!time_match) return std::nullopt;
  const auto hour = ascii_number(time_match->text(text, 1));
  const auto minute = ascii_number(time_match->text(text, 2));
  const auto second = time_match->has(3) ? ascii_number(time_match->text(text, 3)) : std::optional<unsigned>(0);
  if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  Time time{*hour, *minute, *second};
  // Ends at the last digit of the time, because the whole match may include the character after
  // it.
  const auto span_end = time_match->has(3) ? time_match->end(3) : time_match->end(2);
  // The time is replaced by a space and the mark, so the mark sits one byte after the place where
  // the time began.
  const auto mark = time_match->start(1) + 1;  // a U+0001 in the input itself is not the mark
  text = replace(text, time_match->start(1), span_end, " \x01");

  // 6. Morning or afternoon.
  std::optional<bool> afternoon;
  const std::string after = text.substr(mark + 1);
  if (const auto m = p.meridiem.find(after)) {
    afternoon = m->text(after, 1) == "p" || m->text(after, 2) == "م";
    // Drops the mark together with the am or pm, so neither reaches the date.
    text = text.substr(0, mark) + after.substr(m->end(0));
  } else if (const auto m = p.cjk_meridiem.find(text)) {
    const auto word = m->text(text, 1);
    afternoon = word == "下午" || word == "午後" || word == "오후";
    // One byte replaces another, so the offsets in `m` still fit the text for the cut that
    // follows.
    text[mark] = ' ';
    text = replace(text, m->start(0), m->end(0), " ");
  } else {
    text[mark] = ' ';
  }
  if (afternoon) {
    // A time such as "15:30 pm" is refused. Otherwise 12 pm stays 12, 12 am becomes 0, and 3 pm
    // becomes 15.
    if (time.hour > 12) return std::nullopt;
    if (*afternoon && time.hour < 12) time.hour += 12;
    if (!*afternoon && time.hour == 12) time.hour = 0;
  }

  // 7, 8. The date, and nothing left but words that may stand beside it.
  const auto read = take_date(text, us);
  if (!read || !only_known_words(read->rest)) return std::nullopt;

  // 9.
  const std::chrono::seconds wall = std::chrono::sys_days{read->date}.time_since_epoch() +
                                    std::chrono::hours{time.hour} + std::chrono::minutes{time.minute} +
                                    std::chrono::seconds{time.second};
  // An offset counts east of UTC, so it is subtracted: 12:00 at +3600 is 11:00 UTC.
  if (offset) return std::chrono::sys_seconds{wall - std::chrono::seconds{*offset}};
  // Without an offset the result depends on the zone of the machine, and a time the clocks jumped
  // over gives nothing.
  return from_local(wall);
}

// ---------------------------------------------------------------------------------------
// Fixed patterns

namespace {

// English only, unlike kMonths. The position plus one is the month number, so the order matters;
// the first three letters serve as the short form.
constexpr std::string_view kMonthNames[] = {"january", "february", "march",     "april",   "may",      "june",
                                            "july",    "august",   "september", "october", "november", "december"};
constexpr std::string_view kWeekdayNames[] = {"sunday",   "monday", "tuesday", "wednesday",
                                              "thursday", "friday", "saturday"};

// `lower_word` must already be in lower case, since only the text's letters are folded.
bool starts_with_ignoring_case(std::string_view text, std::string_view lower_word) {
  if (text.size() < lower_word.size()) return false;
  for (std::size_t i = 0; i < lower_word.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_word[i]) return false;
  }
  return true;
}

// The position (0-based) of the name read at the start of the text, full names first, and
// its length; absent when none is there.
template <std::size_t N>
std::optional<std::pair<unsigned, std::size_t>> take_name(std::string_view text, const std::string_view (&names)[N]) {
  // If the short forms came first, "March" would be taken as "mar" and the "ch" left over would
  // break the rest of the pattern.
  for (unsigned i = 0; i < N; ++i)
    if (starts_with_ignoring_case(text, names[i])) return std::pair{i, names[i].size()};
  for (unsigned i = 0; i < N; ++i)
    if (starts_with_ignoring_case(text, names[i].substr(0, 3))) return std::pair{i, std::size_t{3}};
  return std::nullopt;
}

// Up to `most` and at least `least` ASCII digits at the start of the text.
std::optional<std::pair<unsigned, std::size_t>> take_digits(std::string_view text, std::size_t least,
                                                            std::size_t most) {
  // Callers ask for four digits at most, so the value cannot overflow.
  unsigned value = 0;
  std::size_t n = 0;
  while (n < most && n < text.size() && is_ascii_digit(text[n])) value = value * 10 + static_cast<unsigned>(text[n++] - '0');
  if (n < least) return std::nullopt;
  return std::pair{value, n};
}

bool is_blank_char(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// What a pattern does not mention keeps its default: the first of January, midnight. The year has
// none, and read_fields refuses a text that did not supply it.
struct Fields {
  std::optional<int> year;
  unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::optional<bool> afternoon;
  bool twelve_hour = false;
  std::optional<std::int32_t> offset;
};

// Walks the pattern and the text side by side, with `at` as the place reached in the text. Each
// directive must match where the previous one stopped, and the pattern must use up the whole text.
// Whether the day exists in its month is left to the callers, which pass the fields to
// calendar_date.
std::optional<Fields> read_fields(std::string_view text, std::string_view pattern) {
  Fields f;
  std::size_t at = 0;
  for (std::size_t p = 0; p < pattern.size(); ++p) {
    const char c = pattern[p];
    const std::string_view rest = text.substr(at);
    // One space in the pattern stands for one or more blanks in the text, line breaks included.
    if (c == ' ') {
      std::size_t n = 0;
      while (n < rest.size() && is_blank_char(rest[n])) ++n;
      if (n == 0) return std::nullopt;
      at += n;
      continue;
    }
    // Other characters must match exactly, and so must a single % at the very end of the pattern.
    if (c != '%' || p + 1 == pattern.size()) {
      if (rest.empty() || rest.front() != c) return std::nullopt;
      ++at;
      continue;
    }
    const char directive = pattern[++p];
    // Takes as many digits as allowed, stores the number and moves `at` on. With "%m%d", "0305" is
    // read as month 3 and day 5.
    const auto number = [&](unsigned& into, std::size_t least, std::size_t most) {
      const auto got = take_digits(rest, least, most);
      if (!got) return false;
      into = got->first;
      at += got->second;
      return true;
    };
    switch (directive) {
      case 'Y': {
        unsigned year = 0;
        if (!number(year, 4, 4)) return std::nullopt;
        f.year = static_cast<int>(year);
        break;
      }
      case 'y': {
        unsigned year = 0;
        if (!number(year, 2, 2)) return std::nullopt;
        // The usual split for two-digit years: 68 is 2068 and 69 is 1969. This differs from
        // parse_day and take_date, which count from 2000.
        f.year = static_cast<int>(year < 69 ? 2000 + year : 1900 + year);
        break;
      }
      case 'm':
        if (!number(f.month, 1, 2)) return std::nullopt;
        break;
      case 'd':
      case 'e':
        if (!number(f.day, 1, 2)) return std::nullopt;
        break;
      case 'H':
        if (!number(f.hour, 1, 2)) return std::nullopt;
        break;
      case 'I':
        if (!number(f.hour, 1, 2) || f.hour < 1 || f.hour > 12) return std::nullopt;
        // Only noted here, because %p may come before or after %I; the hour is worked out once the
        // whole pattern has been read.
        f.twelve_hour = true;
        break;
      case 'M':
        if (!number(f.minute, 1, 2)) return std::nullopt;
        break;
      case 'S':
        if (!number(f.second, 1, 2)) return std::nullopt;
        break;
      case 'b':
      case 'h':
      case 'B': {
        const auto name = take_name(rest, kMonthNames);
        if (!name) return std::nullopt;
        f.month = name->first + 1;
        at += name->second;
        break;
      }
      case 'a':
      case 'A': {
        // The weekday must be a name but is not compared with the date.
        const auto name = take_name(rest, kWeekdayNames);
        if (!name) return std::nullopt;
        at += name->second;
        break;
      }
      case 'p':
        if (starts_with_ignoring_case(rest, "am")) f.afternoon = false;
        else if (starts_with_ignoring_case(rest, "pm")) f.afternoon = true;
        else return std::nullopt;
        at += 2;
        break;
      case 'z': {
        if (rest.empty() || (rest.front() != '+' && rest.front() != '-')) return std::nullopt;
        // Reads "+0530" and "+05:30" alike; a colon in fourth place moves the minutes on by one.
        // The sign covers hours and minutes together, so "-0330" is -12600 seconds.
        const auto hours = calendar::digits_at(rest, 1, 2);
        const std::size_t colon = rest.size() > 3 && rest[3] == ':' ? 1 : 0;
        const auto minutes = calendar::digits_at(rest, 3 + colon, 2);
        if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
        f.offset = (*hours * 3600 + *minutes * 60) * (rest.front() == '-' ? -1 : 1);
        at += 5 + colon;
        break;
      }
      case '%':
        if (rest.empty() || rest.front() != '%') return std::nullopt;
        ++at;
        break;
      default:
        return std::nullopt;
    }
  }
  if (at != text.size() || !f.year) return std::nullopt;
  if (f.afternoon && !f.twelve_hour) return std::nullopt;
  if (f.twelve_hour) {
    if (!f.afternoon) return std::nullopt;
    // The remainder turns 12 into 0 before the half day is added, so 12 AM is 0, 12 PM is 12 and 3
    // PM is 15.
    f.hour = f.hour % 12 + (*f.afternoon ? 12 : 0);
  }
  // Second 60 is let through for leap seconds. read_fixed adds the seconds up, so 23:59:60 becomes
  // midnight of the next day.
  if (f.hour > 23 || f.minute > 59 || f.second > 60) return std::nullopt;
  return f;
}

}  // namespace

// A text without an offset is treated as if its wall clock showed UTC. A caller for whom that is
// not so has to look at `offset` first.
std::chrono::sys_seconds Written::utc() const {
  return std::chrono::sys_seconds{wall.time_since_epoch() - offset.value_or(std::chrono::seconds{0})};
}

std::optional<Written> read_fixed(std::string_view text, std::string_view pattern) {
  const auto f = read_fields(text, pattern);
  if (!f) return std::nullopt;
  const auto date = calendar_date(static_cast<unsigned>(*f->year), f->month, f->day);
  if (!date) return std::nullopt;
  Written out;
  // Only the type changes from system days to local days; the count of days stays the same and no
  // zone is applied. The offset is kept beside the wall clock, and utc() brings the two together.
  out.wall = std::chrono::local_days{std::chrono::sys_days{*date}.time_since_epoch()} + std::chrono::hours{f->hour} +
             std::chrono::minutes{f->minute} + std::chrono::seconds{f->second};
  if (f->offset) out.offset = std::chrono::seconds{*f->offset};
  return out;
}

// The pattern may include a time and an offset, which must then fit the text, but they do not
// shift the day: it is the one written.
std::optional<std::chrono::year_month_day> read_fixed_day(std::string_view text, std::string_view pattern) {
  const auto f = read_fields(text, pattern);
  if (!f) return std::nullopt;
  return calendar_date(static_cast<unsigned>(*f->year), f->month, f->day);
}

std::optional<std::chrono::sys_time<std::chrono::nanoseconds>> rfc3339(std::string_view text) {
  const auto nanos = activity::parse_rfc3339(text);
  if (!nanos) return std::nullopt;
  constexpr __int128 kLimit = static_cast<__int128>(INT64_MAX);
  // Compared at the wider size before the value is narrowed. Nanoseconds counted from 1970 fit 64
  // bits only from the year 1677 to 2262, and an instant outside that gives nothing instead of
  // wrapping round.
  if (*nanos > kLimit || *nanos < -kLimit) return std::nullopt;
  return std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(static_cast<std::int64_t>(*nanos)));
}

}  // namespace pemrik_core::ingest::dates
