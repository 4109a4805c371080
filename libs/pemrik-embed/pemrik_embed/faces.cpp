/*
 * Finds the faces in a picture and gives each one a vector, by chaining two ONNX models.
 * `Models::load` opens both sessions; `Models::faces` then fits the picture to the detector's
 * square, lets `candidates` turn the raw outputs into boxes and landmarks in picture coordinates,
 * drops overlapping boxes, and aligns each remaining face for the recogniser. The scale used to
 * resize must also be the one given to `candidates`, or boxes and landmarks land in the wrong
 * place. The steps around the model runs are free functions that share no state.
 */
#include "pemrik_embed/faces.hpp"

#include "pemrik_embed/model_files.hpp"
#include "pemrik_embed/onnx.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace pemrik_embed::faces {
namespace {

// Output names, outputs and `candidates` all follow this order. At a side of 640 the grids are 80,
// 40 and 20 anchors wide, so 8400 anchors in all.
constexpr std::array<std::uint32_t, 3> kStrides = {8, 16, 32};
// The template's points centred on their mean, and that mean.
constexpr std::array<Point, 5> kTemplate = {{{-17.73156f, -20.20448f},
                                              {17.505638f, -20.39938f},
                                              {-0.00096130371f, -0.16417694f},
                                              {-14.47686f, 20.464722f},
                                              {14.703735f, 20.303322f}}};
// Adding this mean back gives the template in face pixels: its first point lies at about (38.29,
// 51.70). `alignment` needs only the centred points, `aligned_face` only the mean.
constexpr float kTemplateX = 56.02616f;
constexpr float kTemplateY = 71.90078f;

std::uint8_t to_byte(float value) {
  return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0f, 255.0f));
}

}  // namespace

float detector_scale(std::uint32_t width, std::uint32_t height) {
  // The 1 keeps a picture without area from dividing by zero. For 4000 × 3000 the scale is 0.16.
  return static_cast<float>(kDetectorSide) / static_cast<float>(std::max({width, height, 1u}));
}

std::array<std::uint32_t, 2> detector_size(std::uint32_t width, std::uint32_t height) {
  const float s = detector_scale(width, height);
  const auto side = [s](std::uint32_t length) {
    // Rounding can bring the short side of a thin picture to 0, so it is held at 1: 10000 × 3
    // becomes 640 × 1, since 3 × 0.064 rounds to 0.
    return std::max<std::uint32_t>(static_cast<std::uint32_t>(std::round(s * static_cast<float>(length))), 1);
  };
  return {side(width), side(height)};
}

std::vector<float> detector_input(const Picture& resized) {
  constexpr std::size_t plane = std::size_t{kDetectorSide} * kDetectorSide;
  std::vector<float> input(3 * plane, 0.0f);
  const std::uint32_t width = std::min(resized.width, kDetectorSide);
  const std::uint32_t height = std::min(resized.height, kDetectorSide);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = resized.pixels.data() + std::size_t{y} * resized.width * 3;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t at = std::size_t{y} * kDetectorSide + x;
      input[at] = row[3 * x + 2];
      input[plane + at] = row[3 * x + 1];
      input[2 * plane + at] = row[3 * x];
    }
  }
  return input;
}

