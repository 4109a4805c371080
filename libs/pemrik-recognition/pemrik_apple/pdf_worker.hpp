// The PDF worker: the child process that opens a PDF with the PDF library and sends back
// its text or its pages as pictures. Only pdf.cpp starts it and reads its answers; the
// answer is a series of frames, each a tag byte and its fields in little-endian order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pemrik_apple::pdf_worker {

// The arguments that make our executable the helper that forks PDF workers. Its control
// socket is descriptor 3: each request is one message of null-terminated fields (job, CPU
// seconds, address-space bytes, page limit, fault) with the input and output descriptors
// attached; the answer is one byte, kStarted with the worker's process descriptor attached
// or kNotStarted.
inline constexpr std::string_view kArgument = "--pemrik-pdf-worker";
inline constexpr std::string_view kHelperMode = "helper";
inline constexpr int kControlDescriptor = 3;
inline constexpr char kHello = 'H';  // the helper's first message, once it is ready
inline constexpr char kStarted = 'K';
// Set in the helper's environment, so that it never starts a helper of its own.
inline constexpr const char* kHelperMark = "PEMRIK_PDF_HELPER";
inline constexpr char kNotStarted = 'X';
inline constexpr std::string_view kTextJob = "text";
inline constexpr std::string_view kPagesJob = "pages";
inline constexpr std::string_view kPreviewJob = "preview";
// Set in the environment only by tests: "crash", "hang" or "allocate" (4 GiB) makes the
// worker misbehave; "crash-at-once" crashes it too, with the helper waiting 300 ms before it
// takes the worker's process descriptor, so the worker has ended by then. The caller reads
// it and hands it to the helper and the worker with the job.
inline constexpr const char* kFaultVariable = "PEMRIK_PDF_WORKER_FAULT";

inline constexpr std::size_t kMaxInput = std::size_t{64} << 20;
inline constexpr std::size_t kMaxText = std::size_t{64} << 20;
inline constexpr std::size_t kMaxMessage = 4096;
inline constexpr std::uint32_t kMaxSide = 3000;
// The preview's pages: at most this many pixels on the longer side, at most this resolution.
inline constexpr std::uint32_t kPreviewSide = 1600;
inline constexpr double kPreviewDots = 150;

// Text and Failed carry a 64-bit length and that many bytes; Page a 32-bit width, height
// and resolution in dots per inch, then that many rows of 8-bit grey pixels; Count the
// document's number of pages as 32 bits; Colour a 32-bit width and height, then that many
// rows of 8-bit red, green and blue pixels; Skipped and End carry nothing. The preview job
// answers Count first, then a Colour or Skipped frame per page, then End.
enum Tag : std::uint8_t {
  Text = 'T',
  Failed = 'F',
  Page = 'P',
  Count = 'N',
  Colour = 'C',
  Skipped = 'S',
  End = 'E'
};

// Serves as the helper named by the arguments after kArgument and ends the process.
[[noreturn]] void serve(int argc, char** argv);

}  // namespace pemrik_apple::pdf_worker
