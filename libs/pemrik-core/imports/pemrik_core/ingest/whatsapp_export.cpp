/*
 * Reads WhatsApp chat exports out of a pick and files each chat in a folder, its messages split by
 * year and its attachments under "media". `import` loads the saved state, finds the chat files and
 * gives each parsed chat to `file_messages`, which settles the folder, reduces the messages to
 * small `Filed` records and then writes year by year. One `Run` carries state, attachments and
 * report from chat to chat. A message's id is a hash and a repeat count, so the passes that make
 * ids must agree on which messages they count. The records refer back to the parsed chat, which
 * has to outlive them.
 */
#include "pemrik_core/ingest/whatsapp_export.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/ingest/read/fixed_pattern.hpp"
#include "pemrik_core/ingest/read/day_logs.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/state.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/vpath.hpp"

#include <fmt/format.h>

#include <array>
#include <map>
#include <set>
#include <filesystem>
#include <sys/stat.h>

namespace pemrik_core::ingest::whatsapp {
namespace {

using day_logs::Attachments;
using day_logs::ChatLog;
using day_logs::LineView;
using day_logs::Overlap;
using day_logs::YearLines;

// Both marks take three bytes in UTF-8, which is why the code below steps over them 3 at a time.
constexpr std::string_view kLeftToRight = "\u200e";
constexpr std::string_view kRightToLeft = "\u200f";

const FixedPattern& omitted_english() {
  // Anchored at both ends: "image omitted" matches, "the image omitted" doesn't.
  static const FixedPattern pattern("(?i)^(media|image|video|audio|sticker|gif|document|contact card|file) omitted$");
  return pattern;
}

const FixedPattern& omitted_any_language() {
  static const FixedPattern pattern = [] {
    // One to three words before or after a word for "omitted", so "Medien ausgeschlossen" matches.
    // Ordinary sentences can match as well, for instance "rien omis", so `is_omitted` relies on
    // this pattern only inside angle brackets or after a direction mark.
    const std::string word = "[\\p{L}\\p{M}\\p{Nd}-]+";
    const std::string omitted =
        "omitted|omitid[oa]s?|omis|omise?s?|omess[oaie]|omes[oa]s|esclus[oaie]|non inclus[oa]|weggelassen|"
        "ausgeschlossen|weggelaten|weggelaat|ocultad[oa]s?|ocultos?|oculta|não revelad[oa]|absente|pominięt[oaey]|"
        "pominięto|опущен[оаы]?|пропущен[оаы]?|tidak disertakan|dahil edilmedi|atlanmış|utelatt|utelämnad|"
        "utelämnat|utelämnats|udeladt|vynechán[aoy]?|elhagyva|jätettiin pois|jätetty pois|bỏ qua";
    return FixedPattern("(?i)^" PEMRIK_UNICODE_SPACE "*(?:(?:" + word + PEMRIK_UNICODE_SPACE "+){1,3}(?:" + omitted + ")|(?:" +
                        omitted + ")(?:" PEMRIK_UNICODE_SPACE "+" + word + "){1,3})" PEMRIK_UNICODE_SPACE "*$");
  }();
  return pattern;
}

const FixedPattern& attached() {
  // Group 1 is the file name: "<attached: 12-PHOTO.jpg>" gives "12-PHOTO.jpg". The label may be in
  // any language, up to 29 characters. The name can't hold "<", ">", ":" or "/", which keeps a
  // match from running on into the next tag.
  static const FixedPattern pattern("<[\\p{L}\\p{M}][\\p{L}\\p{M} ]{0,28}: +([^<>:/\\t-\\r\\x{85}\\p{Z}][^<>:]*?\\.[A-Za-z0-9]{1,5}) *>");
  return pattern;
}

const FixedPattern& file_line() {
  // Group 1 is the file name, group 2 the words in parentheses, group 3 a literal "<attached>".
  // "IMG-1.jpg (file attached)" gives "IMG-1.jpg" and "file attached". The parentheses can hold
  // anything, so `message_text` asks for more proof before it treats the line as a file.
  static const FixedPattern pattern("^(.+?\\.[A-Za-z0-9]{1,5}) (?:\\(([^()]+)\\)|(<attached>))$");
  return pattern;
}

// The patterns above, tried only where the text has what every match needs: most messages
// have none of it, and a search of each message's whole text was a large part of an import.
std::optional<FixedPattern::Match> find_attached(std::string_view text, std::size_t from = 0) {
  if (text.find('<', from) == std::string_view::npos) return std::nullopt;
  return attached().find(text, from);
}
std::optional<FixedPattern::Match> find_file_line(std::string_view line) {
  // Both endings the pattern allows are one byte, so the last byte alone rules out most lines.
  if (line.empty() || (line.back() != ')' && line.back() != '>')) return std::nullopt;
  return file_line().find(line);
}
bool english_omitted(std::string_view text) {
  constexpr std::string_view kWord = "omitted";
  if (text.size() < kWord.size()) return false;
  for (std::size_t i = 0; i < kWord.size(); ++i) {
    const char c = text[text.size() - kWord.size() + i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kWord[i]) return false;
  }
  return omitted_english().find(text).has_value();
}

// Looked for anywhere in the lowered text of the parentheses, so entries must be in lower case:
// "Datei angehängt" is lowered and then contains "angehängt".
constexpr std::array<std::string_view, 9> kAttachedWords = {
    "attached", "angehängt", "adjunto", "joint", "anexado", "allegato", "bijgevoegd", "anexo", "załączony"};

// Compared with a lowered file name, so these must be in lower case too. The space at the end
// belongs to the prefix: a stripped name that stops at "WhatsApp Chat with" has none and doesn't
// match.
constexpr std::array<std::string_view, 11> kChatPrefixes = {
    "whatsapp chat with ",     "whatsapp chat - ",   "whatsapp chat \u2013 ",   "whatsapp-chat mit ",
    "chat de whatsapp con ",   "chat whatsapp con ", "conversa do whatsapp com ", "discussion whatsapp avec ",
    "whatsapp-chat met ",      "whatsapp chat met ", "czat whatsapp z "};

// Messages that WhatsApp writes like a notice but that someone sent.
constexpr std::array<std::string_view, 41> kSentKinds = {
    "missed voice call", "missed video call", "missed group voice call", "missed group video call",
    "this message was deleted", "this message was edited", "poll:",
    "verpasster sprachanruf", "verpasster videoanruf", "diese nachricht wurde gelöscht",
    "diese nachricht wurde bearbeitet", "umfrage:",
    "llamada perdida", "llamada de voz perdida", "videollamada perdida", "se eliminó este mensaje",
    "se editó este mensaje", "encuesta:",
    "appel vocal manqué", "appel vidéo manqué", "ce message a été supprimé", "ce message a été modifié",
    "sondage :", "sondage:",
    "chamada de voz perdida", "chamada de vídeo perdida", "esta mensagem foi apagada", "mensagem apagada",
    "mensagem editada", "enquete:",
    "chiamata vocale persa", "videochiamata persa", "questo messaggio è stato eliminato",
    "questo messaggio è stato modificato", "sondaggio:",
    "gemiste spraakoproep", "gemiste videogesprek", "gemist videogesprek", "dit bericht is verwijderd",
    "dit bericht is bewerkt", "peiling:"};

bool starts_with_mark(std::string_view text) { return text.starts_with(kLeftToRight) || text.starts_with(kRightToLeft); }

std::string_view drop_marks_at_start(std::string_view text) {
  while (starts_with_mark(text)) text.remove_prefix(3);
  return text;
}

// Removes marks wherever they stand, not just at the start. Going byte by byte can't cut a
// character, as a mark's first byte never occurs inside another UTF-8 character.
std::string without_marks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto rest = text.substr(i);
    if (starts_with_mark(rest)) {
      i += 3;
      continue;
    }
    out += text[i++];
  }
  return out;
}

