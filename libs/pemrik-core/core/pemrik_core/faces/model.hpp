// The face model slot: one loaded copy of the face models per process, shared by every face
// operation, dropped after two idle minutes; and the download of the face model files.
#pragma once

#include "pemrik_core/error.hpp"
#include "pemrik_core/faces/index.hpp"

#include "pemrik_embed/download.hpp"
#include "pemrik_embed/faces.hpp"

#include <chrono>
#include <functional>
#include <memory>

namespace pemrik_core::faces {

inline constexpr std::chrono::seconds kModelIdle{120};
inline constexpr std::chrono::seconds kModelSweepEvery{30};

struct ModelSlot {
  std::unique_ptr<pemrik_embed::faces::FaceModel> model;
  std::chrono::nanoseconds last_use{0};
};
BreakableLock<ModelSlot>& model_lock();

// Runs the work on the loaded model, loading it first; the slot stays held throughout.
Status with_model(const std::function<Status(const pemrik_embed::faces::FaceModel&)>& work);
// Whether a model is loaded now.
Result<bool> model_loaded();
// Drops a model idle for two minutes or more; the sweeper calls this every 30 seconds.
void sweep_idle_model();
// Brings the face model files into their folder, reporting bytes downloaded.
Status get_model(const pemrik_embed::Progress& progress);
// Both face model files are in place and verified.
bool model_ready();

}  // namespace pemrik_core::faces
