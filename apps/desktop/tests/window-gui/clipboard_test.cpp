// The window's file clipboard under a virtual X server, against xclip as the other program:
// what the window copies xclip reads in each of the three forms, and what xclip offers the
// window pastes. The work is handed to the main loop from a worker, as the commands do: this
// thread owns the loop only while it spins it, so it never waits for the loop itself.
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

// Runs the work on the main loop from a worker, spinning the loop here until it has run.
bool on_loop(const std::function<void()>& work) {
  std::atomic<bool> done = false;
  std::thread worker([&] {
    (void)on_main_loop(work);
    done = true;
  });
  const bool ran = spin_until([&] { return done.load(); });
  worker.join();
  return ran;
}

class ClipboardTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Private data and cache folders before GLib first reads them, kept for the whole run.
    static const fs::path home = [] {
      std::string pattern = (fs::temp_directory_path() / "pemrik-clipboard-XXXXXX").string();
      if (!::mkdtemp(pattern.data())) return fs::path();
      return fs::path(pattern);
    }();
    run_home() = home;
    // Registered once both paths exist, so it runs before either is destroyed.
    static const bool removed_at_exit = std::atexit([] {
      std::error_code ignored;
      if (!run_home().empty()) fs::remove_all(run_home(), ignored);
    }) == 0;
    (void)removed_at_exit;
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
  ASSERT_TRUE(on_loop([&] { pasted = read_uri_list(); }));
  EXPECT_EQ(pasted, "file:///home/ann/a%20b.txt\r\nhttps://example.com/\r\n");
}

TEST_F(ClipboardTest, CopiedFilesReadAsAnAddressListGnomesListAndText) {
  std::expected<void, std::string> copied = std::unexpected(std::string("not run"));
  ASSERT_TRUE(on_loop([&] { copied = put_files({"/home/ann/a b.txt", "/home/ann/notes"}); }));
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(output_of("timeout 10 xclip -o -selection clipboard -t text/uri-list 2>&1"),
            "file:///home/ann/a%20b.txt\r\nfile:///home/ann/notes\r\n");
  EXPECT_EQ(output_of("timeout 10 xclip -o -selection clipboard -t x-special/gnome-copied-files 2>&1"),
            "copy\nfile:///home/ann/a%20b.txt\nfile:///home/ann/notes");
  EXPECT_EQ(output_of("timeout 10 xclip -o -selection clipboard 2>&1"), "/home/ann/a b.txt\n/home/ann/notes");
  // A file list with no path at all is refused, and what was copied stays.
  std::expected<void, std::string> refused;
  ASSERT_TRUE(on_loop([&] { refused = put_files({"relative/path"}); }));
  EXPECT_EQ(refused, std::unexpected(std::string("no valid files")));
  std::optional<std::string> again;
  ASSERT_TRUE(on_loop([&] { again = read_uri_list(); }));
  EXPECT_EQ(again, "file:///home/ann/a%20b.txt\r\nfile:///home/ann/notes\r\n");
}

}  // namespace
