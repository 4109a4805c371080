/*
 * Turns one exported message into Markdown by collecting pieces of text in order and joining the
 * non-empty ones with a blank line. Content blocks are read when there are some, with tool calls
 * told by `tool_use` and artifacts by `artifact`; otherwise the flat text goes through
 * `clean_flat_text`. Attachments and files follow, and the cited pages close an answer. The
 * caller's `Artifacts` map carries titles and languages from one message to the next, so the
 * messages of a conversation must come in order with the same map.
 */
#include "pemrik_core/ingest/chats/claude_message.hpp"

#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/ingest/chats.hpp"
#include "pemrik_core/ingest/read/fixed_pattern.hpp"
#include "pemrik_core/ingest/read/json_fields.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

namespace pemrik_core::ingest::chats::claude {
namespace {

using json = nlohmann::json;
using json_fields::member;
using json_fields::text_at;

// These sentences are also removed where they stand outside a code fence of their own, after the
// pattern below has taken the fenced ones.
constexpr std::string_view kUnsupported = "This block is not supported on your current device yet.";
constexpr std::string_view kMobile =
    "Viewing artifacts created via the Analysis Tool web feature preview isn\u2019t yet supported on mobile.";

// Matches a whole fenced block whose single inner line is one of the two placeholder sentences,
// fence lines included. A block with further lines does not match. It is built once, on the first
// call.
const FixedPattern& placeholder() {
  static const FixedPattern pattern(
      "(?m)^[ \\t]*```[^\\n]*\\n[ \\t]*(?:This block is not supported on your current device yet\\.|Viewing "
      "artifacts created via the Analysis Tool web feature preview isn.t yet supported on mobile\\.)[ \\t]*\\n[ "
      "\\t]*```[ \\t]*$");
  return pattern;
}

// The view points into the JSON string, so it is good only while that value lives.
std::string_view or_empty(const std::string* text) { return text ? std::string_view(*text) : std::string_view(); }

// A string member that is not blank, or absent.
std::optional<std::string_view> filled(const json& object, std::string_view key) {
  // Blankness is tested on a stripped view, but the text comes back with its own spaces, since
  // indentation matters in code.
  const auto* text = text_at(object, key);
  if (!text || filing::doc::strip(*text).empty()) return std::nullopt;
  return std::string_view(*text);
}

// The search goes on from the place of the removal, so text joined by a removal is not matched
// across the seam: taking "ab" out of "aabb" leaves "ab". `what` must not be empty, or the loop
// would not end.
std::string remove_all(std::string text, std::string_view what) {
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos;) text.erase(at, what.size());
  return text;
}

std::size_t leading_blanks(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return i;
}

// An empty line counts as blank; a line holding a carriage return does not.
bool blank_line(std::string_view line) { return leading_blanks(line) == line.size(); }

std::size_t run_of(std::string_view text, char c) {
  std::size_t n = 0;
  while (n < text.size() && text[n] == c) ++n;
  return n;
}

// The title of a citation field: "/details/{key}" when present, else the top-level key.
std::string citation_field(const json& citation, const char* key) {
  if (const auto* details = member(citation, "details"); details && details->is_object() && details->contains(key)) {
    // A key present in the details decides even when its value is not a string: the result is then
    // empty, without a look at the top level.
    const auto& value = (*details)[key];
    return value.is_string() ? value.get<std::string>() : std::string();
  }
  return std::string(or_empty(text_at(citation, key)));
}

// Title and language come from the call itself, then from an earlier call with the same id, then
// from a default, so an edit that carries just an id and the new text still shows the artifact's
// name.
std::string artifact(const json& input, Artifacts& artifacts) {
  std::string id;
  if (const auto* given = text_at(input, "id")) id = std::string(filing::doc::strip(*given));
  const Artifact* earlier = nullptr;
  // An empty id is not stored below, so calls without an id find nothing earlier and share
  // nothing.
  if (auto it = artifacts.find(id); it != artifacts.end()) earlier = &it->second;
  std::string title = filled(input, "title") ? filing::doc::one_line(*filled(input, "title"))
                      : earlier              ? earlier->title
                                             : std::string("Untitled");
  std::string language;
  if (auto given = filled(input, "language")) language = filing::doc::one_line(*given);
  else if (auto type = filled(input, "type")) language = std::string(language_of(filing::doc::strip(*type)));
  else if (earlier) language = earlier->language;
  // Stored before the returns below, so a call that shows nothing still leaves its title and
  // language for later edits.
  if (!id.empty()) artifacts[id] = Artifact{title, language};
  // An update without replacement text falls through to the full content, if there is some.
  if (filing::doc::strip(or_empty(text_at(input, "command"))) == "update") {
    if (auto edited = filled(input, "new_str"))
      return fmt::format("**Artifact: {}** (edited)\n\n{}", title, fenced(language, *edited));
  }
  if (auto content = filled(input, "content"))
    return fmt::format("**Artifact: {}**\n\n{}", title, fenced(language, *content));
  return {};
}

// Each known tool is told in its own form. An empty result means the call shows nothing, and
// `message_text` drops it.
std::string tool_use(const json& block, Artifacts& artifacts) {
  const std::string name(filing::doc::strip(or_empty(text_at(block, "name"))));
  // Stands in for a missing or malformed input; it must outlive the reference below.
  const json empty = json::object();
  const auto* given = member(block, "input");
  const json& input = given && given->is_object() ? *given : empty;
  auto last_name = [](std::string_view path) { return filing::doc::one_line(filing::archive::file_name(path)); };

  if (name == "repl") {
    if (auto code = filled(input, "code")) return "*Ran code:*\n\n" + fenced("javascript", *code);
    return {};
  }
  if (name == "bash" || name == "bash_tool") {
    if (auto command = filled(input, "command")) return "*Ran a command:*\n\n" + fenced("bash", filing::doc::strip(*command));
    return {};
  }
  if (name == "view" || name == "present_files") return {};
  if (name == "web_search") {
    if (auto query = filled(input, "query")) return fmt::format("*Searched the web: {}*", filing::doc::one_line(*query));
    return {};
  }
  if (name == "web_fetch") {
    if (auto url = filled(input, "url")) return fmt::format("*Read {}*", filing::doc::one_line(*url));
    return {};
  }
  if (name == "create_file") {
    std::string_view path = filing::doc::strip(or_empty(text_at(input, "path")));
    if (path.empty()) path = "file";
    if (auto text = filled(input, "file_text"))
      return fmt::format("**File: {}**\n\n{}", last_name(path), fenced(language_of(path), *text));
    return {};
  }
  if (name == "str_replace" || name == "str_replace_based_edit_tool") {
    if (auto path = filled(input, "path")) return fmt::format("*Edited {}*", last_name(filing::doc::strip(*path)));
    return {};
  }
  // A tool of another name is also shown as an artifact when it has both a title and a content.
  // The test comes after the tools above so that they keep their own form.
  if (name == "artifacts" || (filled(input, "title") && filled(input, "content"))) return artifact(input, artifacts);
  if (name.empty()) return {};
  const auto integration = filing::doc::one_line(or_empty(text_at(block, "integration_name")));
  if (!integration.empty()) return fmt::format("*Used {} ({})*", filing::doc::one_line(name), integration);
  return fmt::format("*Used {}*", filing::doc::one_line(name));
}

}  // namespace

