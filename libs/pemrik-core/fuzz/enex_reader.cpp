// Notebooks come from anywhere: any bytes, handed over in pieces of any size, must read as
// XML events into notes and attachments placed and written inside the notebook's folder,
// or end with a sentence; base64 of any text must decode to at most three bytes for four
// characters.
#include "pemrik_core/ingest/evernote.hpp"
#include "pemrik_core_testing/temp_drive.hpp"
#include "pemrik_core_testing/trickle.hpp"

#include <cstdlib>
#include <filesystem>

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

void read_notebook(std::string text, std::size_t step) {
  auto notes = vpath::parse("/personal/evernote/me/Fuzz");
  if (!notes) std::abort();
  state::SourceState state;
  ingest::Report report;
  Notebook notebook(*setting->drive, *notes, "Fuzz", *setting->patterns, "evernote fuzz");
  testing::Trickle reader(std::move(text), step);
  auto read = notebook.read(reader, state, report);
  if (!read && read.error().message().empty()) std::abort();
  for (const auto& [key, item] : state.items)
    if (!item.path.starts_with("/personal/evernote/me/Fuzz/")) std::abort();
  std::error_code ec;
  std::filesystem::remove_all(setting->drive->os_path(*notes), ec);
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

  read_notebook(text, 1 + data[0] % 97);
  return 0;
}
