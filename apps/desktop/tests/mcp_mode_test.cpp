// Runs the real pemrik-desktop in its command-line MCP mode, as an AI app would.
#include "pemrik_core/drive.hpp"
#include "pemrik_core/filing/texts.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/manage.hpp"
#include "pemrik_first_use/load.hpp"
#include "pemrik_lock/lock.hpp"
#include "pemrik_lock_testing/lock_testing.hpp"
#include "pemrik_secrets/secret_store.hpp"

#include "mcp_session.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iterator>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Run {
  int status = -1;
  std::string out;
  std::string err;
};

// Starts the executable with the arguments (and extra environment), feeds it the input and
// collects both outputs and the exit status.
Run run(const std::vector<std::string>& args, const std::string& input, const std::vector<std::string>& env = {}) {
  int in[2], out[2], err[2];
  if (::pipe(in) || ::pipe(out) || ::pipe(err)) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  std::vector<std::string> argv_text = {PEMRIK_DESKTOP_EXE};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  // The given entries replace the process's own of the same name.
  const auto given = [&](std::string_view entry) {
    for (const auto& e : env)
      if (entry.starts_with(e.substr(0, e.find('=') + 1))) return true;
    return false;
  };
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("PEMRIK_DRIVE=") && !std::string_view(*e).starts_with("DISPLAY=") &&
        !std::string_view(*e).starts_with("WAYLAND_DISPLAY=") && !given(*e))
      env_text.emplace_back(*e);
  env_text.insert(env_text.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // A child that refuses its arguments may end before it reads its input: the write then
  // fails with EPIPE instead of raising SIGPIPE, which would end this test program. The
  // signal is blocked on this thread only after the spawn, so the child's mask is untouched.
  sigset_t pipe_signal, before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0) {}
  const timespec at_once{};
  while (sigtimedwait(&pipe_signal, nullptr, &at_once) == SIGPIPE) {}
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::close(in[1]);
  Run result;
  char buffer[65536];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) result.out.append(buffer, n);
  for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) result.err.append(buffer, n);
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

const std::string kSession =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})" "\n"
    R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n"
    R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_permissions"}})" "\n";

class McpMode : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "pemrik-desktop-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    drive_ = root_ / "Drive";
    fs::create_directories(drive_ / ".pemrik");
    std::ofstream(drive_ / ".pemrik" / "config.toml") << R"(version = 1

[[vault]]
id = "personal"
name = "Personal"

[[vault]]
id = "work"
name = "Work"

[[client]]
id = "a"
name = "App A"
allow = ["/personal"]
write = ["/personal"]

[[client]]
id = "b"
name = "App B"
allow = ["/work"]
)";
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }
  fs::path root_;
  fs::path drive_;
};

TEST_F(McpMode, MissingOptionsPrintTheUsageLine) {
  const std::vector<std::vector<std::string>> cases = {
      {"mcp"}, {"mcp", "--client"}, {"mcp", "--drive"}, {"mcp", "--drive", drive_.string()}};
  for (const auto& args : cases) {
    auto result = run(args, "");
    EXPECT_EQ(result.status, 1) << args.size();
    EXPECT_EQ(result.err, "pemrik: usage: pemrik-desktop mcp --client <id>\n");
    EXPECT_EQ(result.out, "");
  }
}

TEST_F(McpMode, HelpAndVersionPrintAndExitWithoutADriveOrADisplay) {
  const auto help = run({"--help"}, "");
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: pemrik-desktop [--automation]\n")) << help.out;
  EXPECT_NE(help.out.find("pemrik-desktop mcp --help"), std::string::npos);
  EXPECT_EQ(help.err, "");
  const auto version = run({"--version"}, "");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "pemrik-desktop 0.1.0\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"mcp", "--help"}, {"mcp", "--drive", (root_ / "none").string(), "-h"}}) {
    const auto mcp = run(args, "");
    EXPECT_EQ(mcp.status, 0) << mcp.err;
    for (const char* option : {"--drive <folder>", "--client <id>", "--ask <vault>"})
      EXPECT_NE(mcp.out.find(option), std::string::npos) << option;
  }
  // "--help" as the value of an option is that value.
  EXPECT_TRUE(run({"mcp", "--drive", drive_.string(), "--client", "--help"}, "").err.starts_with(
      "pemrik: unknown AI app \"--help\""));
}

