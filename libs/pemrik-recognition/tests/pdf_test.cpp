#include "pemrik_apple/pdf.hpp"
#include "pemrik_apple/picture.hpp"

#include "fixtures.hpp"

#include "pemrik_first_use/load.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <thread>

using pemrik_apple::pdf::TextLayer;

namespace {

// Makes the PDF worker misbehave for as long as it lives.
struct WorkerFault {
  explicit WorkerFault(const char* kind) { setenv("PEMRIK_PDF_WORKER_FAULT", kind, 1); }
  ~WorkerFault() { unsetenv("PEMRIK_PDF_WORKER_FAULT"); }
};

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

}  // namespace

TEST(PdfText, TextLayerKeepsPageOrderWithABlankLineBetweenPages) {
  auto layer = pemrik_apple::pdf::read_text(fixtures::bytes("text-layer.pdf"));
  ASSERT_EQ(layer.kind, TextLayer::Kind::Text) << layer.text;
  EXPECT_EQ(layer.text,
            "The harbour lantern glows at midnight.\n\nSecond page mentions copper kettles.");
}

// The text layer and the preview's pages give the library's reason alike.
TEST(PdfText, LibraryErrorsAreFailures) {
  struct Case {
    const char* fixture;
    const char* message;
  } cases[] = {
      {"damaged.pdf", "the file is damaged or isn't a PDF"},
      {"locked.pdf", "it's protected with a password"},
  };
  for (const auto& c : cases) {
    auto layer = pemrik_apple::pdf::read_text(fixtures::bytes(c.fixture));
    EXPECT_EQ(layer.kind, TextLayer::Kind::Failed) << c.fixture;
    EXPECT_EQ(layer.text, c.message) << c.fixture;
    auto drawn = pemrik_apple::pdf::preview(fixtures::bytes(c.fixture), 4);
    ASSERT_FALSE(drawn) << c.fixture;
    EXPECT_EQ(drawn.error().message(), c.message) << c.fixture;
  }
  EXPECT_EQ(pemrik_apple::pdf::read_text({}).kind, TextLayer::Kind::Failed);
  EXPECT_FALSE(pemrik_apple::pdf::preview({}, 4));
}

// "crash-at-once" has the worker end before the helper takes its process descriptor, which
// a loaded machine does now and then: it started, so it still reads as an abort.
TEST(PdfText, CrashingWorkerIsAnAbortAndTheCallerLivesOn) {
  const auto pdf = fixtures::bytes("text-layer.pdf");
  for (const char* kind : {"crash", "crash-at-once"}) {
    WorkerFault fault(kind);
    const auto crashed = pemrik_apple::pdf::read_text(pdf);
    EXPECT_EQ(crashed.kind, TextLayer::Kind::Aborted) << kind << ": " << crashed.text;
    auto pages = pemrik_apple::pdf::page_text(pdf, 5);
    ASSERT_FALSE(pages) << kind;
    EXPECT_EQ(pages.error().message(), "couldn't read the PDF (damaged or unsupported)") << kind;
  }
  EXPECT_EQ(pemrik_apple::pdf::read_text(pdf).kind, TextLayer::Kind::Text);
}

