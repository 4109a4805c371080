/*
 * Turns one node of a ChatGPT export's message tree into Markdown text plus cited sources.
 * read_message is the entry: it drops hidden messages, then splits by author role, sending text to
 * parts_text, tool calls to tool_call and a tool's pictures to image_mark. Message text from
 * either side goes through clean_citations, which resolves inline markers; only answers also lose
 * older citation forms. An absent result means the message is left out, while a present piece may
 * still have empty text, for instance when it only carries a source.
 */
#include "pemrik_core/ingest/chats/chatgpt_message.hpp"

#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/json_stream.hpp"
#include "pemrik_core/ingest/read/fixed_pattern.hpp"
#include "pemrik_core/ingest/read/json_fields.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unicode/utf8.h>

#include <algorithm>

namespace pemrik_core::ingest::chats::chatgpt {
namespace {

using json = nlohmann::json;
using json_fields::member;
using json_fields::text_at;

struct Patterns {
  // Takes a run of plain-text markers as one match, with or without a leading word:
  // "citeturn0search1turn0news2" goes whole, and so does "fileciteturn0file1L10-L20".
  FixedPattern bare_marker{
      R"re((?:(?:file)?cite|navlist|i)?(?:turn\d+(?:search|news|file|image|view|fetch|product|video|forecast|finance|sports|businesses|calc)\d+(?:L\d+(?:-L\d+)?)?)+)re"};
  // Group 1 is the link's text, so "[Docs](turn0search3)" can be cut back to "Docs".
  FixedPattern result_link{R"re(\[([^\]\n]*)\]\(turn\d+[a-z]+\d+\))re"};
  // Group 1 is the quoted query with its backslash escapes still in place. The star that opens the
  // last literal repeats PEMRIK_UNICODE_SPACE, so that macro must expand to a single regex item.
  FixedPattern search_call{R"re(\bsearch\()re" PEMRIK_UNICODE_SPACE R"re(*"((?:[^"\\]|\\.)*)")re"};
  // Matches forms like 【12†source】 and 【12:3†source】. The label can't cross a line and its length
  // is capped, so an unmatched bracket can't swallow a paragraph.
  FixedPattern old_citation{R"re(【\d+(?::\d+)?†[^】\n]{0,200}】)re"};
};

// Built on the first call and kept for the life of the program; the language has a static local
// initialised once even when threads race for it.
const Patterns& patterns() {
  static const Patterns built;
  return built;
}

// The path must be a valid JSON pointer, starting with a slash, or building it throws. Asking
// contains first turns a missing step into null, where at alone would throw. The result points
// into value and lives no longer than it does.
const json* pointer(const json& value, const char* path) {
  const json::json_pointer at(path);
  return value.contains(at) ? &value.at(at) : nullptr;
}

// Lets a missing field read as empty text. The view borrows the string, so it must not outlive the
// JSON it came from.
std::string_view or_empty(const std::string* text) { return text ? std::string_view(*text) : std::string_view(); }

bool blank(std::string_view text) { return filing::doc::strip(text).empty(); }

// The kept texts, each trimmed, blanks dropped, joined with a blank line.
std::string join_blocks(std::vector<std::string> texts);

}  // namespace

std::string stripped(std::string text) {
  const auto kept = filing::doc::strip(text);
  if (kept.empty()) return {};
  // Worked out before the string changes, since kept points into it. For "  hi \n" start is 2 and
  // kept is 2 long: the resize leaves "  hi" and the erase leaves "hi".
  const auto start = static_cast<std::size_t>(kept.data() - text.data());
  text.resize(start + kept.size());
  text.erase(0, start);
  return text;
}

namespace {

std::string join_blocks(std::vector<std::string> texts) {
  // One block alone is stripped in place and handed on: a long paste isn't copied.
  std::size_t kept = 0, which = 0;
  // which ends as the index of the last non-blank text, so it is meaningful only when exactly one
  // was counted.
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (!filing::doc::strip(texts[i]).empty()) ++kept, which = i;
  if (kept == 1) return stripped(std::move(texts[which]));
  std::string out;
  for (const auto& text : texts) {
    const auto kept = filing::doc::strip(text);
    if (kept.empty()) continue;
    // The separator waits until something has been written, so a dropped blank block leaves no
    // gap: "a", " " and "b" give "a", one blank line and "b".
    if (!out.empty()) out += "\n\n";
    out += kept;
  }
  return out;
}

// True for the word itself or the word followed by a dot: "web" matches "web" and "web.run" but
// not "webpage".
bool matches_word(std::string_view name, std::string_view word) {
  return name == word || (name.size() > word.size() && name.starts_with(word) && name[word.size()] == '.');
}

// Marker characters are U+E200 to U+E2FF: EE 88..8B 80..BF in UTF-8.
bool marker_at(std::string_view text, std::size_t i) {
  // The bound is tested first so that all three bytes exist before they are read; a sequence cut
  // off by the end of the text is not a marker.
  return i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xEE &&
         static_cast<unsigned char>(text[i + 1]) >= 0x88 && static_cast<unsigned char>(text[i + 1]) <= 0x8B &&
         (static_cast<unsigned char>(text[i + 2]) & 0xC0) == 0x80;
}
constexpr std::string_view kOpen = "\xEE\x88\x80";   // U+E200
constexpr std::string_view kClose = "\xEE\x88\x81";  // U+E201
constexpr std::string_view kField = "\xEE\x88\x82";  // U+E202

// Consulted only when a marker has no terminator on its line. A word listed here lets the body run
// to the end of the line; after another word the opening character stays in the text.
constexpr std::string_view kKnownTypes[] = {
    "i",        "url",      "cite",     "image",   "video",      "entity",      "sports",         "navlist",
    "product",  "finance",  "filecite", "products", "forecast",  "link_title",  "image_group",    "product_entity",
    "businesses_map"};

// ASCII only, so the bytes of a marker character never count and a marker's word stops right
// before one.
bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Splits at the field separators and trims the pieces. There is one piece more than there are
// separators, so an empty body gives one empty field and replacement can read front() without a
// check.
std::vector<std::string_view> fields(std::string_view body) {
  std::vector<std::string_view> out;
  while (true) {
    const auto at = body.find(kField);
    out.push_back(filing::doc::strip(body.substr(0, at)));
    if (at == std::string_view::npos) break;
    body.remove_prefix(at + kField.size());
  }
  return out;
}

// The first field is the type, the rest its arguments. Types without a case here, such as "cite"
// and "navlist", give an empty string, which makes clean_citations drop the marker.
std::string replacement(std::string_view body) {
  const auto parts = fields(body);
  const std::string_view type = parts.front();
  const std::size_t arguments = parts.size() - 1;
  if (type == "url") {
    if (arguments >= 2) return filing::doc::link(parts[1], parts[2]);
    if (arguments == 1) return filing::doc::one_line(parts[1]);
    return {};
  }
  if (type == "video" || type == "link_title") return arguments >= 1 ? filing::doc::one_line(parts[1]) : std::string();
  // The first argument should be a JSON array whose second element is the name to show:
  // ["city","Paris"] gives "Paris". Bad JSON, a shorter array or a non-string there ends in the
  // empty string.
  if ((type == "entity" || type == "product" || type == "product_entity") && arguments >= 1) {
    const auto value = filing::json_stream::parse(parts[1]);
    if (value && value->is_array() && value->size() >= 2 && (*value)[1].is_string())
      return filing::doc::one_line((*value)[1].get_ref<const std::string&>());
  }
  return {};
}

std::string remove_marker_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Copying single bytes keeps other characters whole: in UTF-8 0xEE occurs only as a first byte,
  // so marker_at can't match in the middle of one.
  for (std::size_t i = 0; i < text.size();) {
    if (marker_at(text, i)) {
      i += 3;
      continue;
    }
    out += text[i++];
  }
  return out;
}

// The arguments of a tool call as text: the content's text, else its string parts.
std::string arguments_text(const json& content) {
  // A "text" string wins even when it is blank; the parts are then not looked at.
  if (const auto* text = text_at(content, "text")) return std::string(filing::doc::strip(*text));
  std::string out;
  if (const auto* parts = member(content, "parts"); parts && parts->is_array()) {
    bool first = true;
    for (const auto& part : *parts) {
      if (!part.is_string()) continue;
      if (!first) out += '\n';
      first = false;
      out += part.get_ref<const std::string&>();
    }
  }
  return std::string(filing::doc::strip(out));
}

void add_from(Sources& sources, const json& entry) {
  sources.add(or_empty(text_at(entry, "title")), or_empty(text_at(entry, "url")));
}

// The web pages a visible answer cites.
Sources answer_sources(const json& message) {
  Sources sources;
  if (const auto* references = pointer(message, "/metadata/content_references"); references && references->is_array()) {
    for (const auto& reference : *references) {
      const auto* type = text_at(reference, "type");
      if (!type) continue;
      // Names the array that holds the pages for this type of reference. It stays null for other
      // types, which are passed over.
      const char* list = nullptr;
      if (*type == "grouped_webpages" || *type == "grouped_webpages_model_predicted_fallback") list = "items";
      else if (*type == "sources_footnote") list = "sources";
      if (!list) continue;
      if (const auto* items = member(reference, list); items && items->is_array())
        for (const auto& item : *items) add_from(sources, item);
    }
  }
  // These come after the references in the order of adding, with title and url taken from each
  // citation's inner "metadata".
  if (const auto* citations = pointer(message, "/metadata/citations"); citations && citations->is_array()) {
    for (const auto& citation : *citations) {
      const auto* inner = member(citation, "metadata");
      if (inner && inner->is_object()) add_from(sources, *inner);
    }
  }
  return sources;
}

std::string one_line_query(std::string_view text) { return filing::doc::one_line(text); }

}  // namespace

std::string shorten(std::string_view text, std::size_t count) {
  std::size_t i = 0, seen = 0;
  while (i < text.size() && seen < count) {
    UChar32 c;
    int32_t index = static_cast<int32_t>(i);
    // U8_NEXT steps over one code point, and over an ill-formed sequence too, so the loop always
    // moves on and count means code points, not bytes.
    U8_NEXT(text.data(), index, static_cast<int32_t>(text.size()), c);
    i = static_cast<std::size_t>(index);
    ++seen;
  }
  // Reaching the end means nothing was cut: the text comes back as it was, with no trimming and no
  // ellipsis.
  if (i >= text.size()) return std::string(text);
  const auto kept = filing::doc::strip(text.substr(0, i));
  // Drops white space before the cut but keeps any at the start. shorten("ab cd", 3) takes "ab ",
  // trims it to "ab" and adds the ellipsis; an all-blank head leaves the ellipsis alone.
  const auto head = text.substr(0, static_cast<std::size_t>(kept.data() - text.data()) + kept.size());
  return std::string(kept.empty() ? std::string_view() : head) + "\u2026";
}

// Copies the text between opening characters and swaps each recognised marker for what replacement
// makes of its body. A marker is an opening character, a word directly followed by another marker
// character, and a body on the same line. The fields "url", "Docs" and an address become a link;
// "cite" and a reference become nothing. The position passes the opening character in each round,
// so the loop ends.
std::string clean_citations(std::string_view text, bool from_user) {
  std::string out;
  out.reserve(text.size());
  bool had_marker = false;
  std::size_t at = 0;
  while (true) {
    const auto open = text.find(kOpen, at);
    if (open == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, open - at));
    const std::size_t word_start = open + kOpen.size();
    std::size_t word_end = word_start;
    while (word_end < text.size() && word_char(text[word_end])) ++word_end;
    const std::string_view word = text.substr(word_start, word_end - word_start);
    std::optional<std::size_t> end;  // where the marker's body ends
    if (!word.empty() && marker_at(text, word_end)) {
      for (std::size_t i = word_end; i < text.size() && text[i] != '\n';) {
        if (marker_at(text, i)) {
          // A separator belongs to the body. Any other marker character ends it, even a new
          // opening one, so an unclosed marker doesn't take in the next.
          if (text.substr(i, 3) != kField) {
            end = i;
            break;
          }
          i += 3;
        } else {
          ++i;
        }
      }
      // With no terminator on the line, the body runs to the newline or the end of the text, but
      // only for a known type followed by a separator.
      if (!end && text.substr(word_end, 3) == kField &&
          std::find(std::begin(kKnownTypes), std::end(kKnownTypes), word) != std::end(kKnownTypes)) {
        const auto line_end = text.find('\n', word_end);
        end = line_end == std::string_view::npos ? text.size() : line_end;
      }
    }
    if (!end) {
      // Not a marker: the opening character is put back and the scan resumes right after it, so
      // the word is copied as ordinary text.
      out.append(kOpen);
      at = word_start;
      continue;
    }
    out += replacement(text.substr(word_start, *end - word_start));
    had_marker = true;
    at = *end;
    // Only a closing character is consumed. An opening one stays in place for the next find.
    if (text.substr(at, 3) == kClose) at += 3;
  }
  // The user's own text keeps whatever merely looks like an older citation, and stray marker
  // characters too.
  if (from_user) return out;
  const auto& p = patterns();
  if (had_marker) out = remove_marker_characters(out);
  // Each pattern runs only when a fixed piece of it occurs in the text, so ordinary answers cost a
  // plain search.
  if (out.find("\u3010") != std::string::npos) out = p.old_citation.remove(out);
  if (out.find("](turn") != std::string::npos)
    out = p.result_link.replace(out, [](const FixedPattern::Match& m, std::string_view s) {
      return std::string(m.group(s, 1));
    });
  // Plain-text markers are removed only from answers in which no real marker was recognised.
  if (!had_marker && out.find("turn") != std::string::npos) out = p.bare_marker.remove(out);
  return out;
}

std::string image_mark(const json& part) {
  const auto* pointer_text = text_at(part, "asset_pointer");
  if (!pointer_text) return "[image]";
  const auto scheme = pointer_text->find("://");
  if (scheme == std::string::npos) return "[image]";
  const std::string_view id = std::string_view(*pointer_text).substr(scheme + 3);
  if (id.find('/') != std::string_view::npos) return "[image]";
  return filing::doc::mark(id).value_or("[image]");
}

std::string parts_text(const json& content, bool from_user) {
  std::vector<std::string> texts;
  if (const auto* parts = member(content, "parts"); parts && parts->is_array()) {
    for (const auto& part : *parts) {
      if (part.is_string()) {
        texts.push_back(clean_citations(part.get_ref<const std::string&>(), from_user));
      } else if (const auto* type = text_at(part, "content_type")) {
        if (*type == "audio_transcription") texts.push_back(clean_citations(or_empty(text_at(part, "text")), from_user));
        else if (*type == "image_asset_pointer") texts.push_back(image_mark(part));
      }
    }
  }
  auto out = join_blocks(std::move(texts));
  // Reached when the parts are missing or all blank. The "text" field doesn't get the trimming
  // that join_blocks gives the parts.
  if (out.empty()) {
    if (const auto* text = text_at(content, "text")) return clean_citations(*text, from_user);
  }
  return out;
}

// A null parsed means the arguments weren't JSON, and only then is the raw text searched for
// calls. JSON that isn't an object gives no queries.
std::vector<std::string> search_queries(std::string_view arguments, const json* parsed) {
  std::vector<std::string> raw;
  if (parsed) {
    if (!parsed->is_object()) return {};
    // Both lists may hold plain strings or objects with a "q". Queries keep their reading order,
    // and one found under two keys is listed twice.
    for (const char* list : {"search_query", "queries"}) {
      const auto* items = member(*parsed, list);
      if (!items || !items->is_array()) continue;
      for (const auto& item : *items) {
        if (item.is_string()) raw.push_back(item.get<std::string>());
        else if (const auto* q = text_at(item, "q")) raw.push_back(*q);
      }
    }
    if (const auto* query = text_at(*parsed, "query")) raw.push_back(*query);
    if (const auto* q = text_at(*parsed, "q")) raw.push_back(*q);
  } else {
    const auto& call = patterns().search_call;
    for (std::size_t at = 0; auto match = call.find(arguments, at);) {
      std::string query(match->group(arguments, 1));
      // Turns each escaped quote back into a plain one and steps over it; other escapes stay.
      // search("say \"hi\"") gives say "hi".
      for (std::size_t i = 0; (i = query.find("\\\"", i)) != std::string::npos;) query.replace(i, 2, "\""), ++i;
      raw.push_back(std::move(query));
      // An empty match would leave the position where it was and repeat forever, so it is pushed
      // on by one.
      at = match->end() > match->start() ? match->end() : match->end() + 1;
    }
  }
  std::vector<std::string> out;
  for (const auto& query : raw)
    if (auto kept = one_line_query(query); !kept.empty()) out.push_back(std::move(kept));
  return out;
}

// The name must already be trimmed and in lower case, as read_message makes it, because the
// comparisons are case-sensitive. The first branch that fits decides.
std::optional<std::string> tool_call(std::string_view name, std::string_view arguments, const json* parsed) {
  // Stands in when there is no JSON object, so field lookups simply find nothing. It has to live
  // as long as object, which may refer to it.
  const json empty = json::object();
  const json& object = parsed && parsed->is_object() ? *parsed : empty;
  auto string_value = [&](const char* key) -> std::string_view { return filing::doc::strip(or_empty(text_at(object, key))); };

  if (matches_word(name, "bio") || matches_word(name, "memory")) {
    std::string_view saved = string_value("content");
    // Without a "content" field the raw arguments are the note, which covers calls that pass it as
    // plain text.
    if (saved.empty()) saved = arguments;
    if (blank(saved)) return std::nullopt;
    return fmt::format("*Saved to memory: {}*", shorten(filing::doc::one_line(saved), 300));
  }
  if (matches_word(name, "web") || matches_word(name, "browser") || matches_word(name, "search")) {
    const auto queries = search_queries(arguments, parsed);
    if (queries.empty()) return std::nullopt;
    std::string joined;
    for (const auto& query : queries) joined += (joined.empty() ? "" : "; ") + query;
    return fmt::format("*Searched the web: {}*", joined);
  }
  if (matches_word(name, "python")) {
    if (blank(arguments)) return std::nullopt;
    return "*Ran code:*\n\n" + fenced("python", arguments);
  }
  if (matches_word(name, "dalle") || name.find("text2im") != std::string_view::npos || name.starts_with("image_gen") ||
      name == "t2uay3k.sj1i4kz") {
    const auto prompt = string_value("prompt");
    // An image call is told even without a prompt, unlike searches and code, which give nothing
    // when they have nothing to show.
    if (prompt.empty()) return "*Made an image*";
    return fmt::format("*Made an image: {}*", shorten(filing::doc::one_line(prompt), 500));
  }
  if (name == "canmore.create_textdoc") {
    const auto content = string_value("content");
    if (content.empty()) return std::nullopt;
    auto title = string_value("name");
    auto type = string_value("type");
    return fmt::format("\n**Canvas: {}**\n\n{}", filing::doc::one_line(title.empty() ? "Untitled" : title),
                       fenced(language_of(type.empty() ? "document" : type), content));
  }
  if (name == "canmore.update_textdoc") {
    if (const auto* updates = member(object, "updates"); updates && updates->is_array()) {
      for (const auto& update : *updates) {
        const auto* pattern = text_at(update, "pattern");
        const auto* text = text_at(update, "replacement");
        // The pattern ".*" covers the text as a whole, so its replacement can be shown on its own.
        // The first such update is used; other edits get only the short line below.
        if (pattern && filing::doc::strip(*pattern) == ".*" && text) return "**Canvas, rewritten**\n\n" + fenced("", *text);
      }
    }
    return "*Edited the canvas*";
  }
  return std::nullopt;
}

std::optional<Piece> read_message(const json& node) {
  const auto* message = member(node, "message");
  if (!message || !message->is_object()) return std::nullopt;
  // Only a boolean true hides a message; a missing value or one of another type leaves it in.
  if (const auto* hidden = pointer(*message, "/metadata/is_visually_hidden_from_conversation");
      hidden && hidden->is_boolean() && hidden->get<bool>())
    return std::nullopt;
  const auto* content = member(*message, "content");
  if (!content) return std::nullopt;
  // Content without a type counts as "text", and a message without a recipient as meant for "all",
  // so sparse messages take the ordinary path.
  const std::string_view type = content->is_object() && text_at(*content, "content_type")
                                    ? std::string_view(*text_at(*content, "content_type"))
                                    : std::string_view("text");
  const std::string_view recipient = text_at(*message, "recipient") ? std::string_view(*text_at(*message, "recipient"))
                                                                     : std::string_view("all");
  const auto* role_value = pointer(*message, "/author/role");
  if (!role_value || !role_value->is_string()) return std::nullopt;
  const auto& role = role_value->get_ref<const std::string&>();

  Piece piece;
  if (role == "user") {
    if (type != "text" && type != "multimodal_text") return std::nullopt;
    std::vector<std::string> names;
    if (const auto* attachments = pointer(*message, "/metadata/attachments"); attachments && attachments->is_array()) {
      for (const auto& attachment : *attachments) {
        if (!attachment.is_object()) continue;
        const auto* mime = text_at(attachment, "mime_type");
        // Pictures aren't listed by name, since parts_text gives picture parts a mark of their
        // own.
        if (mime && mime->starts_with("image/")) continue;
        if (const auto* name = text_at(attachment, "name")) names.push_back(*name);
      }
    }
    std::vector<std::string> blocks;
    blocks.push_back(parts_text(*content, true));
    // With no names the block is empty and join_blocks drops it. The piece is returned even when
    // both blocks are blank.
    blocks.push_back(attached_line(names).value_or(std::string()));
    piece.text = join_blocks(std::move(blocks));
    piece.from_user = true;
    return piece;
  }
  if (role == "assistant" && recipient == "all") {
    if (type == "text" || type == "multimodal_text") {
      piece.text = parts_text(*content, false);
    } else if (type == "code") {
      const auto code = or_empty(text_at(*content, "text"));
      if (!blank(code)) piece.text = fenced(language_of(or_empty(text_at(*content, "language"))), code);
    } else {
      return std::nullopt;
    }
    // Also runs after blank code, so a message without text can still carry its sources.
    piece.sources = answer_sources(*message);
    return piece;
  }
  if (role == "assistant") {
    std::string name(filing::doc::strip(recipient));
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const auto arguments = arguments_text(*content);
    const auto parsed = filing::json_stream::parse(arguments);
    // A failed parse is passed as null, which tells tool_call and search_queries to work from the
    // raw text.
    auto told = tool_call(name, arguments, parsed ? &*parsed : nullptr);
    if (!told) return std::nullopt;
    piece.text = std::move(*told);
    return piece;
  }
  if (role == "tool") {
    if (type == "execution_output") {
      const auto output = filing::doc::strip(or_empty(text_at(*content, "text")));
      if (output.empty()) return std::nullopt;
      // The output was trimmed before this, so the 2000 characters aren't spent on leading white
      // space.
      piece.text = "Output:\n\n" + fenced("", shorten(output, 2000));
      return piece;
    }
    if (type == "tether_quote") {
      const auto title = or_empty(text_at(*content, "title"));
      // Gives a piece with a source and no text; a blank title is replaced by the domain.
      piece.sources.add(blank(title) ? or_empty(text_at(*content, "domain")) : title, or_empty(text_at(*content, "url")));
      return piece;
    }
    if (type == "multimodal_text") {
      // Only pictures are taken from a tool's multimodal result; its text parts are left out.
      std::vector<std::string> marks;
      if (const auto* parts = member(*content, "parts"); parts && parts->is_array())
        for (const auto& part : *parts)
          if (const auto* part_type = text_at(part, "content_type"); part_type && *part_type == "image_asset_pointer")
            marks.push_back(image_mark(part));
      if (marks.empty()) return std::nullopt;
      for (const auto& mark : marks) piece.text += (piece.text.empty() ? "" : "\n\n") + mark;
      return piece;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace pemrik_core::ingest::chats::chatgpt
