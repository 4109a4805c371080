// Exports holding one bad value, end to end through the pemrik-import driver: a zip of about
// 1 MB holding a text of 1,000 MB is imported without it, in little memory, and the report
// says what was left out; half a surrogate pair becomes U+FFFD and the rest comes in.
#include "driver.hpp"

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

class HugeValues : public DriverTest {
protected:
  const fs::path& exports() const override { return fixtures(); }
};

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
  long most_kib = 300 * 1000;  // 300 MB
  std::vector<std::string> env;
#if defined(__SANITIZE_ADDRESS__)
  env = small_quarantine();
  most_kib += start_up_kib(exports() / "chatgpt-surrogate.zip");
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.connector);
    const auto done = import(c.connector, c.fixture, {}, env);
    ASSERT_EQ(done.status, 0) << done.err;
    const auto report = json::parse(done.out);
    EXPECT_EQ(report["warnings"], json::array({c.warning}));
    EXPECT_LT(done.peak_kib, most_kib) << "the import held " << done.peak_kib << " kB at its peak";
    expect_documents({c.rest});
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
