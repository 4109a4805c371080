// Transcription with pocketsphinx and its US English model on the 16 kHz mono sound of a
// recording; speech is allowed when that recogniser and its model are installed.
#include "pemrik_apple/recognition.hpp"

#include "pemrik_apple/audio.hpp"
#include "pemrik_apple/libraries.hpp"

#include <pocketsphinx/pocketsphinx.h>
#include <sphinxbase/err.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace pemrik_apple {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kModel = "/usr/share/pocketsphinx/model/en-us";
constexpr const char* kTooLong = "the recording took too long to transcribe";

std::string model_file(const char* name) { return std::string(kModel) + "/" + name; }

// The recogniser, loaded on first use and kept: loading the model takes a while. One
// recording is read at a time.
struct Recogniser {
  std::timed_mutex busy;
  ps_decoder_t* decoder = nullptr;
  bool tried = false;
};

Recogniser& recogniser() {
  static Recogniser* shared = new Recogniser;  // never destroyed: threads may use it at exit
  return *shared;
}

ps_decoder_t* load_decoder(Recogniser& shared) {
  if (shared.tried) return shared.decoder;
  shared.tried = true;
  err_set_logfp(nullptr);
  const std::string hmm = model_file("en-us"), lm = model_file("en-us.lm.bin"),
                    dict = model_file("cmudict-en-us.dict");
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm",
                                 lm.c_str(), "-dict", dict.c_str(), "-samprate", "16000",
                                 nullptr);
  if (!config) return nullptr;
  shared.decoder = ps_init(config);
  cmd_ln_free_r(config);
  return shared.decoder;
}

// Feeds 16 kHz mono samples to the recogniser, one utterance per stretch of speech.
class Listener {
public:
  explicit Listener(ps_decoder_t* decoder) : decoder_(decoder) { ps_start_utt(decoder_); }

  void hear(const std::int16_t* samples, std::size_t count) {
    if (count == 0) return;
    ps_process_raw(decoder_, samples, count, FALSE, FALSE);
    const bool speaking = ps_get_in_speech(decoder_);
    if (speaking) in_speech_ = true;
    if (!speaking && in_speech_) {
      close_utterance();
      ps_start_utt(decoder_);
    }
  }

  std::string finish() {
    close_utterance();
    return text_;
  }

  void abandon() { ps_end_utt(decoder_); }

private:
  void close_utterance() {
    ps_end_utt(decoder_);
    in_speech_ = false;
    const char* words = ps_get_hyp(decoder_, nullptr);
    if (!words || !*words) return;
    if (!text_.empty()) text_ += ' ';
    text_ += words;
  }

  ps_decoder_t* decoder_;
  bool in_speech_ = false;
  std::string text_;
};

}  // namespace

bool speech_allowed() {
  std::error_code error;
  for (const char* name : {"en-us/mdef", "en-us.lm.bin", "cmudict-en-us.dict"})
    if (!std::filesystem::is_regular_file(model_file(name), error)) return false;
  return true;
}

namespace mac {

// Nothing to ask on this system: transcription is allowed when the recogniser is here.
bool ask_speech_permission(std::chrono::milliseconds) { return speech_allowed(); }

Transcript transcript(const std::filesystem::path& recording, std::chrono::seconds limit) {
  if (!speech_allowed()) return {Transcript::Kind::NotPossible, {}};
  const std::string& path = recording.native();
  if (path.empty() || path.find('\0') != std::string::npos)
    return {Transcript::Kind::Message, "not a file"};
  const auto deadline = Clock::now() + limit;
  // The decoder and the recogniser are opened first: one that can't be loaded is this
  // recording's message.
  for (const char* library : {"avformat", "avcodec", "swresample", "avutil", "pocketsphinx", "sphinxbase"})
    if (auto opened = load_library(library); !opened) return {Transcript::Kind::Message, opened.error().sentence};

  // A file that is no recording, has no audio track or cannot be decoded has no text.
  auto track = audio::Track::open(recording);
  if (!track) return {Transcript::Kind::Text, {}};

  Recogniser& shared = recogniser();
  std::unique_lock lock(shared.busy, std::defer_lock);
  if (!lock.try_lock_until(deadline)) return {Transcript::Kind::Message, kTooLong};
  ps_decoder_t* decoder = load_decoder(shared);
  if (!decoder) return {Transcript::Kind::NotPossible, {}};

  Listener listener(decoder);
  auto hear = [&](const std::int16_t* samples, std::size_t count) { listener.hear(samples, count); };
  if (!track->decode(hear, deadline)) {
    listener.abandon();
    return {Transcript::Kind::Message, kTooLong};
  }
  return {Transcript::Kind::Text, listener.finish()};
}

}  // namespace mac
}  // namespace pemrik_apple
