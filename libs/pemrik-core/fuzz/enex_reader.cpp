// Notebooks come from anywhere: any bytes, handed over in pieces of any size, must read as
// XML events into notes and attachments placed and written inside the notebook's folder,
// or end with a sentence, and read the same whether attachments' data passes through the
// XML parser or not; base64 of any text must decode to at most three bytes for four
// characters.
#include "pemrik_core/files.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/evernote.hpp"
#include "pemrik_core_testing/temp_drive.hpp"
#include "pemrik_core_testing/trickle.hpp"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace {

using namespace pemrik_core;
using namespace pemrik_core::ingest::evernote;

// One drive for the whole run, made with the first input.
struct Setting {
  testing::TempFolder folder;
  Result<Drive> drive = testing::make_drive(folder.path());
  Result<Patterns> patterns = Patterns::make();
};
Setting* setting = nullptr;

// What one reading gave: its sentence, its report and every file it wrote, by its name in
// the notebook's folder.
struct Reading {
  std::string sentence;
  std::vector<std::string> warnings;
  std::uint64_t added = 0, updated = 0, unchanged = 0;
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> items;
  bool operator==(const Reading&) const = default;
};

Reading read_notebook(const std::string& text, std::size_t step, bool direct) {
  const std::string folder = direct ? "/personal/evernote/me/Direct" : "/personal/evernote/me/Parsed";
  auto notes = vpath::parse(folder);
  if (!notes) std::abort();
  state::SourceState state;
  pemrik_core::filing::Report report;
  Notebook notebook(*setting->drive, *notes, "Fuzz", *setting->patterns, "evernote fuzz");
  testing::Trickle reader(text, step);
  Reading out;
  auto read = notebook.read(reader, state, report, direct);
  if (!read && read.error().message().empty()) std::abort();
  if (!read) out.sentence = read.error().message();
  // Named apart by their folders' names only.
  for (auto warning : report.warnings) {
    for (std::size_t at; (at = warning.find(folder)) != std::string::npos;) warning.replace(at, folder.size(), "/notebook");
    out.warnings.push_back(std::move(warning));
  }
  out.added = report.added;
  out.updated = report.updated;
  out.unchanged = report.unchanged;
  for (const auto& [key, item] : state.items) {
    if (!item.path.starts_with(folder + "/")) std::abort();
    out.items[key] = item.path.substr(folder.size());
  }
  const auto real = setting->drive->os_path(*notes);
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(real, ec); !ec && it != decltype(it)(); it.increment(ec))
    if (it->is_regular_file()) {
      auto bytes = files::read_whole(it->path());
      out.files[it->path().lexically_relative(real).string()] = bytes && *bytes ? **bytes : "?";
    }
  std::filesystem::remove_all(real, ec);
  return out;
}

}  // namespace

// The drive runs threads of its own, which the leak checker cannot stop in every sandbox (it
// then crashes instead of checking): leaks are left to the tests' sanitizer build here.
extern "C" int __lsan_is_turned_off() { return 1; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1 << 16) return 0;
  if (setting == nullptr) {
    setting = new Setting;
    if (!setting->drive || !setting->patterns) std::abort();
  }
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::string decoded;
  Base64 decoder;
  decoder.feed(text, decoded);
  if (decoded.size() > text.size() / 4 * 3 + 3) std::abort();

  // Small pieces, or the whole text at once.
  const std::size_t step = data[0] < 200 ? 1 + data[0] % 97 : text.size() + 1;
  if (read_notebook(text, step, true) != read_notebook(text, step, false)) std::abort();
  return 0;
}
