/*
 * Builds a fresh table of Google parts by running the fill functions over it one after another,
 * then hands the finished table to the services registry in one move. A fill function sets just
 * the slots of its own service, so the order of the rows in kServices carries no meaning. Where a
 * Gmail or Drive function doesn't fit its slot's signature, a small lambda adapts it.
 */
#include "pemrik_sync/google_sync.hpp"

#include "pemrik_sync/gcalendar.hpp"
#include "pemrik_sync/gcontacts.hpp"
#include "pemrik_sync/gdrive.hpp"
#include "pemrik_sync/gmail.hpp"
#include "pemrik_sync/gyoutube.hpp"
#include "pemrik_sync/gmail/removal.hpp"
#include "pemrik_sync/report.hpp"
#include "pemrik_sync/services.hpp"

namespace pemrik_sync::google_sync {
namespace {

using services::GooglePart;
using services::GoogleParts;

void fill_gmail(GoogleParts& parts) {
  parts.gmail = gmail::sync_gmail;
  parts.clear_copies = [](const GooglePart& part) -> Status {
    return gmail::clear_copies(part.client, part.drive, part.vault, part.account, [&](std::uint64_t total) {
      // The progress callback is optional, so it is tested before the call. The report gives 0
      // done against the total passed in.
      if (part.progress)
        part.progress(Progress{part.account, "gmail", "Removing copied email (it's read live now)", 0, total});
    });
  };
  parts.remove_gmail_copies = [](const google::Google& client, const pemrik_core::Drive& drive, std::string_view vault,
                                 std::string_view account, std::chrono::year_month_day before) -> Status {
    auto removed = gmail::remove_copies_before(client, drive, vault, account, before);
    // The value of a successful removal is dropped, because the slot returns a bare Status.
    if (!removed) return fail(removed.error());
    return {};
  };
}

void fill_drive(GoogleParts& parts) {
  parts.drive = gdrive::sync_drive;
  parts.remove_drive_copies = [](const google::Google& client, const pemrik_core::Drive& drive, std::string_view vault,
                                 std::string_view account) -> Status {
    auto removed = gdrive::remove_copy(drive, client, vault, account);
    if (!removed) return fail(removed.error());
    return {};
  };
}

void fill_calendar(GoogleParts& parts) { parts.calendar = gcalendar::sync_calendar; }

void fill_contacts(GoogleParts& parts) { parts.contacts = gcontacts::sync_contacts; }

void fill_youtube(GoogleParts& parts) { parts.youtube = gyoutube::sync_youtube; }

// One row per Google service: each fills its own slots of the table.
constexpr void (*kServices[])(GoogleParts&) = {
    fill_gmail,
    fill_drive,
    fill_calendar,
    fill_contacts,
    fill_youtube,
};

}  // namespace

void install() {
  // A slot that no fill function sets keeps the default GoogleParts gives it.
  GoogleParts parts;
  for (const auto fill : kServices) fill(parts);
  services::install(std::move(parts));
}

}  // namespace pemrik_sync::google_sync
