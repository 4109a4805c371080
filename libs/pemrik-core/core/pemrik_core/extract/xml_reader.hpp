// The lenient XML pull reader under every office-document reader (Word, Excel, PowerPoint,
// OpenDocument, EPUB): documents found on a drive are often slightly broken, so the reader
// never fails; the first malformed construct simply ends the walk and the caller keeps what
// it gathered.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_core::extract::xml {

enum class Event : std::uint8_t {
  Start,        // an element start; an empty element gives Start and then End
  End,          // an element end (never checked against its start)
  Text,         // character data as written, whitespace included
  CData,        // the inside of a CDATA section
  Comment,
  Declaration,  // <?xml ...?>
  Instruction,  // any other processing instruction
  Doctype,
  Reference,    // an entity or character reference: name() is the text between & and ;
  Done,         // end of input, or the first malformed construct
};

// One element start: its full name and the raw text of its attributes.
struct Element {
  std::string_view name;
  std::string_view attributes;
};

// The part of a qualified name after its first colon (the whole name when it has none).
std::string_view local_name(std::string_view name);

// The first attribute whose local name is `name`, with its references resolved.
std::optional<std::string> attr(const Element& element, std::string_view name);

// Resolves the references lt, gt, amp, quot, apos, nbsp and numeric ones inside `text`.
std::string unescape(std::string_view text);

class Reader {
public:
  explicit Reader(std::string_view text) : text_(text) {}

  Event next();
  // Local name of the current Start or End, or the name of the current Reference.
  std::string_view name() const { return name_; }
  // Contents of the current Text, CData, Comment, Instruction or Doctype.
  std::string_view text() const { return value_; }
  // The current element start.
  const Element& element() const { return element_; }
  // Whether the walk ended at a malformed construct rather than the end of input.
  bool malformed() const { return malformed_; }

private:
  Event fail();
  Event tag();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string_view name_;
  std::string_view value_;
  Element element_;
  bool pending_end_ = false;
  bool done_ = false;
  bool malformed_ = false;
};

// Calls `visit` with the local name and the element for every element start, in order.
void each_element(std::string_view text,
                  const std::function<void(std::string_view, const Element&)>& visit);

}  // namespace pemrik_core::extract::xml
