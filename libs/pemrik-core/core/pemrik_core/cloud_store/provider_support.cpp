/*
 * Builds a tree of elements from an XML answer with expat. One parse call runs over the whole text
 * and calls the handlers, which share a `Reading` through expat's user data. An opening tag pushes
 * an element on the stack and its closing tag moves it into the children of the one below, so a
 * parent is complete only after its children. A handler that refuses something marks the reading
 * as failed, and the caller gets the same error as for malformed text.
 */
#include "pemrik_core/cloud_store/provider_support.hpp"

#include "pemrik_core/cloud_store/keys.hpp"
#include "pemrik_core/unicode.hpp"

#include <expat.h>

#include <climits>
#include <memory>

namespace pemrik_core::cloud_store::provider_support {

const Xml* Xml::child(std::string_view wanted) const {
  for (const auto& element : children)
    if (element.name == wanted) return &element;
  return nullptr;
}

namespace {

struct Reading {
  XML_Parser parser = nullptr;
  // The document node first, then the open elements.
  std::vector<Xml> stack;
  bool failed = false;

  // Expat may still deliver a few callbacks after being stopped, which is why the handlers look at
  // `failed` first.
  void stop() {
    failed = true;
    XML_StopParser(parser, XML_FALSE);
  }
};

std::string local_name(const char* name) {
  // "a:Name" becomes "Name", so elements that differ only in their prefix look the same to
  // callers.
  std::string_view text(name);
  if (auto colon = text.find(':'); colon != std::string_view::npos) text.remove_prefix(colon + 1);
  return std::string(text);
}

void on_start(void* data, const XML_Char* name, const XML_Char**) {
  auto& reading = *static_cast<Reading*>(data);
  if (reading.failed) return;
  // The stack also holds the document node: with 31 elements open its size is 32, and a 32nd level
  // is refused.
  if (reading.stack.size() > kXmlDepth) return reading.stop();
  reading.stack.push_back(Xml{local_name(name), {}, {}});
}

void on_end(void* data, const XML_Char*) {
  auto& reading = *static_cast<Reading*>(data);
  if (reading.failed) return;
  if (reading.stack.size() < 2) return reading.stop();
  Xml done = std::move(reading.stack.back());
  reading.stack.pop_back();
  reading.stack.back().children.push_back(std::move(done));
}

// Expat hands character data with line ends already normalised; a lone carriage return can
// only come from a character reference, which stands as written.
void on_text(void* data, const XML_Char* text, int length) {
  auto& reading = *static_cast<Reading*>(data);
  if (reading.failed) return;
  // Expat may split one run of text over several calls, so it is appended. Text around a child is
  // joined: "a<b/>c" gives "ac".
  reading.stack.back().text.append(text, static_cast<std::size_t>(length));
}

// A document type could declare entities; none is read.
void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<Reading*>(data)->stop();
}

}  // namespace

Result<Xml> parse_xml(std::string_view bytes) {
  // The size limit also keeps the later cast of the length to int exact.
  if (bytes.size() > kXmlLimit || !unicode::is_valid_utf8(bytes)) return fail(problem(kUnreadableAnswer));
  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"), &XML_ParserFree);
  if (!parser) return fail(problem(kUnreadableAnswer));
  Reading reading;
  reading.parser = parser.get();
  reading.stack.emplace_back();
  XML_SetUserData(parser.get(), &reading);
  XML_SetElementHandler(parser.get(), on_start, on_end);
  XML_SetCharacterDataHandler(parser.get(), on_text);
  XML_SetStartDoctypeDeclHandler(parser.get(), on_doctype);
  // No external entity of any kind is ever fetched or read.
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  if (XML_Parse(parser.get(), bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) != XML_STATUS_OK ||
      reading.failed)
    return fail(problem(kUnreadableAnswer));
  if (reading.stack.size() != 1 || reading.stack.front().children.size() != 1)
    return fail(problem(kUnreadableAnswer));
  return std::move(reading.stack.front().children.front());
}

}  // namespace pemrik_core::cloud_store::provider_support