std::string clean_flat_text(std::string_view text) {
  // The fenced blocks must go first: removing the bare sentences before them would leave empty
  // fences that the pattern no longer matches.
  std::string cleaned = placeholder().remove(text);
  cleaned = remove_all(std::move(cleaned), kUnsupported);
  cleaned = remove_all(std::move(cleaned), kMobile);

  std::string out;
  // These views point into `cleaned`, which must not change during the loop.
  std::vector<std::string_view> blanks;  // the current run of blank lines outside a fence
  bool first = true;
  auto place = [&](std::string_view line) {
    // A flag rather than a test for empty output, because a blank first line leaves the output
    // empty and still needs its line break.
    if (!first) out += '\n';
    first = false;
    out += line;
  };
  auto flush = [&] {
    // Two or more blank lines become one empty line; a single one keeps its own spaces.
    if (blanks.size() >= 2) place("");
    else if (blanks.size() == 1) place(blanks.front());
    blanks.clear();
  };
  char fence = 0;
  std::size_t fence_length = 0;
  std::string_view rest = cleaned;
  while (true) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    // Inside an open fence blank lines take the other branch and are kept one by one.
    if (!fence && blank_line(line)) {
      blanks.push_back(line);
    } else {
      flush();
      place(line);
      const std::string_view body = line.substr(leading_blanks(line));
      if (!fence) {
        // A backtick later on the line means inline code, as in ```x```, and opens no fence.
        // Tildes have no such limit.
        if (const auto ticks = run_of(body, '`'); ticks >= 3 && body.find('`', ticks) == std::string_view::npos) {
          fence = '`';
          fence_length = ticks;
        } else if (const auto tildes = run_of(body, '~'); tildes >= 3) {
          fence = '~';
          fence_length = tildes;
        }
      } else if (const auto count = run_of(body, fence);
                 count >= fence_length && filing::doc::strip(body.substr(count)).empty()) {
        fence = 0;
      }
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  flush();
  return std::string(filing::doc::strip(out));
}

std::string message_text(const json& message, bool from_user, Artifacts& artifacts) {
  std::vector<std::string> pieces;
  Sources sources;
  std::map<std::string, std::string> url_titles;
  const auto* content = member(message, "content");
  // An empty block list counts as no blocks and leads to the flat text.
  if (content && content->is_array() && !content->empty()) {
    for (const auto& block : *content) {
      const auto* type = text_at(block, "type");
      if (!type) continue;
      if (*type == "text" || *type == "voice_note") {
        pieces.emplace_back(or_empty(text_at(block, "text")));
        if (*type == "text") {
          if (const auto* citations = member(block, "citations"); citations && citations->is_array())
            for (const auto& citation : *citations)
              sources.add(citation_field(citation, "title"), citation_field(citation, "url"));
        }
      } else if (*type == "tool_use") {
        pieces.push_back(tool_use(block, artifacts));
      } else if (*type == "tool_result") {
        if (const auto* results = member(block, "content"); results && results->is_array())
          for (const auto& result : *results) {
            auto title = filled(result, "title");
            auto url = filled(result, "url");
            // Search results give the titles for cited addresses. The key is the cleaned address,
            // and the last title for an address wins.
            if (title && url) url_titles[clean_url(filing::doc::strip(*url))] = std::string(filing::doc::strip(*title));
          }
      }
    }
  } else {
    pieces.push_back(clean_flat_text(or_empty(text_at(message, "text"))));
  }

  // Lower-cased names of attachments whose text is already folded in, so that the files list does
  // not name them again.
  std::set<std::string> seen;
  std::vector<std::string> listed;
  if (const auto* attachments = member(message, "attachments"); attachments && attachments->is_array()) {
    for (const auto& attachment : *attachments) {
      if (!attachment.is_object()) continue;
      const auto name = filing::doc::one_line(or_empty(text_at(attachment, "file_name")));
      if (auto extracted = filled(attachment, "extracted_content")) {
        pieces.push_back(folded(name.empty() ? std::string("Pasted text") : "Attached: " + name, *extracted));
        seen.insert(unicode::lower(name));
      } else if (!name.empty()) {
        listed.push_back(name);
      }
    }
  }
  if (const auto* files = member(message, "files"); files && files->is_array()) {
    for (const auto& file : *files) {
      if (!file.is_object()) continue;
      const auto name = filing::doc::one_line(or_empty(text_at(file, "file_name")));
      if (name.empty() || seen.contains(unicode::lower(name))) continue;
      if (std::find(listed.begin(), listed.end(), name) == listed.end()) listed.push_back(name);
    }
  }
  if (auto line = attached_line(listed)) pieces.push_back(std::move(*line));

  std::string out;
  for (const auto& piece : pieces) {
    // Pieces are stripped here, so the steps above may add empty ones freely.
    const auto kept = filing::doc::strip(piece);
    if (kept.empty()) continue;
    if (!out.empty()) out += "\n\n";
    out += kept;
  }
  // The titles must be handed over before the sources are rendered.
  sources.name_from(url_titles);
  if (!from_user && !out.empty()) {
    if (auto listed_sources = sources.render()) out += "\n\n" + *listed_sources;
  }
  return out;
}

}  // namespace pemrik_core::ingest::chats::claude
