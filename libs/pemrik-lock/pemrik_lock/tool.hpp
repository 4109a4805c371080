// Runs the outside programs the drive lock stands on (gocryptfs, fusermount3, cp), started by
// name from the program search path. A passphrase reaches a program only on its standard
// input, never as an argument word. Standard output is discarded; the error output goes to a
// memory file that is read once the program has ended, since a gocryptfs that mounted leaves
// a daemon behind that keeps the file open for its whole life.
#pragma once

#include "pemrik_lock/error.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_lock::tool {

struct Command {
  std::string program;
  std::vector<std::string> arguments;
};

// How a program ended: its exit status (-1 when a signal ended it) and its error output,
// read as UTF-8 (invalid bytes replaced) and trimmed of white space at both ends.
struct Ended {
  int status = -1;
  std::string errors;
};

// Starts the program and waits for it. With a passphrase, standard input is a pipe holding
// exactly its bytes, with no line end; without one it is empty. `Io` when the program can't
// be started or waited for; the start's error is `ENOENT` when no such program is on the path.
Result<Ended> start(const Command& command, std::optional<std::string_view> passphrase = std::nullopt);

// The failure of a program that ended with a non-zero status: "{program}: {error output}".
Error failed(const Command& command, const Ended& ended);

// `start`, then `failed` unless the exit status was 0.
Status run(const Command& command, std::optional<std::string_view> passphrase = std::nullopt);

// Whether an executable of that name is on the program search path.
bool on_path(std::string_view program);

// The most bytes a passphrase may have.
inline constexpr std::size_t kMaxPassphrase = 4096;

}  // namespace pemrik_lock::tool
