/*
 * Opens a book as a package, refuses it when its encryption list mentions html, and joins the
 * title and the chapters into one text. reading_order follows the container to the package
 * document, whose spine picks and orders the manifest's HTML items; text() then reads the member
 * names it returns. Each chapter's bytes go through the caller's html_text. Failures come back as
 * values, and an empty reading order means the input is not an ebook.
 */
#include "pemrik_core/extract/epub.hpp"

#include "pemrik_core/extract/budget.hpp"
#include "pemrik_core/extract/layout.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/extract/xml_reader.hpp"

#include <unordered_map>

namespace pemrik_core::extract::ebook {
namespace {

const std::string kNoPackage = "the ebook is damaged (no package file)";

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes the first title element and collects text up to its matching end; depth counts inner
// elements, so words in a nested element are kept. A title of white space alone counts as absent.
std::optional<std::string> title_of(std::string_view package_document) {
  xml::Reader reader(package_document);
  xml::Event event;
  while ((event = reader.next()) != xml::Event::Done)
    if (event == xml::Event::Start && reader.name() == "title") break;
  if (event == xml::Event::Done) return std::nullopt;
  std::string collected;
  std::size_t depth = 1;
  while ((event = reader.next()) != xml::Event::Done) {
    if (event == xml::Event::Start) ++depth;
    else if (event == xml::Event::End && --depth == 0) break;
    else if (event == xml::Event::Text || event == xml::Event::CData) collected.append(reader.text());
    else if (event == xml::Event::Reference) office::push_reference(collected, reader.name());
  }
  std::string title = office::one_line(collected);
  if (title.empty()) return std::nullopt;
  return title;
}

}  // namespace

std::string percent_decoded(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape counts only with two hex digits behind it: "a%20b" gives "a b", while "%zz" or a
    // final "%4" stays as written.
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  // Escapes can spell bytes that are not UTF-8, so the finished string is made valid as a whole.
  return unicode::valid_utf8(bytes);
}

std::expected<ReadingOrder, std::string> reading_order(office::Package& package) {
  ReadingOrder order;
  auto container = package.part("META-INF/container.xml");
  if (!container) return std::unexpected(container.error());
  // Without a container the HTML members stand in, in the package's own order and without a title.
  if (!*container) {
    for (const auto& name : package.names())
      if (unicode::ascii_iends_with(name, ".xhtml") || unicode::ascii_iends_with(name, ".html") || unicode::ascii_iends_with(name, ".htm"))
        order.members.push_back(name);
    return order;
  }
  std::optional<std::string> rootfile;
  xml::each_element(**container, [&](std::string_view name, const xml::Element& element) {
    if (rootfile || name != "rootfile") return;
    rootfile = xml::attr(element, "full-path");
  });
  if (!rootfile) return std::unexpected(kNoPackage);
  auto opf = package.part(*rootfile);
  if (!opf) return std::unexpected(opf.error());
  if (!*opf) return std::unexpected(kNoPackage);
  // Manifest hrefs are relative to the package document: "OEBPS/content.opf" gives the folder
  // "OEBPS", and a file at the top gives an empty one.
  const auto slash = rootfile->rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : rootfile->substr(0, slash);

  struct Item { std::string id, href, type; };
  std::vector<Item> manifest;
  std::vector<std::string> spine;
  xml::each_element(**opf, [&](std::string_view name, const xml::Element& element) {
    if (name == "item") {
      auto id = xml::attr(element, "id");
      auto href = xml::attr(element, "href");
      if (id && href) manifest.push_back({std::move(*id), std::move(*href), xml::attr(element, "media-type").value_or("")});
    } else if (name == "itemref") {
      if (auto idref = xml::attr(element, "idref")) spine.push_back(std::move(*idref));
    }
  });
  // These pointers and the map's keys refer into manifest, so it must not change from here on.
  std::vector<const Item*> chosen;
  if (!spine.empty()) {
    std::unordered_map<std::string_view, const Item*> html_by_id;
    // For a repeated id the first HTML item wins; spine entries without a match are passed over.
    for (const auto& item : manifest)
      if (item.type.find("html") != std::string::npos) html_by_id.try_emplace(item.id, &item);
    for (const auto& idref : spine)
      if (auto it = html_by_id.find(idref); it != html_by_id.end()) chosen.push_back(it->second);
  } else {
    for (const auto& item : manifest)
      if (item.type.find("html") != std::string::npos) chosen.push_back(&item);
  }
  for (const Item* item : chosen) {
    std::string_view href = item->href;
    // The fragment is cut before decoding, so an escaped "%23" stays part of the file name.
    href = href.substr(0, href.find('#'));
    order.members.push_back(office::resolve(folder, percent_decoded(href)));
  }
  order.title = title_of(**opf);
  return order;
}

Text text(std::string_view bytes, const HtmlText& html_text) {
  auto package = office::Package::open(bytes);
  if (!package) return std::unexpected(package.error());
  auto encryption = package->part("META-INF/encryption.xml");
  if (!encryption) return std::unexpected(encryption.error());
  if (*encryption && (*encryption)->find("html") != std::string::npos)
    return std::unexpected(std::string("it's locked with DRM, so its text can't be read"));
  auto order = reading_order(*package);
  if (!order) return std::unexpected(order.error());
  if (order->members.empty()) return std::unexpected(std::string("not an ebook"));
  std::string out;
  if (order->title) out = *order->title + "\n\n";
  for (const auto& member : order->members) {
    auto document = package->part_bytes(member);
    if (!document) return std::unexpected(document.error());
    // A chapter the package lacks is skipped, but a failed read ends the whole book with its
    // error.
    if (!*document) continue;
    std::string chapter(office::trim(html_text(**document)));
    if (!chapter.empty()) {
      out += chapter;
      out += "\n\n";
    }
    // Checked after a whole chapter, so the text may run past the limit; extract() makes the final
    // cut.
    if (out.size() >= kMaxDocument) break;
  }
  return out;
}

}  // namespace pemrik_core::extract::ebook
