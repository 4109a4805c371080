// Folder texts, file names and contents come from AI apps. Whatever they hold, adding a file
// either refuses with a sentence or writes one new file below one of the app's places, and
// never writes anywhere else. The input holds the folder text, the name and the content,
// separated by zero bytes.
#include "pemrik_core/drive.hpp"
#include "pemrik_core/notes.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace pemrik_core;

constexpr std::string_view kPrefix = "pemrik-fuzz-notes-";

struct Place {
  fs::path folder;
  std::optional<Drive> drive;
};

Place& place() {
  static Place made = [] {
    Place out;
    // The fuzzer may end without running exit handlers: drives of runs that are over go first.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), ec)) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with(kPrefix)) continue;
      const long pid = std::strtol(name.c_str() + kPrefix.size(), nullptr, 10);
      if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) fs::remove_all(entry.path(), ec);
    }
    out.folder = fs::temp_directory_path() / (std::string(kPrefix) + std::to_string(::getpid()));
    fs::remove_all(out.folder, ec);
    fs::create_directories(out.folder);
    auto drive = Drive::create(out.folder / "Pemrik");
    if (!drive) std::abort();
    auto edited = drive->edit_config([](config::Config& settings) -> Status {
      settings.vault.push_back({.icon = {}, .description = {}, .id = "personal", .name = "Personal", .isolated = false});
      config::ClientDef app;
      app.id = "app";
      app.name = "App";
      app.allow = {"/personal"};
      app.notes = "/personal/notes/app";
      app.write = {"/personal/inbox"};
      settings.client.push_back(app);
      return {};
    });
    if (!edited) std::abort();
    fs::create_directories(drive->root() / "personal");
    out.drive.emplace(*drive);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(place().folder, ignored);
    });
    return out;
  }();
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto first = input.find('\0');
  const auto second = first == std::string_view::npos ? first : input.find('\0', first + 1);
  const std::string folder(input.substr(0, first));
  const std::string_view name = first == std::string_view::npos ? "" : input.substr(first + 1, second - first - 1);
  const std::string_view content = second == std::string_view::npos ? "x" : input.substr(second + 1);

  const Drive& drive = *place().drive;
  auto added = notes::add_file(drive, "app", name, content, folder, 1772719629);
  if (!added) {
    (void)added.error().message();
    return 0;
  }
  const bool below_place = vpath::starts_with(*added, *vpath::parse("/personal/notes/app")) ||
                           vpath::starts_with(*added, *vpath::parse("/personal/inbox"));
  if (!below_place || !fs::is_regular_file(vpath::to_os(*added, drive.root()))) std::abort();
  fs::remove(vpath::to_os(*added, drive.root()));
  return 0;
}
