/*
 * Checks the path from a recording to its text, first the decoding to samples alone and then the
 * whole of transcript. Sample counts are compared between containers, since the same speech must
 * last equally long in each. For transcripts only the kind and whether there is text are checked,
 * not the recognised words. A file without usable sound is a success with empty text, while a
 * missing path or a spent time limit is a message.
 */
#include "pemrik_apple/audio.hpp"
#include "pemrik_apple/recognition.hpp"

#include "fixtures.hpp"

#include <gtest/gtest.h>

using pemrik_apple::Transcript;

namespace {

// Gives 0 when the track can't be opened. The result of decode is not looked at, so a decode that
// stops early gives the samples counted so far.
std::size_t decoded_samples(const char* fixture) {
  auto track = pemrik_apple::audio::Track::open(fixtures::path(fixture));
  if (!track) return 0;
  std::size_t samples = 0;
  track->decode([&](const std::int16_t*, std::size_t count) { samples += count; },
                std::chrono::steady_clock::now() + std::chrono::seconds(30));
  return samples;
}

}  // namespace

TEST(Transcript, RecognisedHere) { EXPECT_TRUE(pemrik_apple::speech_allowed()); }

TEST(Transcript, EveryContainerIsDecodedTo16KilohertzMono) {
  // The same speech at 11.025 kHz mono, 44.1 kHz stereo and 48 kHz stereo; the compressed
  // ones carry a few milliseconds of encoder padding.
  const std::size_t wav = decoded_samples("speech.wav");
  // More than one second at 16 kHz; without this, three failed decodes would compare as 0 against
  // 0 and pass.
  ASSERT_GT(wav, 16000u);
  for (const char* fixture : {"speech.mp3", "speech.m4a"}) {
    const std::size_t samples = decoded_samples(fixture);
    EXPECT_NEAR(double(samples), double(wav), 0.05 * wav) << fixture;
  }
}

TEST(Transcript, SpeechInEveryContainerGivesText) {
  for (const char* fixture : {"speech.wav", "speech.mp3", "speech.m4a"}) {
    auto result = pemrik_apple::mac::transcript(fixtures::path(fixture), std::chrono::seconds(60));
    EXPECT_EQ(result.kind, Transcript::Kind::Text) << fixture << ": " << result.text;
    EXPECT_FALSE(result.text.empty()) << fixture;
  }
}

TEST(Transcript, NoSpeechOrNoSoundGivesEmptyText) {
  // The silent recording goes through the recogniser, whereas a file that doesn't open as a track
  // returns empty text before the recogniser is locked.
  for (const char* fixture : {"silence.wav", "no-audio.mp4", "damaged.pdf", "no-such.m4a"}) {
    auto result = pemrik_apple::mac::transcript(fixtures::path(fixture), std::chrono::seconds(60));
    EXPECT_EQ(result.kind, Transcript::Kind::Text) << fixture;
    EXPECT_EQ(result.text, "") << fixture;
  }
}

TEST(Transcript, MessagesForNoFileAndForTheTimeLimit) {
  auto nothing = pemrik_apple::mac::transcript("", std::chrono::seconds(60));
  EXPECT_EQ(nothing.kind, Transcript::Kind::Message);
  EXPECT_EQ(nothing.text, "not a file");
  // The deadline has already passed when the work starts; waiting for the recogniser and decoding
  // report it with the same sentence.
  auto late = pemrik_apple::mac::transcript(fixtures::path("speech.wav"), std::chrono::seconds(0));
  EXPECT_EQ(late.kind, Transcript::Kind::Message);
  EXPECT_EQ(late.text, "the recording took too long to transcribe");
}

TEST(Transcript, DamagedRecordingsDecodeWithoutCrashing) {
  // Found by fuzzing: an MP3 whose frames switch between mono and stereo.
  auto track = pemrik_apple::audio::Track::open(fixtures::path("crashes/mp3-switches-channels.mp3"));
  ASSERT_TRUE(track) << "the damaged recording should still open as a track";
  std::size_t samples = 0;
  EXPECT_TRUE(track->decode([&](const std::int16_t*, std::size_t count) { samples += count; },
                            std::chrono::steady_clock::now() + std::chrono::seconds(10)));
  EXPECT_GT(samples, 0u);
}
