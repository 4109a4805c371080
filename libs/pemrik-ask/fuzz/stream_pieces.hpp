// What the stream fuzz targets share: the input's first byte picks the size of the pieces the
// rest arrives in, as a network would cut it, and the events cut from those pieces must be
// the events cut from the whole body.
#pragma once

#include "pemrik_ask/events.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_ask::fuzzing {

struct Body {
  std::string_view bytes;
  std::size_t piece = 1;
};

inline Body body_of(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  return {std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), std::size_t{data[0]} % 64 + 1};
}

// The events of the body read piece by piece, checked against a cut of the whole.
inline std::vector<std::string> events_of(const Body& body) {
  std::vector<std::string> pieces;
  events::Buffer buffer;
  for (std::size_t at = 0; at < body.bytes.size(); at += body.piece) {
    buffer.append(body.bytes.substr(at, body.piece));
    while (auto event = buffer.next()) pieces.emplace_back(*event);
  }
  std::vector<std::string> whole;
  for (std::size_t at = 0;;) {
    auto cut = events::next_event(body.bytes.substr(at));
    if (!cut) break;
    whole.push_back(std::move(cut->text));
    at += cut->rest;
  }
  if (pieces != whole) std::abort();
  return pieces;
}

}  // namespace pemrik_ask::fuzzing
