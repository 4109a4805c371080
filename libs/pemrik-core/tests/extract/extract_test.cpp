/*
 * Checks the common entry points that send a document to the reader for its kind. extract works on
 * bytes, extract_file on a path, and quick_text is the cheap pass that either answers at once or
 * leaves the file for later. Its result is therefore nested: an empty outer value means not now,
 * while a filled one holds the text or the error. Some outcomes depend on the machine, such as
 * page recognition and permission for speech, so those tests branch on what they find.
 */
#include "pemrik_core/extract/extract.hpp"

#include "pemrik_apple/recognition.hpp"

#include "fixture.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

namespace pemrik_core::extract {
namespace {

using namespace std::string_literals;
using testing::fixture;
using testing::fixture_path;

// Trimming happens here and not in the single readers: email_bytes_text keeps the newline after
// the body, and extract removes it.
TEST(Extract, ReadsTheKindsOfThisBuildAndTrims) {
  const std::tuple<std::string, FileKind, std::string> cases[] = {
      {"<p>  caf\xE9  </p>\n"s, FileKind::Html, "caf\u00E9"},
      {"{\\rtf1 \\par  hello \\par}"s, FileKind::Rtf, "hello"},
      {"Subject: hi\n\nbody\n"s, FileKind::Email, "From: \nTo: \nSubject: hi\n\nbody"},
  };
  for (const auto& [bytes, kind, text] : cases) {
    const auto result = extract(bytes, kind);
    ASSERT_TRUE(result) << result.error().sentence;
    EXPECT_EQ(*result, text);
  }
}

TEST(Extract, RefusesWhatItCannotRead) {
  // A recording is refused whatever its bytes, because its reader needs a path. D0 CF is just the
  // start of the compound file signature, so both Office kinds fail while the container is being
  // opened.
  const std::tuple<std::string, FileKind, std::string> cases[] = {
      {"ID3...", FileKind::Recording, "a recording is read from its file"},
      {"\xD0\xCF", FileKind::OutlookMessage, "not a valid Office 97\u20132003 file"},
      {"\xD0\xCF", FileKind::LegacyWord, "not a valid Office 97\u20132003 file"},
  };
  for (const auto& [bytes, kind, sentence] : cases) {
    const auto result = extract(bytes, kind);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().sentence, sentence);
  }
}

TEST(Extract, RealDocumentsFromFiles) {
  const std::pair<const char*, const char*> cases[] = {
      // The footer's page number comes first, as the word processor wrote it.
      {"letter.rtf", "1 \nDear Ana,\nThe caf\u00E9 opens at nine \u2014 bring the \u201Cblue\u201D folder.\nGr\u00FC\u00DFe"},
      {"page.html", "Notes\n\nField notes\n\nSome bold words and a link.\n\n* first item\n* second item\n\nName\tCount\nowls\t3"},
  };
  for (const auto& [name, text] : cases) {
    const auto path = fixture_path(name);
    // The kind comes from classify and isn't given by hand, so a wrong classification fails here
    // as well.
    const auto result = extract_file(path, classify(path));
    ASSERT_TRUE(result) << name << ": " << result.error().sentence;
    EXPECT_EQ(*result, text) << name;
  }
}

TEST(Extract, UnreadableFilesSayWhy) {
  const auto result = extract_file(fixture_path("no-such-file.html"), FileKind::Html);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().sentence, "could not read it: No such file or directory");
  // An empty name leads to the fixture folder itself, which tests the error for a path that exists
  // but can't be read as a file.
  const auto folder = extract_file(fixture_path(""), FileKind::Html);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().sentence, "could not read it: Is a directory");
  const auto quick = quick_text(fixture_path("no-such-file.pdf"), FileKind::Pdf);
  // A missing PDF is a final answer, not something to put off: the outer value is filled and the
  // inner one holds the error.
  ASSERT_TRUE(quick && !*quick);
  EXPECT_EQ(quick->error().sentence, "could not read it: No such file or directory");
}

TEST(Extract, QuickTextLeavesSlowKindsForLater) {
  // The same archive is passed for all five kinds, so the empty answer follows from the kind and
  // not from what is in the file.
  for (const auto kind : {FileKind::OutlookMessage, FileKind::IWork, FileKind::Zip, FileKind::Picture, FileKind::Recording})
    EXPECT_FALSE(quick_text(fixture_path("mixed.zip"), kind)) << static_cast<int>(kind);
  const auto html = quick_text(fixture_path("page.html"), FileKind::Html);
  ASSERT_TRUE(html && *html);
  // Where the cheap pass answers, it must give the same text as the full one.
  EXPECT_EQ(**html, *extract_file(fixture_path("page.html"), FileKind::Html));
}

