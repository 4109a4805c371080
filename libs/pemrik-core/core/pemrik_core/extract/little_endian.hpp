// Little-endian numbers at a byte offset of the binary document formats found on a drive:
// Excel's BIFF8 and BIFF12 records, compound files, Word, PowerPoint and Outlook files and
// iWork archives. The callers check that the bytes are there before they read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace pemrik_core::extract::little_endian {

inline std::uint16_t u16(std::string_view d, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(d[at]) | (static_cast<unsigned char>(d[at + 1]) << 8));
}
inline std::uint32_t u32(std::string_view d, std::size_t at) {
  return static_cast<std::uint32_t>(u16(d, at)) | (static_cast<std::uint32_t>(u16(d, at + 2)) << 16);
}
inline std::uint64_t u64(std::string_view d, std::size_t at) {
  return static_cast<std::uint64_t>(u32(d, at)) | (static_cast<std::uint64_t>(u32(d, at + 4)) << 32);
}
// An IEEE 754 double.
inline double f64(std::string_view d, std::size_t at) {
  const std::uint64_t bits = u64(d, at);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace pemrik_core::extract::little_endian
