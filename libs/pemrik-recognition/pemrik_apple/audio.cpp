#include "pemrik_apple/audio.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace pemrik_apple::audio {

namespace {

// The containers a recording may come in; playlists, concatenation lists and other formats
// that open further files or addresses are not among them.
constexpr const char* kContainers =
    "mov,mp4,m4a,3gp,3g2,mj2,wav,w64,mp3,aac,aiff,caf,flac,ogg,matroska,webm,avi,asf,mpeg,"
    "mpegts,amr,au,wv";

struct FormatCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecCloser {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameCloser {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketCloser {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ResamplerCloser {
  void operator()(SwrContext* context) const { swr_free(&context); }
};

}  // namespace

namespace {
using Clock = std::chrono::steady_clock;
// How long opening and probing a recording may take before it counts as unreadable.
constexpr auto kOpenLimit = std::chrono::seconds(10);
constexpr int kLowestRate = 1'000;
constexpr int kHighestRate = 768'000;
constexpr int kMostChannels = 64;
}  // namespace

struct Track::Parts {
  // Reading stops when this passes: probing a hostile file can otherwise take very long.
  std::atomic<std::int64_t> deadline_ns{0};
  std::unique_ptr<AVFormatContext, FormatCloser> format;
  std::unique_ptr<AVCodecContext, CodecCloser> codec;
  int stream = -1;
};

Track::Track(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
Track::~Track() = default;

std::unique_ptr<Track> Track::open(const std::filesystem::path& recording) {
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  std::error_code error;
  auto absolute = std::filesystem::absolute(recording, error);
  // Only local files, and only by their name: "file:" keeps a name with a colon a name.
  const std::string url = "file:" + (error ? recording.native() : absolute.native());
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "format_whitelist", kContainers, 0);
  auto parts = std::make_unique<Parts>();
  parts->deadline_ns = (Clock::now() + kOpenLimit).time_since_epoch().count();
  AVFormatContext* opened = avformat_alloc_context();
  if (!opened) {
    av_dict_free(&options);
    return nullptr;
  }
  opened->interrupt_callback.callback = [](void* deadline) -> int {
    const auto limit = static_cast<std::atomic<std::int64_t>*>(deadline)->load();
    return Clock::now().time_since_epoch().count() >= limit ? 1 : 0;
  };
  opened->interrupt_callback.opaque = &parts->deadline_ns;
  int failed = avformat_open_input(&opened, url.c_str(), nullptr, &options);  // frees on failure
  av_dict_free(&options);
  if (failed < 0) return nullptr;
  parts->format.reset(opened);
  if (avformat_find_stream_info(opened, nullptr) < 0) return nullptr;
  const AVCodec* decoder = nullptr;
  parts->stream = av_find_best_stream(opened, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (parts->stream < 0 || !decoder) return nullptr;
  parts->codec.reset(avcodec_alloc_context3(decoder));
  if (!parts->codec ||
      avcodec_parameters_to_context(parts->codec.get(), opened->streams[parts->stream]->codecpar) < 0 ||
      avcodec_open2(parts->codec.get(), decoder, nullptr) < 0)
    return nullptr;
  return std::unique_ptr<Track>(new Track(std::move(parts)));
}

bool Track::decode(const std::function<void(const std::int16_t*, std::size_t)>& hear,
                   std::chrono::steady_clock::time_point deadline) {
  using Clock = std::chrono::steady_clock;
  Parts& track = *parts_;
  track.deadline_ns = deadline.time_since_epoch().count();
  std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
  std::unique_ptr<SwrContext, ResamplerCloser> resampler;
  std::vector<std::int16_t> samples;
  if (!packet || !frame) return true;

  // The resampler is set up from the first decoded frame, which is where some codecs first
  // say their rate and layout, and again whenever a frame changes them (an MP3 may switch
  // between mono and stereo). A null frame flushes what it still holds.
  struct Layout {
    AVChannelLayout value{};
    ~Layout() { av_channel_layout_uninit(&value); }
  } current;
  AVChannelLayout& layout = current.value;
  int format = -1, rate = 0;
  auto flush = [&]() {
    if (!resampler) return;
    const int room = swr_get_out_samples(resampler.get(), 0);
    if (room > 0) {
      samples.resize(static_cast<std::size_t>(room));
      auto* out = reinterpret_cast<std::uint8_t*>(samples.data());
      const int made = swr_convert(resampler.get(), &out, room, nullptr, 0);
      if (made > 0) hear(samples.data(), static_cast<std::size_t>(made));
    }
  };
  auto prepare = [&](const AVFrame* input) {
    // A damaged header can claim a rate or a channel count for which the resampler would
    // build an enormous filter; no real recording has them.
    if (input->sample_rate < kLowestRate || input->sample_rate > kHighestRate ||
        input->ch_layout.nb_channels > kMostChannels)
      return false;
    AVChannelLayout source{};
    if (input->ch_layout.nb_channels > 0)
      av_channel_layout_copy(&source, &input->ch_layout);
    else
      av_channel_layout_default(&source, 1);
    const bool same = resampler && format == input->format && rate == input->sample_rate &&
                      av_channel_layout_compare(&layout, &source) == 0;
    if (same) {
      av_channel_layout_uninit(&source);
      return true;
    }
    flush();
    resampler.reset();
    av_channel_layout_uninit(&layout);
    layout = source;
    format = input->format;
    rate = input->sample_rate;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* made = nullptr;
    int failed = swr_alloc_set_opts2(&made, &mono, AV_SAMPLE_FMT_S16, kRate, &layout,
                                     static_cast<AVSampleFormat>(format), rate, 0, nullptr);
    if (failed < 0 || !made) return false;
    resampler.reset(made);
    return swr_init(made) >= 0;
  };
  auto convert = [&](const AVFrame* input) {
    if (!prepare(input)) return false;
    const int room = swr_get_out_samples(resampler.get(), input->nb_samples);
    if (room <= 0) return true;
    samples.resize(static_cast<std::size_t>(room));
    auto* out = reinterpret_cast<std::uint8_t*>(samples.data());
    const int made =
        swr_convert(resampler.get(), &out, room,
                    const_cast<const std::uint8_t**>(input->extended_data), input->nb_samples);
    if (made > 0) hear(samples.data(), static_cast<std::size_t>(made));
    return made >= 0;
  };

  auto drain = [&]() {
    while (avcodec_receive_frame(track.codec.get(), frame.get()) == 0) {
      bool usable = frame->sample_rate > 0 && frame->nb_samples > 0 && convert(frame.get());
      av_frame_unref(frame.get());
      if (!usable) return false;
    }
    return true;
  };

  bool decodable = true;
  while (decodable && av_read_frame(track.format.get(), packet.get()) >= 0) {
    if (Clock::now() >= deadline) {
      av_packet_unref(packet.get());
      return false;
    }
    if (packet->stream_index == track.stream) {
      // A damaged packet is passed over; the rest of the track still counts.
      avcodec_send_packet(track.codec.get(), packet.get());
      decodable = drain();
    }
    av_packet_unref(packet.get());
  }
  if (decodable) {
    avcodec_send_packet(track.codec.get(), nullptr);
    drain();
    flush();
  }
  return Clock::now() < deadline;
}

}  // namespace pemrik_apple::audio
