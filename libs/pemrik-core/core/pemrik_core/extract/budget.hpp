// The size limits that keep one hostile document or archive from taking all memory or time:
// 64 MiB per document, member and reader output, and 256 MiB of member data per archive,
// counted across archives nested inside each other. Every reader of an archive (zips, Office
// packages, books) opens an ArchiveScope and takes its member bytes from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pemrik_core::extract {

inline constexpr std::size_t kMaxDocument = 64ull << 20;       // one document, member or output
inline constexpr std::size_t kMaxArchiveData = 256ull << 20;   // member data of one archive tree
inline constexpr int kMaxNesting = 8;                           // archives inside archives

// One open archive on this thread. The outermost scope starts a fresh budget of member data;
// scopes opened inside it (an archive read while reading a member of another) share it.
class ArchiveScope {
public:
  ArchiveScope();
  ~ArchiveScope();
  ArchiveScope(const ArchiveScope&) = delete;
  ArchiveScope& operator=(const ArchiveScope&) = delete;

  // False when this archive lies deeper than kMaxNesting inside others; the reader then
  // answers kTooDeep instead of opening it.
  bool allowed() const;
  // How many bytes a member read may still take (at most kMaxDocument).
  std::size_t member_room() const;
  // How much member data the whole tree may still read.
  std::size_t remaining() const;
  // Counts bytes that a member read took.
  void spend(std::size_t bytes);
};

inline constexpr std::string_view kTooDeep = "it holds archives nested too deeply";

// Cuts text to at most `limit` bytes at a UTF-8 character boundary.
void cut_to(std::string& text, std::size_t limit);

}  // namespace pemrik_core::extract
