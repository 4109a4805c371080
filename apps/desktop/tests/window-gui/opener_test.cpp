// The window's opener against real peers: a default handler of the test's own, named in a
// mimeapps.list, receives the file it opens, and a file manager scripted on a private session
// bus receives ShowItems; without one, the item's folder is opened instead.
#include "pemrik_desktop/window/opener.hpp"

#include <gio/gio.h>
#include "spin.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace pemrik_desktop::window;
using pemrik_desktop::window_testing::spin_until;

namespace {

// A private session bus, started before anything in this process asks for one.
class PrivateBus {
public:
  PrivateBus() {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      // It must not hold the test run's own output open.
      const int nowhere = ::open("/dev/null", O_WRONLY);
      ::dup2(nowhere, STDERR_FILENO);
      ::close(out[0]);
      ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address", nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    address_ = line;
  }
  ~PrivateBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

private:
  pid_t pid_ = -1;
  std::string address_;
};

// The test's own folders, set before GLib first reads them: every window test of this process
// then sees the logging handler as the default for text and folders.
const fs::path& home() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "pemrik-opener-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return fs::path();
    const fs::path made(pattern);
    fs::create_directories(made / "data" / "applications");
    fs::create_directories(made / "config");
    std::ofstream(made / "logger.sh") << "#!/bin/sh\necho \"$@\" >> '" << (made / "opened.log").string() << "'\n";
    fs::permissions(made / "logger.sh", fs::perms::owner_all);
    std::ofstream(made / "data" / "applications" / "pemrik-logger.desktop")
        << "[Desktop Entry]\nType=Application\nName=Logger\nExec=" << (made / "logger.sh").string()
        << " %f\nMimeType=text/plain;inode/directory;\n";
    std::ofstream(made / "config" / "mimeapps.list")
        << "[Default Applications]\ntext/plain=pemrik-logger.desktop\ninode/directory=pemrik-logger.desktop\n";
    ::setenv("XDG_DATA_HOME", (made / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (made / "config").c_str(), 1);
    return made;
  }();
  // Registered once the path exists, so it runs before the path is destroyed.
  static const bool removed_at_exit = std::atexit([] {
    std::error_code ignored;
    if (!home().empty()) fs::remove_all(home(), ignored);
  }) == 0;
  (void)removed_at_exit;
  return folder;
}
PrivateBus& private_bus() {
  static PrivateBus bus;
  return bus;
}
const bool kFoldersSet = [] {
  if (!private_bus().address().empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", private_bus().address().c_str(), 1);
  return !home().empty();
}();

std::string opened_log() {
  std::ifstream in(home() / "opened.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The file manager's ShowItems, answered by the test: the addresses it was asked to show.
struct ScriptedFileManager {
  std::vector<std::string> shown;
  guint registration = 0;
};

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer data) {
  auto* manager = static_cast<ScriptedFileManager*>(data);
  if (g_strcmp0(method, "ShowItems") == 0) {
    GVariantIter* uris = nullptr;
    const gchar* startup = nullptr;
    g_variant_get(parameters, "(as&s)", &uris, &startup);
    const gchar* uri = nullptr;
    while (g_variant_iter_next(uris, "&s", &uri)) manager->shown.emplace_back(uri);
    g_variant_iter_free(uris);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

constexpr const char* kInterface = R"(<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowItems"><arg type="as" name="uris" direction="in"/><arg type="s" name="startup" direction="in"/></method>
</interface></node>)";

// Runs the work on a worker while the main loop serves the bus.
template <typename Work>
auto on_worker(Work work) {
  decltype(work()) result;
  std::atomic<bool> done = false;
  std::thread worker([&] {
    result = work();
    done = true;
  });
  spin_until([&] { return done.load(); }, std::chrono::seconds(20));
  worker.join();
  return result;
}

class OpenerTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(kFoldersSet);
    ASSERT_FALSE(private_bus().address().empty()) << "dbus-daemon didn't start";
  }
  void SetUp() override { fs::remove(home() / "opened.log"); }
};

TEST_F(OpenerTest, TheDefaultHandlerGetsTheFile) {
  const fs::path notes = home() / "notes.txt";
  std::ofstream(notes) << "plain words\n";
  ASSERT_EQ(open_with_default(notes.string()), (std::expected<void, std::string>{}));
  EXPECT_TRUE(spin_until([] { return !opened_log().empty(); })) << "the handler never ran";
  EXPECT_EQ(opened_log(), notes.string() + "\n");
}

TEST_F(OpenerTest, WithoutAFileManagerTheFolderOpens) {
  const fs::path notes = home() / "notes.txt";
  std::ofstream(notes) << "plain words\n";
  EXPECT_EQ(on_worker([&] { return show_in_file_manager(notes.string()); }), (std::expected<void, std::string>{}));
  EXPECT_TRUE(spin_until([] { return !opened_log().empty(); })) << "the folder never opened";
  EXPECT_EQ(opened_log(), home().string() + "\n");
}

TEST_F(OpenerTest, TheFileManagerIsAskedToShowTheItem) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  ASSERT_NE(bus, nullptr) << (error ? error->message : "");
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  static const GDBusInterfaceVTable kTable = {on_call, nullptr, nullptr, {}};
  ScriptedFileManager manager;
  manager.registration = g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0],
                                                           &kTable, &manager, nullptr, nullptr);
  bool owned = false;
  const guint name = g_bus_own_name_on_connection(
      bus, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer data) { *static_cast<bool*>(data) = true; }, nullptr, &owned, nullptr);
  ASSERT_TRUE(spin_until([&] { return owned; }));

  const fs::path item = home() / "a b.txt";
  std::ofstream(item) << "x";
  EXPECT_EQ(on_worker([&] { return show_in_file_manager(item.string()); }), (std::expected<void, std::string>{}));
  gchar* uri = g_filename_to_uri(item.c_str(), nullptr, nullptr);
  EXPECT_EQ(manager.shown, std::vector<std::string>{uri});
  g_free(uri);
  EXPECT_EQ(opened_log(), "");

  g_bus_unown_name(name);
  g_dbus_connection_unregister_object(bus, manager.registration);
  g_dbus_node_info_unref(node);
  g_object_unref(bus);
}

}  // namespace
