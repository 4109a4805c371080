/*
 * Checks that an import repeats a step only when something the step depended on has changed. A
 * step's first run records its entries, what it read, what it filed and the warnings of its
 * content; a later `skip` compares that record with the present state and either passes the step
 * over or lets it run. The fixture exercises this directly with one small step, and the remaining
 * checks drive real imports through the same cycle: import, repeat, edit a document, import again.
 * Snapshots of the drive show that a repeat changes no file, and report counts show what was filed
 * anew.
 */
#include "ingest/fixture.hpp"

#include "pemrik_core/connectors.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/steps.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/ingest/meta.hpp"
#include "pemrik_core_testing/zip_archive.hpp"

#include <fmt/format.h>

#include <functional>

namespace pemrik_core::testing {
namespace {

namespace fs = std::filesystem;
using filing::Report;
using ingest::steps::Steps;
using filing::Watch;

// What the first run of a step warns of: nothing, something outside its entries (a write
// that failed), or what its entries' content alone gives.
enum class Warn { None, Outside, Content };

class StepsTest : public DriveTest {
protected:
  // Zone changes are among the cases, so every run starts from a known one.
  ScopedZone zone_{"UTC0"};

  // One run of a step over "a.json" (and any `more`) that reads "m.bin" and files one
  // document; whether it was passed over.
  bool run(const fs::path& exported, const std::string& step, const VPath& path, Report& report,
           std::vector<std::string> entries = {"a.json"}, Warn warn = Warn::None, std::string_view also = {}) {
    auto archive = filing::archive::Archive::open(exported);
    EXPECT_TRUE(archive);
    auto steps = Steps::load(drive(), "test steps");
    EXPECT_TRUE(steps);
    if (steps->skip(*archive, step, entries, report, also)) return true;
    Watch watch(report);
    // "m.bin" is not among the entries handed to `skip` and `done`, so the watch is how the step's
    // record learns of it. Without this line a change to that file would go unnoticed and the step
    // would wrongly be passed over.
    Watch::read("m.bin");
    // The text is taken from "a.json", so a stale document can be told from a fresh one by its
    // content.
    EXPECT_TRUE(filing::doc::put_text(drive(), path, "filed from " + read_file(exported / "a.json"), 1'700'000'000, report));
    std::vector<std::string> content;
    if (warn == Warn::Content) content.push_back("the content warns");
    // This warning goes into the report but not into `content`. `done` can therefore tell the two
    // kinds apart: a content warning can be repeated from the record, while an outside one means
    // the step has to run again.
    if (warn == Warn::Outside) report.warnings.push_back("a write failed");
    report.warnings.insert(report.warnings.end(), content.begin(), content.end());
    EXPECT_TRUE(steps->done(*archive, step, entries, watch, report, also, content));
    EXPECT_TRUE(steps->save());
    return false;
  }
};

TEST_F(StepsTest, AStepIsPassedOverOnlyWhileItsEntriesAndFilesStayAsTheyWere) {
  struct Case {
    const char* name;
    // Runs between the two calls, with the export folder and the path of the filed document, and
    // makes the one change under examination.
    std::function<void(const fs::path& exported, const fs::path& filed)> between;
    bool passed_over;
    Warn warn = Warn::None;
    // What the second call passes; the first call uses the single entry "a.json" and an empty
    // `also`. A case that differs here changes the step's inputs without needing any file to
    // change.
    std::vector<std::string> entries_again = {"a.json"};
    std::string also_again = {};
  };
  const std::vector<Case> cases = {
      {"nothing changed", [](const fs::path&, const fs::path&) {}, true},
      {"the entry it names changed", [](const fs::path& e, const fs::path&) { write_file(e / "a.json", "a longer text"); }, false},
      {"an entry it read changed", [](const fs::path& e, const fs::path&) { write_file(e / "m.bin", "other bytes"); }, false},
      {"an entry it read went", [](const fs::path& e, const fs::path&) { fs::remove(e / "m.bin"); }, false},
      {"its document was edited", [](const fs::path&, const fs::path& f) { write_file(f, "edited by hand"); }, false},
      {"its document was deleted", [](const fs::path&, const fs::path& f) { fs::remove(f); }, false},
      {"the time zone changed", [](const fs::path&, const fs::path&) { ::setenv("TZ", "XYZ-2", 1); }, false},
      {"its first run warned of something outside", [](const fs::path&, const fs::path&) {}, false, Warn::Outside},
      {"its first run warned of its content", [](const fs::path&, const fs::path&) {}, true, Warn::Content},
      {"a new entry joined it", [](const fs::path& e, const fs::path&) { write_file(e / "b.json", "b"); }, false,
       Warn::None, {"a.json", "b.json"}},
      {"what else it depends on changed", [](const fs::path&, const fs::path&) {}, false, Warn::None, {"a.json"},
       "other"},
  };
  // The cases share one drive and one stored set of steps, so each gets its own export folder,
  // step name and document. Reusing any of them would let one case's record answer for another.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const auto exported = folder_.path() / fmt::format("export {}", i);
    write_file(exported / "a.json", "a");
    write_file(exported / "m.bin", "media");
    // Present from the start in every case, so the case in which it joins the step turns on the
    // list of entries and not on a new file appearing.
    write_file(exported / "b.json", "b");
    const auto step = fmt::format("step {}", i);
    const auto path = path_of(fmt::format("/personal/steps/{}.md", i));
    const auto filed = vpath::to_os(path, root());
    Report first;
    EXPECT_FALSE(run(exported, step, path, first, {"a.json"}, c.warn)) << c.name;
    EXPECT_EQ(first.added, 1u) << c.name;
    c.between(exported, filed);
    Report second;
    // The second call is told to warn of nothing, so any warning found afterwards must have come
    // from the stored record.
    EXPECT_EQ(run(exported, step, path, second, c.entries_again, Warn::None, c.also_again), c.passed_over) << c.name;
    // Passed over, it gives the warnings of its content again.
    EXPECT_EQ(second.warnings, c.warn == Warn::Content ? std::vector<std::string>{"the content warns"}
                                                       : std::vector<std::string>{})
        << c.name;
    ::setenv("TZ", "UTC0", 1);
    // A passed-over step still counts its document as unchanged, so the total is one whichever way
    // the second call went.
    EXPECT_EQ(second.added + second.updated + second.unchanged, 1u) << c.name;
    // Run or passed over, the document holds what the export gives.
    EXPECT_EQ(read_file(filed), "filed from " + read_file(exported / "a.json")) << c.name;
  }
}

// A conversation is passed over while its files are unchanged; a document edited in the drive
// is filed again, and a conversation whose file changed is imported again alone.
TEST_F(StepsTest, FacebookReimportsOnlyWhatChanged) {
  const auto exported = folder_.path() / "export";
  // `extra` is spliced in as raw JSON straight after the first message, so a non-empty value has
  // to start with a comma.
  const auto thread = [&](std::string_view folder, std::string_view name, std::string_view extra) {
    write_file(exported / fmt::format("your_facebook_activity/messages/inbox/{}/message_1.json", folder),
               fmt::format(R"({{"participants": [{{"name": "{}"}}], "title": "{}", "messages": [
                   {{"sender_name": "{}", "timestamp_ms": 1736069412000, "content": "hello"}}{}]}})",
                           name, name, name, extra));
  };
  thread("ann_1", "Ann", "");
  thread("bob_2", "Bob", "");
  write_file(exported / "your_facebook_activity/posts/your_posts__check_ins__photos_and_videos_1.json",
             R"({"status_updates": [{"timestamp": 1736069412, "data": [{"post": "A post"}]}]})");
  // As an import runs: its writes flushed together at the end.
  const auto import = [&] {
    // Has to exist before the import writes anything, and is finished before the lambda returns so
    // that the checks see completed files.
    files::SyncBatch flushes;
    auto archive = filing::archive::Archive::open(exported);
    EXPECT_TRUE(archive);
    auto report = ingest::facebook::import(drive(), *archive, {"persona", std::nullopt});
    EXPECT_TRUE(report) << report.error().message();
    EXPECT_TRUE(flushes.finish());
    return report ? *report : Report{};
  };
  const auto first = import();
  // One document for each of the two conversations and one for the posts.
  EXPECT_EQ(first.added, 3u);
  const auto before = snapshot(root());
  const auto again = import();
  EXPECT_EQ(again.added + again.updated, 0u);
  EXPECT_EQ(again.unchanged, 3u);
  EXPECT_EQ(snapshot(root()), before);
  {
    // Passed over, not merely run again to the same result.
    auto archive = filing::archive::Archive::open(exported);
    ASSERT_TRUE(archive);
    // Both this name and the "chat ..." step names below must match those the import saved under.
    // A step with no record is not passed over, so a mismatch would fail here even if the import
    // had skipped correctly.
    auto steps = ingest::steps::Steps::load(drive(), "facebook persona me steps");
    ASSERT_TRUE(steps);
    Report report;
    for (const char* thread_folder : {"ann_1", "bob_2"}) {
      const std::vector<std::string> files{
          fmt::format("your_facebook_activity/messages/inbox/{}/message_1.json", thread_folder)};
      EXPECT_TRUE(steps->skip(*archive, fmt::format("chat {}", thread_folder), files, report)) << thread_folder;
    }
  }

  std::string ann;
  for (const auto& [file, state] : before)
    if (file.ends_with("/messages/Ann.md")) ann = file;
  ASSERT_FALSE(ann.empty());
  write_file(root() / ann, "edited");
  const auto mended = import();
  EXPECT_EQ(mended.updated, 1u);
  EXPECT_EQ(mended.unchanged, 2u);
  // The edited conversation comes back byte for byte, which the update count alone would not show.
  EXPECT_EQ(read_file(root() / ann), before.at(ann).bytes);

  // Rewrites the same export file with a second message one second later, leaving the other
  // conversation and the posts untouched.
  thread("bob_2", "Bob", R"(, {"sender_name": "Bob", "timestamp_ms": 1736069413000, "content": "again"})");
  const auto newer = import();
  EXPECT_EQ(newer.updated, 1u);
  EXPECT_EQ(newer.unchanged, 2u);
  auto bob = ann;
  // The path ends in "Ann.md", six characters, so replacing three of them from there gives
  // "Bob.md" in the same folder.
  bob.replace(bob.size() - 6, 3, "Bob");
  EXPECT_NE(read_file(root() / bob).find("again"), std::string::npos);
}