Result<std::vector<Face>> candidates(const std::array<StrideOutputs, 3>& outputs, float scale) {
  std::vector<Face> found;
  for (std::size_t level = 0; level < kStrides.size(); ++level) {
    const std::uint32_t stride = kStrides[level];
    const std::size_t n = kDetectorSide / stride;
    const std::size_t anchors = n * n;
    const StrideOutputs& out = outputs[level];
    if (out.cls.size() != anchors || out.obj.size() != anchors || out.bbox.size() != 4 * anchors ||
        out.kps.size() != 10 * anchors)
      return fail("the face detector returned an unexpected shape");
    // Leads from grid units to picture pixels: the stride gives detector pixels, the division
    // undoes the resize. With stride 16 and scale 0.16 it is 100, so anchor 85 of the 40-wide grid
    // (row 2, column 5) with an x offset of 0.5 has its centre at x = 550.
    const float k = static_cast<float>(stride) / scale;
    for (std::size_t a = 0; a < anchors; ++a) {
      const float row = static_cast<float>(a / n);
      const float column = static_cast<float>(a % n);
      const float score = std::sqrt(std::clamp(out.cls[a], 0.0f, 1.0f) * std::clamp(out.obj[a], 0.0f, 1.0f));
      // The score is a geometric mean, so 0.9 asks for a product of at least 0.81. NaN passes
      // through the clamp and is dropped here; the sort below needs scores that compare properly.
      if (!std::isfinite(score) || !(score >= kMinScore)) continue;
      const float cx = (column + out.bbox[4 * a]) * k;
      const float cy = (row + out.bbox[4 * a + 1]) * k;
      const float w = std::exp(out.bbox[4 * a + 2]) * k;
      const float h = std::exp(out.bbox[4 * a + 3]) * k;
      Face face;
      face.bbox = {cx - w / 2, cy - h / 2, w, h};
      bool finite = std::all_of(face.bbox.begin(), face.bbox.end(), [](float v) { return std::isfinite(v); });
      for (std::size_t j = 0; j < 5; ++j) {
        face.landmarks[j] = {(column + out.kps[10 * a + 2 * j]) * k, (row + out.kps[10 * a + 2 * j + 1]) * k};
        finite = finite && std::isfinite(face.landmarks[j][0]) && std::isfinite(face.landmarks[j][1]);
      }
      if (!finite) continue;
      face.score = score;
      found.push_back(std::move(face));
    }
  }
  // The overlap test in `faces` relies on this order, and cutting after the sort drops the lowest
  // scores.
  std::stable_sort(found.begin(), found.end(), [](const Face& x, const Face& y) { return x.score > y.score; });
  if (found.size() > kMaxCandidates) found.resize(kMaxCandidates);
  return found;
}

// Boxes that don't meet give a negative extent, held at 0. Two 10 × 10 boxes shifted by 5 in x
// give 50 / 150 = 0.33, above the limit of 0.3. The tiny floor under the union makes two boxes
// without area give 0 instead of NaN.
float overlap(const Box& a, const Box& b) {
  const float width = std::max(0.0f, std::min(a[0] + a[2], b[0] + b[2]) - std::max(a[0], b[0]));
  const float height = std::max(0.0f, std::min(a[1] + a[3], b[1] + b[3]) - std::max(a[1], b[1]));
  const float intersection = width * height;
  const float union_area = a[2] * a[3] + b[2] * b[3] - intersection;
  return intersection / std::max(union_area, 1.1920929e-7f);
}

// Least-squares fit of a rotation with one scale and no mirroring: a centred landmark (x, y) goes
// to (a·x − b·y, b·x + a·y), and r is the square of the scale.
std::optional<Alignment> alignment(const std::array<Point, 5>& landmarks) {
  Alignment t;
  for (const auto& point : landmarks) {
    t.mean[0] += point[0];
    t.mean[1] += point[1];
  }
  t.mean[0] /= 5.0f;
  t.mean[1] /= 5.0f;
  float A = 0, B = 0, S = 0;
  for (std::size_t j = 0; j < 5; ++j) {
    const float px = landmarks[j][0] - t.mean[0];
    const float py = landmarks[j][1] - t.mean[1];
    const float qx = kTemplate[j][0];
    const float qy = kTemplate[j][1];
    A += px * qx + py * qy;
    B += px * qy - py * qx;
    S += px * px + py * py;
  }
  t.a = A / S;
  t.b = B / S;
  t.r = t.a * t.a + t.b * t.b;
  // When all five landmarks coincide, S is 0 and the divisions give NaN. A tiny r is refused too,
  // because `aligned_face` divides by it.
  if (!std::isfinite(t.r) || t.r < 1e-12f) return std::nullopt;
  return t;
}