std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

// One import run, lent to each chat.
struct Run {
  const Drive& drive;
  filing::archive::Archive& archive;
  VPath source;
  std::string state_name;
  state::SourceState state;
  Attachments attachments;
  filing::Report report;
};

// `copied` is false when something the message names or stands for isn't in the media folder; it
// ends up as the `partial` flag of the filed line.
struct Shown {
  std::string text;
  bool copied = true;
};

// The Markdown for a file the message names: a link to its copy in the media folder, or a
// note saying it is not there.
Result<Shown> attachment(Run& run, std::string_view written, std::string_view folder, const VPath& media, filing::Mtime at) {
  const auto name = filing::doc::strip(written);
  // A file in the pick is saved now and linked by the name it was saved under, which can differ
  // from the written one. An empty result means it was left out, and the text says so.
  if (const auto entry = run.attachments.find(folder, name)) {
    auto saved = run.attachments.save(run.drive, *entry, media, at, run.report);
    if (!saved) return fail(saved.error());
    if (!*saved) return Shown{fmt::format("{} (left out)", name), false};
    return Shown{filing::doc::link(name, "media/" + **saved), true};
  }
  // A file the pick lacks may already lie in the media folder, so its sanitised name is looked up
  // on disk. Only a regular file counts; a directory of that name isn't linked.
  const auto safe = naming::sanitize(filing::archive::file_name(name), 150);
  auto path = vpath::join(media, safe);
  if (!path) return fail(path.error());
  struct stat info {};
  if (::stat(run.drive.os_path(*path).c_str(), &info) == 0 && S_ISREG(info.st_mode))
    return Shown{filing::doc::link(name, "media/" + safe), true};
  return Shown{fmt::format("{} (not in the export)", name), false};
}