// A PDF whose pages are only a picture: the cheap pass leaves it for later, while the full
// route turns to recognising its pages, and when that gives nothing the text layer's answer
// stands.
TEST(Extract, ScannedPdfGoesToPageRecognition) {
  const auto path = fixture_path("scanned.pdf");
  EXPECT_FALSE(quick_text(path, FileKind::Pdf));
  const auto full = extract_file(path, FileKind::Pdf);
  const auto layer = pdf_text(fixture("scanned.pdf"));
  // Whether recognition works depends on the machine running the test. If it gave text, the word
  // on the page must be in it; otherwise the result has to agree with the text layer, either as
  // empty text or as the very same error.
  if (full && !full->empty()) {
    EXPECT_NE(full->find("Invoice"), std::string::npos) << *full;
  } else if (layer) {
    EXPECT_EQ(full, Text(std::string())) << "an empty text layer with nothing recognised is empty text";
  } else {
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), layer.error());
    EXPECT_TRUE(layer.error().sentence.starts_with("could not read the PDF")) << layer.error().sentence;
  }
}

TEST(Extract, PdfWithATextLayerReadsInBothPasses) {
  const auto path = fixture_path("letter.pdf");
  const auto full = extract_file(path, FileKind::Pdf);
  ASSERT_TRUE(full) << full.error().sentence;
  EXPECT_NE(full->find("The caf\u00E9 opens at nine"), std::string::npos) << *full;
  const auto quick = quick_text(path, FileKind::Pdf);
  ASSERT_TRUE(quick && *quick);
  // A usable text layer settles the matter in both passes, so the quick result can stand for the
  // full one.
  EXPECT_EQ(**quick, *full);
}

// A page with nothing on it is a success with empty text, not an error, even after the route for
// pages without text has been tried.
TEST(Extract, PdfThatShowsNothingIsEmptyText) {
  const auto text = extract_file(fixture_path("blank.pdf"), FileKind::Pdf);
  ASSERT_TRUE(text) << text.error().sentence;
  EXPECT_EQ(*text, "");
}

TEST(Extract, DamagedPdfSaysSo) {
  const auto text = extract("%PDF-1.7\nthis is not really a PDF", FileKind::Pdf);
  ASSERT_FALSE(text);
  // The start of the sentence is fixed and the detail after it is free to change.
  EXPECT_TRUE(text.error().sentence.starts_with("could not read the PDF")) << text.error().sentence;
}

TEST(Extract, RecordingsAskForSpeechWhenItIsNotAllowed) {
  // The file doesn't exist, yet without permission the result is empty text and not a read error,
  // so permission has to be settled before the file is opened.
  const auto result = extract_file(fixture_path("no-such-recording.m4a"), FileKind::Recording);
  if (!pemrik_apple::speech_allowed()) {
    // Empty text alone would look like a recording with nothing in it; the flag shows that speech
    // recognition was wanted.
    EXPECT_TRUE(SPEECH_WANTED.load());
    EXPECT_EQ(result, Text(std::string())) << "no transcription possible gives empty text";
  } else if (!result) {
    EXPECT_FALSE(result.error().sentence.empty());
  }
}

TEST(Extract, ReadersRunOnManyThreadsAtOnce) {
  const std::pair<const char*, FileKind> documents[] = {
      {"page.html", FileKind::Html}, {"alternative.eml", FileKind::Email}, {"letter.rtf", FileKind::Rtf},
      {"nested.webarchive", FileKind::WebArchive}, {"hidden.zip", FileKind::Zip}};
  std::vector<std::string> expected;
  // The expected texts are made on one thread first. A failure becomes the word failed, so a
  // reader that works here but fails in a thread counts as a mismatch.
  for (const auto& [name, kind] : documents) expected.push_back(extract(fixture(name), kind).value_or("failed"));
  std::vector<std::thread> threads;
  // Eight threads with 20 rounds over five documents make 800 extractions, and the threads share
  // this counter, so it has to be atomic.
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 8; ++t) {
    // The lambda holds references to the local documents, expected texts and counter. They are
    // only read, apart from the counter, and the join below must come before they go out of scope.
    threads.emplace_back([&] {
      for (int round = 0; round < 20; ++round)
        for (std::size_t i = 0; i < std::size(documents); ++i)
          if (extract(fixture(documents[i].first), documents[i].second).value_or("failed") != expected[i]) ++mismatches;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace pemrik_core::extract
