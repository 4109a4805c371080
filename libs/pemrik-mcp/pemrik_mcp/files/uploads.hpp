// One-time upload links: when an AI app wants to save a file too large for a call, the
// add-file tool makes a link here and the app PUTs the bytes to it. Pending uploads wait in
// `.pemrik/uploads` (a private folder), each under the SHA-256 of its token, never the token.
#pragma once

#include "pemrik_core/error.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_mcp::files {

// How long a link stays usable after it was made.
inline constexpr std::uint64_t kUploadLifetime = 900;

// One pending upload.
struct Pending {
  std::string client;                 // the AI app that asked for the link
  std::string name;                   // the file name it gave
  std::optional<std::string> folder;  // the folder it asked for
  std::uint64_t made = 0;             // seconds since the epoch

  bool operator==(const Pending&) const = default;
};

// Makes a token, stores the pending upload and returns "{base}/upload/{token}" (trailing "/"
// of the base removed). Sweeps records that are 900 seconds old or unreadable first.
pemrik_core::Result<std::string> upload_link(const std::filesystem::path& root, std::string_view base,
                                             std::string_view client, std::string_view name,
                                             const std::optional<std::string>& folder);

// A token claimed by one request: its record moved aside, so no other request can claim it.
// The moved file is removed when the claim is released (after the body was read) or dropped,
// or moved back when the request is turned away before its body was read.
class ClaimedUpload {
public:
  ClaimedUpload(Pending record, std::filesystem::path file, std::filesystem::path unclaimed)
      : record_(std::move(record)), file_(std::move(file)), unclaimed_(std::move(unclaimed)) {}
  ClaimedUpload(ClaimedUpload&& other) noexcept
      : record_(std::move(other.record_)), file_(std::move(other.file_)), unclaimed_(std::move(other.unclaimed_)) {
    other.file_.clear();
  }
  ClaimedUpload& operator=(ClaimedUpload&&) = delete;
  ~ClaimedUpload() { release(); }

  const Pending& record() const { return record_; }
  void release();
  // Leaves the token usable again, as if it had never been claimed.
  void give_back();

private:
  Pending record_;
  std::filesystem::path file_;
  std::filesystem::path unclaimed_;  // where the record waits for its token
};

// Claims the token when it is well formed, its record exists and is under 900 seconds old.
// An expired or damaged record is removed; nothing is told apart.
std::optional<ClaimedUpload> claim_upload(const std::filesystem::path& root, std::string_view token);

// Claims and releases at once: the token is spent.
std::optional<Pending> take_upload(const std::filesystem::path& root, std::string_view token);

// The record's stored form and its reader (unknown keys ignored, folder may be null or missing).
std::string pending_json(const Pending& record);
std::optional<Pending> read_pending(std::string_view text);

// The clock the store uses, seconds since the epoch (0 before it); tests may move it.
std::uint64_t upload_clock_now();
void set_upload_clock_for_tests(std::optional<std::uint64_t> now);

}  // namespace pemrik_mcp::files