Result<Shown> message_text(Run& run, const MessageView& message, std::string_view folder, const VPath& media, filing::Mtime at) {
  const auto s = without_marks(message.text);
  const auto t = filing::doc::strip(s);
  // Needs the text as it was sent: a leading mark is part of the evidence, and `s` has lost it.
  // "<Media omitted>" becomes "_Media omitted_".
  if (is_omitted(message.text)) {
    auto inner = t;
    while (inner.starts_with('<') || inner.starts_with('>')) inner.remove_prefix(1);
    while (inner.ends_with('<') || inner.ends_with('>')) inner.remove_suffix(1);
    return Shown{fmt::format("_{}_", filing::doc::strip(inner)), false};
  }
  if (t == "null") return Shown{"_view-once photo or video (not in the export)_", false};
  if (find_attached(s)) {
    std::string out;
    bool copied = true;
    std::size_t kept = 0;
    // Copies the text between tags and puts a link or note in place of each tag. For "see
    // <attached: a.jpg> ok", "see " is kept, the tag is replaced, and " ok" is added after the
    // loop. One file that isn't there marks the whole message as not copied.
    for (auto match = find_attached(s); match; match = find_attached(s, match->end())) {
      out.append(s, kept, match->start() - kept);
      auto shown = attachment(run, match->group(s, 1), folder, media, at);
      if (!shown) return fail(shown.error());
      out += shown->text;
      copied = copied && shown->copied;
      kept = match->end();
      // A match of no length would be found again at the same place without end.
      if (match->end() == match->start()) break;
    }
    out.append(s, kept);
    return Shown{std::string(filing::doc::strip(out)), copied};
  }
  const auto line = filing::doc::strip(first_line(t));
  if (const auto match = find_file_line(line)) {
    const auto file = match->group(line, 1);
    const auto words = unicode::lower(match->group(line, 2));
    const bool says_attached =
        match->has(3) || std::any_of(kAttachedWords.begin(), kAttachedWords.end(),
                                     [&](std::string_view word) { return words.find(word) != std::string::npos; });
    // Words in parentheses prove nothing by themselves: "report.pdf (final)" is treated as a file
    // only if the pick holds report.pdf, and otherwise stays plain text.
    if (says_attached || run.attachments.find(folder, filing::doc::strip(file))) {
      auto shown = attachment(run, file, folder, media, at);
      if (!shown) return fail(shown.error());
      const auto newline = t.find('\n');
      if (newline != std::string_view::npos) {
        const auto caption = t.substr(newline + 1);
        if (!filing::doc::strip(caption).empty()) {
          const auto kept = filing::doc::strip(caption);
          shown->text += '\n';
          // Trims the end of the caption but keeps its leading blanks. `kept` is a view into
          // `caption`, so the distance between them counts those blanks: with two before a
          // five-byte word, the first seven bytes are appended.
          shown->text.append(caption.substr(0, static_cast<std::size_t>(kept.data() - caption.data()) + kept.size()));
        }
      }
      return shown;
    }
  }
  return Shown{std::string(t), true};
}

