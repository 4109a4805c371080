// The one loaded copy of the photo model in the process: loaded on first use, lent to one
// piece of work at a time, dropped after two minutes without use; the guard that lets one
// caller download it; and the two questions every photo-search caller asks first (is photo
// search on, is its model in place). Photo indexing, photo search, the face search's re-sort
// by a description and the whole-computer scan use it.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/photos/pictures.hpp"

#include "pemrik_embed/download.hpp"
#include "pemrik_embed/embedder.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace pemrik_core::photos {

using Vector = pemrik_embed::Vector;

inline constexpr std::string_view kModelBroken = "photo search stopped working; restart Pemrik";
// The model is dropped once unused for longer than this; the sweeper looks this often.
inline constexpr std::chrono::seconds kIdleLimit{120};
inline constexpr std::chrono::seconds kSweepEvery{30};

// Anything that turns pictures and texts into comparable vectors; failures are sentences.
class Vectors {
public:
  virtual ~Vectors() = default;
  virtual std::expected<Vector, std::string> image(const Picture& picture) = 0;
  virtual std::expected<Vector, std::string> query(std::string_view text) = 0;
};

// The loaded model itself, for work that already holds it.
class EmbedderVectors final : public Vectors {
public:
  explicit EmbedderVectors(pemrik_embed::Embedder& embedder) : embedder_(embedder) {}
  std::expected<Vector, std::string> image(const Picture& picture) override { return embedder_.image(picture); }
  std::expected<Vector, std::string> query(std::string_view text) override { return embedder_.query(text); }

private:
  pemrik_embed::Embedder& embedder_;
};

// Borrows the process's model for each call only, so long work leaves room for searches.
class Shared final : public Vectors {
public:
  std::expected<Vector, std::string> image(const Picture& picture) override;
  std::expected<Vector, std::string> query(std::string_view text) override;
};

// Runs the work with the loaded model, loading it first when needed. The work must use the
// model it is given, never `Shared`.
Status with_model(const std::function<Status(pemrik_embed::Embedder&)>& work);

// Makes sure the model files are downloaded, one caller at a time; `progress` gets the
// running count of bytes.
Status get_model(const pemrik_embed::Progress& progress);
// Whether there is a model folder with every model file in it; never downloads.
bool model_ready();

// Where this computer's photo model stands: in place, being fetched by this process, not
// fetched yet, or its last download failed. The failure's sentence is kept beside the model
// folder until a download starts again, so every Pemrik process on this computer (the window,
// an AI app's MCP server, an import) tells the same.
struct ModelState {
  enum class Kind { Ready, Downloading, Missing, Failed };
  Kind kind = Kind::Missing;
  std::string failure;
  bool operator==(const ModelState&) const = default;
};
ModelState model_state();
// "ready", "downloading", "missing" or "failed".
std::string_view state_name(ModelState::Kind kind);
// Whether the drive's switch "photo_search" is exactly "on".
bool enabled(const Drive& drive);

// One pass of the idle sweeper: drops a model unused for more than two minutes. The sweeper
// thread runs it every 30 seconds; tests run it with the uptime clock moved on.
void sweep_idle_model();
// Whether a model is loaded now, and how many loads the process has made.
bool model_loaded();
std::uint64_t model_loads();

}  // namespace pemrik_core::photos
