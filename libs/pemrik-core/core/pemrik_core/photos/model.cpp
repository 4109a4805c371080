/*
 * Lends the process-wide embedding model to callers and tracks the download of its files. Two
 * separate locks divide the work: one guards the loaded model together with its last-use time, the
 * other serialises downloads, so fetching does not hold up work on a model already loaded.
 * `Shared` goes through `with_model` for each call, which loads on demand and stamps the use that
 * the background sweeper later compares with the idle limit. Download state is not stored as such
 * but worked out from the files on disk, an atomic flag and a failure note beside the model
 * folder.
 */
#include "pemrik_core/photos/model.hpp"

#include "pemrik_core/breakable_lock.hpp"
#include "pemrik_core/features.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/photos/model_hub.hpp"
#include "pemrik_core/uptime.hpp"

#include "pemrik_embed/model_files.hpp"

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

namespace pemrik_core::photos {
namespace {

using pemrik_embed::Embedder;

// Both fields are read and written under the lock of `slot()`; an empty `model` is what "not
// loaded" means.
struct Slot {
  std::optional<Embedder> model;
  std::chrono::nanoseconds last_use{0};
};

BreakableLock<Slot>& slot() {
  static BreakableLock<Slot> lock;
  return lock;
}

// Held for one download check and download; a broken one is used all the same.
BreakableLock<std::monostate>& downloading() {
  static BreakableLock<std::monostate> lock;
  return lock;
}

// Atomics because they are read without the locks: `model_state` can answer during a download
// instead of waiting for it to end.
std::atomic<std::uint64_t> loads{0};
std::atomic<bool> fetching{false};

// The failure of the last download, beside the model folder it was for.
std::filesystem::path failure_file(const std::filesystem::path& folder) { return folder.string() + ".failed"; }

// An empty note counts as no failure, so the state then falls through to missing.
std::optional<std::string> recorded_failure(const std::filesystem::path& folder) {
  auto text = files::read_start(failure_file(folder), 4096);
  if (!text || text->empty()) return std::nullopt;
  return std::move(*text);
}

void start_sweeper() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::thread([] {
      for (;;) {
        std::this_thread::sleep_for(kSweepEvery);
        sweep_idle_model();
      }
    }).detach();
  });
}

// The sentence of a failure without the "invalid settings: " of its display.
std::string sentence_of(const Error& error) {
  if (const auto* config = error.get_if<error::Config>()) return config->sentence;
  return error.message();
}

}  // namespace

Status with_model(const std::function<Status(Embedder&)>& work) {
  start_sweeper();
  auto held = slot().lock();
  // A lock that can't be had is reported rather than used, unlike the download lock, since the
  // model behind it may be half changed.
  if (!held) return fail(error::NotReadYet{std::string(kModelBroken)});
  Slot& state = **held;
  if (!state.model) {
    const auto folder = pemrik_embed::model_dir();
    if (!folder) return fail(error::Config{"no folder for the photo search model"});
    auto loaded = Embedder::load(*folder);
    if (!loaded) return fail(error::Config{loaded.error()});
    state.model = std::move(*loaded);
    ++loads;
    state.last_use = uptime::now();
  }
  if (!state.model) return fail(error::Config{"the photo search model isn't loaded"});
  // Stamped before the work, so idle time counts from its start. The sweeper can't drop the model
  // meanwhile, because the lock stays held until the work returns.
  state.last_use = uptime::now();
  return work(*state.model);
}

std::expected<Vector, std::string> Shared::image(const Picture& picture) {
  std::expected<Vector, std::string> vector = std::unexpected(std::string());
  // The work reports success even when the model refuses the picture: that refusal travels in
  // `vector` with its own sentence, and `done` fails just for lock, folder or load trouble.
  auto done = with_model([&](Embedder& model) -> Status {
    vector = model.image(picture);
    return {};
  });
  if (!done) return std::unexpected(sentence_of(done.error()));
  return vector;
}

std::expected<Vector, std::string> Shared::query(std::string_view text) {
  std::expected<Vector, std::string> vector = std::unexpected(std::string());
  auto done = with_model([&](Embedder& model) -> Status {
    vector = model.query(text);
    return {};
  });
  if (!done) return std::unexpected(sentence_of(done.error()));
  return vector;
}

Status get_model(const pemrik_embed::Progress& progress) {
  auto held = downloading().lock_anyway();
  const auto folder = pemrik_embed::model_dir();
  if (!folder) return fail(error::Config{"no folder for the photo search model"});
  // Checked after taking the lock, so a caller that waited for another's download finds the files
  // and returns without fetching again.
  if (pemrik_embed::is_downloaded(*folder)) return {};
  std::error_code ignored;
  std::filesystem::remove(failure_file(*folder), ignored);
  fetching = true;
  auto done = pemrik_embed::download(model_hub(), *folder, progress);
  fetching = false;
  if (!done) {
    // Kept so that a search elsewhere says why, instead of waiting for a download that ended.
    (void)files::write_atomic(failure_file(*folder), done.error());
    return fail(error::Config{done.error()});
  }
  return {};
}

ModelState model_state() {
  const auto folder = pemrik_embed::model_dir();
  if (!folder) return {ModelState::Kind::Failed, "no folder for the photo search model"};
  // The order matters: complete files win over an old failure note, and a running download wins
  // over both remaining answers. While another process downloads, this one says missing, as its
  // own flag is false and the note was removed at the start.
  if (pemrik_embed::is_downloaded(*folder)) return {ModelState::Kind::Ready, {}};
  if (fetching) return {ModelState::Kind::Downloading, {}};
  if (auto failure = recorded_failure(*folder)) return {ModelState::Kind::Failed, std::move(*failure)};
  return {ModelState::Kind::Missing, {}};
}

std::string_view state_name(ModelState::Kind kind) {
  switch (kind) {
    case ModelState::Kind::Ready: return "ready";
    case ModelState::Kind::Downloading: return "downloading";
    case ModelState::Kind::Missing: return "missing";
    case ModelState::Kind::Failed: return "failed";
  }
  return "missing";
}

bool model_ready() {
  const auto folder = pemrik_embed::model_dir();
  return folder && pemrik_embed::is_downloaded(*folder);
}

bool enabled(const Drive& drive) {
  auto settings = drive.settings();
  if (!settings) return false;
  auto setting = features::setting(**settings, "photo_search");
  return setting && setting->value == "on";
}

void sweep_idle_model() {
  auto held = slot().lock();
  if (!held) return;
  Slot& state = **held;
  if (!state.model) return;
  const auto now = uptime::now();
  // Clamped to zero if the clock reads no later than the last use. With a last use at 100 s, a
  // sweep at 220 s keeps the model (120 is not over the limit) and one at 221 s drops it.
  const auto idle = now > state.last_use ? now - state.last_use : std::chrono::nanoseconds(0);
  if (idle > kIdleLimit) state.model.reset();
}

bool model_loaded() {
  auto held = slot().lock();
  // Waits for running work to release the lock; a broken lock reads as not loaded.
  return held && (**held).model.has_value();
}

std::uint64_t model_loads() { return loads.load(); }

}  // namespace pemrik_core::photos