// Whether a message from someone named like the chat is WhatsApp's own notice in that
// chat's name (a change to a group, the encryption notice) rather than something sent.
bool is_notice(const MessageView& message, std::string_view chat) {
  // A message without an author is always a notice, and `FiledYear` and `file_messages` depend on
  // that when they read the author of the others unchecked.
  if (!message.author) return true;
  // In a chat named "Ann", a notice carries "Ann" as its sender, just as her own messages do. The
  // leading mark tells them apart, except for attachments, which bear it as well.
  if (*message.author != chat || !message.text.starts_with(kLeftToRight) || is_attachment(message.text)) return false;
  std::string_view text = filing::doc::strip(message.text);
  while (starts_with_mark(text) || text.starts_with('<')) text.remove_prefix(text.starts_with('<') ? 1 : 3);
  const auto lowered = unicode::lower(filing::doc::strip(text));
  if (lowered.find("https://") != std::string::npos || lowered.find("http://") != std::string::npos) return false;
  // Compared as beginnings, since a poll's question or other details can follow. The links checked
  // above also count as something sent.
  return std::none_of(kSentKinds.begin(), kSentKinds.end(),
                      [&](std::string_view kind) { return lowered.starts_with(kind); });
}

std::string chat_name(const filing::archive::Archive& archive, std::string_view entry, const Chat& chat) {
  const auto file = filing::archive::file_name(entry);
  const auto folder = filing::archive::parent(entry);
  // A file named "_chat.txt" says nothing about the chat, so the folder around it is asked next,
  // or the pick's own name when the file lies at the top.
  const std::string around = folder.empty() ? unicode::valid_utf8(archive.root().filename().string())
                                            : std::string(filing::archive::file_name(folder));
  if (auto name = chat_from_file_name(file)) return *name;
  if (auto name = chat_from_file_name(around)) return *name;
  // Next comes the sender of the first marked message that isn't an attachment, as notices are
  // written in the chat's name. The search stops at that message even if it has no sender.
  for (std::size_t i = 0; i < chat.size(); ++i) {
    const auto message = chat[i];
    if (!message.text.starts_with(kLeftToRight) || is_attachment(message.text)) continue;
    if (message.raw_author) return std::string(*message.raw_author);
    if (message.author) return std::string(*message.author);
    break;
  }
  if (const auto stem = filing::doc::strip(strip_extension(file)); !stem.empty() && stem != "_chat") return std::string(stem);
  if (const auto stem = filing::doc::strip(strip_extension(around)); !stem.empty()) return std::string(stem);
  return "WhatsApp chat";
}

// The chat's folder: the one its key recorded (unless a key sorting before it claims the
// same folder), else a new free one, recorded.
Result<VPath> chat_folder(Run& run, const std::string& key, std::string_view name) {
  if (const auto it = run.state.items.find(key); it != run.state.items.end()) {
    if (auto path = vpath::parse(it->second.path)) {
      const auto folded = vpath::fold(path->str());
      bool claimed = false;
      for (const auto& [other, item] : run.state.items) {
        // The items are walked in key order, so the smallest key keeps a shared folder: if "ann"
        // and "bob" both recorded "Ann", "ann" stays there and "bob" gets a new one. Paths are
        // compared folded.
        if (other >= key) break;
        claimed = claimed || vpath::fold(item.path) == folded;
      }
      if (!claimed) return *path;
    }
  }
  auto folder = day_logs::free_folder(run.drive, run.source, run.state.items, name);
  if (!folder) return folder;
  // Recorded before any message or attachment goes in, so the key stays tied to this folder even
  // when a later step for the chat fails.
  if (auto recorded = run.state.record(run.drive, run.state_name, key, state::ItemState{folder->str(), std::nullopt});
      !recorded)
    return fail(recorded.error());
  return folder;
}

// The hash of "YYYY-MM-DD HH:MM:SS|author", the stamp written digit by digit: a format
// string per message cost more than the rest of its id.
std::uint64_t id_hash(const WallClock& t, std::string_view author) {
  const int year = static_cast<int>(t.date.year());
  const unsigned month = static_cast<unsigned>(t.date.month()), day = static_cast<unsigned>(t.date.day());
  // The digits below have room for four in the year and two in the other parts. Wider values go
  // through the formatter, in the same layout.
  if (year < 0 || year > 9999 || month > 99 || day > 99 || t.hour > 99 || t.minute > 99 || t.second > 99)
    return hash::fnv1a(fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}|{}", year, month, day, t.hour, t.minute,
                                   t.second, author));
  char stamp[20];
  const auto two = [&](std::size_t at, unsigned value) {
    stamp[at] = static_cast<char>('0' + value / 10);
    stamp[at + 1] = static_cast<char>('0' + value % 10);
  };
  // The year goes in as two pairs: 2024 is 20 at position 0 and 24 at position 2.
  two(0, static_cast<unsigned>(year) / 100);
  two(2, static_cast<unsigned>(year) % 100);
  stamp[4] = '-';
  two(5, month);
  stamp[7] = '-';
  two(8, day);
  stamp[10] = ' ';
  two(11, t.hour);
  stamp[13] = ':';
  two(14, t.minute);
  stamp[16] = ':';
  two(17, t.second);
  stamp[19] = '|';
  // The stamp fills all 20 bytes and has no terminator, hence the explicit size. Its hash is the
  // starting value for the author's, which gives the hash of the joined text without building it.
  return hash::fnv1a(author, hash::fnv1a(std::string_view(stamp, sizeof stamp)));
}

