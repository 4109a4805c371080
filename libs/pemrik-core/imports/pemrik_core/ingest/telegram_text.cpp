/*
 * Renders one message of a Telegram JSON export as Markdown text. `message_text` is the way in: a
 * service message becomes a short sentence, while any other is put together from a forward note, a
 * reply note, its own text, its media and its extras. Media go through the caller's copy callback,
 * which returns the link or note to show, and its error is the one error returned. Quotes are
 * shared between calls: `remember_quote` stores a shortened text that a later reply looks up, so
 * messages must be rendered in order. Missing fields give shorter or stock wording instead of a
 * failure.
 */
#include "pemrik_core/ingest/telegram_text.hpp"

#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/ingest/read/json_fields.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <limits>

namespace pemrik_core::ingest::telegram {
namespace {

using json = nlohmann::json;
using json_fields::member;
using json_fields::text_at;

std::optional<std::int64_t> whole_number(const json* value) { return json_fields::fitting_integer(value); }

// A negative duration or vote count is treated as if the field were missing.
std::optional<std::int64_t> non_negative(const json* value) {
  auto n = whole_number(value);
  if (!n || *n < 0) return std::nullopt;
  return n;
}

// " (m:ss)" from `duration_seconds`, or nothing.
std::string duration(const json& message) {
  // Minutes are not carried into hours: 75 seconds give " (1:15)" and 3700 give " (61:40)". The
  // leading space lets callers append it to a label without checking whether it is empty.
  const auto seconds = non_negative(member(message, "duration_seconds"));
  if (!seconds) return {};
  return fmt::format(" ({}:{:02})", *seconds / 60, *seconds % 60);
}

// A missed call is named so even when a duration is present. Other discard reasons are not shown,
// and the call falls back to its duration or to the bare word.
std::string called(const json& message) {
  if (const auto* reason = text_at(message, "discard_reason"); reason && filing::doc::strip(*reason) == "missed")
    return "called (missed)";
  if (const auto seconds = non_negative(member(message, "duration_seconds")))
    return fmt::format("called ({}:{:02})", *seconds / 60, *seconds % 60);
  return "called";
}

// Brings its own leading space, so a missing title leaves the phrase before it without a trailing
// gap.
std::string title_part(const json& message) {
  const auto* title = text_at(message, "title");
  if (title == nullptr || title->empty()) return {};
  return fmt::format(" \u201c{}\u201d", filing::doc::one_line(filing::doc::strip(*title)));
}

// Entries that aren't strings, such as null, are skipped. When no name is left, the sentence still
// reads "added people".
std::string members(const json& message) {
  std::string out;
  if (const auto* list = member(message, "members"); list && list->is_array()) {
    for (const auto& name : *list) {
      if (!name.is_string()) continue;
      if (!out.empty()) out += ", ";
      out += name.get<std::string>();
    }
  }
  return out.empty() ? "people" : out;
}

// A text that is a string, or an array of entities.
std::string text_value(const json* value) {
  // Anything but a string or an array gives empty text, so callers can pass the result of `member`
  // without checking it.
  if (value == nullptr) return {};
  if (value->is_string()) return value->get<std::string>();
  if (value->is_array()) return rich_text(*value);
  return {};
}

// The shortest plain decimal that reads back as the same number: no exponent, and no point
// for a whole number.
std::string plain_number(const json& number) {
  if (number.is_number_integer()) return number.dump();
  char buffer[64];
  // Gives the shortest digits that read back as the same double, but may choose exponent form,
  // which the rest of the function spells out.
  const auto done = std::to_chars(buffer, buffer + sizeof buffer, number.get<double>());
  std::string text(buffer, done.ptr);
  const auto e = text.find('e');
  if (e == std::string::npos) return text;
  const int exponent = std::stoi(text.substr(e + 1));
  std::string mantissa = text.substr(0, e);
  const bool negative = mantissa.starts_with('-');
  if (negative) mantissa.erase(0, 1);
  const auto dot = mantissa.find('.');
  const int whole_digits = static_cast<int>(dot == std::string::npos ? mantissa.size() : dot);
  if (dot != std::string::npos) mantissa.erase(dot, 1);
  // Where the decimal point falls, counted in digits from the start of the mantissa. "1.5e-07" has
  // digits 15 and point 1 - 7 = -6, giving "0." with six zeros and 15. "1.5e+22" has point 23, so
  // 21 zeros follow the 15.
  const int point = whole_digits + exponent;
  std::string out;
  if (point <= 0) out = "0." + std::string(static_cast<std::size_t>(-point), '0') + mantissa;
  else if (point >= static_cast<int>(mantissa.size())) out = mantissa + std::string(point - mantissa.size(), '0');
  else out = mantissa.substr(0, point) + "." + mantissa.substr(point);
  return negative ? "-" + out : out;
}

bool is_blank(std::string_view text) { return filing::doc::strip(text).empty(); }

}  // namespace

// Blank text counts as missing, so callers can choose a fallback with one test.
std::optional<std::string> text_of(const json& message, std::string_view key) {
  const auto* value = text_at(message, key);
  if (value == nullptr) return std::nullopt;
  const auto kept = filing::doc::strip(*value);
  if (kept.empty()) return std::nullopt;
  return std::string(kept);
}

// Always gives a sentence: without an actor it starts with "Someone", and without an action it
// says "did something".
std::string service_text(const json& message) {
  const auto actor = text_of(message, "actor");
  const std::string who = actor ? filing::doc::one_line(*actor) : "Someone";
  const std::string action = text_of(message, "action").value_or("");
  std::string what;
  if (action.empty()) what = "did something";
  else if (action == "phone_call" || action == "group_call") what = called(message);
  else if (action == "pin_message") what = "pinned a message";
  else if (action == "create_group") what = "created the group" + title_part(message);
  else if (action == "create_channel") what = "created the channel" + title_part(message);
  else if (action == "edit_group_title") what = "renamed the group to" + title_part(message);
  else if (action == "invite_members") what = "added " + members(message);
  else if (action == "remove_members") what = "removed " + members(message);
  else if (action == "clear_history") what = "cleared the history";
  else if (action == "joined_telegram") what = "joined Telegram";
  else if (action == "take_screenshot") what = "took a screenshot";
  else if (action == "edit_group_photo") what = "changed the group photo";
  else if (action == "delete_group_photo") what = "removed the group photo";
  else if (action == "join_group_by_link") what = "joined by invite link";
  else if (action == "migrate_from_group" || action == "migrate_to_supergroup") what = "upgraded the group";
  else {
    // An action with no wording of its own is shown by its name with spaces, so "score_in_game"
    // reads "score in game" and is not lost.
    what = action;
    for (char& c : what)
      if (c == '_') c = ' ';
  }
  return who + " " + what;
}

// Renders one formatted run of text. Outer spaces are kept outside the marks, because Markdown
// doesn't take "** hi**" as bold: a bold " hi " becomes " **hi** ".
std::string piece(const json& entity) {
  const auto* text_value_ptr = text_at(entity, "text");
  const std::string text = text_value_ptr ? *text_value_ptr : std::string();
  // Marks around blank text would show as stray characters, "****" for bold, so it is returned as
  // it is.
  if (is_blank(text)) return text;
  const auto kept = filing::doc::strip(text);
  // The pointer difference works only because `strip` returns a view into `text` itself; passing
  // it a temporary copy here would break the measure.
  const auto lead = std::string_view(text).substr(0, static_cast<std::size_t>(kept.data() - text.data()));
  const auto trail = std::string_view(text).substr(lead.size() + kept.size());
  const auto* type_ptr = text_at(entity, "type");
  const std::string type = type_ptr ? *type_ptr : std::string();
  const std::string t(kept);
  const auto wrap = [&](std::string marked) { return std::string(lead) + marked + std::string(trail); };
  if (type == "bold") return wrap("**" + t + "**");
  if (type == "italic") return wrap("_" + t + "_");
  if (type == "code") return wrap("`" + t + "`");
  if (type == "strikethrough") return wrap("~~" + t + "~~");
  if (type == "text_link") {
    const auto* href = text_at(entity, "href");
    return wrap(filing::doc::link(t, href ? *href : std::string()));
  }
  if (type == "pre") {
    const auto* language = text_at(entity, "language");
    // Keeps the leading part, since in a code block the first line's indentation matters, and
    // drops only the trailing space.
    const auto body = std::string_view(text).substr(0, lead.size() + kept.size());
    return fmt::format("\n```{}\n{}\n```\n", language ? *language : std::string(), body);
  }
  // Each line needs its own mark, so "a\nb" becomes "> a" and "> b" on separate lines, with a line
  // break before and after the quote.
  if (type == "blockquote") {
    std::string out = "\n";
    std::size_t start = 0;
    bool first = true;
    while (start <= t.size()) {
      auto end = t.find('\n', start);
      if (end == std::string::npos) end = t.size();
      if (!first) out += '\n';
      out += "> " + t.substr(start, end - start);
      first = false;
      if (end == t.size()) break;
      start = end + 1;
    }
    return out + "\n";
  }
  // Types without Markdown of their own here keep their text unchanged, outer spaces included.
  return text;
}

// Plain strings pass through unmarked, objects go through `piece`, and other elements are ignored.
// Nothing is put between them, since the runs carry their own spacing.
std::string rich_text(const json& array) {
  std::string out;
  if (!array.is_array()) return out;
  for (const auto& element : array) {
    if (element.is_string()) out += element.get<std::string>();
    else if (element.is_object()) out += piece(element);
  }
  return out;
}

// Gathers the texts from a nested value whose layout isn't fixed. An object with a non-blank
// "text" gives that alone and is not searched further; otherwise all its members are searched, in
// key order, as the JSON library sorts them. Bare strings under other keys give nothing.
std::vector<std::string> all_text(const json& value, int depth) {
  std::vector<std::string> out;
  // Bounds the recursion: whatever lies deeper than 16 levels is left out.
  if (depth > 16) return out;
  const auto add = [&](const json& inner) {
    auto more = all_text(inner, depth + 1);
    out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  };
  if (value.is_array()) {
    for (const auto& element : value) add(element);
  } else if (value.is_object()) {
    if (const auto* text = text_at(value, "text"); text && !is_blank(*text)) {
      out.emplace_back(filing::doc::strip(*text));
      return out;
    }
    for (const auto& [key, inner] : value.items()) add(inner);
  }
  return out;
}

std::vector<std::string> extras(const json& message) {
  std::vector<std::string> out;
  if (const auto* poll = member(message, "poll"); poll && poll->is_object()) {
    std::string answers;
    if (const auto* list = member(*poll, "answers"); list && list->is_array()) {
      for (const auto& answer : *list) {
        if (!answer.is_object()) continue;
        const auto voters = non_negative(member(answer, "voters")).value_or(0);
        if (!answers.empty()) answers += ", ";
        answers += fmt::format("{} ({})", filing::doc::one_line(text_value(member(answer, "text"))), voters);
      }
    }
    out.push_back(fmt::format("Poll: {} \u2014 {}", filing::doc::one_line(text_value(member(*poll, "question"))), answers));
  }
  if (const auto* place = member(message, "location_information"); place && place->is_object()) {
    const auto* latitude = member(*place, "latitude");
    const auto* longitude = member(*place, "longitude");
    // Both coordinates must be numbers; half a position gives no line.
    if (latitude && longitude && latitude->is_number() && longitude->is_number())
      out.push_back(fmt::format("Location: {}, {}", plain_number(*latitude), plain_number(*longitude)));
  }
  if (const auto* contact = member(message, "contact_information"); contact && contact->is_object()) {
    std::string names;
    for (const char* key : {"first_name", "last_name", "phone_number"}) {
      const auto value = text_of(*contact, key);
      if (!value) continue;
      if (!names.empty()) names += ' ';
      names += *value;
    }
    // A contact without any name or number adds nothing.
    if (!names.empty()) out.push_back("Contact: " + names);
  }
  return out;
}

// Chooses the words that stand for the medium, used as link text or inside a bracketed note, and
// pairs them with its path. A photo is taken before a file, and with neither field there is no
// medium, whatever `media_type` says.
std::optional<MediaRef> media_of(const json& message) {
  if (auto photo = text_of(message, "photo")) return MediaRef{"photo", std::move(*photo)};
  auto file = text_of(message, "file");
  if (!file) return std::nullopt;
  const auto suffix = duration(message);
  const std::string type = text_of(message, "media_type").value_or("");
  std::string label;
  if (type == "sticker") {
    // Without an emoji, trimming turns "sticker " into "sticker". The outer string copies the
    // result before the temporary that `strip` looks into is gone.
    label = std::string(filing::doc::strip("sticker " + text_of(message, "sticker_emoji").value_or("")));
  } else if (type == "animation") {
    label = "GIF";
  } else if (type == "video_file") {
    label = text_of(message, "file_name").value_or("video") + suffix;
  } else if (type == "audio_file") {
    // Performer and title are joined by a dash when both are there; with neither, the label is
    // "audio". The duration follows in each case.
    std::string named;
    for (const char* key : {"performer", "title"}) {
      const auto value = text_of(message, key);
      if (!value) continue;
      if (!named.empty()) named += " \u2014 ";
      named += *value;
    }
    label = (named.empty() ? std::string("audio") : named) + suffix;
  } else if (type == "voice_message") {
    label = "voice message" + suffix;
  } else if (type == "video_message") {
    label = "video message" + suffix;
  } else {
    label = text_of(message, "file_name").value_or("file");
  }
  return MediaRef{std::move(label), std::move(*file)};
}

std::string not_in_export(std::string_view label) { return fmt::format("[{}: not in the export]", label); }

// Splits on both kinds of slash and drops empty and "." pieces, so "/photos//a.jpg" gives "photos"
// and "a.jpg". A ".." refuses the whole path, so no returned piece climbs out of the export's
// folder. A path with no pieces left is refused too.
std::optional<std::vector<std::string>> relative_entry(std::string_view path) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const auto part = path.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") pieces.emplace_back(part);
    if (end == path.size()) break;
    start = end + 1;
  }
  if (pieces.empty()) return std::nullopt;
  return pieces;
}

