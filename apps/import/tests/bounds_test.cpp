// Exports holding one bad value, end to end through the pemrik-import driver: a zip of about
// 1 MB holding a text of 1,000 MB is imported without it, in little memory, and the report
// says what was left out; sixteen texts just under the bound are bounded together; half a
// surrogate pair becomes U+FFFD and the rest comes in.
#include "driver.hpp"

#include <fmt/format.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace import_test;

const fs::path& fixtures() { return fixtures_of("make_bounds_fixtures.py"); }

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer the importer holds about 180 MB before it reads a byte (shadow memory
// and a much larger program) and keeps up to 256 MB of freed memory in a quarantine. There it
// imports with a small quarantine, and the bound is on what it holds above a tiny import's peak.
std::vector<std::string> small_quarantine() {
  const char* given = std::getenv("ASAN_OPTIONS");
  return {std::string("ASAN_OPTIONS=") + (given && *given ? std::string(given) + ":" : "") + "quarantine_size_mb=16"};
}

long start_up_kib(const fs::path& tiny_export) {
  TempFolder drive;
  const auto done = run({PEMRIK_IMPORT_EXE, "--drive", (drive.path() / "drive").string(), "--connector", "chatgpt",
                         tiny_export.string()},
                        small_quarantine());
  EXPECT_EQ(done.status, 0) << done.err;
  return done.peak_kib;
}
#endif

class HugeValues : public DriverTest {
protected:
  const fs::path& exports() const override { return fixtures(); }

  // Imports the fixture, which must come in with the one warning (or none), holding less than `most_kib`
  // at its peak (under the sanitizer: above a tiny import's peak, with a small quarantine).
  void import_within(const char* connector, const char* fixture, long most_kib, const std::string& warning) {
    std::vector<std::string> env;
#if defined(__SANITIZE_ADDRESS__)
    env = small_quarantine();
    if (start_up_kib_ == 0) start_up_kib_ = start_up_kib(exports() / "chatgpt-surrogate.zip");
    most_kib += start_up_kib_;
#endif
    const auto done = import(connector, fixture, {}, env);
    ASSERT_EQ(done.status, 0) << done.err;
    const auto report = json::parse(done.out);
    EXPECT_EQ(report["warnings"], warning.empty() ? json::array() : json::array({warning}));
    EXPECT_LT(done.peak_kib, most_kib) << "the import held " << done.peak_kib << " kB at its peak";
  }

  long start_up_kib_ = 0;
};

TEST_F(HugeValues, ATextOf1000MBIsLeftOutWithAWarningWithinLittleMemory) {
  struct Case {
    const char* connector;
    const char* fixture;
    std::string warning;
    Expected rest;  // what the import still writes
  };
  const Case cases[] = {
      {"chatgpt", "chatgpt-huge.zip",
       "conversations.json: 1 item held a text of more than 128 MB, more than Pemrik reads, so it was skipped",
       {"personal/chatgpt/me/2023/11/14 Small.md", {"hello"}}},
      {"whatsapp", "whatsapp-huge.zip",
       "WhatsApp Chat with Bob.txt: 1 line was longer than 128 MB, more than Pemrik reads, so it was left out",
       {"personal/whatsapp/me/Bob/2024.md", {"hello", "bye"}, {"aaaa"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.connector);
    import_within(c.connector, c.fixture, 300 * 1000, c.warning);  // 300 MB
    expect_documents({c.rest});
  }
}

// Sixteen texts of 127 MB, each under the bound of one value, 2 GB together from a zip of
// 2 MB. A ChatGPT export writes each out before it reads the next and keeps all sixteen; a
// chat read whole keeps the first and leaves the rest out with a warning. Either import holds
// what one such text takes rather than all of them (2.7 GB when each was bounded alone).
TEST_F(HugeValues, SixteenTextsJustUnderTheBoundAreBoundedTogether) {
  constexpr std::uintmax_t kText = 127ull << 20;
  struct Case {
    const char* connector;
    const char* fixture;
    std::string warning;
    std::string kept;       // holds a long text kept (the last, where all are kept)
    std::string left_out;   // a document of a text left out, or empty
    std::string beside;     // ordinary content that still comes in
  };
  const Case cases[] = {
      {"chatgpt", "chatgpt-crowded.zip", "", "personal/chatgpt/me/2023/11/14 Big 15.md", "",
       "personal/chatgpt/me/2023/11/14 Small.md"},
      {"whatsapp", "whatsapp-crowded.zip",
       "WhatsApp Chat with Bob.txt: 15 lines over 8 MB came after 128 MB of such texts, more than Pemrik keeps from one "
       "import, so they were left out",
       "personal/whatsapp/me/Bob/2024.md", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.connector);
    // 1 GB: one text of 127 MB goes through several copies on its way in.
    import_within(c.connector, c.fixture, 1000 * 1000, c.warning);
    ASSERT_TRUE(fs::is_regular_file(root() / c.kept));
    EXPECT_GT(fs::file_size(root() / c.kept), kText);
    EXPECT_LT(fs::file_size(root() / c.kept), 2 * kText);
    if (!c.left_out.empty()) {
      EXPECT_FALSE(fs::exists(root() / c.left_out));
    }
    if (c.warning.empty())
      for (int n = 0; n < 16; ++n)
        EXPECT_GT(fs::file_size(root() / fmt::format("personal/chatgpt/me/2023/11/14 Big {}.md", n)), kText) << n;
    if (!c.beside.empty()) expect_documents({{c.beside, {"hello"}}});
  }
}

TEST_F(HugeValues, HalfASurrogatePairInOneConversationIsAReplacementCharacter) {
  const auto got = report("chatgpt", "chatgpt-surrogate.zip");
  EXPECT_EQ(got["added"], 2);
  EXPECT_EQ(got["warnings"], json::array());
  expect_documents({{"personal/chatgpt/me/2023/11/14 Cut \ufffd emoji.md",
                     {"# Cut \ufffd emoji", "half \ufffd here", "a whole \U0001F600 one"}},
                    {"personal/chatgpt/me/2023/11/14 Plain.md", {"nothing odd"}}});
}

}  // namespace
