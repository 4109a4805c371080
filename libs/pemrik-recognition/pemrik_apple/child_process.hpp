// Our own executable started again as a helper that reads risky files (PDFs) for the
// desktop, the MCP server and text extraction. The helper is started once and forks a fresh
// worker for each file: the input goes in through a private memory file, the answer comes
// back through a pipe, and a worker that crashes or hangs is killed without touching the
// caller.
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
  // Has a worker run the job named by fields (handed to the worker's job function) on the
  // input. Nothing when no worker could be had; `error` then names why.
  static std::optional<Child> start(const std::vector<std::string>& fields,
                                    std::span<const std::uint8_t> input, std::string& error);

  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  ~Child();  // kills the worker if it still runs

  // Reads exactly size bytes of the worker's answer before the deadline; Ended when the
  // worker closed its output (it ended or crashed) first.
  Read read_exact(void* into, std::size_t size, Clock::time_point deadline);

  void kill();

private:
  Child(int process, int output) : process_(process), output_(output) {}
  int process_ = -1;  // a process descriptor of the worker; -1 when it ended before one was had
  int output_ = -1;
};

}  // namespace pemrik_apple::child_process
