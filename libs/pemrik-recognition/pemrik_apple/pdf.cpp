/*
 * Gets text and pictures out of a PDF by giving it to a worker process and checking the answer
 * piece by piece. The three readers start a Child with the fields from job_fields and read tagged
 * frames under deadlines: read_text takes a single frame, while page_text and preview loop until
 * an End frame. A failed read and an unexpected frame both become a Read value that is turned into
 * an error in one place. The Child is a local, so its destructor kills the worker on every way
 * out.
 */
#include "pemrik_apple/pdf.hpp"

#include "pemrik_apple/child_process.hpp"
#include "pemrik_apple/ocr.hpp"
#include "pemrik_apple/pdf_worker.hpp"
#include "pemrik_apple/picture.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace pemrik_apple::pdf {

namespace {

using child_process::Child;
using child_process::Clock;
using child_process::Read;

// Stands for a worker that ended early as well as for an answer that breaks the frame order or the
// size limits.
constexpr const char* kDamaged = "couldn't read the PDF (damaged or unsupported)";
constexpr const char* kTooSlow = "reading the PDF took too long";

// Lowest byte first: 10 27 00 00 in hexadecimal gives 10000. The top byte is cast before the shift
// because it would otherwise be shifted into the sign bit of an int.
std::uint32_t u32(const std::uint8_t* bytes) {
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

std::uint64_t u64(const std::uint8_t* bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// The order is part of the agreement with the worker: job, CPU seconds, memory, pages, fault. An
// unset fault variable becomes an empty field, so there are five fields either way.
std::vector<std::string> job_fields(std::string_view job, const WorkerLimits& limits,
                                    std::uint64_t cpu_seconds, std::size_t max_pages) {
  const char* fault = std::getenv(pdf_worker::kFaultVariable);
  return {std::string(job), std::to_string(cpu_seconds), std::to_string(limits.memory),
          std::to_string(max_pages), fault ? fault : ""};
}

// Rounds up and gives at least 1, so a short limit doesn't become zero CPU seconds: 1500 ms gives
// 2, and 0 ms gives 1.
std::uint64_t whole_seconds(std::chrono::milliseconds time) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(1, (time.count() + 999) / 1000));
}

// A worker for a job over pages: CPU time for each page and one more, never more than the
// document's limit.
Result<Child> start_page_job(std::string_view job, std::span<const std::uint8_t> pdf, std::size_t max_pages,
                             const WorkerLimits& limits) {
  // With the default limits one page gets 120 * 2 = 240 seconds; two pages would get 360 and are
  // held to the document's 300.
  const std::uint64_t cpu = std::min(whole_seconds(limits.time) * (max_pages + 1), whole_seconds(limits.document));
  std::string error;
  auto child = Child::start(job_fields(job, limits, cpu, max_pages), pdf, error);
  if (!child) return std::unexpected(Error{"the PDF reader could not be started: " + error});
  return std::move(*child);
}

// The next frame's tag: each frame of a page job gets the page limit, and none goes past the
// document's. The deadline is for reading the rest of the frame.
struct Frame {
  // The tag means something only when this is Done.
  Read read = Read::Ended;
  std::uint8_t tag = 0;
  Clock::time_point deadline;
};
Frame next_frame(Child& child, const WorkerLimits& limits, Clock::time_point document_deadline) {
  // Needed because read_exact still returns bytes that are already waiting after its deadline has
  // passed; without this check a worker that is ahead of the caller could carry the loop past the
  // document limit.
  if (Clock::now() >= document_deadline) return {Read::TimedOut, 0, document_deadline};
  Frame frame;
  frame.deadline = std::min(Clock::now() + limits.time, document_deadline);
  frame.read = child.read_exact(&frame.tag, 1, frame.deadline);
  return frame;
}

// A Text or Failed frame's body, its length checked against the cap.
Read read_body(Child& child, std::string& into, std::size_t cap, Clock::time_point deadline) {
  std::uint8_t length[8];
  if (auto read = child.read_exact(length, 8, deadline); read != Read::Done) return read;
  const std::uint64_t size = u64(length);
  // Checked before the resize, so a wrong length cannot ask for a huge allocation.
  if (size > cap) return Read::Ended;
  into.resize(size);
  return child.read_exact(into.data(), size, deadline);
}

std::string trimmed(std::string_view text) {
  const char* space = " \t\r\n\f\v";
  auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(space);
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::optional<RenderSize> render_size(double width_points, double height_points, std::uint32_t max_side,
                                      double max_dots) {
  // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
  if (!(width_points > 0) || !(height_points > 0) || !std::isfinite(width_points) ||
      !std::isfinite(height_points))
    return std::nullopt;
  const double longest = std::max(width_points, height_points);
  const double bound = static_cast<double>(max_side);
  // The smaller scale wins. A page of 595 by 842 points could grow by 3000 / 842 = 3.56, but 200 /
  // 72 = 2.78 is less, which gives 1653 by 2339 pixels. A side of 2000 points is held to 1.5 by
  // the pixel bound instead.
  const double scale = std::min(bound / longest, max_dots / 72.0);
  auto side = [&](double points) {
    // A hair below the exact product, so that 3000.0000001 does not round up to 3001.
    double pixels = std::ceil(points * scale - 1e-6);
    // The lower bound keeps a very narrow page at least one pixel wide.
    return static_cast<std::uint32_t>(std::clamp(pixels, 1.0, bound));
  };
  return RenderSize{side(width_points), side(height_points), scale};
}

TextLayer read_text(std::span<const std::uint8_t> pdf, const WorkerLimits& limits) {
  if (pdf.size() > pdf_worker::kMaxInput)
    return {TextLayer::Kind::Failed, "it's larger than 64 MiB"};
  std::string error;
  auto child = Child::start(
      job_fields(pdf_worker::kTextJob, limits, whole_seconds(limits.time), 0), pdf, error);
  if (!child) return {TextLayer::Kind::Failed, "the PDF reader could not be started: " + error};

  // One deadline covers the tag and the whole body, and it starts only once the worker has been
  // had.
  const auto deadline = Clock::now() + limits.time;
  std::uint8_t tag = 0;
  std::string body;
  Read read = child->read_exact(&tag, 1, deadline);
  if (read == Read::Done) {
    if (tag == pdf_worker::Text)
      read = read_body(*child, body, pdf_worker::kMaxText, deadline);
    else if (tag == pdf_worker::Failed)
      read = read_body(*child, body, pdf_worker::kMaxMessage, deadline);
    else
      read = Read::Ended;
  }
  // A crash, a timeout, an unknown tag and a body over its cap all end here, without telling them
  // apart.
  if (read != Read::Done) return {TextLayer::Kind::Aborted, {}};
  // A complete answer stands even if the worker fails while it shuts down.
  if (tag == pdf_worker::Failed) return {TextLayer::Kind::Failed, std::move(body)};
  return {TextLayer::Kind::Text, std::move(body)};
}

Result<std::string> page_text(std::span<const std::uint8_t> pdf, std::size_t max_pages,
                              const WorkerLimits& limits) {
  if (max_pages == 0) return std::string();
  if (pdf.empty() || pdf.size() > pdf_worker::kMaxInput)
    return std::unexpected(Error{"couldn't read the PDF"});
  // Keeps the CPU time product in start_page_job small: at 120 seconds a page it stays near 12
  // million.
  max_pages = std::min<std::size_t>(max_pages, 100'000);
  // Taken before the worker starts, so the start and the recognition between frames count against
  // the document too.
  const auto document_deadline = Clock::now() + limits.document;
  auto child = start_page_job(pdf_worker::kPagesJob, pdf, max_pages, limits);
  if (!child) return std::unexpected(child.error());

  std::vector<std::string> texts;
  std::vector<std::uint8_t> pixels;
  for (std::size_t frames = 0;; ++frames) {
    auto [read, tag, deadline] = next_frame(*child, limits, document_deadline);
    // After max_pages frames only End may follow. With max_pages 2, frames 0 and 1 may be pages
    // and frame 2 has to be End.
    if (read == Read::Done && frames >= max_pages && tag != pdf_worker::End) read = Read::Ended;
    if (read == Read::Done && tag == pdf_worker::End) break;
    // A skipped page has no body to read, but it still counts as a frame.
    if (read == Read::Done && tag == pdf_worker::Skipped) continue;
    if (read == Read::Done && tag == pdf_worker::Failed) {
      std::string message;
      read = read_body(*child, message, pdf_worker::kMaxMessage, deadline);
      if (read == Read::Done) return std::unexpected(Error{std::move(message)});
    } else if (read == Read::Done && tag == pdf_worker::Page) {
      std::uint8_t header[12];
      read = child->read_exact(header, 12, deadline);
      // These values are used only after the read is found to be Done, and the sides are checked
      // before they size the buffer.
      const std::uint32_t width = u32(header), height = u32(header + 4), dots = u32(header + 8);
      if (read == Read::Done && (width == 0 || height == 0 || width > pdf_worker::kMaxSide ||
                                 height > pdf_worker::kMaxSide))
        read = Read::Ended;
      if (read == Read::Done) {
        pixels.resize(static_cast<std::size_t>(width) * height);
        read = child->read_exact(pixels.data(), pixels.size(), deadline);
      }
      if (read == Read::Done) {
        // One grey byte per pixel with no padding, so the stride equals the width. The raster only
        // points into pixels, which the next page overwrites.
        ocr::Raster raster{width, height, 1, width, pixels, std::min<std::uint32_t>(dots, 200)};
        auto text = ocr::recognize(raster);
        // One page that can't be recognised fails the whole document; texts already gathered are
        // dropped.
        if (!text) return std::unexpected(text.error());
        // Trimming only decides whether the page shows any text; the text is kept as recognised.
        if (!trimmed(*text).empty()) texts.push_back(std::move(*text));
        continue;
      }
    } else if (read == Read::Done) {
      read = Read::Ended;
    }
    // Reached only by failures, since each good frame has already continued, left the loop or
    // returned.
    if (read == Read::TimedOut) return std::unexpected(Error{kTooSlow});
    return std::unexpected(Error{kDamaged});
  }

  std::string joined;
  for (const auto& text : texts) {
    if (!joined.empty()) joined += "\n\n";
    joined += text;
  }
  return joined;
}

Result<Preview> preview(std::span<const std::uint8_t> pdf, std::size_t max_pages, const WorkerLimits& limits) {
  if (pdf.empty() || pdf.size() > pdf_worker::kMaxInput) return std::unexpected(Error{"couldn't read the PDF"});
  // Comes before the worker, so a failure here starts no process.
  if (auto started = picture::start_vips(); !started) return std::unexpected(started.error());
  max_pages = std::min<std::size_t>(max_pages, 100);
  const auto document_deadline = Clock::now() + limits.document;
  auto child = start_page_job(pdf_worker::kPreviewJob, pdf, max_pages, limits);
  if (!child) return std::unexpected(child.error());

  Preview out;
  std::vector<std::uint8_t> pixels;
  // The count comes first, then one frame per page.
  for (std::size_t frames = 0;; ++frames) {
    auto [read, tag, deadline] = next_frame(*child, limits, document_deadline);
    const bool first = frames == 0;
    if (read == Read::Done && first && tag == pdf_worker::Failed) {
      std::string message;
      read = read_body(*child, message, pdf_worker::kMaxMessage, deadline);
      if (read == Read::Done) return std::unexpected(Error{std::move(message)});
    } else if (read == Read::Done && first != (tag == pdf_worker::Count)) {
      // Refuses both a first frame that isn't the count and a count that comes later.
      read = Read::Ended;
    } else if (read == Read::Done && first) {
      std::uint8_t count[4] = {};
      read = child->read_exact(count, 4, deadline);
      if (read == Read::Done) {
        out.pages = u32(count);
        continue;
      }
    } else if (read == Read::Done && frames > max_pages + 1) {
      // With max_pages 3, frame 0 is the count, frames 1 to 3 are pages and frame 4 is End; frame
      // 5 is always refused.
      read = Read::Ended;
    } else if (read == Read::Done && tag == pdf_worker::End) {
      return out;
    } else if (read == Read::Done && tag == pdf_worker::Skipped) {
      continue;
    } else if (read == Read::Done && tag == pdf_worker::Colour) {
      std::uint8_t header[8] = {};
      read = child->read_exact(header, 8, deadline);
      const std::uint32_t width = u32(header), height = u32(header + 4);
      if (read == Read::Done && (width == 0 || height == 0 || width > pdf_worker::kPreviewSide ||
                                 height > pdf_worker::kPreviewSide || frames > max_pages))
        read = Read::Ended;
      if (read == Read::Done) {
        // Three bytes per pixel, with no padding between rows.
        pixels.resize(std::size_t{width} * height * 3);
        read = child->read_exact(pixels.data(), pixels.size(), deadline);
      }
      if (read == Read::Done) {
        auto png = picture::png(width, height, pixels);
        if (!png) return std::unexpected(png.error());
        // The count took frame 0 and a skipped page uses up a frame, so the frame index is the
        // page number: count, Skipped, Colour shows page 2.
        out.shown.push_back({static_cast<std::uint32_t>(frames), width, height, std::move(*png)});
        continue;
      }
    } else if (read == Read::Done) {
      read = Read::Ended;
    }
    if (read == Read::TimedOut) return std::unexpected(Error{kTooSlow});
    return std::unexpected(Error{kDamaged});
  }
}

// Helper::start puts kArgument right after the program name and the mode after it. With other
// arguments this returns and main goes on.
void serve_worker_if_asked(int argc, char** argv) {
  if (argc >= 2 && argv[1] && argv[1] == pdf_worker::kArgument) pdf_worker::serve(argc, argv);
}

}  // namespace pemrik_apple::pdf

namespace pemrik_apple::mac {

// Runs with the default WorkerLimits: 120 seconds a page and five minutes for the document.
Result<std::string> pdf_page_text(std::span<const std::uint8_t> pdf, std::size_t max_pages) {
  return pdf::page_text(pdf, max_pages);
}

}  // namespace pemrik_apple::mac
