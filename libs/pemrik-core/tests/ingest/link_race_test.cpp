// Imports while another thread swaps the folders they write into, the drive's state folder
// and its kept texts for links to folders outside the drive, as fast as it can: a write may
// fail while a link stands in a folder's place, but nothing is ever written outside.

#include "fixture.hpp"

#include "pemrik_core/files.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/ingest/google_drive.hpp"
#include "pemrik_core/ingest/mbox.hpp"
#include "pemrik_core/ingest/read/ledger.hpp"
#include "pemrik_core_testing/zip_archive.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace pemrik_core::testing {
namespace {

namespace fs = std::filesystem;
using filing::Report;

class ImportRace : public DriveTest {
protected:
  // One round of every writer the importers share, each with new names so each writes.
  // Gives how many of them wrote; a failure is expected while a link is in place.
  int round(int n) {
    int wrote = 0;
    const auto count = [&](bool ok) { wrote += ok ? 1 : 0; };
    Report report;
    const std::string number = std::to_string(n);
    count(filing::doc::put_text(drive(), path_of("/persona/docs/a" + number + ".md"), "text " + number,
                                1'700'000'000, report)
              .has_value());
    // UTF-16 text, which gets a kept text of its own.
    count(filing::doc::put_file(drive(), path_of("/persona/docs/u" + number + ".txt"),
                                std::string("\xff\xfeh\0i\0", 6) + number, std::nullopt, report)
              .has_value());
    count(filing::store_file(drive(), path_of("/persona/docs/s" + number + ".bin"), "stored " + number,
                             std::nullopt, report)
              .has_value());
    ingest::ledger::Ledger ledger{.name = "bank"};
    ledger.add(utc(2024, 5, 1 + n % 28), "k" + number, "paid " + number);
    count(std::move(ledger).write(drive(), path_of("/persona/ledger"), "Spending", "Bank", report).has_value());
    if (auto filer = ingest::mbox::EmailImporter::open_for(drive(), "gmail", "persona", "me")) {
      const std::string raw = fmt::format(
          "From: a@example.org\nSubject: Note {}\nDate: Tue, 7 May 2024 10:00:00 +0000\nMessage-ID: <m{}@x>\n\nHi.\n", n,
          n);
      count(ingest::mbox::import_message(*filer, raw, report).has_value());
      (void)filer->save();
    }
    const auto zip = picks_.path() / "takeout-001.zip";
    write_file(zip, zip_of({{"Takeout/Drive/Big/x.bin", "streamed " + number}}));
    if (auto archive = filing::archive::Archive::open(zip))
      count(ingest::google_drive::import_with(drive(), *archive, filing::Target{"persona", std::nullopt},
                                              {.stream_above = 1})
                .has_value());
    return wrote;
  }

  ScopedZone zone_{"UTC0"};
  TempFolder picks_;
};

TEST_F(ImportRace, NoFolderSwappedForALinkMakesAnImportWriteOutsideTheDrive) {
  ASSERT_EQ(round(0), 6);  // every writer works, and every folder below is there now
  const std::vector<fs::path> places = {
      root() / "persona/docs",       root() / "persona/ledger",           root() / "persona/gmail/me/2024",
      root() / "persona/drive/me/Big", drive().state_dir(), drive().program_folder() / "text/persona/docs",
  };
  TempFolder away;
  std::vector<std::pair<fs::path, fs::path>> swaps;
  for (std::size_t i = 0; i < places.size(); ++i) {
    ASSERT_TRUE(fs::is_directory(places[i])) << places[i];
    const fs::path outside = away.path() / fmt::format("outside-{}", i);
    const fs::path link = away.path() / fmt::format("link-{}", i);
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, link);
    swaps.emplace_back(places[i], link);
  }

  std::atomic<bool> stop{false};
  std::atomic<long> swapped{0};
  std::thread swapper([&] {
    while (!stop.load(std::memory_order_relaxed))
      for (const auto& [place, link] : swaps)
        if (::renameat2(AT_FDCWD, place.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0 &&
            ::renameat2(AT_FDCWD, place.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0)
          swapped.fetch_add(1, std::memory_order_relaxed);
  });
  int rounds = 0;
  int wrote = 0;
  // Both ways of resolving names, a second each.
  for (const bool openat2 : {true, false}) {
    files::use_openat2_for_tests(openat2);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < until) wrote += round(++rounds);
  }
  files::use_openat2_for_tests(true);
  stop.store(true);
  swapper.join();

  for (const auto& [place, link] : swaps) ASSERT_TRUE(fs::is_directory(fs::symlink_status(place))) << place;
  std::vector<std::string> leaked;
  for (const auto& entry : fs::recursive_directory_iterator(away.path()))
    if (!entry.is_symlink() && !entry.is_directory()) leaked.push_back(entry.path().string());
  EXPECT_TRUE(leaked.empty()) << leaked.size() << " files outside the drive, the first " << leaked.front();
  EXPECT_GT(swapped.load(), 100);
  EXPECT_GT(wrote, rounds);  // the writes went on between the swaps
  RecordProperty("rounds", rounds);
}

}  // namespace
}  // namespace pemrik_core::testing