// An entry after mcp that is no option nor an option's value is refused as the window mode
// refuses one, with the whole usage of the mode, before anything is served.
TEST_F(McpMode, AnUnknownArgumentIsRefusedWithTheWholeUsage) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"mcp", "serve"}, "serve"},
      {{"mcp", "--drive", drive_.string(), "--client", "a", "--verbose"}, "--verbose"},
      {{"mcp", "--clinet", "a"}, "--clinet"},
      {{"mcp", "--ask", "personal", "work"}, "work"},
      {{"mcp", "--client", "a", "-h", "--ask"}, ""},  // help wins
  };
  for (const auto& [args, unknown] : cases) {
    const auto refused = run(args, kSession);
    if (unknown.empty()) {
      EXPECT_EQ(refused.status, 0) << refused.err;
      continue;
    }
    EXPECT_EQ(refused.status, 2) << unknown;
    EXPECT_TRUE(refused.err.starts_with("pemrik-desktop: unknown argument \"" + unknown +
                                        "\"\n\nusage: pemrik-desktop mcp [--drive <folder>] --client <id>\n"
                                        "       pemrik-desktop mcp [--drive <folder>] --ask <vault> [--ask <vault>...]\n"))
        << refused.err;
    EXPECT_NE(refused.err.find("  --drive <folder>  the drive"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
  }
}

TEST_F(McpMode, AClientAddedByHandToADriveTheWindowMadeIsRead) {
  const fs::path made = root_ / "Made";
  ASSERT_TRUE(pemrik_core::Drive::create(made));
  std::ofstream(made / ".pemrik" / "config.toml", std::ios::app) << "\n[[client]]\nid = \"hand\"\nname = \"By hand\"\nallow = [\"/persona\"]\n";
  auto result = run({"mcp", "--drive", made.string(), "--client", "hand"}, kSession);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("By hand can see:\\n  /persona"), std::string::npos) << result.out;
}

// Only a first argument of exactly "mcp" is the MCP mode; any other argument the window
// doesn't take is refused with the usage before any window, so without a display too.
TEST_F(McpMode, OnlyAFirstArgumentOfExactlyMcpIsTheMcpModeAndAnyOtherIsRefused) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"MCP", "--client", "a"}, {"mcp ", "--client", "a"},
                                               {"foo"}, {"--automation", "--drive"}}) {
    const auto refused = run(args, "", {"PEMRIK_DRIVE=" + drive_.string()});
    EXPECT_EQ(refused.status, 2) << args[0];
    const std::string unknown = args[0] == "--automation" ? args[1] : args[0];
    EXPECT_TRUE(refused.err.starts_with("pemrik-desktop: unknown argument \"" + unknown + "\"\n\nusage: pemrik-desktop [--automation]\n"))
        << refused.err;
    EXPECT_EQ(refused.out, "");
  }
  // Without arguments the window mode starts, and finds no display here.
  const std::string home = root_.string();
  const auto window = run({}, "", {"HOME=" + home, "XDG_DATA_HOME=" + home + "/data", "XDG_CACHE_HOME=" + home + "/cache"});
  EXPECT_EQ(window.status, 101);
  EXPECT_TRUE(window.err.starts_with("error while running Pemrik: ")) << window.err;
}

TEST_F(McpMode, FailuresEndWithStatusOneAndOneLine) {
  struct Case { std::vector<std::string> args; std::string err; };
  const Case cases[] = {
      {{"mcp", "--drive", (root_ / "none").string(), "--client", "a"}, "pemrik: no Pemrik drive at " + (root_ / "none").string()},
      {{"mcp", "--drive", root_.string(), "--client", "a"}, "pemrik: no Pemrik drive at " + root_.string()},
      {{"mcp", "--drive", drive_.string(), "--client", "A"}, "pemrik: unknown AI app \"A\" \u2014 add it first"},
      {{"mcp", "--drive", drive_.string(), "--ask"}, "pemrik: choose at least one vault to search"},
      {{"mcp", "--drive", drive_.string(), "--client", "a"}, "pemrik: the AI app closed the connection"},
      // An empty folder is refused, never read as the default folder.
      {{"mcp", "--drive", "", "--client", "a"}, "pemrik: cannot make an empty path absolute"},
      {{"mcp", "--drive", "", "--ask", "work"}, "pemrik: cannot make an empty path absolute"},
  };
  for (const auto& c : cases) {
    auto result = run(c.args, "");
    EXPECT_EQ(result.status, 1) << c.err;
    EXPECT_TRUE(result.err.starts_with(c.err)) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
    EXPECT_EQ(result.out, "");
  }
}

