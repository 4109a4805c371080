// The face models of face search, run on this computer through ONNX Runtime: a detector
// that finds faces and five landmarks each, and a recogniser that turns each face, aligned to
// a 112 × 112 template, into 128 values close to those of the same person's other faces.
// Face indexing and the faces of a query photo use them through the core's face model slot.
#pragma once

#include "pemrik_embed/picture.hpp"
#include "pemrik_embed/result.hpp"
#include "pemrik_embed/vectors.hpp"

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace pemrik_embed::faces {

inline constexpr const char* kDetectorFile = "face_detection_yunet_2023mar.onnx";
inline constexpr const char* kRecognizerFile = "face_recognition_sface_2021dec.onnx";
// The detector's square input side, and the lowest score a face keeps.
inline constexpr std::uint32_t kDetectorSide = 640;
inline constexpr float kMinScore = 0.9f;
// Two faces overlapping more than this are one.
inline constexpr float kMaxOverlap = 0.3f;
inline constexpr std::size_t kMaxCandidates = 5000;
inline constexpr std::uint32_t kAlignedSide = 112;
inline constexpr std::size_t kFaceValues = 128;

using Point = std::array<float, 2>;
// x and y of the top-left corner, width, height; in pixels of the picture given, not clipped.
using Box = std::array<float, 4>;

struct Face {
  Vector vector;
  Box bbox{};
  // Left eye, right eye, nose tip, left and right mouth corners (as the picture shows them).
  std::array<Point, 5> landmarks{};
  float score = 0.0f;
};

// Anything that finds the faces of a decoded picture, highest score first.
class FaceModel {
public:
  virtual ~FaceModel() = default;
  virtual Result<std::vector<Face>> faces(const Picture& picture) const = 0;
};

class Models final : public FaceModel {
public:
  // Loads both models from a verified face model folder.
  static Result<Models> load(const std::filesystem::path& folder);

  Models(Models&&) noexcept;
  Models& operator=(Models&&) noexcept;
  ~Models() override;

  Result<std::vector<Face>> faces(const Picture& picture) const override;

private:
  struct Sessions;
  explicit Models(std::unique_ptr<Sessions> sessions);
  std::unique_ptr<Sessions> sessions_;
};

// ---- The steps of `faces`, each on its own for the tests ----

// 640 over the longer side, and the size the picture is reduced or enlarged to.
float detector_scale(std::uint32_t width, std::uint32_t height);
std::array<std::uint32_t, 2> detector_size(std::uint32_t width, std::uint32_t height);
// The detector's input [1, 3, 640, 640]: the resized RGB picture in the top-left corner as
// blue, green and red planes of byte values, the rest 0.
std::vector<float> detector_input(const Picture& resized);

// One stride's outputs: n × n scores of each kind, 4 box and 10 landmark values per anchor.
struct StrideOutputs {
  std::vector<float> cls, obj, bbox, kps;
};
// The candidates of the three strides (8, 16, 32) with a score of at least 0.9, in picture
// coordinates (`scale` from `detector_scale`), best first (ties in detection order), at most
// 5000; no vectors yet. Fails when an output has the wrong number of values.
Result<std::vector<Face>> candidates(const std::array<StrideOutputs, 3>& outputs, float scale);
// Intersection over union of two boxes.
float overlap(const Box& a, const Box& b);

// The similarity that maps a face's landmarks onto the template.
struct Alignment {
  float a = 0, b = 0, r = 0;
  Point mean{};
};
// None when the landmarks give a degenerate transform.
std::optional<Alignment> alignment(const std::array<Point, 5>& landmarks);
// The 112 × 112 RGB face sampled bilinearly from the picture (outside it: black).
Picture aligned_face(const Picture& rgb, const Alignment& alignment);
// The recogniser's input [1, 3, 112, 112]: red, green and blue planes of byte values.
std::vector<float> recognizer_input(const Picture& face);

}  // namespace pemrik_embed::faces
