// The text of documents that linked folders show in place, kept in the drive's text store
// under `.pemrik/text/.linked` so each is extracted once. The scan fills the store in the
// background; a drive tool that needs a text before then (or after the file changed) gets it
// here on demand: quickly and within a budget the whole process shares (3 seconds of
// extraction in every 30), or in full when asked eagerly. The drive tools reach it through
// the hook `in_place::extracted_text`, which `install_index` points here.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/extract/kind.hpp"
#include "pemrik_core/extract/result.hpp"
#include "pemrik_core/sqlite.hpp"
#include "pemrik_core/vpath.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

namespace pemrik_core::computer {

// Files larger than this are never extracted (their text counts as empty).
inline constexpr std::uint64_t kMaxExtracted = 64ull << 20;
inline constexpr std::chrono::seconds kBudgetWindow{30};
inline constexpr std::chrono::seconds kBudget{3};

// `.pemrik/text/.linked/{names}.txt`: where the text of the linked file at `path` is kept.
std::filesystem::path text_path(const Drive& drive, const VPath& path);

// The file holding the text, or none; `deferred` when the work was put off (no budget left,
// or no quick answer).
struct OnDemand {
  std::optional<std::filesystem::path> file;
  bool deferred = false;
};
// On the thread's connection while a reading scope is open, else on one of its own.
OnDemand text_on_demand(const Drive& drive, const VPath& path, const std::filesystem::path& local, bool eager);
OnDemand text_on_demand_in(const sqlite::Database& db, const Drive& drive, const VPath& path,
                           const std::filesystem::path& local, bool eager);
// Closes the thread's connection: the outermost reading scope ended.
void close_thread_index();

// Whether the current 30-second window has less than 3 whole seconds spent; starts a new
// window when the last began more than 30 seconds ago.
bool on_demand_left();
void spend(std::chrono::nanoseconds spent);

// The extraction used here and by the scan; tests put slow or counting stand-ins in. Empty
// members put the document extractor back.
struct Extractors {
  std::function<std::optional<extract::Text>(const std::filesystem::path&, extract::FileKind)> quick;
  std::function<extract::Text(const std::filesystem::path&, extract::FileKind)> full;
};
void set_extractors(Extractors extractors);
std::optional<extract::Text> quick_extract(const std::filesystem::path& file, extract::FileKind kind);
extract::Text full_extract(const std::filesystem::path& file, extract::FileKind kind);

// Writes the text of a file that a linked folder shows at `path` (read in place at `real`)
// into the text store; an extraction failure is the `Import` error with its sentence. Files
// over 64 MiB, known binary kinds and plain texts that look binary are skipped.
Status index_linked(const Drive& drive, const VPath& path, const std::filesystem::path& real);

}  // namespace pemrik_core::computer