Picture aligned_face(const Picture& rgb, const Alignment& t) {
  Picture face{kAlignedSide, kAlignedSide, 3, std::vector<std::uint8_t>(std::size_t{kAlignedSide} * kAlignedSide * 3)};
  const auto width = static_cast<std::int64_t>(rgb.width);
  const auto height = static_cast<std::int64_t>(rgb.height);
  std::uint8_t* out = face.pixels.data();
  for (std::uint32_t v = 0; v < kAlignedSide; ++v) {
    for (std::uint32_t u = 0; u < kAlignedSide; ++u, out += 3) {
      const float dx = static_cast<float>(u) - kTemplateX;
      const float dy = static_cast<float>(v) - kTemplateY;
      // The inverse of the fit: going from each face pixel back to the picture leaves no gaps.
      // With a = 0.5 and b = 0, r is 0.25, so 10 pixels in the face span 20 in the picture.
      const float sx = t.mean[0] + (t.a * dx + t.b * dy) / t.r;
      const float sy = t.mean[1] + (t.a * dy - t.b * dx) / t.r;
      const float fx0 = std::floor(sx);
      const float fy0 = std::floor(sy);
      const float fx = sx - fx0;
      const float fy = sy - fy0;
      const auto x0 = static_cast<std::int64_t>(fx0);
      const auto y0 = static_cast<std::int64_t>(fy0);
      float sum[3] = {0, 0, 0};
      const auto take = [&](std::int64_t x, std::int64_t y, float weight) {
        // Neighbours outside the picture add nothing and the weights aren't rescaled, so the
        // border fades to black.
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        const std::uint8_t* pixel = rgb.pixels.data() + (static_cast<std::size_t>(y) * rgb.width + static_cast<std::size_t>(x)) * 3;
        for (int c = 0; c < 3; ++c) sum[c] += weight * pixel[c];
      };
      take(x0, y0, (1 - fx) * (1 - fy));
      take(x0 + 1, y0, fx * (1 - fy));
      take(x0, y0 + 1, (1 - fx) * fy);
      take(x0 + 1, y0 + 1, fx * fy);
      for (int c = 0; c < 3; ++c) out[c] = to_byte(sum[c]);
    }
  }
  return face;
}

std::vector<float> recognizer_input(const Picture& face) {
  constexpr std::size_t plane = std::size_t{kAlignedSide} * kAlignedSide;
  std::vector<float> input(3 * plane);
  // Unlike in the detector's input, red comes first here. The green of pixel 0 lands at 112 × 112
  // = 12544.
  for (std::size_t i = 0; i < plane; ++i)
    for (std::size_t c = 0; c < 3; ++c) input[c * plane + i] = face.pixels[3 * i + c];
  return input;
}

struct Models::Sessions {
  // Declared first so that it is released last, after the sessions made from it.
  std::shared_ptr<Ort::Env> env;
  Ort::Session detector;
  Ort::Session recognizer;
};

Models::Models(std::unique_ptr<Sessions> sessions) : sessions_(std::move(sessions)) {}
// Defaulted here, where `Sessions` is complete, because the unique pointer must be able to delete
// it.
Models::Models(Models&&) noexcept = default;
Models& Models::operator=(Models&&) noexcept = default;
Models::~Models() = default;

Result<Models> Models::load(const std::filesystem::path& folder) {
  // This is the check of the `faces` namespace, which hashes the listed files, so they are read
  // before a session is made.
  if (!is_downloaded(folder)) return fail("the face search models aren't downloaded yet");
  auto env = environment();
  if (!env) return fail(env.error());
  auto detector = session(**env, folder / kDetectorFile, "couldn't load the face detector: ");
  if (!detector) return fail(detector.error());
  auto recognizer = session(**env, folder / kRecognizerFile, "couldn't load the face recogniser: ");
  if (!recognizer) return fail(recognizer.error());
  return Models(std::unique_ptr<Sessions>(new Sessions{*env, std::move(*detector), std::move(*recognizer)}));
}

