/*
 * Builds the text of a Word package by running each XML part through one event walker,
 * `paragraphs`, and adding the results as sections. `word` opens the package, then takes the body,
 * the notes and comments, and last the headers and footers. A part that yields an error ends the
 * whole read with that error, while one that is merely absent is skipped.
 */
#include "pemrik_core/extract/word.hpp"

#include "pemrik_core/extract/budget.hpp"
#include "pemrik_core/extract/layout.hpp"
#include "pemrik_core/extract/package.hpp"
#include "pemrik_core/extract/xml_reader.hpp"

#include <unordered_set>
#include <vector>

namespace pemrik_core::extract::office {

// Only character data inside a `t` element is kept, so white space between elements never reaches
// the result. The walk stops once the text reaches `kMaxDocument`, and a malformed part gives what
// was gathered before the break.
std::string paragraphs(std::string_view text, std::optional<std::string_view> skip,
                       std::optional<Label> label) {
  std::string out;
  xml::Reader reader(text);
  std::size_t skip_depth = 0;
  bool in_run = false, in_text = false;
  for (xml::Event event; (event = reader.next()) != xml::Event::Done;) {
    switch (event) {
      case xml::Event::Start: {
        if (skip_depth > 0) {
          // Counts open elements inside the skipped subtree. A `Fallback` holding one `r` goes 1,
          // 2, 1, 0, and text is taken again only at 0.
          ++skip_depth;
          break;
        }
        std::string_view name = reader.name();
        // `Fallback` holds a second rendering of the content in its sibling `Choice`; reading both
        // would write the same text twice.
        if (name == "Fallback" || (skip && name == *skip)) {
          skip_depth = 1;
        } else if (name == "t") {
          in_text = true;
        } else if (name == "r") {
          in_run = true;
        } else if (name == "tab") {
          // Paragraph properties also use `tab` elements, to define tab stops; only those inside a
          // run are typed tabs.
          if (in_run) out += '\t';
        } else if (name == "br" || name == "cr") {
          out += '\n';
        }
        // Depth is tested again because the chain above may just have begun a skip at this very
        // element.
        if (skip_depth == 0 && label && name == label->first) {
          if (auto value = xml::attr(reader.element(), label->second)) {
            std::string written = one_line(*value);
            if (!written.empty()) {
              out += written;
              out += ": ";
            }
          }
        }
        break;
      }
      case xml::Event::End: {
        if (skip_depth > 0) {
          --skip_depth;
          break;
        }
        std::string_view name = reader.name();
        if (name == "p") out += '\n';
        else if (name == "r") in_run = false;
        else if (name == "t") in_text = false;
        break;
      }
      case xml::Event::Text:
      case xml::Event::CData:
        if (in_text && skip_depth == 0) out.append(reader.text());
        break;
      case xml::Event::Reference:
        if (in_text && skip_depth == 0) push_reference(out, reader.name());
        break;
      default:
        break;
    }
    if (out.size() >= kMaxDocument) break;
  }
  return out;
}

Text word(std::string_view bytes) {
  auto package = Package::open(bytes);
  if (!package) return std::unexpected(package.error());
  std::string out;
  auto body = package->part("word/document.xml");
  if (!body) return std::unexpected(body.error());
  if (*body) add_section(out, std::nullopt, paragraphs(**body));

  const std::pair<std::string_view, std::string_view> notes[] = {
      {"word/footnotes.xml", "Footnotes"}, {"word/endnotes.xml", "Endnotes"}, {"word/comments.xml", "Comments"}};
  for (const auto& [member, heading] : notes) {
    auto part = package->part(member);
    if (!part) return std::unexpected(part.error());
    // The label takes effect only at `comment` elements, so a comment by Ann reads "Ann: " and
    // then its text.
    if (*part) add_section(out, heading, paragraphs(**part, std::nullopt, Label{"comment", "author"}));
  }

  const std::pair<std::string_view, std::string_view> margins[] = {{"header", "Header"}, {"footer", "Footer"}};
  for (const auto& [stem, heading] : margins) {
    std::vector<std::string> kept;
    // Documents often repeat one header across sections. Texts are compared after tidying,
    // separately for headers and footers, and the first copy keeps its place.
    std::unordered_set<std::string> seen;
    for (const auto& name : package->numbered("word/", stem)) {
      auto part = package->part(name);
      if (!part) return std::unexpected(part.error());
      if (!*part) continue;
      std::string text = tidy(paragraphs(**part));
      if (text.empty() || !seen.insert(text).second) continue;
      kept.push_back(std::move(text));
    }
    std::string joined;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (i) joined += '\n';
      joined += kept[i];
    }
    add_section(out, heading, joined);
  }
  return out;
}

}  // namespace pemrik_core::extract::office
