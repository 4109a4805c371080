// An export with many long values, end to end through the pemrik-import driver: each long
// paste is written out as its conversation is read and brought back only while that one is
// filed, so every paste is kept and the import's peak memory stays near one paste's.
#include "driver.hpp"

#include "pemrik_core_testing/zip_archive.hpp"

#include <fmt/format.h>

namespace {

using namespace import_test;

constexpr std::size_t kPastes = 16;
constexpr std::size_t kMB = 1000 * 1000;

// A ChatGPT export of `kPastes` conversations, each a question holding one paste of `size`
// bytes and a short answer, zipped; the first question shows a picture too, which the export
// holds.
void write_chatgpt_export(const fs::path& zip, std::size_t size) {
  const std::string line = "a line of a long log pasted into the chat, the same again and again\n";
  std::string json = "[";
  for (std::size_t n = 0; n < kPastes; ++n) {
    std::string paste = fmt::format("Paste {} begins.\n", n);
    while (paste.size() + line.size() <= size) paste += line;
    paste.resize(size, '.');
    const nlohmann::json conversation = {
        {"conversation_id", fmt::format("c-{}", n)},
        {"title", fmt::format("Paste {}", n)},
        {"create_time", 1736069412 + n},
        {"update_time", 1736069512 + n},
        {"mapping",
         {{"root", {{"parent", nullptr}, {"message", nullptr}}},
          {"q",
           {{"parent", "root"},
            {"message",
             {{"author", {{"role", "user"}}},
              {"content", n == 0 ? nlohmann::json{{"content_type", "multimodal_text"},
                                                   {"parts", {{{"content_type", "image_asset_pointer"},
                                                               {"asset_pointer", "file-service://file-pic"}},
                                                              paste}}}
                                 : nlohmann::json{{"content_type", "text"}, {"parts", {paste}}}},
              {"create_time", 1736069412 + n}}}}},
          {"a",
           {{"parent", "q"},
            {"message",
             {{"author", {{"role", "assistant"}}},
              {"content", {{"content_type", "text"}, {"parts", {"Read it."}}}},
              {"create_time", 1736069417 + n},
              {"recipient", "all"}}}}}}},
    };
    if (n > 0) json += ",";
    json += conversation.dump();
  }
  json += "]";
  std::ofstream(zip, std::ios::binary) << pemrik_core::testing::zip_of(
      {{"conversations.json", std::move(json)}, {"file-pic.png", std::string("\x89PNG\r\n\x1a\n", 8)}});
}

// The export, made by a child process: a program started later takes the peak memory of the
// process that starts it as its own first peak, so this one never holds the pastes itself.
fs::path chatgpt_export(const fs::path& folder, std::size_t size) {
  const fs::path zip = folder / fmt::format("chatgpt-{}.zip", size);
  const pid_t maker = ::fork();
  if (maker == 0) {
    write_chatgpt_export(zip, size);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(maker, &status, 0);
  return zip;
}

struct Imported {
  Outcome run;
  std::size_t documents = 0;  // documents of the drive holding a whole paste
  std::size_t pictures = 0;   // of them, those that name the saved picture, and no mark is left
};

// Under AddressSanitizer freed memory waits in a quarantine of 256 MB before it is given
// back; both imports run with a small one, so the figures compare what each holds.
std::vector<std::string> environment() {
#if defined(__SANITIZE_ADDRESS__)
  const char* given = std::getenv("ASAN_OPTIONS");
  return {std::string("ASAN_OPTIONS=") + (given && *given ? std::string(given) + ":" : "") + "quarantine_size_mb=16"};
#else
  return {};
#endif
}

Imported import_into(const fs::path& drive, const fs::path& zip, std::size_t size) {
  Imported out;
  out.run = run({PEMRIK_IMPORT_EXE, "--drive", drive.string(), "--connector", "chatgpt", zip.string()}, environment());
  for (const auto& entry : fs::recursive_directory_iterator(drive))
    if (entry.is_regular_file() && entry.path().extension() == ".md" && entry.file_size() > size) {
      const std::string text = read_file(entry.path());
      if (text.find("begins.") == std::string::npos || text.find("Read it.") == std::string::npos) continue;
      ++out.documents;
      if (text.find("[image: ") != std::string::npos && text.find('\x01') == std::string::npos) ++out.pictures;
    }
  return out;
}

TEST(LongValues, SixteenPastesOfTwentyMegabytesAreAllKeptNearOnePastesMemory) {
  const TempFolder folder("pemrik-long-values");
  const std::size_t paste = 20 * kMB;
  const fs::path small = chatgpt_export(folder.path(), 1000);
  const fs::path large = chatgpt_export(folder.path(), paste);
  EXPECT_LT(fs::file_size(large), 8 * kMB);

  const auto usual = import_into(folder.path() / "usual", small, 1000);
  ASSERT_EQ(usual.run.status, 0) << usual.run.err;
  EXPECT_EQ(usual.documents, kPastes);

  const auto kept = import_into(folder.path() / "long", large, paste);
  ASSERT_EQ(kept.run.status, 0) << kept.run.err;
  const auto report = nlohmann::json::parse(kept.run.out);
  EXPECT_EQ(report["added"], kPastes);
  EXPECT_EQ(report["warnings"], nlohmann::json::array()) << report.dump();
  EXPECT_EQ(kept.documents, kPastes);
  EXPECT_EQ(kept.pictures, 1u);
  EXPECT_EQ(usual.pictures, 1u);
  const long bound_kib = usual.run.peak_kib + static_cast<long>(3 * paste / 1024);
  EXPECT_LT(kept.run.peak_kib, bound_kib) << "usual peak " << usual.run.peak_kib << " KiB";
  std::fprintf(stderr, "peak: %ld KiB with 16 pastes of 20 MB, %ld KiB with 16 of 1 kB (bound %ld KiB)\n",
               kept.run.peak_kib, usual.run.peak_kib, bound_kib);
}

}  // namespace
