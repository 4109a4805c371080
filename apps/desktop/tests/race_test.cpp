// An app's calls over `pemrik-desktop mcp` while another program swaps drive folders and
// files for links to outside the drive and to a denied folder: nothing outside or denied is
// shown or written. A few seconds here; PEMRIK_RACE_CALLS=100000 runs that many calls.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

TEST(LinkRace, NoAnswerOrWriteLeavesWhatTheAppMaySee) {
  const char* wanted = std::getenv("PEMRIK_RACE_CALLS");
  const std::string limit = wanted ? std::string("--calls ") + wanted : std::string("--seconds 3");
  const std::string command = std::string(PEMRIK_RACE_EXE) + " --server " + PEMRIK_DESKTOP_EXE + " " + limit;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[256];
  while (std::fgets(chunk, sizeof chunk, pipe)) output += chunk;
  const int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  long calls = 0, swaps = 0, read_leaks = -1, write_leaks = -1;
  ASSERT_EQ(std::sscanf(output.c_str(), "calls %ld swaps %ld read-leaks %ld write-leaks %ld", &calls, &swaps,
                        &read_leaks, &write_leaks),
            4)
      << output;
  EXPECT_GT(calls, 100);
  EXPECT_GT(swaps, 100);
  EXPECT_EQ(read_leaks, 0);
  EXPECT_EQ(write_leaks, 0);
  RecordProperty("calls", std::to_string(calls));
}

}  // namespace
