/*
 * Turns search texts and pictures into vectors that can be compared, using two ONNX models. A text
 * becomes token ids and goes straight to the text model. A picture is scaled, cut into patches and
 * run through the image model, whose feature rows then enter the same text model along with
 * placeholder ids. Both ways end in embed, which shortens and normalizes the result. Loading needs
 * the downloaded folder and opens only the text model and tokenizer; the image model waits for the
 * first picture.
 */
#include "pemrik_embed/embedder.hpp"

#include "pemrik_embed/model_files.hpp"
#include "pemrik_embed/onnx.hpp"
#include "pemrik_embed/tokenizer.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace pemrik_embed {
namespace {

constexpr const char* kTextModel = "onnx/model_quantized.onnx";
constexpr const char* kImageModel = "onnx/vision_encoder_quantized.onnx";
constexpr const char* kLoadFailure = "couldn't load the photo search model: ";
constexpr std::uint32_t kGrid = 48;
constexpr double kMaxArea = 161280.0;
// A strip one grid step high and this long has just the largest area: 48 * 3360 = 161280.
constexpr std::uint32_t kLongestStrip = 3360;
// The ids around a picture's features: start, start of image, one soft token per feature
// row, end of image, end.
constexpr std::int64_t kStart = 2, kImageStart = 255999, kImageToken = 258880, kImageEnd = 258882;

// The named output of a run's outputs, as floats.
Result<std::vector<float>> output(std::vector<Ort::Value>& outputs, const std::vector<const char*>& names,
                                  std::string_view name) {
  // The outputs come in the order of the names asked for, so a name's place in the list is also
  // its output's index.
  for (std::size_t i = 0; i < names.size() && i < outputs.size(); ++i)
    if (names[i] == name) return floats_of(outputs[i], name);
  return fail("the photo model has no output named " + std::string(name));
}

}  // namespace

// Scales a picture, up or down, to nearly the largest area while keeping its shape, with both
// sides multiples of kGrid. For 4000 x 3000 the factor is about 0.1159, which gives 463.7 x 347.8,
// rounded down to 432 x 336. Rounding down keeps the area within kMaxArea.
InputSize input_size(std::uint32_t width, std::uint32_t height) {
  const double f = std::sqrt(kMaxArea / std::max<double>(double(width) * double(height), 1.0));
  std::uint64_t new_width = 0, new_height = 0;
  const auto height_candidate = static_cast<std::uint64_t>(std::floor(f * height / kGrid)) * kGrid;
  // A very flat picture would round down to no height at all. It gets one grid step of height and
  // a capped width instead: 10000 x 10 becomes 3360 x 48. Very narrow pictures are treated the
  // same way below, with the sides swapped.
  if (height_candidate == 0) {
    new_height = kGrid;
    new_width = std::min<std::uint64_t>(std::uint64_t(width / std::max<std::uint32_t>(height, 1)) * kGrid, kLongestStrip);
  } else {
    const auto width_candidate = static_cast<std::uint64_t>(std::floor(f * width / kGrid)) * kGrid;
    if (width_candidate == 0) {
      new_width = kGrid;
      new_height = std::min<std::uint64_t>(std::uint64_t(height / std::max<std::uint32_t>(width, 1)) * kGrid, kLongestStrip);
    } else {
      new_width = width_candidate;
      new_height = height_candidate;
    }
  }
  // A side can still be zero here when the picture itself has a zero side, so both are raised to
  // at least one grid step; 0 x 0 gives 48 x 48.
  return {static_cast<std::uint32_t>(std::max<std::uint64_t>(new_width, kGrid)),
          static_cast<std::uint32_t>(std::max<std::uint64_t>(new_height, kGrid))};
}