// "{hash as 16 hex digits}-{count}", the key a message is filed under.
void put_id(std::string& out, std::uint64_t hash, std::uint64_t count) {
  constexpr char kHex[] = "0123456789abcdef";
  out.clear();
  // Highest digit first with zeros kept, so hash 0xab with count 2 gives "00000000000000ab-2" and
  // the keys' text order follows the hashes' numeric order.
  for (int shift = 60; shift >= 0; shift -= 4) out += kHex[(hash >> shift) & 0xF];
  out += '-';
  out += fmt::format_int(count).c_str();
}
std::string id_text(std::uint64_t hash, std::uint64_t count) {
  std::string out;
  put_id(out, hash, count);
  return out;
}

// A message ready for the day log, in a few bytes: its text and sender are read again from
// the chat when its year is written.
struct Filed {
  // `at` is the moment in seconds and `offset` what to add for local time; `seq` is the message's
  // index in the chat, through which its text and sender are found again.
  std::int64_t at = 0;
  std::size_t seq = 0;
  std::uint64_t hash = 0;  // of its id
  std::int32_t offset = 0;
  std::uint32_t count = 0;
  std::uint32_t text = kAsSent;  // in the run's other texts
  bool notice = false;
  bool partial = false;
  static constexpr std::uint32_t kAsSent = ~std::uint32_t{0};  // the message's own text, trimmed
};

// The year of its local date, as the day log files it.
std::int32_t year_of(const Filed& one) {
  // Shifted to local time before the year is taken: 23:30 UTC on 31 December 2023 with an offset
  // of 3600 belongs to 2024.
  const auto shown = std::chrono::sys_seconds(std::chrono::seconds(one.at + one.offset));
  return static_cast<std::int32_t>(std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(shown)}.year());
}

// For each entry, the how-manyth time its hash comes in the list (from 1), counted by
// sorting: a hash map over a big chat's messages would take several times the memory.
std::vector<std::uint32_t> occurrences(std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed) {
  std::vector<std::uint32_t> out(keyed.size());
  // Sorting by hash and then position puts equal hashes side by side in their original order, so
  // hashes 7, 9, 7 give 1, 1, 2. The second members must be the positions 0 to n-1, each once, as
  // they index `out`.
  std::sort(keyed.begin(), keyed.end());
  for (std::size_t k = 0; k < keyed.size(); ++k)
    out[keyed[k].second] = k > 0 && keyed[k - 1].first == keyed[k].first ? out[keyed[k - 1].second] + 1 : 1;
  return out;
}

// One year of a chat file's filed messages, in the day log's key order.
// The key, sender and text of each line are found once (the document and the state file
// read every line several times), the sender and text kept as views into the chat.
class FiledYear final : public YearLines {
public:
  // Keeps a reference to `filed` and views into the chat and `other_texts`, so all three must stay
  // alive and unchanged while the object is in use.
  FiledYear(const Chat& chat, const std::vector<Filed>& filed, const std::vector<std::string>& other_texts,
            std::int32_t year)
      : filed_(filed) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < filed.size(); ++i)
      if (year_of(filed[i]) == year) order.push_back(i);
    // Keys are "{hash as 16 hex digits}-{count}" and sort as text.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      const auto& x = filed[a];
      const auto& y = filed[b];
      if (x.hash != y.hash) return x.hash < y.hash;
      // Counts compare as text, because the keys do: "10" comes before "2". Comparing the numbers
      // would break the promised key order.
      return std::string_view(fmt::format_int(x.count).c_str()) < std::string_view(fmt::format_int(y.count).c_str());
    });
    lines_.reserve(order.size());
    std::string key;
    for (const auto i : order) {
      const auto& one = filed[i];
      const auto message = chat[one.seq];
      const std::string_view text =
          one.text == Filed::kAsSent ? filing::doc::strip(message.text) : std::string_view(other_texts[one.text]);
      // The keys lie end to end in one string, and a line keeps only where its own starts. `line`
      // takes the next line's start as the end, or the end of the string for the last line.
      put_id(key, one.hash, one.count);
      const std::string_view who = one.notice ? std::string_view() : *message.author;
      lines_.push_back({who.data(), text.data(), static_cast<std::uint32_t>(who.size()),
                        static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(i),
                        static_cast<std::uint32_t>(keys_.size())});
      keys_ += key;
    }
  }
  std::size_t size() const override { return lines_.size(); }
  LineView line(std::size_t i) const override {
    const auto& held = lines_[i];
    const auto& one = filed_[held.filed];
    const std::size_t key_end = i + 1 < lines_.size() ? lines_[i + 1].key : keys_.size();
    return {std::string_view(keys_).substr(held.key, key_end - held.key), one.at, one.seq,
            std::string_view(held.who, held.who_size), std::string_view(held.text, held.text_size), one.partial};
  }
  std::pair<std::int64_t, std::uint64_t> when(std::size_t i) const override {
    const auto& one = filed_[lines_[i].filed];
    return {one.at, one.seq};
  }

