// Downloading the model sets from the model hub into their cache folders, checked against
// their listed digests. The photo model's download is started by the photo model slot (one at
// a time), the face models' by face indexing. This library has no HTTP client of its own:
// the caller hands in a `Fetch` built on the program's client (the core's `model_hub`).
#pragma once

#include "pemrik_embed/result.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace pemrik_embed {

// GET of one address. `start` is called once the answer says its body follows (a success
// status), then `piece` with each piece of the body as it comes; an error either returns
// stops the transfer, and `get` then fails with that same text. Any other failure is the
// HTTP client's own sentence: one before `start` means there was no answer to read, one
// after it means the body broke off.
struct Fetch {
  using Callback = std::function<Status()>;
  using Piece = std::function<Status(std::string_view)>;
  std::function<Status(const std::string& address, std::chrono::seconds overall, const Callback& start,
                       const Piece& piece)>
      get;
};

// Receives the running count of bytes, on the download's worker thread.
using Progress = std::function<void(std::uint64_t)>;

// Brings the photo model folder up to date on a worker thread and waits for it. Files already
// there with their listed size are skipped (and counted into the progress); a file that grows
// past its listed size, or whose digest differs, is not kept.
Status download(const Fetch& fetch, const std::filesystem::path& folder, const Progress& progress);
// The worker's body.
Status download_files(const Fetch& fetch, const std::filesystem::path& folder, const Progress& progress);

namespace faces {

// The largest face model file taken.
inline constexpr std::uint64_t kMaxFileSize = 52'428'800;

// Brings the face model folder up to date, one caller at a time in the process; files that
// already pass their digest are skipped. No partial file is left behind.
Status download(const Fetch& fetch, const std::filesystem::path& folder, const Progress& progress);

}  // namespace faces
}  // namespace pemrik_embed
