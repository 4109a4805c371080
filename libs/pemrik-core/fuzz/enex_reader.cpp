// Notebooks come from anywhere: any bytes, handed over in pieces of any size, must read as
// XML events into notes and attachments placed and written inside the notebook's folder,
// or end with a sentence; base64 of any text must decode to at most three bytes for four
// characters.
#include "pemrik_core/ingest/evernote.hpp"
#include "pemrik_core_testing/temp_drive.hpp"
#include "pemrik_core_testing/trickle.hpp"

#include <cstdlib>
#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core;
  using namespace pemrik_core::ingest::evernote;
  if (size == 0 || size > 1 << 16) return 0;
  static const testing::TempFolder folder;
  static auto drive = testing::make_drive(folder.path());
  static const auto patterns = Patterns::make();
  if (!drive || !patterns) std::abort();
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::string decoded;
  Base64 decoder;
  decoder.feed(text, decoded);
  if (decoded.size() > text.size() / 4 * 3 + 3) std::abort();

  auto notes = vpath::parse("/personal/evernote/me/Fuzz");
  if (!notes) std::abort();
  state::SourceState state;
  ingest::Report report;
  Notebook notebook(*drive, *notes, "Fuzz", *patterns, "evernote fuzz");
  testing::Trickle reader(text, 1 + data[0] % 97);
  auto read = notebook.read(reader, state, report);
  if (!read && read.error().message().empty()) std::abort();
  for (const auto& [key, item] : state.items)
    if (!item.path.starts_with("/personal/evernote/me/Fuzz/")) std::abort();
  std::error_code ec;
  std::filesystem::remove_all(drive->os_path(*notes), ec);
  return 0;
}
