/*
 * Keeps at most one set of face models in memory, behind one lock. with_model loads it on demand,
 * runs the caller's work under that lock and stamps the time. A background thread, started by the
 * first call, wakes every 30 seconds and frees a model left idle. Fetching the files into their
 * folder is a separate step that leaves the slot alone.
 */
#include "pemrik_core/faces/model.hpp"

#include "pemrik_core/photos/model_hub.hpp"
#include "pemrik_core/uptime.hpp"

#include "pemrik_embed/model_files.hpp"

#include <mutex>
#include <thread>

namespace pemrik_core::faces {
namespace {

void start_sweeper() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::thread([] {
      for (;;) {
        std::this_thread::sleep_for(kModelSweepEvery);
        sweep_idle_model();
      }
    }).detach();
  });
}

}  // namespace

BreakableLock<ModelSlot>& model_lock() {
  static BreakableLock<ModelSlot> lock;
  return lock;
}

Status with_model(const std::function<Status(const pemrik_embed::faces::FaceModel&)>& work) {
  start_sweeper();
  auto held = locked(model_lock(), Rank::Model);
  if (!held) return fail(held.error());
  ModelSlot& slot = **held;
  if (!slot.model) {
    const auto folder = pemrik_embed::faces::model_dir();
    if (!folder) return fail(error("no folder for face models"));
    auto loaded = pemrik_embed::faces::Models::load(*folder);
    if (!loaded) return fail(error(loaded.error()));
    slot.model = std::make_unique<pemrik_embed::faces::Models>(std::move(*loaded));
  }
  auto done = work(*slot.model);
  // Stamped after the work, even when it failed, so a job longer than two minutes doesn't count as
  // idle time.
  slot.last_use = uptime::now();
  return done;
}

Result<bool> model_loaded() {
  auto held = locked(model_lock(), Rank::Model);
  if (!held) return fail(held.error());
  return (**held).model != nullptr;
}

void sweep_idle_model() {
  auto held = model_lock().lock();
  if (!held) return;
  ModelSlot& slot = **held;
  if (!slot.model) return;
  const auto now = uptime::now();
  // A clock reading not past the stamp counts as zero idle time. With a stamp at 100 s, a sweep at
  // 219 s keeps the model and one at 220 s frees it.
  const auto idle = now > slot.last_use ? now - slot.last_use : std::chrono::nanoseconds(0);
  if (idle >= kModelIdle) slot.model.reset();
}

Status get_model(const pemrik_embed::Progress& progress) {
  const auto folder = pemrik_embed::faces::model_dir();
  if (!folder) return fail(error("no folder for face models"));
  if (auto done = pemrik_embed::faces::download(photos::model_hub(), *folder, progress); !done)
    return fail(error(done.error()));
  return {};
}

bool model_ready() {
  const auto folder = pemrik_embed::faces::model_dir();
  return folder && pemrik_embed::faces::is_downloaded(*folder);
}

}  // namespace pemrik_core::faces
