// Our own executable started again as a helper that reads a risky file (a PDF) for the
// desktop, the MCP server or text extraction: the input goes in through a private memory
// file, the answer comes back through a pipe, and a child that crashes or hangs is killed
// without touching the caller.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pemrik_apple::child_process {

using Clock = std::chrono::steady_clock;

enum class Read { Done, Ended, TimedOut };

class Child {
public:
  // Starts /proc/self/exe with the given arguments and the input on its standard input.
  // Nothing when the child cannot be started; `error` then names why.
  static std::optional<Child> start(const std::vector<std::string>& args,
                                    std::span<const std::uint8_t> input, std::string& error);

  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  ~Child();  // kills the child if it still runs, and reaps it

  // Reads exactly size bytes of the child's answer before the deadline; Ended when the
  // child closed its output (or failed) first.
  Read read_exact(void* into, std::size_t size, Clock::time_point deadline);

  // Waits for the child to end by the deadline; true when it exited normally with status 0.
  bool finish(Clock::time_point deadline);

  void kill();

private:
  Child(int pid, int output) : pid_(pid), output_(output) {}
  int pid_ = -1;
  int output_ = -1;
};

}  // namespace pemrik_apple::child_process