private:
  // 32 bytes a line: a chat file and its texts stay under 4 GB.
  struct Held {
    const char* who;
    const char* text;
    std::uint32_t who_size, text_size;
    std::uint32_t filed;
    std::uint32_t key;  // where it starts in `keys_`, running to the next line's
  };
  const std::vector<Filed>& filed_;
  std::vector<Held> lines_;
  std::string keys_;
};

// Files one chat file's messages; `found` is the chat's name as found, `name` its NFC form.
// The day log gets one year at a time, so only that year's lines are held as strings.
Status file_messages(Run& run, const std::string& entry, const Chat& messages, std::string_view found,
                     const std::string& name) {
  const std::string legacy = legacy_key(found);
  const std::string nfc_key = chat_key(found);
  std::string key = nfc_key;
  // A chat recorded under the older key stays with it unless the newer one is recorded too, since
  // both its folder and the name of its day log hang on the key.
  if (!run.state.items.contains(nfc_key) && run.state.items.contains(legacy)) key = legacy;
  auto folder = chat_folder(run, key, name);
  if (!folder) return fail(folder.error());
  auto media = vpath::join(*folder, "media");
  if (!media) return fail(media.error());
  const auto archive_folder = filing::archive::parent(entry);

  // Attachments are copied here, in file order.
  std::vector<Filed> filed;
  std::vector<std::string> other_texts;
  std::map<std::string, std::string> earlier_keys;
  std::set<std::int32_t> years;
  std::optional<std::pair<std::int64_t, std::int64_t>> times;
  {
    // Ids count the messages before them with the same hash, by their own sender's name and
    // by the name as the file spells it.
    std::vector<std::uint32_t> counts, earlier_counts;
    // Each message's hash, kept for its id; the hash by the file's spelling of the sender is
    // made again where that differs, which is seldom.
    std::vector<std::uint64_t> hashes;
    hashes.reserve(messages.size());
    {
      std::vector<std::pair<std::uint64_t, std::uint32_t>> by_id, by_earlier;
      by_id.reserve(messages.size());
      by_earlier.reserve(messages.size());
      for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto message = messages[i];
        const auto& clock = message.time;
        const auto at = calendar::from_local(clock.date, clock.hour, clock.minute, clock.second);
        // These two conditions must stay the same as in the loop below. `hashes` and the counts
        // are read there by a running index, and a message counted in one loop but not in the
        // other would shift the ids of those after it.
        if (!at || !calendar::local_time(*at)) continue;
        const auto n = static_cast<std::uint32_t>(by_id.size());
        const auto hash = id_hash(clock, message.author.value_or(""));
        hashes.push_back(hash);
        by_id.emplace_back(hash, n);
        // Without a separate spelling of the sender both lists get the same hash, so the two ids
        // can then differ only in their counts.
        by_earlier.emplace_back(message.raw_author ? id_hash(clock, *message.raw_author) : hash, n);
      }
      counts = occurrences(std::move(by_id));
      earlier_counts = occurrences(std::move(by_earlier));
    }
    filed.reserve(messages.size());
    std::size_t counted = 0;
    for (std::size_t i = 0; i < messages.size(); ++i) {
      const auto message = messages[i];
      const auto& clock = message.time;
      const auto at = calendar::from_local(clock.date, clock.hour, clock.minute, clock.second);
      if (!at) continue;  // a time the local clock skips
      const auto local = calendar::local_time(*at);
      if (!local) continue;
      const auto hash = hashes[counted];
      const auto count = counts[counted];
      const auto earlier_hash = message.raw_author ? id_hash(clock, *message.raw_author) : hash;
      const auto earlier_count = earlier_counts[counted];
      // Moved on before the empty-text check, because the first pass counted such messages too.
      ++counted;
      auto shown = message_text(run, message, archive_folder, *media, *at);
      if (!shown) return fail(shown.error());
      if (filing::doc::strip(shown->text).empty()) continue;
      // Maps the id used now to the one the file's spelling of the sender gives, kept only where
      // they differ.
      if (earlier_hash != hash || earlier_count != count)
        earlier_keys[id_text(hash, count)] = id_text(earlier_hash, earlier_count);
      Filed one;
      one.at = *at;
      one.seq = i;
      one.offset = static_cast<std::int32_t>(local->offset);
      one.hash = hash;
      one.count = static_cast<std::uint32_t>(count);
      // Only texts that were changed, by a link, a note or a removed mark, are stored; the others
      // are read again from the chat.
      if (shown->text != filing::doc::strip(message.text)) {
        one.text = static_cast<std::uint32_t>(other_texts.size());
        other_texts.push_back(std::move(shown->text));
      }
      one.notice = is_notice(message, name);
      one.partial = !shown->copied;
      years.insert(year_of(one));
      // First and last moment over the whole file, not over one year; every `ChatLog` below gets
      // the same range.
      times = times ? std::pair{std::min(times->first, one.at), std::max(times->second, one.at)}
                    : std::pair{one.at, one.at};
      filed.push_back(one);
    }
  }
  const auto log_name = fmt::format("{} {}", run.state_name, key);
  for (const auto year : years) {
    // A year seen for the first time is written straight from the chat.
    auto saved = day_logs::year_saved(run.drive, log_name, year);
    if (!saved) return fail(saved.error());
    if (!*saved) {
      const FiledYear lines(messages, filed, other_texts, year);
      if (auto written =
              day_logs::write_new_year(run.drive, log_name, year, *folder, name, "WhatsApp", std::nullopt, lines, run.report);
          !written)
        return written;
      continue;
    }
    ChatLog log(log_name);
    log.overlap = Overlap::Export;
    log.run_times = times;
    for (const auto& one : filed) {
      if (year_of(one) != year) continue;
      const auto message = messages[one.seq];
      auto id = id_text(one.hash, one.count);
      // Takes the entry out of the map, as an id belongs to one message and so to one year.
      if (auto earlier = earlier_keys.extract(id)) log.earlier_keys.insert(std::move(earlier));
      // Moving the text out is fine: it belongs to this message alone, and no other year reads it.
      std::string text = one.text == Filed::kAsSent ? std::string(filing::doc::strip(message.text)) : std::move(other_texts[one.text]);
      std::string who = one.notice ? std::string() : std::string(*message.author);
      log.push(std::chrono::sys_seconds(std::chrono::seconds(one.at)), one.offset, one.seq, std::move(id), std::move(who),
               std::move(text), one.partial);
    }
    if (auto written = std::move(log).write(run.drive, *folder, name, "WhatsApp", std::nullopt, run.report); !written)
      return written;
  }
  return {};
}

}  // namespace