TEST_F(McpMode, TheOptionsPickTheDriveAndTheClient) {
  struct Case { std::vector<std::string> args; std::vector<std::string> env; std::string sees; };
  const std::string drive = drive_.string();
  const Case cases[] = {
      {{"mcp", "--client", "a"}, {"PEMRIK_DRIVE=" + drive}, "App A can see:\\n  /personal"},
      {{"mcp", "--drive", drive, "--client", "a", "--client", "b"}, {}, "App A can see:\\n  /personal"},
      {{"mcp", "--client", "a", "--drive", drive, "--drive", "/elsewhere"}, {}, "App A can see:\\n  /personal"},
      {{"mcp", "--client", "a", "--ask", "work", "--drive", drive}, {}, "Ask in Pemrik can see:\\n  /work\""},
      {{"mcp", "--drive", drive, "--ask", "personal", "--ask", "work"}, {},
       "Ask in Pemrik can see:\\n  /personal\\n  /work\""},
  };
  for (const auto& c : cases) {
    auto result = run(c.args, kSession, c.env);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find(c.sees), std::string::npos) << result.out;
  }
}

using pemrik_desktop::testing::Session;

std::string text_of(const nlohmann::json& result) {
  return result.is_object() && !result["content"].empty() ? result["content"][0].value("text", "") : "";
}

// The libraries of pictures, recordings, PDFs, e-mail, HTTP, GLib, the window, cryptography,
// SQLite, regular expressions, XML, property lists, time zones and ICU open on first use: an AI
// app's first answer comes before any of them is loaded.
TEST_F(McpMode, TheFirstAnswerComesBeforeAnyLibraryOpenedOnFirstUseIsLoaded) {
  Session session(drive_);
  EXPECT_TRUE(session.greeting().contains("result") && session.greeting()["result"].contains("serverInfo"))
      << session.greeting();
  const pid_t pid = session.pid();
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  EXPECT_NE(mapped.find("libc.so"), std::string::npos);
  for (const char* library : {"libvips", "libheif", "libraw_r", "libtesseract", "liblept", "libpoppler", "libavcodec",
                              "libavformat", "libpocketsphinx", "libgtk-3", "libwebkit2gtk", "libjavascriptcoregtk",
                              "libcurl", "libgnutls", "libglib-2.0", "libgio-2.0", "libgmime", "libsecret", "libxml2",
                              "libzip", "libcrypto", "libsqlite3", "libexif", "libplist", "libexpat", "libpcre2",
                              "libre2", "libdate-tz", "libbrotli", "libicuuc", "libicudata", "libicui18n"})
    EXPECT_EQ(mapped.find(library), std::string::npos) << library << " is loaded at start";
}