// Cuts the picture into square patches, row by row, in buffers of a fixed size. Slots beyond the
// last patch keep zero pixels and the position -1, -1, which sets them apart from a real patch at
// 0, 0.
Patches pack_patches(const Picture& picture) {
  Patches patches;
  patches.pixel_values.assign(kMaxPatches * kPatchValues, 0.0f);
  patches.positions.assign(kMaxPatches * 2, -1);
  // Whole patches only: pixels left over at the right or bottom edge are dropped.
  const std::uint32_t columns = picture.width / kPatchSide;
  const std::uint32_t rows = picture.height / kPatchSide;
  const std::size_t stride = std::size_t{picture.width} * 3;
  std::size_t p = 0;
  for (std::uint32_t r = 0; r < rows; ++r) {
    for (std::uint32_t c = 0; c < columns && p < kMaxPatches; ++c, ++p) {
      float* values = patches.pixel_values.data() + p * kPatchValues;
      for (std::uint32_t y = 0; y < kPatchSide; ++y) {
        // Rows are taken to be packed with three bytes a pixel and no padding, which is why
        // image_features converts with rgb first.
        const std::uint8_t* row = picture.pixels.data() + (std::size_t{r} * kPatchSide + y) * stride + std::size_t{c} * kPatchSide * 3;
        for (std::uint32_t x = 0; x < kPatchSide * 3; ++x) *values++ = row[x] / 255.0f;
      }
      // The column is stored before the row. With 4 columns, patch 6 is at column 2 of row 1, so
      // positions 12 and 13 hold 2 and 1.
      patches.positions[2 * p] = c;
      patches.positions[2 * p + 1] = r;
    }
  }
  return patches;
}

// Members are destroyed in reverse order, so env has to stay above the sessions to outlive them.
// The folder is kept for opening the image model later.
struct Embedder::Parts {
  std::shared_ptr<Ort::Env> env;
  std::optional<Ort::Session> text;
  std::optional<Ort::Session> image;
  Tokenizer tokenizer;
  std::filesystem::path folder;
};

