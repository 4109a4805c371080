// Paths typed for a new link are hostile text: every link check must answer for any of them
// (first line the path, second the name, the rest the browser), and the path helpers too.
#include "pemrik_core/drive.hpp"
#include "pemrik_core/links/links.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {

// Holds the temporary folder's path where the exit handler can reach it, since std::atexit takes a
// plain function that captures nothing. It is empty until fuzz_drive sets it.
std::filesystem::path& fuzz_folder() {
  static std::filesystem::path folder;
  return folder;
}

void remove_fuzz_folder() {
  std::error_code ignored;
  std::filesystem::remove_all(fuzz_folder(), ignored);
}

// Made once on the first input and shared by later runs, so only the first pays for creating a
// drive on disk.
const pemrik_core::Drive& fuzz_drive() {
  static const std::optional<pemrik_core::Drive> drive = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "pemrik-fuzz-links-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    if (!::mkdtemp(pattern.data())) std::abort();
    // This first use constructs the static path before the handler is registered, so at exit the
    // handler runs before the path is destroyed.
    fuzz_folder() = pattern;
    std::atexit(remove_fuzz_folder);
    auto made = pemrik_core::Drive::create(fuzz_folder() / "Pemrik");
    if (!made) std::abort();
    return std::optional(*made);
  }();
  return *drive;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto first = input.find('\n');
  const std::string_view path = input.substr(0, first);
  // Without a line break, first + 1 would wrap to 0 and repeat the path as the name. "/a\nDocs\nx"
  // gives "/a", "Docs" and "x"; "/a" alone leaves name and browser empty.
  std::string_view rest = first == std::string_view::npos ? std::string_view{} : input.substr(first + 1);
  const auto second = rest.find('\n');
  const std::string_view name = rest.substr(0, second);
  const std::string_view browser = second == std::string_view::npos ? std::string_view{} : rest.substr(second + 1);
  const Drive& drive = fuzz_drive();
  auto settings = drive.config();
  if (!settings) std::abort();
  // Gives an input whose second line is "Docs" an existing entry to meet under the same persona.
  settings->link.push_back({config::LinkKind::Folder, "persona", "Docs", "/tmp", std::nullopt});
  for (const auto kind : {config::LinkKind::Folder, config::LinkKind::Browser}) {
    config::Link link{kind, "persona", std::string(name), std::string(path), std::string(browser)};
    auto result = links::checked(drive, *settings, link);
    if (!result) (void)result.error().message();
  }
  (void)links::expand(path);
  (void)links::in_pemrik_folder(std::filesystem::path(std::string(path)));
  auto found = links::position(*settings, "persona", name, true);
  if (!found) (void)found.error().message();
  return 0;
}