// A library opened on first use that this computer can't load (here a broken file found
// first on the library path) fails only what needs it: the file is saved, its picture or
// text is refused with the loader's sentence, and the same session goes on answering.
TEST_F(McpMode, ALibraryThatCannotBeLoadedFailsOnlyTheCallThatNeedsIt) {
  if (!pemrik_first_use::file_name("vips")) GTEST_SKIP() << "the libraries are linked as usual here";
  fs::create_directories(drive_ / "personal");
  std::ofstream(drive_ / "personal" / "hello.txt") << "hello from the drive\n";
  const auto fixture = [](const char* name) {
    std::ifstream in(fs::path(PEMRIK_APPLE_TEST_DATA) / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  struct Case {
    const char* library;  // as the build names it
    const char* file;     // added, then looked at
    bool picture;         // get_original shows it, which needs libvips
  };
  const Case cases[] = {
      {"vips", "line.png", true},           // decoding pictures, for their text and for get_original
      {"tesseract", "line.png", false},     // the text in the picture
      {"poppler-cpp", "text-layer.pdf", false},  // in the PDF worker, which answers the sentence
      {"avformat", "speech.wav", false},    // decoding the recording to transcribe it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    const auto loaded_as = pemrik_first_use::file_name(c.library);
    ASSERT_TRUE(loaded_as);
    const fs::path stand_ins = root_ / (std::string("broken-") + c.library);
    fs::create_directories(stand_ins);
    std::ofstream(stand_ins / *loaded_as) << "not a library\n";
    Session session(drive_, {"LD_LIBRARY_PATH=" + stand_ins.string()});
    const std::string folder = std::string("/personal/") + c.library;
    auto added = session.call("add_file", {{"name", c.file}, {"base64", pemrik_core::hash::base64(fixture(c.file))}, {"folder", folder}});
    if (added.is_null()) {
      ADD_FAILURE() << "no answer to add_file";
      continue;
    }
    EXPECT_EQ(text_of(added).rfind("Saved the file as " + folder + "/" + c.file, 0), 0u) << added;
    EXPECT_TRUE(fs::is_regular_file(drive_ / "personal" / c.library / c.file));
    auto original = session.call("get_original", {{"path", folder + "/" + c.file}});
    EXPECT_FALSE(original.is_null()) << "no answer to get_original";
    if (c.picture) {
      EXPECT_NE(text_of(original).find("(the picture can't be shown: couldn't load a library: " +
                                       (stand_ins / *loaded_as).string()),
                std::string::npos)
          << original;
    }
    auto listed = session.call("ls", {{"path", "/personal"}});
    EXPECT_NE(text_of(listed).find("hello.txt"), std::string::npos) << listed;
    auto read = session.call("cat", {{"path", "/personal/hello.txt"}});
    EXPECT_NE(text_of(read).find("hello from the drive"), std::string::npos) << read;
    EXPECT_EQ(session.end(), 0);
  }
}

// A picture, a PDF and a recording added while the libraries that read them can't be loaded:
// each is kept, its answer says why its text couldn't be made yet, and the next refresh of
// the drive's texts, the libraries back, reads it without a second copy of the file.
TEST_F(McpMode, FilesAddedWhileTheirLibraryIsMissingGetTheirTextOnceItIsBack) {
  for (const char* library : {"vips", "poppler-cpp", "pocketsphinx"})
    if (!pemrik_first_use::file_name(library)) GTEST_SKIP() << "the libraries are linked as usual here";
  const auto fixture = [](const char* name) {
    std::ifstream in(fs::path(PEMRIK_APPLE_TEST_DATA) / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  auto drive = pemrik_core::Drive::open(drive_);
  ASSERT_TRUE(drive) << drive.error().message();
  // The texts follow the current rules already: only what waits is read again.
  ASSERT_TRUE(pemrik_core::filing::stamp_texts(*drive));
  const fs::path stand_ins = root_ / "broken";
  fs::create_directories(stand_ins);
  for (const char* library : {"vips", "poppler-cpp", "pocketsphinx"})
    std::ofstream(stand_ins / *pemrik_first_use::file_name(library)) << "not a library\n";
  struct Case {
    const char* file;
    std::string words;  // found in its text once read
  };
  const Case cases[] = {{"line.png", "Quarterly invoice from Lisbon"},
                        {"text-layer.pdf", "The harbour lantern glows at midnight."},
                        {"speech.wav", ""}};
  {
    Session session(drive_, {"LD_LIBRARY_PATH=" + stand_ins.string()});
    for (const auto& c : cases) {
      auto added = session.call("add_file", {{"name", c.file}, {"base64", pemrik_core::hash::base64(fixture(c.file))}});
      const std::string answer = text_of(added);
      EXPECT_TRUE(answer.starts_with("Saved the file as /personal/")) << answer;
      EXPECT_NE(answer.find(". Its text couldn't be made yet, so it can't be searched until Pemrik reads it again: "),
                std::string::npos)
          << answer;
      EXPECT_NE(answer.find("couldn't load a library: " + stand_ins.string()), std::string::npos) << answer;
    }
    EXPECT_EQ(session.end(), 0);
  }
  std::vector<fs::path> saved;
  for (const auto& entry : fs::recursive_directory_iterator(drive_ / "personal"))
    if (entry.is_regular_file()) saved.push_back(entry.path());
  ASSERT_EQ(saved.size(), 3u);

  pemrik_core::filing::Report report;
  ASSERT_TRUE(pemrik_core::filing::refresh_texts(*drive, report));
  EXPECT_EQ(report.info, std::vector<std::string>{"Read 3 files already in your drive again, so more of them can be searched."});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Saved in the app's notes folder of the day, the name after the day of the month.
    const auto file = std::find_if(saved.begin(), saved.end(),
                                   [&](const fs::path& p) { return p.filename().string().ends_with(c.file); });
    ASSERT_NE(file, saved.end());
    const auto path = pemrik_core::manage::in_drive(*drive, *file);
    ASSERT_TRUE(path);
    EXPECT_FALSE(pemrik_core::filing::text_waits_for(*drive, *path));
    std::ifstream in(drive->text_path(*path), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text.find(c.words), std::string::npos) << text;
  }
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(drive_ / "personal")) files += entry.is_regular_file();
  EXPECT_EQ(files, 3u);
}

// An encrypted drive whose key is in the keychain, not attached, as after a restart. These
// run against the Secret Service that the pemrik_desktop_keyring test starts.
class KeyringMcpMode : public McpMode {
protected:
  void SetUp() override {
    if (!std::getenv("PEMRIK_SECRET_SERVICE")) GTEST_SKIP() << "runs inside the keyring session of pemrik_desktop_keyring";
    if (auto why = pemrik_lock::testing::why_no_fuse()) GTEST_SKIP() << "mounts an encrypted drive, but " << *why;
    McpMode::SetUp();
    auto done = pemrik_lock::encrypt(drive_, keychain_, {10});
    ASSERT_TRUE(done) << done.error().message();
    key_ = done->recovery_key;
    ASSERT_TRUE(pemrik_lock::lock(drive_));
    fs::remove(marker());
  }
  void TearDown() override {
    if (!root_.empty()) {
      pemrik_lock::testing::unmount_below(root_);
      (void)keychain_.remove(item());
    }
    McpMode::TearDown();
  }
  fs::path marker() const { return root_ / ".Drive.locked"; }
  std::string item() const { return "drive-key:" + drive_.string(); }

  pemrik_secrets::Keychain keychain_;
  std::string key_;
};

TEST_F(KeyringMcpMode, AttachesTheDriveWithTheKeyAndServes) {
  auto result = run({"mcp", "--drive", drive_.string(), "--client", "a"}, kSession);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("App A can see:\\n  /personal"), std::string::npos) << result.out;
  EXPECT_EQ(pemrik_lock::state(drive_), pemrik_lock::State::Unlocked);
}

// Found attached beside its marker (a lock cut short between its two steps): the marker wins,
// and the MCP mode serves nothing of it.
TEST_F(KeyringMcpMode, ADriveAttachedBesideItsMarkerIsNotServed) {
  ASSERT_TRUE(pemrik_lock::ensure_unlocked(drive_, keychain_));
  ASSERT_EQ(pemrik_lock::state(drive_), pemrik_lock::State::Unlocked);
  std::ofstream(marker()) << "locked by you\n";
  auto result = run({"mcp", "--drive", drive_.string(), "--client", "a"}, kSession);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "pemrik: " + pemrik_lock::Error(pemrik_lock::error::LockedByYou{}).message() + "\n");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(pemrik_lock::state(drive_), pemrik_lock::State::Locked);
}

TEST_F(KeyringMcpMode, ALockedDriveIsRefusedWithTheLocksSentence) {
  struct Case {
    std::function<void()> arrange;
    std::string err;
  };
  const Case cases[] = {
      {[&] { std::ofstream(marker()) << "locked by you\n"; },
       "pemrik: your drive is locked \u2014 unlock it in the Pemrik window\n"},
      {[&] { ASSERT_TRUE(keychain_.remove(item())); },
       "pemrik: the drive is locked and this computer doesn't have its key \u2014 unlock it with your recovery key\n"},
      {[&] { ASSERT_TRUE(keychain_.set(item(), "0000-1111-2222-3333-4444-5555-6666-7777-8888-9999-AAAA-BBBB")); },
       "pemrik: that key doesn't unlock the drive\n"},
  };
  for (const auto& c : cases) {
    c.arrange();
    auto result = run({"mcp", "--drive", drive_.string(), "--client", "a"}, kSession);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(pemrik_lock::state(drive_), pemrik_lock::State::Locked);
    fs::remove(marker());
    ASSERT_TRUE(keychain_.set(item(), key_));
  }
}

}  // namespace