Result<std::vector<Face>> Models::faces(const Picture& picture) const {
  // Kept at full size until the end, since faces are sampled from it and not from the reduced
  // picture.
  auto pixels = rgb(picture);
  if (!pixels) return fail(pixels.error());
  const float scale = detector_scale(pixels->width, pixels->height);
  const auto size = detector_size(pixels->width, pixels->height);
  auto reduced = resized(*pixels, size[0], size[1], Filter::Bilinear);
  if (!reduced) return fail(reduced.error());
  std::vector<float> input = detector_input(*reduced);
  reduced = {};

  Ort::Session& detector = sessions_->detector;
  Ort::Session& recognizer = sessions_->recognizer;
  try {
    std::array<StrideOutputs, 3> strides;
    std::vector<std::string> names;
    for (std::uint32_t stride : kStrides)
      for (const char* kind : {"cls", "obj", "bbox", "kps"}) names.push_back(std::string(kind) + "_" + std::to_string(stride));
    // Filled only once `names` is complete: growing that vector could move its strings and leave
    // these pointers dangling.
    std::vector<const char*> output_names;
    for (const auto& name : names) {
      if (!output_index(detector, name)) return fail("the face detector has no output named " + name);
      output_names.push_back(name.c_str());
    }
    Ort::AllocatorWithDefaultOptions allocator;
    const auto input_name = detector.GetInputNameAllocated(0, allocator);
    const char* input_names[] = {input_name.get()};
    const std::int64_t shape[] = {1, 3, kDetectorSide, kDetectorSide};
    Ort::Value inputs[] = {float_tensor(input, shape)};
    // Outputs come back in the order of the names asked for, four per stride: index 6 is level 1,
    // kind 2, so `bbox_16`.
    auto outputs = detector.Run(Ort::RunOptions{nullptr}, input_names, inputs, 1, output_names.data(), output_names.size());
    for (std::size_t level = 0; level < kStrides.size(); ++level) {
      std::vector<float>* targets[] = {&strides[level].cls, &strides[level].obj, &strides[level].bbox, &strides[level].kps};
      for (std::size_t kind = 0; kind < 4; ++kind) {
        auto values = floats_of(outputs[level * 4 + kind], names[level * 4 + kind]);
        if (!values) return fail(values.error());
        *targets[kind] = std::move(*values);
      }
    }
    auto found = candidates(strides, scale);
    if (!found) return fail(found.error());

    if (recognizer.GetOutputCount() == 0) return fail("the face recogniser has no output");
    const auto face_input_name = recognizer.GetInputNameAllocated(0, allocator);
    const auto face_output_name = recognizer.GetOutputNameAllocated(0, allocator);
    const char* face_inputs[] = {face_input_name.get()};
    const char* face_outputs[] = {face_output_name.get()};
    std::vector<Face> kept;
    for (Face& candidate : *found) {
      // Candidates come best first, so a face yields only to a better one already kept; a dropped
      // candidate suppresses nothing. Testing before alignment spares the recogniser the
      // duplicates.
      const bool overlaps = std::any_of(kept.begin(), kept.end(),
                                        [&](const Face& face) { return overlap(face.bbox, candidate.bbox) > kMaxOverlap; });
      if (overlaps) continue;
      const auto transform = alignment(candidate.landmarks);
      if (!transform) return fail("couldn't align this face");
      std::vector<float> face_input = recognizer_input(aligned_face(*pixels, *transform));
      const std::int64_t face_shape[] = {1, 3, kAlignedSide, kAlignedSide};
      Ort::Value face_tensor[] = {float_tensor(face_input, face_shape)};
      auto described = recognizer.Run(Ort::RunOptions{nullptr}, face_inputs, face_tensor, 1, face_outputs, 1);
      auto values = floats_of(described[0], face_output_name.get());
      if (!values) return fail(values.error());
      // A vector of zeros has no direction, so it is refused before normalising.
      const bool valid = values->size() == kFaceValues &&
                         std::all_of(values->begin(), values->end(), [](float v) { return std::isfinite(v); }) &&
                         std::any_of(values->begin(), values->end(), [](float v) { return v != 0.0f; });
      if (!valid) return fail("the face model returned an invalid face");
      candidate.vector = normalized(*values);
      kept.push_back(std::move(candidate));
    }
    return kept;
  } catch (const Ort::Exception& e) {
    return fail(err(e));
  }
}

}  // namespace pemrik_embed::faces
