/*
 * Keeps one nesting depth and one byte count per thread, shared by the ArchiveScopes open on it.
 * Only a scope opened at depth 0 resets the count.
 */
#include "pemrik_core/extract/budget.hpp"

#include <algorithm>

namespace pemrik_core::extract {
namespace {

struct Tree {
  int depth = 0;
  std::size_t spent = 0;
};
thread_local Tree tree;

}  // namespace

ArchiveScope::ArchiveScope() {
  if (tree.depth == 0) tree.spent = 0;
  ++tree.depth;
}

ArchiveScope::~ArchiveScope() { --tree.depth; }

bool ArchiveScope::allowed() const { return tree.depth <= kMaxNesting; }

std::size_t ArchiveScope::remaining() const {
  return tree.spent >= kMaxArchiveData ? 0 : kMaxArchiveData - tree.spent;
}

std::size_t ArchiveScope::member_room() const { return std::min(remaining(), kMaxDocument); }

void ArchiveScope::spend(std::size_t bytes) { tree.spent += bytes; }

void cut_to(std::string& text, std::size_t limit) {
  if (text.size() <= limit) return;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
}

}  // namespace pemrik_core::extract
