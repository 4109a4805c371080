// Outside programs started by name: the passphrase on standard input and nothing else there,
// and a failure told by the program's name and its error output.
#include "pemrik_lock/tool.hpp"

#include "lock_fixture.hpp"

#include <gtest/gtest.h>

namespace pemrik_lock::testing {
namespace {

TEST(Tool, AFailureIsTheProgramsNameAndItsTrimmedErrorOutput) {
  struct Case {
    std::string script;
    std::string sentence;
  };
  const Case cases[] = {
      {"echo out; printf '  no such image\\n\\n' >&2; exit 3", "sh: no such image"},
      {"exit 1", "sh: "},
      {"printf 'bad \\377 byte' >&2; exit 2", "sh: bad \ufffd byte"},
  };
  for (const auto& c : cases) {
    auto ran = tool::run({"sh", {"-c", c.script}});
    ASSERT_FALSE(ran) << c.script;
    EXPECT_EQ(ran.error().message(), c.sentence);
  }
  EXPECT_TRUE(tool::run({"sh", {"-c", "echo fine; echo noise >&2"}}));
}

TEST(Tool, ThePassphraseIsTheWholeInputAndWithoutOneThereIsNone) {
  TempFolder folder;
  const fs::path got = folder.path() / "got";
  ASSERT_TRUE(tool::run({"sh", {"-c", "cat > '" + got.string() + "'"}}, "AB12-cd34 \u00e9"));
  EXPECT_EQ(read(got), "AB12-cd34 \u00e9");
  ASSERT_TRUE(tool::run({"sh", {"-c", "cat > '" + got.string() + "'"}}));
  EXPECT_EQ(read(got), "");
}

TEST(Tool, AProgramThatIsNotThereCantStart) {
  auto ran = tool::start({"pemrik-no-such-program", {}});
  ASSERT_FALSE(ran);
  ASSERT_TRUE(ran.error().is<error::Io>());
  EXPECT_EQ(ran.error().get_if<error::Io>()->code, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(tool::on_path("pemrik-no-such-program"));
  EXPECT_TRUE(tool::on_path("sh"));
}

TEST(Tool, NoOtherDescriptorOfThisProcessReachesTheProgram) {
  TempFolder folder;
  const fs::path listing = folder.path() / "fds";
  const int open_here = ::open("/dev/null", O_RDONLY);  // not close-on-exec
  ASSERT_TRUE(tool::run({"sh", {"-c", "ls /proc/self/fd > '" + listing.string() + "'"}}));
  ::close(open_here);
  // 0, 1, 2 and the folder `ls` itself reads.
  EXPECT_EQ(read(listing), "0\n1\n2\n3\n");
}

}  // namespace
}  // namespace pemrik_lock::testing