// The PDF helper is our executable started again, so the library path it is started with
// decides what it loads: a PDF library that can't be loaded there is each file's failure,
// with the loader's sentence. Run in a fresh process, whose helper starts under that path.
TEST(PdfText, APdfLibraryThatCannotBeLoadedFailsEachFileWithItsSentence) {
  const auto loaded_as = pemrik_first_use::file_name("poppler-cpp");
  if (!loaded_as) GTEST_SKIP() << "the PDF library is linked as usual here";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The death test runs this body again in a child process of its own: the folder's name is
  // handed down, so the child fills the parent's folder, which the parent removes.
  const char* handed = std::getenv("PEMRIK_TEST_BROKEN_PDF");
  const auto stand_ins = handed ? std::filesystem::path(handed)
                                : std::filesystem::temp_directory_path() / ("pemrik-broken-pdf-" + std::to_string(::getpid()));
  if (!handed) ::setenv("PEMRIK_TEST_BROKEN_PDF", stand_ins.c_str(), 1);
  std::filesystem::create_directories(stand_ins);
  std::ofstream(stand_ins / *loaded_as) << "not a library\n";
  const std::string sentence = "couldn't load a library: " + (stand_ins / *loaded_as).string();
  EXPECT_EXIT(
      {
        ::setenv("LD_LIBRARY_PATH", stand_ins.c_str(), 1);
        const auto pdf = fixtures::bytes("text-layer.pdf");
        const auto layer = pemrik_apple::pdf::read_text(pdf);
        const auto pages = pemrik_apple::pdf::page_text(pdf, 5);
        const bool failed = layer.kind == TextLayer::Kind::Failed && layer.text.starts_with(sentence) && !pages &&
                            pages.error().message().starts_with(sentence);
        std::fprintf(stderr, "%s\n%s\n", layer.text.c_str(), pages ? "" : pages.error().message().c_str());
        std::_Exit(failed ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "couldn't load a library");
  std::filesystem::remove_all(stand_ins);
}

TEST(PdfText, HangingWorkerIsKilledAtTheTimeLimit) {
  WorkerFault fault("hang");
  const auto pdf = fixtures::bytes("text-layer.pdf");
  const pemrik_apple::pdf::WorkerLimits limits{std::chrono::milliseconds(300)};
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(pemrik_apple::pdf::read_text(pdf, limits).kind, TextLayer::Kind::Aborted);
  auto pages = pemrik_apple::pdf::page_text(pdf, 5, limits);
  ASSERT_FALSE(pages);
  EXPECT_EQ(pages.error().message(), "reading the PDF took too long");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(PdfText, WorkerOverItsMemoryLimitIsAnAbort) {
  WorkerFault fault("allocate");
  const auto pdf = fixtures::bytes("text-layer.pdf");
  pemrik_apple::pdf::WorkerLimits small;
  small.memory = std::uint64_t{1} << 30;
  EXPECT_EQ(pemrik_apple::pdf::read_text(pdf, small).kind, TextLayer::Kind::Aborted);
  pemrik_apple::pdf::WorkerLimits roomy;
  roomy.memory = std::uint64_t{64} << 30;
  EXPECT_EQ(pemrik_apple::pdf::read_text(pdf, roomy).kind, TextLayer::Kind::Text);
}
#endif

TEST(PdfText, WorkersRunSideBySide) {
  // Each child must see only its own pipes, or one would wait for another's to close.
  const auto pdf = fixtures::bytes("text-layer.pdf");
  std::vector<std::thread> threads;
  std::atomic<int> read{0};
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&] {
      auto layer = pemrik_apple::pdf::read_text(pdf, {std::chrono::seconds(20)});
      if (layer.kind == TextLayer::Kind::Text && layer.text.find("copper") != std::string::npos)
        ++read;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(read.load(), 6);
}

TEST(PdfPages, ScannedPagesAreReadAndBlankPagesLeaveNoGap) {
  auto text = pemrik_apple::mac::pdf_page_text(fixtures::bytes("scanned.pdf"), 200);
  ASSERT_TRUE(text) << text.error().message();
  const auto first = text->find("harbour lantern glows");
  const auto second = text->find("Copper kettles");
  ASSERT_NE(first, std::string::npos) << *text;
  ASSERT_NE(second, std::string::npos) << *text;
  EXPECT_LT(first, second);
  EXPECT_EQ(count(*text, "\n\n"), 1u) << *text;
  EXPECT_EQ(text->find("\n\n\n"), std::string::npos);
}

TEST(PdfPages, PosterPageIsRenderedWithinTheBoundsAndRead) {
  // 20 by 20 inches: at 200 dpi it would be 4000 pixels wide; the worker must keep to 3000,
  // or the reader refuses the page as damaged.
  auto text = pemrik_apple::mac::pdf_page_text(fixtures::bytes("poster.pdf"), 200);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_NE(text->find("summer fair"), std::string::npos) << *text;
}

TEST(PdfPages, PageLimitIsHonoured) {
  const auto pdf = fixtures::bytes("scanned.pdf");
  auto one = pemrik_apple::mac::pdf_page_text(pdf, 1);
  ASSERT_TRUE(one) << one.error().message();
  EXPECT_NE(one->find("harbour lantern"), std::string::npos) << *one;
  EXPECT_EQ(one->find("Copper"), std::string::npos) << *one;
  auto none = pemrik_apple::mac::pdf_page_text(pdf, 0);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, "");
}

// The document's limit holds over all its pages, however generous the limit of one page.
TEST(PdfPages, AllPagesShareTheDocumentsTimeLimit) {
  const pemrik_apple::pdf::WorkerLimits limits{.time = std::chrono::seconds(60), .document = std::chrono::milliseconds(1)};
  const auto started = std::chrono::steady_clock::now();
  auto pages = pemrik_apple::pdf::page_text(fixtures::bytes("scanned.pdf"), 200, limits);
  ASSERT_FALSE(pages);
  EXPECT_EQ(pages.error().message(), "reading the PDF took too long");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// 30 pages sharing one stream that inflates to 1 GiB of text (a 3 MB file made here): the
// text layer stops at the memory or time limit and the pages at the document's limit, while
// other PDFs are read meanwhile.
TEST(PdfPages, PagesSharingOneHugeStreamAnswerWithinTheLimits) {
  const auto folder = std::filesystem::temp_directory_path() / ("pemrik-hostile-pdf-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto file = folder / "hostile.pdf";
  const std::string command = "python3 " + fixtures::path("../scripts/hostile_pdf.py").string() + " " + file.string() + " 30 1024";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> hostile{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::filesystem::remove_all(folder);
  ASSERT_GT(hostile.size(), 1000u);

  const pemrik_apple::pdf::WorkerLimits limits{
      .time = std::chrono::seconds(2), .document = std::chrono::seconds(3), .memory = std::uint64_t{1} << 30};
  std::atomic<bool> done{false};
  std::atomic<int> others{0};
  std::thread other([&] {
    const auto pdf = fixtures::bytes("text-layer.pdf");
    while (!done.load()) {
      const auto layer = pemrik_apple::pdf::read_text(pdf, {std::chrono::seconds(20)});
      if (layer.kind == TextLayer::Kind::Text && layer.text.find("copper") != std::string::npos) ++others;
    }
  });
  using Clock = std::chrono::steady_clock;
  auto started = Clock::now();
  const auto layer = pemrik_apple::pdf::read_text(hostile, limits);
  EXPECT_EQ(layer.kind, TextLayer::Kind::Aborted);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(6));
  started = Clock::now();
  const auto pages = pemrik_apple::pdf::page_text(hostile, 30, limits);
  EXPECT_FALSE(pages);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(7));
  done.store(true);
  other.join();
  EXPECT_GT(others.load(), 1);
}

TEST(PdfPages, UnreadablePdfIsAMessage) {
  for (const char* fixture : {"damaged.pdf", "locked.pdf"}) {
    auto text = pemrik_apple::mac::pdf_page_text(fixtures::bytes(fixture), 200);
    ASSERT_FALSE(text) << fixture;
    EXPECT_EQ(text.error().message(), "couldn't read the PDF") << fixture;
  }
}

TEST(PdfPreview, FirstPagesAreDrawnInColourWithinTheBounds) {
  ASSERT_TRUE(pemrik_apple::picture::start_vips());
  // An A6 page with a red band at the top and blue text, at 150 dpi.
  auto colour = pemrik_apple::pdf::preview(fixtures::bytes("colour.pdf"), 4);
  ASSERT_TRUE(colour) << colour.error().message();
  EXPECT_EQ(colour->pages, 1u);
  ASSERT_EQ(colour->shown.size(), 1u);
  const auto& page = colour->shown[0];
  EXPECT_EQ(page.number, 1u);
  EXPECT_EQ(page.width, 621u);
  EXPECT_EQ(page.height, 875u);
  ASSERT_EQ(page.png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n"));
  const auto drawn = fixtures::decode(page.png);
  ASSERT_EQ(drawn.width, 621);
  ASSERT_EQ(drawn.height, 875);
  EXPECT_TRUE(fixtures::reddish(drawn.at(300, 40)));
  const auto* paper = drawn.at(300, 400);
  EXPECT_GT(paper[0] + paper[1] + paper[2], 3 * 250);

  // Only the pages asked for are drawn, numbered from 1, with the document's count.
  auto scanned = pemrik_apple::pdf::preview(fixtures::bytes("scanned.pdf"), 2);
  ASSERT_TRUE(scanned) << scanned.error().message();
  EXPECT_EQ(scanned->pages, 3u);
  ASSERT_EQ(scanned->shown.size(), 2u);
  EXPECT_EQ(scanned->shown[1].number, 2u);

  // A 20-inch poster is cut to 1600 pixels.
  auto poster = pemrik_apple::pdf::preview(fixtures::bytes("poster.pdf"), 4);
  ASSERT_TRUE(poster) << poster.error().message();
  ASSERT_EQ(poster->shown.size(), 1u);
  EXPECT_EQ(poster->shown[0].width, 1600u);
  EXPECT_EQ(poster->shown[0].height, 1600u);
}

TEST(PdfPreview, ACrashEndsOnlyTheWorker) {
  const auto pdf = fixtures::bytes("colour.pdf");
  {
    WorkerFault fault("crash");
    auto crashed = pemrik_apple::pdf::preview(pdf, 4);
    ASSERT_FALSE(crashed);
    EXPECT_EQ(crashed.error().message(), "couldn't read the PDF (damaged or unsupported)");
  }
  EXPECT_TRUE(pemrik_apple::pdf::preview(pdf, 4));
}

TEST(PdfPages, RenderingStaysWithin200DotsAnd3000Pixels) {
  struct Case {
    double width, height;
    std::uint32_t pixels_wide, pixels_high;
  } cases[] = {
      {595, 842, 1653, 2339},       // A4 at 200 dpi
      {612, 792, 1700, 2200},       // US letter
      {1440, 1440, 3000, 3000},     // 20 by 20 inches, capped
      {1440 * 4, 720, 3000, 375},   // a long banner, capped on its long side
      {10, 20, 28, 56},             // a small label is not enlarged past 200 dpi
  };
  for (const auto& c : cases) {
    auto size = pemrik_apple::pdf::render_size(c.width, c.height);
    ASSERT_TRUE(size) << c.width << " x " << c.height;
    EXPECT_EQ(size->width, c.pixels_wide) << c.width << " x " << c.height;
    EXPECT_EQ(size->height, c.pixels_high) << c.width << " x " << c.height;
  }
  // The preview's bounds: A4 at 150 dpi would be 1754 pixels high, so it is cut to 1600.
  auto preview = pemrik_apple::pdf::render_size(595, 842, 1600, 150);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->width, 1131u);
  EXPECT_EQ(preview->height, 1600u);
  EXPECT_FALSE(pemrik_apple::pdf::render_size(0, 842));
  EXPECT_FALSE(pemrik_apple::pdf::render_size(595, -1));
}