std::string_view strip_extension(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  // Four is the dot and three letters, so "Ann.txt" is looked at and "Ann.html" comes back whole.
  if (dot == std::string_view::npos || file_name.size() - dot != 4) return file_name;
  const auto ending = unicode::lower(file_name.substr(dot + 1));
  return ending == "txt" || ending == "zip" ? file_name.substr(0, dot) : file_name;
}

std::optional<std::string> chat_from_file_name(std::string_view file_name) {
  auto name = filing::doc::strip(strip_extension(file_name));
  // A second download of the same chat: "… (2)".
  if (name.ends_with(')')) {
    const auto open = name.rfind(" (");
    if (open != std::string_view::npos && open + 2 < name.size() - 1) {
      // Only digits are cut: "WhatsApp Chat with Ann (2)" loses its ending, while "Ann (work)"
      // keeps it. Empty parentheses were ruled out above.
      const auto digits = name.substr(open + 2, name.size() - 1 - (open + 2));
      if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        name = name.substr(0, open);
    }
  }
  const auto lowered = unicode::lower(name);
  for (const auto prefix : kChatPrefixes) {
    if (!lowered.starts_with(prefix)) continue;
    // The prefix was matched on the lowered copy but is cut from the original, and lowering can
    // change the byte length. A cut past the end or inside a UTF-8 character gives no name.
    if (prefix.size() > name.size() || (prefix.size() < name.size() && (name[prefix.size()] & 0xC0) == 0x80))
      return std::nullopt;
    const auto rest = filing::doc::strip(name.substr(prefix.size()));
    if (rest.empty()) return std::nullopt;
    return std::string(rest);
  }
  return std::nullopt;
}

