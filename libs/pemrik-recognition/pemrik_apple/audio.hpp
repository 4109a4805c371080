// The sound of a recording in the drive (a voice memo, a song, a video) decoded by the
// ffmpeg libraries to 16 kHz mono samples, the form the transcriber listens to.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace pemrik_apple::audio {

inline constexpr int kRate = 16000;

// An opened audio track, ready to decode.
class Track {
public:
  // Nothing when the file is no recording in a known container with a decodable audio
  // track (a video without sound, a protected song, a text file).
  static std::unique_ptr<Track> open(const std::filesystem::path& recording);
  ~Track();

  // Decodes the whole track, handing each run of samples to hear. False when the deadline
  // passed before the end.
  bool decode(const std::function<void(const std::int16_t*, std::size_t)>& hear,
              std::chrono::steady_clock::time_point deadline);

  struct Parts;

private:
  explicit Track(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace pemrik_apple::audio