// The Takeout products that read whole files pass over an unchanged export without reading
// any of it (the second archive may unpack nothing), and file again what was edited since.
TEST_F(StepsTest, TakeoutProductsReadAnUnchangedExportNoMore) {
  struct Case {
    const char* connector;
    const char* service;
    std::vector<std::pair<std::string, std::string>> members;
  };
  // Each product needs at least one member that yields a document, since the checks below edit one
  // of the documents filed by the first import.
  const std::vector<Case> cases = {
      {"google-drive", "drive", {{"Takeout/Drive/a.txt", "alpha"}, {"Takeout/Drive/Docs/b.md", "beta"}}},
      {"chrome",
       "chrome",
       {{"Takeout/Chrome/History.json",
         R"({"Browser History": [{"url": "https://example.com/", "title": "Example", "time_usec": 1700000000000000}]})"}}},
      {"calendar",
       "calendar",
       {{"Takeout/Calendar/Team.ics",
         "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:1\r\nDTSTART:20240502T100000Z\r\nSUMMARY:Standup\r\n"
         "END:VEVENT\r\nEND:VCALENDAR\r\n"}}},
  };
  for (const auto& c : cases) {
    const auto file = folder_.path() / fmt::format("{}.zip", c.connector);
    write_file(file, zip_of(c.members));
    // The limits are a parameter so that the same archive can be opened normally or with no
    // unpacking allowance at all.
    const auto import = [&](filing::archive::Limits limits) {
      files::SyncBatch flushes;
      auto archive = filing::archive::Archive::open(file, limits);
      EXPECT_TRUE(archive);
      auto report = connectors::run(drive(), c.connector, *archive, {"persona", std::nullopt});
      EXPECT_TRUE(report) << c.connector << ": " << report.error().message();
      EXPECT_TRUE(flushes.finish());
      return report ? *report : Report{};
    };
    const auto first = import({});
    EXPECT_GT(first.added, 0u) << c.connector;
    const auto before = snapshot(root());
    // With a budget of zero, a product that still unpacked its members could not do so, so
    // matching counts here show that the step records alone were enough.
    const auto again = import({.budget = 0});
    EXPECT_EQ(again.added + again.updated, 0u) << c.connector;
    EXPECT_EQ(again.unchanged, first.added) << c.connector;
    EXPECT_EQ(snapshot(root()), before) << c.connector;

    std::string edited;
    // The drive still holds what earlier products filed, so the search is confined to this
    // service's folder. It stops at one match because exactly one update is expected later.
    for (const auto& [path, state] : before)
      if (path.starts_with(fmt::format("persona/{}/", c.service)) && edited.empty()) edited = path;
    ASSERT_FALSE(edited.empty()) << c.connector;
    // Appending changes both the size and the bytes of the document, and the next import must put
    // the original bytes back.
    write_file(root() / edited, before.at(edited).bytes + "edited by hand\n");
    const auto mended = import({});
    EXPECT_EQ(mended.updated, 1u) << c.connector;
    EXPECT_EQ(read_file(root() / edited), before.at(edited).bytes) << c.connector;
  }
}

}  // namespace
}  // namespace pemrik_core::testing
