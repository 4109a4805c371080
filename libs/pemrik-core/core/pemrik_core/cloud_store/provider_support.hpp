// What a cloud store that speaks to a service needs beside the HTTP client: a small, strict
// reader of the service's XML answers (request signing chains the HMAC of hash.hpp). The
// bucket client reads every answer with `parse_xml`.
#pragma once

#include "pemrik_core/error.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::cloud_store::provider_support {

inline constexpr std::string_view kUnreadableAnswer = "The bucket returned an unreadable response.";
// Answers larger than this are refused before reading.
inline constexpr std::size_t kXmlLimit = std::size_t{16} << 20;
// Elements nested deeper than this are refused.
inline constexpr std::size_t kXmlDepth = 31;

// One element of an answer: its name without a namespace prefix, the character data directly
// inside it (references resolved, line ends as line feeds, white space kept) and its child
// elements in document order.
struct Xml {
  std::string name;
  std::string text;
  std::vector<Xml> children;

  // The first child of that name, or null.
  const Xml* child(std::string_view wanted) const;
};

// The root element of a whole answer. Refused: more than 16 MiB, text that is not UTF-8, a
// document type declaration, an unknown entity, more than 31 levels, anything malformed.
Result<Xml> parse_xml(std::string_view bytes);

}  // namespace pemrik_core::cloud_store::provider_support