Embedder::Embedder(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
Embedder::Embedder(Embedder&&) noexcept = default;
Embedder& Embedder::operator=(Embedder&&) noexcept = default;
Embedder::~Embedder() = default;

Result<Embedder> Embedder::load(const std::filesystem::path& folder) {
  if (!is_downloaded(folder)) return fail("the photo search model isn't downloaded yet");
  auto env = environment();
  if (!env) return fail(env.error());
  auto text = session(**env, folder / kTextModel, kLoadFailure);
  if (!text) return fail(text.error());
  auto tokenizer = Tokenizer::load(folder / "tokenizer.json");
  if (!tokenizer) return fail(tokenizer.error());
  auto parts = std::unique_ptr<Parts>(new Parts{*env, std::move(*text), std::nullopt, std::move(*tokenizer), folder});
  return Embedder(std::move(parts));
}

Result<std::vector<std::int64_t>> query_ids(const Tokenizer& tokenizer, std::string_view text) {
  std::string prefixed(kQueryPrefix);
  prefixed += text;
  auto ids = tokenizer.encode(prefixed, true);
  if (!ids) return fail(ids.error());
  // The prefix counts toward the limit as well. Ids past kMaxTokens are cut off, and the last one
  // kept is overwritten so that the sequence still finishes with the end token.
  if (ids->size() > kMaxTokens) {
    ids->resize(kMaxTokens);
    ids->back() = kEndToken;
  }
  return ids;
}

Result<Vector> Embedder::query(std::string_view text) const {
  auto ids = query_ids(parts_->tokenizer, text);
  if (!ids) return fail(ids.error());
  // A text has no feature rows, so embed gets a count of zero and an empty span.
  return embed(*ids, 0, {});
}

Result<std::vector<float>> Embedder::image_features(const Picture& picture) {
  auto pixels = rgb(picture);
  if (!pixels) return fail(pixels.error());
  const InputSize size = input_size(pixels->width, pixels->height);
  if (size.width != pixels->width || size.height != pixels->height) {
    auto scaled = resized(*pixels, size.width, size.height, Filter::CatmullRom);
    if (!scaled) return fail(scaled.error());
    pixels = std::move(scaled);
  }
  Patches patches = pack_patches(*pixels);
  // Opened by the first picture and kept from then on. A failed load leaves it empty, so the next
  // picture tries again.
  if (!parts_->image) {
    auto image = session(*parts_->env, parts_->folder / kImageModel, kLoadFailure);
    if (!image) return fail(image.error());
    parts_->image = std::move(*image);
  }
  try {
    const std::int64_t value_shape[] = {1, std::int64_t(kMaxPatches), std::int64_t(kPatchValues)};
    const std::int64_t position_shape[] = {1, std::int64_t(kMaxPatches), 2};
    Ort::Value inputs[] = {float_tensor(patches.pixel_values, value_shape), int64_tensor(patches.positions, position_shape)};
    const char* input_names[] = {"pixel_values", "pixel_position_ids"};
    const std::vector<const char*> output_names = {"image_features"};
    if (!output_index(*parts_->image, output_names[0])) return fail("the photo model has no output named image_features");
    auto outputs = parts_->image->Run(Ort::RunOptions{nullptr}, input_names, inputs, 2, output_names.data(), 1);
    auto features = output(outputs, output_names, "image_features");
    if (!features) return fail(features.error());
    // The caller works out the number of rows by division, so a partial row has to be refused
    // here.
    if (features->size() % kFeatureWidth != 0)
      return fail("the photo model's image_features don't come in rows of 512 values");
    return features;
  } catch (const Ort::Exception& e) {
    return fail(err(e));
  }
}

Result<Vector> Embedder::image(const Picture& picture) {
  auto features = image_features(picture);
  if (!features) return fail(features.error());
  const std::size_t rows = features->size() / kFeatureWidth;
  std::vector<std::int64_t> ids;
  ids.reserve(rows + 4);
  ids.push_back(kStart);
  ids.push_back(kImageStart);
  // One placeholder per feature row. With 3 rows the sequence has 7 ids: two in front, three
  // placeholders and two at the end.
  ids.insert(ids.end(), rows, kImageToken);
  ids.push_back(kImageEnd);
  ids.push_back(kEndToken);
  return embed(ids, rows, *features);
}

// Runs the text model on ids and picture features, one sequence at a time. The features must hold
// exactly kFeatureWidth values for each row, and nothing is run otherwise.
Result<Vector> Embedder::embed(std::span<const std::int64_t> given_ids, std::size_t rows, std::span<const float> given_features) const {
  std::vector<std::int64_t> ids(given_ids.begin(), given_ids.end());
  std::vector<std::int64_t> mask(ids.size(), 1);
  // The given spans are read-only, while the tensors are built over writable buffers, so the
  // values are copied into vectors that live until the run is over.
  std::vector<float> features(given_features.begin(), given_features.end());
  if (features.size() != rows * kFeatureWidth) return fail("the image features don't fill their rows");
  // Tensors without values still need an address.
  float none = 0.0f;
  try {
    const std::int64_t id_shape[] = {1, std::int64_t(ids.size())};
    const std::int64_t feature_shape[] = {std::int64_t(rows), std::int64_t(kFeatureWidth)};
    const std::int64_t empty_shape[] = {0, std::int64_t(kFeatureWidth)};
    // The order matches input_names below. Video and audio are always passed with zero rows, and
    // so are the picture features for a text query.
    Ort::Value inputs[] = {int64_tensor(ids, id_shape), int64_tensor(mask, id_shape),
                           features.empty() ? float_tensor(std::span<float>(&none, 0), feature_shape)
                                            : float_tensor(features, feature_shape),
                           float_tensor(std::span<float>(&none, 0), empty_shape),
                           float_tensor(std::span<float>(&none, 0), empty_shape)};
    const char* input_names[] = {"input_ids", "attention_mask", "image_features", "video_features", "audio_features"};
    const std::vector<const char*> output_names = {"sentence_embedding"};
    // Running a session isn't a const operation in ONNX Runtime's C++ interface; the cast lets
    // query and embed stay const.
    Ort::Session& text = const_cast<Ort::Session&>(*parts_->text);
    if (!output_index(text, output_names[0])) return fail("the photo model has no output named sentence_embedding");
    auto outputs = text.Run(Ort::RunOptions{nullptr}, input_names, inputs, 5, output_names.data(), 1);
    auto values = output(outputs, output_names, "sentence_embedding");
    if (!values) return fail(values.error());
    // The cut comes before normalized so that the scaling is worked out from the values that are
    // kept.
    if (values->size() > kVectorSize) values->resize(kVectorSize);
    return normalized(*values);
  } catch (const Ort::Exception& e) {
    return fail(err(e));
  }
}

}  // namespace pemrik_embed
