// The Google Drive copy of one Google account: My Drive as a folder tree below the account's
// Drive folder, Google documents exported as Office files or PDF, later runs fetching only
// what Drive's changes feed names (renames and moves followed on disk without a download),
// and the removal of the copies once Drive is read live. The Google account sync runs it as
// its "drive" part (installed by `google_sync::install`).
#pragma once

#include "pemrik_sync/error.hpp"
#include "pemrik_sync/gdrive/placement.hpp"
#include "pemrik_sync/gdrive/state.hpp"
#include "pemrik_sync/services.hpp"

#include "pemrik_core/drive.hpp"
#include "pemrik_core/filing/report.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_sync::gdrive {

using pemrik_core::filing::Report;

// The files of a full listing, the changes feed's files after a token and its new start token.
struct Listed {
  std::vector<DriveFile> files;
  std::optional<std::string> next_token;
};
Result<Listed> list_all(const google::Google& client, std::string_view base,
                        const std::function<void(std::uint64_t)>& listed);
Result<Listed> changes(const google::Google& client, std::string_view base, std::string_view token);

// Whether an error says the saved page token is no longer taken.
bool refused_token(const Error& failure);

Result<Report> sync_drive(const services::GooglePart& part);

// Deletes the copies of files Drive still holds outside its trash (their texts and the folders
// they leave empty with them), keeping a copy changed since it was made; the number removed.
Result<std::uint64_t> remove_copy(const pemrik_core::Drive& drive, const google::Google& client,
                                  std::string_view vault, std::string_view account);

}  // namespace pemrik_sync::gdrive
