// Links added and removed through the test driver, as a user's process does it: every check
// runs, and the stored link is the normalised one.
#include "server_fixture.hpp"

#include "pemrik_core/drive.hpp"

#include <sys/wait.h>

#include <cstdio>

namespace pemrik_mcp {
namespace {

namespace fs = std::filesystem;

// The exit code of one driver run, with its normal and error output in a single text.
struct Outcome {
  int status;
  std::string out;
};

class LinkDriver : public fixture::ServerTest {
protected:
  // Starts a new process for each call, so nothing but the drive on disk carries over between
  // calls. The words go through a shell in single quotes, which leaves the double quotes of JSON
  // alone; a word must therefore hold no single quote.
  Outcome driver(const std::vector<std::string>& words) {
    std::string command = std::string(PEMRIK_DRIVER) + " --drive '" + root_.string() + "'";
    for (const auto& word : words) command += " '" + word + "'";
    command += " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    // Reads until the end of the output before closing, since a driver with a full pipe would wait
    // for a reader.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
    const int status = ::pclose(pipe);
    // pclose gives a wait status, not the exit code: an exit with 1 typically arrives as 256 and
    // is unpacked to 1 here.
    return {WEXITSTATUS(status), out};
  }
  // Makes a sibling of the drive, such as /tmp/abc-papers for a drive at /tmp/abc, so that it lies
  // outside the drive. The folder is noted for removal in TearDown.
  fs::path outside(const std::string& name) {
    const fs::path at = root_.parent_path() / (root_.filename().string() + "-" + name);
    fs::create_directories(at);
    made_.push_back(at);
    return at;
  }
  void TearDown() override {
    // Removing the alias folder deletes the symbolic link in it and doesn't follow it to its
    // target.
    for (const auto& folder : made_) fs::remove_all(folder);
    ServerTest::TearDown();
  }
  std::vector<fs::path> made_;
};

TEST_F(LinkDriver, AddsCheckedLinksAndRemovesThemByName) {
  const fs::path papers = outside("papers");
  fs::create_symlink(papers, outside("alias") / "to-papers");
  // The driver answers with the resolved path, and the temporary folder may itself lie behind a
  // symbolic link.
  const std::string real = fs::canonical(papers).string();

  // The name carries spaces and the path goes through the alias; the answer has the name trimmed
  // and the link resolved.
  const Outcome added = driver({"link", "add", R"({"vault": "personal", "name": " Papers ", "path": ")" +
                                                   (root_.string() + "-alias/to-papers") + R"("})"});
  ASSERT_EQ(added.status, 0) << added.out;
  EXPECT_EQ(added.out, R"({"kind":"folder","vault":"personal","name":"Papers","path":")" + real + "\"}\n");

  // The first row gives the real path of the folder that was added through the alias, so the
  // duplicate is found by where a path leads, not by its spelling.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"({"vault": "personal", "name": "Again", "path": ")" + real + R"("})",
       "pemrik-driver: invalid settings: that folder is linked already, at /personal/local/Papers\n"},
      {R"({"vault": "personal", "name": "Drive", "path": ")" + root_.string() + R"("})",
       "pemrik-driver: invalid settings: that folder is inside your Pemrik drive\n"},
      {R"({"vault": "nope", "name": "x", "path": "/"})", "pemrik-driver: unknown vault \"nope\"\n"},
      {R"({"kind": "browser", "vault": "personal", "name": "x", "browser": "opera"})",
       "pemrik-driver: invalid settings: the browser is one of chrome, chromium, brave, edge, firefox\n"},
  };
  for (const auto& [json, sentence] : refused) {
    const Outcome outcome = driver({"link", "add", json});
    EXPECT_EQ(outcome.status, 1) << json;
    EXPECT_EQ(outcome.out, sentence) << json;
  }

  EXPECT_EQ(driver({"link", "remove", "personal", "Nothing"}).out,
            "pemrik-driver: not found: no link called \"Nothing\" in personal\n");
  // The link is stored as "Papers", so removal finds a name regardless of case.
  const Outcome removed = driver({"link", "remove", "personal", "papers"});
  ASSERT_EQ(removed.status, 0) << removed.out;
  // An empty list shows both that the removal reached the settings on disk and that no refused
  // link was stored.
  EXPECT_TRUE(pemrik_core::Drive::open(root_)->config()->link.empty());
}

}  // namespace
}  // namespace pemrik_mcp
