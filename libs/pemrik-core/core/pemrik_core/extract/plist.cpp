#include "pemrik_core/extract/plist.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace pemrik_core::extract::plist {
namespace {

// The property-list library copies an object each time it is referenced and recurses over
// nesting, so a small archive whose objects refer to each other many times over (or nest
// deeply) would take all memory or the stack. These limits are far beyond any real page.
constexpr std::uint64_t kMaxItems = 2'000'000;  // items, and 64-byte runs of data
constexpr std::size_t kMaxPlistDepth = 256;

std::uint64_t big_endian(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Checks the object graph of a binary property list: every reference inside the file, no
// cycles, bounded depth, and a bounded number of items once references are expanded.
bool binary_within_limits(std::string_view bytes) {
  if (bytes.size() < 8 + 32) return true;  // too short to be read at all; the library refuses it
  const std::size_t trailer = bytes.size() - 32;
  const std::size_t offset_size = static_cast<unsigned char>(bytes[trailer + 6]);
  const std::size_t ref_size = static_cast<unsigned char>(bytes[trailer + 7]);
  const std::uint64_t objects = big_endian(bytes, trailer + 8, 8);
  const std::uint64_t top = big_endian(bytes, trailer + 16, 8);
  const std::uint64_t table = big_endian(bytes, trailer + 24, 8);
  if (offset_size == 0 || offset_size > 8 || ref_size == 0 || ref_size > 8) return false;
  if (objects == 0 || top >= objects || table >= trailer || objects > (trailer - table) / offset_size) return false;
  const auto offset_of = [&](std::uint64_t object) -> std::optional<std::size_t> {
    const std::uint64_t offset = big_endian(bytes, static_cast<std::size_t>(table + object * offset_size), offset_size);
    if (offset < 8 || offset >= table) return std::nullopt;
    return static_cast<std::size_t>(offset);
  };
  // The references an object holds (position and count), or for a leaf its weight: one, and
  // one more for every 64 bytes of data or text it carries.
  struct Children {
    std::size_t at = 0;
    std::uint64_t count = 0;
  };
  struct Shape {
    std::optional<Children> children;
    std::uint64_t weight = 1;
  };
  const auto shape_of = [&](std::size_t at) -> std::optional<Shape> {
    const auto marker = static_cast<unsigned char>(bytes[at]);
    const unsigned type = marker >> 4;
    const bool container = type == 0xA || type == 0xC || type == 0xD;
    if (!container && type != 0x4 && type != 0x5 && type != 0x6) return Shape{};
    std::uint64_t count = marker & 0x0F;
    std::size_t next = at + 1;
    if (count == 0x0F) {
      if (next >= table) return std::nullopt;
      const auto int_marker = static_cast<unsigned char>(bytes[next]);
      if ((int_marker >> 4) != 0x1 || (int_marker & 0x0F) > 3) return std::nullopt;
      const std::size_t size = std::size_t{1} << (int_marker & 0x0F);
      if (next + 1 + size > table) return std::nullopt;
      count = big_endian(bytes, next + 1, size);
      next += 1 + size;
    }
    if (!container) {
      const std::uint64_t length = type == 0x6 ? count * 2 : count;
      if (count > table || length > table - next) return std::nullopt;
      return Shape{std::nullopt, 1 + length / 64};
    }
    if (type == 0xD) count *= 2;  // keys, then values
    if (count > (table - next) / ref_size) return std::nullopt;
    return Shape{Children{next, count}, 1};
  };

  // Depth-first over the graph with an explicit stack, counting expanded items per object.
  enum class State : std::uint8_t { Unseen, Open, Done };
  std::vector<State> state(static_cast<std::size_t>(std::min<std::uint64_t>(objects, trailer)), State::Unseen);
  if (state.size() != objects) return false;
  std::vector<std::uint64_t> items(state.size(), 0);
  struct Frame {
    std::uint64_t object;
    Children children;
    std::uint64_t next = 0;
    std::uint64_t total = 1;
  };
  std::vector<Frame> stack;
  const auto open = [&](std::uint64_t object) -> bool {
    const auto at = offset_of(object);
    if (!at) return false;
    const auto shape = shape_of(*at);
    if (!shape) return false;
    if (!shape->children) {
      state[object] = State::Done;
      items[object] = shape->weight;
      return true;
    }
    if (stack.size() >= kMaxPlistDepth) return false;
    state[object] = State::Open;
    stack.push_back(Frame{object, *shape->children});
    return true;
  };
  if (!open(top)) return false;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.children.count) {
      state[frame.object] = State::Done;
      items[frame.object] = frame.total;
      const std::uint64_t total = frame.total;
      stack.pop_back();
      if (!stack.empty()) {
        stack.back().total += total;
        if (stack.back().total > kMaxItems) return false;
      }
      continue;
    }
    const std::uint64_t child =
        big_endian(bytes, frame.children.at + static_cast<std::size_t>(frame.next * ref_size), ref_size);
    ++frame.next;
    if (child >= objects) return false;
    switch (state[child]) {
      case State::Open: return false;  // a cycle
      case State::Done:
        frame.total += items[child];
        if (frame.total > kMaxItems) return false;
        break;
      case State::Unseen:
        if (!open(child)) return false;
        if (state[child] == State::Done) {
          stack.back().total += items[child];
          if (stack.back().total > kMaxItems) return false;
        }
        break;
    }
  }
  return items[top] <= kMaxItems;
}

// The nesting of arrays and dictionaries in an XML property list, told from the tags alone.
bool xml_within_limits(std::string_view bytes) {
  std::size_t depth = 0;
  for (std::size_t at = bytes.find('<'); at != std::string_view::npos; at = bytes.find('<', at + 1)) {
    const auto tag = bytes.substr(at + 1, 7);
    if (tag.starts_with("array") || tag.starts_with("dict")) {
      const auto close = bytes.find('>', at);
      if (close != std::string_view::npos && bytes[close - 1] == '/') continue;
      if (++depth > kMaxPlistDepth) return false;
    } else if (tag.starts_with("/array") || tag.starts_with("/dict")) {
      if (depth > 0) --depth;
    }
  }
  return true;
}

}  // namespace

bool within_limits(std::string_view bytes) {
  return bytes.starts_with("bplist00") ? binary_within_limits(bytes) : xml_within_limits(bytes);
}

}  // namespace pemrik_core::extract::plist
