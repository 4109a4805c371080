// Exports holding one bad value, end to end through the pemrik-import driver: a zip of about
// 1 MB holding a text of 1,000 MB is imported without it, in little memory, and the report
// says what was left out; half a surrogate pair becomes U+FFFD and the rest comes in.
#include "driver.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace import_test;

const fs::path& fixtures() { return fixtures_of("make_bounds_fixtures.py"); }

class HugeValues : public DriverTest {
protected:
  const fs::path& exports() const override { return fixtures(); }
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
  constexpr long kMostKiB = 300 * 1000;  // 300 MB
  for (const auto& c : cases) {
    SCOPED_TRACE(c.connector);
    const auto done = import(c.connector, c.fixture);
    ASSERT_EQ(done.status, 0) << done.err;
    const auto report = json::parse(done.out);
    EXPECT_EQ(report["warnings"], json::array({c.warning}));
    EXPECT_LT(done.peak_kib, kMostKiB) << "the import held " << done.peak_kib << " kB at its peak";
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