bool chat_files(std::string_view lowered_file_name) {
  if (lowered_file_name == "_chat.txt") return true;
  return lowered_file_name.ends_with(".txt") && chat_from_file_name(lowered_file_name).has_value();
}

bool is_omitted(std::string_view text) {
  auto t = filing::doc::strip(text);
  const bool marked = starts_with_mark(t);
  t = filing::doc::strip(drop_marks_at_start(t));
  // In brackets any language counts. Without them, "Medien ausgeschlossen" needs a leading mark,
  // since someone may have typed it; the English wording counts either way.
  if (t.size() >= 2 && t.starts_with('<') && t.ends_with('>')) {
    const auto inner = t.substr(1, t.size() - 2);
    return omitted_any_language().find(inner) || english_omitted(inner);
  }
  return (marked && omitted_any_language().find(t)) || english_omitted(t);
}

bool is_attachment(std::string_view text) {
  const auto t = filing::doc::strip(text);
  if (is_omitted(t)) return true;
  const auto rest = drop_marks_at_start(t);
  if (rest == "null" || find_attached(rest)) return true;
  auto line = first_line(rest);
  // A carriage return left at the end would hide the ")" or ">" that `find_file_line` looks for.
  if (line.ends_with('\r')) line.remove_suffix(1);
  return find_file_line(line).has_value();
}

std::string legacy_key(std::string_view name) { return unicode::lower(filing::doc::one_line(name)); }

// Composing the accents gives one key to a name written with "é" as one character or as "e" and a
// separate accent.
std::string chat_key(std::string_view name) { return unicode::lower(vpath::nfc(legacy_key(name))); }

std::string message_id(IdCounts& counts, const WallClock& t, std::string_view author) {
  const auto hash = id_hash(t, author);
  // Raised before use, so with `counts` empty at the start of a chat, repeats get 1, 2, 3, the
  // numbering `occurrences` gives.
  return id_text(hash, ++counts[hash]);
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target) {
  const auto account_name = filing::account(target);
  auto source = filing::source_folder(drive, target.vault, "whatsapp", account_name);
  if (!source) return fail(source.error());
  const auto state_name = fmt::format("whatsapp {} {}", target.vault, account_name);
  auto state = state::SourceState::load(drive, state_name);
  if (!state) return fail(state.error());
  Run run{drive, picked, std::move(*source), state_name, std::move(*state), Attachments(picked), {}};

  auto files = picked.matching(chat_files);
  // With no file named like a chat, all text files are tried, and parsing decides: one that yields
  // no messages is passed over.
  if (files.empty()) files = picked.matching([](std::string_view name) { return name.ends_with(".txt"); });
  bool found = false;
  for (const auto& entry : files) {
    auto text = picked.read_lines(entry);
    if (!text) return fail(text.error());
    const Chat messages(*text);
    // The parsed chat is all that's needed from here. Swapping with an empty string gives the
    // memory back before the filing starts, which `clear` needn't do.
    std::string().swap(*text);
    if (messages.empty()) continue;
    found = true;
    const auto found_name = chat_name(picked, entry, messages);
    const auto name = vpath::nfc(found_name);
    if (auto filed = file_messages(run, entry, messages, found_name, name); !filed) {
      // A closed drive ends the import; another failure becomes a warning for this chat, and the
      // remaining ones are still filed.
      if (filed.error().is<error::Closed>()) return fail(filed.error());
      run.report.warnings.push_back(fmt::format("{}: {}", name, filed.error().message()));
    }
  }
  // Nothing is saved for a pick that holds no chat: a refused import leaves the drive as it was.
  if (!found) return fail(error::Import{std::string(kNotAnExport)});
  if (auto saved = run.state.save(drive, state_name); !saved) return fail(saved.error());
  return std::move(run.report);
}

}  // namespace pemrik_core::ingest::whatsapp
