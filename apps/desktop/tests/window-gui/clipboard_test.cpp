// The window's file clipboard under a virtual X server, against xclip as the other program:
// what xclip offers the window pastes. The work is handed to the main loop from a worker, as
// the commands do.
#include "pemrik_desktop/window/clipboard.hpp"
#include "pemrik_desktop/window/main_loop.hpp"

#include "spin.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace pemrik_desktop::window;
using pemrik_desktop::window_testing::spin_until;

namespace {

// The output of a shell command run on a worker while the main loop keeps serving the clipboard.
std::string output_of(const std::string& command) {
  std::string out;
  std::atomic<bool> done = false;
  std::thread worker([&] {
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
      ::pclose(pipe);
    }
    done = true;
  });
  spin_until([&] { return done.load(); });
  worker.join();
  return out;
}

class ClipboardTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Private data and cache folders before GLib first reads them, kept for the whole run.
    static const fs::path home = [] {
      std::string pattern = (fs::temp_directory_path() / "pemrik-clipboard-XXXXXX").string();
      if (!::mkdtemp(pattern.data())) return fs::path();
      std::atexit([] {
        std::error_code ignored;
        fs::remove_all(run_home(), ignored);
      });
      return fs::path(pattern);
    }();
    run_home() = home;
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 0);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 0);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (run under xvfb-run)";
  }
  static fs::path& run_home() {
    static fs::path home;
    return home;
  }
};

TEST_F(ClipboardTest, PastesWhatAnotherProgramCopied) {
  ASSERT_EQ(std::system("printf 'file:///home/ann/a%%20b.txt\\r\\nhttps://example.com/\\r\\n' | "
                        "xclip -i -selection clipboard -t text/uri-list >/dev/null 2>&1"),
            0);
  std::optional<std::string> pasted;
  std::atomic<bool> done = false;
  std::thread worker([&] {
    (void)on_main_loop([&] { pasted = read_uri_list(); });
    done = true;
  });
  ASSERT_TRUE(spin_until([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(pasted, "file:///home/ann/a%20b.txt\r\nhttps://example.com/\r\n");
}

}  // namespace
