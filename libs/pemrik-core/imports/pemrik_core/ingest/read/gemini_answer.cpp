/*
 * Turns an HTML answer into Markdown text while keeping code blocks exact. html_to_markdown swaps
 * each pre element for a numbered placeholder, sends the rest through limit_nesting and the text
 * extraction, and then puts the fenced blocks back. limit_nesting drops tags that lie too deep but
 * keeps the text between them.
 */
#include "pemrik_core/ingest/read/gemini_answer.hpp"

#include "pemrik_core/extract/html.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/ingest/read/fixed_pattern.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace pemrik_core::ingest::gemini_answer {
namespace {

struct Patterns {
  FixedPattern pre{R"re((?is)<pre\b[^>]*>(.*?)</pre>)re"};
  FixedPattern tag{R"re((?s)<[^>]*>)re"};
  FixedPattern language{R"re(class="[^"]*\blanguage-([A-Za-z0-9_+-]+))re"};
};

const Patterns& patterns() {
  static const Patterns built;
  return built;
}

// Elements without a closing tag; counting them as open would raise the depth with nothing to
// lower it again.
constexpr std::string_view kVoid[] = {"area", "base", "br",    "col",   "embed", "hr",    "img",
                                      "input", "link", "meta", "param", "source", "track", "wbr"};

constexpr std::string_view kPlaceholder = "\xEE\x80\x80";  // U+E000

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

std::string limit_nesting(std::string_view html) {
  // Each opening tag needs its own '<', so with no more of them than the limit the depth cannot
  // exceed it.
  if (static_cast<std::size_t>(std::count(html.begin(), html.end(), '<')) <= kNestingLimit) return std::string(html);
  std::string out;
  out.reserve(html.size());
  std::size_t depth = 0, at = 0;
  while (at < html.size()) {
    const auto open = html.find('<', at);
    if (open == std::string_view::npos) {
      out.append(html.substr(at));
      break;
    }
    out.append(html.substr(at, open - at));
    const auto close = html.find('>', open);
    if (close == std::string_view::npos) {
      out.append(html.substr(open));
      break;
    }
    const std::string_view tag = html.substr(open, close - open + 1);
    at = close + 1;
    std::size_t start = 1;
    while (start < tag.size() && tag[start] == '/') ++start;
    std::size_t end = start;
    while (end < tag.size() && name_char(tag[end])) ++end;
    std::string name(tag.substr(start, end - start));
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const char second = tag.size() > 1 ? tag[1] : '>';
    if (second == '/') {
      // The depth before the decrement decides, so a closing tag is dropped along with its opening
      // one: at limit + 1 it goes, at the limit it stays. Names are not compared.
      const auto before = depth;
      if (depth > 0) --depth;
      if (before <= kNestingLimit) out.append(tag);
    } else if (second == '!' || second == '?' || (tag.size() >= 2 && tag[tag.size() - 2] == '/') ||
               std::find(std::begin(kVoid), std::end(kVoid), name) != std::end(kVoid)) {
      out.append(tag);
    } else if (++depth <= kNestingLimit) {
      out.append(tag);
    }
  }
  return out;
}

std::string html_to_markdown(std::string_view html) {
  if (filing::doc::strip(html).empty()) return {};
  const auto& p = patterns();
  std::vector<std::string> blocks;
  const std::string marked = p.pre.replace(html, [&](const FixedPattern::Match& match, std::string_view subject) {
    const auto inside = match.group(subject, 1);
    std::string language;
    if (const auto found = p.language.find(inside)) language = std::string(found->group(inside, 1));
    // Tags go before entities are decoded, so a "&lt;b&gt;" in the code ends up as "<b>" instead
    // of being removed as a tag.
    std::string code = extract::unescape_html(p.tag.remove(inside));
    while (!code.empty() && (code.back() == '\n' || code.back() == '\r')) code.pop_back();
    blocks.push_back(fmt::format("```{}\n{}\n```", language, code));
    // The mark on both sides of the number keeps block 1 from matching inside the placeholder of
    // block 10.
    return fmt::format("<p>{0}{1}{0}</p>", kPlaceholder, blocks.size() - 1);
  });
  std::string text(filing::doc::strip(extract::html_to_text(limit_nesting(marked), 10000)));
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto placeholder = fmt::format("{0}{1}{0}", kPlaceholder, i);
    for (std::size_t at = 0; (at = text.find(placeholder, at)) != std::string::npos;) {
      text.replace(at, placeholder.size(), blocks[i]);
      // Steps over the inserted code, so that it is not searched for the same placeholder.
      at += blocks[i].size();
    }
  }
  return text;
}

}  // namespace pemrik_core::ingest::gemini_answer