// Collects the parts in reading order and joins them with single spaces. The `partial` flag comes
// from the copy callback and tells the caller that a medium is missing from the text.
Result<Text> message_text(const json& message, bool service, const Quotes& quotes, const CopyMedia& copy) {
  if (service) return Text{service_text(message), false};
  std::vector<std::string> parts;
  if (const auto from = text_of(message, "forwarded_from"))
    parts.push_back(fmt::format("(forwarded from {})", filing::doc::one_line(*from)));
  if (const auto reply = whole_number(member(message, "reply_to_message_id"))) {
    const auto quote = quotes.find(*reply);
    // Quotes hold messages of this chat only. With `reply_to_peer_id` present the id belongs to
    // another chat, and looking it up could quote an unrelated message, so the general wording is
    // used.
    if (quote != quotes.end() && member(message, "reply_to_peer_id") == nullptr)
      parts.push_back(fmt::format("(replying to {})", quote->second));
    else
      parts.emplace_back("(replying to an earlier message)");
  }
  const json* text = member(message, "text");
  // Turns to `text_entities` only when `text` is neither a string nor an array; an empty `text`
  // still counts as present.
  if (text == nullptr || !(text->is_string() || text->is_array())) text = member(message, "text_entities");
  std::string own(filing::doc::strip(text_value(text)));
  if (own.empty()) {
    // Used only when the message has no text of its own, so the same words aren't shown twice.
    if (const auto* rich = member(message, "rich_message")) {
      for (const auto& found : all_text(*rich)) {
        if (!own.empty()) own += ' ';
        own += found;
      }
    }
  }
  if (!own.empty()) parts.push_back(std::move(own));
  bool partial = false;
  if (auto media = media_of(message)) {
    auto shown = copy(*media);
    if (!shown) return fail(shown.error());
    parts.push_back(std::move(shown->text));
    partial = shown->partial;
  }
  for (auto& line : extras(message)) parts.push_back(std::move(line));
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += ' ';
    out += part;
  }
  return Text{std::move(out), partial};
}

// Keeps a one-line quote of at most 60 characters for later replies. Empty text stores nothing,
// and an id met again replaces its earlier quote.
void remember_quote(Quotes& quotes, std::int64_t id, std::string_view sender, std::string_view text) {
  auto words = filing::doc::one_line(text);
  if (words.empty()) return;
  std::size_t characters = 0, cut = words.size();
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so the limit is
    // in code points and the cut falls on the first byte of the 61st. Sixty two-byte letters, 120
    // bytes, stay whole; a 61st cuts the text at byte 120.
    if ((static_cast<unsigned char>(words[i]) & 0xC0) == 0x80) continue;
    if (characters == 60) {
      cut = i;
      break;
    }
    ++characters;
  }
  if (cut < words.size()) {
    // Trimmed again, because the cut may leave a space before the ellipsis.
    words = std::string(filing::doc::strip(words.substr(0, cut))) + "\u2026";
  }
  auto quote = fmt::format("\u201c{}\u201d", words);
  if (!sender.empty()) quote = fmt::format("{}: {}", sender, quote);
  quotes[id] = std::move(quote);
}

}  // namespace pemrik_core::ingest::telegram
