// How long each live source takes: every call is counted per source and operation, and the
// timings are saved in the drive's "live timings.json" so the slow sources can be seen. The
// MCP server saves after every tool call and the desktop after its searches, each only when
// it timed something since its last save to that drive; each process's rows are merged with
// what the other processes using the drive saved.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::live {

enum class Op { list, read, search, stat };
std::string_view word(Op op);

struct Timing {
  std::string source;
  std::string op;
  std::uint64_t calls = 0;
  std::uint64_t failures = 0;
  std::uint64_t median_ms = 0;
  std::uint64_t p95_ms = 0;
  bool operator==(const Timing&) const = default;
};

// How many of the latest durations are kept per source and operation.
inline constexpr std::size_t kKeptDurations = 50;

void record(std::string_view source, Op op, std::chrono::nanoseconds elapsed, bool succeeded);
// This process's rows, slowest first.
std::vector<Timing> timings();
std::filesystem::path timings_file(const std::filesystem::path& drive_root);
// The rows in the drive's timings file; empty when missing or damaged.
std::vector<Timing> saved_timings(const Drive& drive);
// Merges this process's rows into the drive's timings file when it has new ones.
Status save_timings(const Drive& drive);

}  // namespace pemrik_core::live
