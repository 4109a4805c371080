#include "pemrik_apple/pdf_worker.hpp"

#include "pemrik_apple/pdf.hpp"

#include "pemrik_first_use/load.hpp"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define PEMRIK_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PEMRIK_UNDER_SANITIZER 1
#endif
#endif

namespace pemrik_apple::pdf_worker {

namespace {

[[noreturn]] void quit(int status) {
  std::_Exit(status);
}

void write_all(const void* data, std::size_t size) {
  const auto* at = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    ssize_t n = ::write(1, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) quit(3);  // the parent went away
    at += n;
    size -= static_cast<std::size_t>(n);
  }
}

void write_u32(std::uint32_t value) {
  std::uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  write_all(bytes, 4);
}

void write_u64(std::uint64_t value) {
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  write_all(bytes, 8);
}

void send_tag(Tag tag) {
  std::uint8_t byte = tag;
  write_all(&byte, 1);
}

void send_text(Tag tag, std::string_view text) {
  send_tag(tag);
  write_u64(text.size());
  write_all(text.data(), text.size());
}

std::uint64_t number(std::string_view text) {
  std::uint64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

void apply_limits(std::uint64_t cpu_seconds, std::uint64_t memory) {
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  if (cpu_seconds > 0) {
    rlimit cpu{cpu_seconds, cpu_seconds + 1};
    setrlimit(RLIMIT_CPU, &cpu);
  }
#ifndef PEMRIK_UNDER_SANITIZER
  if (memory > 0) {
    rlimit space{memory, memory};
    setrlimit(RLIMIT_AS, &space);
  }
#else
  (void)memory;
#endif
}

void misbehave_if_asked(std::string_view fault) {
  if (fault == "crash" || fault == "crash-at-once") std::raise(SIGSEGV);
  if (fault == "hang")
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  if (fault == "allocate") {
    // Fails only under the memory limit, like a PDF that needs more than it may have.
    void* space = std::malloc(std::size_t{4} << 30);
    if (!space) std::abort();
    std::free(space);
  }
}

std::vector<char> read_input() {
  std::vector<char> data;
  std::size_t used = 0;
  for (;;) {
    if (data.size() - used < 65536) data.resize(std::max<std::size_t>(data.size() * 2, 1 << 20));
    ssize_t n = ::read(0, data.data() + used, data.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) quit(4);
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
    if (used > kMaxInput) quit(5);
  }
  data.resize(used);
  return data;
}

std::unique_ptr<poppler::document> open(const std::vector<char>& data) {
  if (data.empty()) return nullptr;
  return std::unique_ptr<poppler::document>(
      poppler::document::load_from_raw_data(data.data(), static_cast<int>(data.size())));
}

void trim_end(std::string& text) {
  while (!text.empty() && std::strchr(" \t\r\n\f\v", text.back())) text.pop_back();
}

bool blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::strchr(" \t\r\n\f\v", c) != nullptr; });
}

// The text layer: pages in order, each without its trailing white space, pages with text
// separated by a blank line, as the recognised pages are.
void text_job(const std::vector<char>& data) {
  auto document = open(data);
  if (!document) return send_text(Failed, "the file is damaged or isn't a PDF");
  if (document->is_locked()) return send_text(Failed, "it's protected with a password");
  std::string text;
  const int pages = document->pages();
  for (int index = 0; index < pages; ++index) {
    std::unique_ptr<poppler::page> page(document->create_page(index));
    if (!page) continue;
    poppler::byte_array utf8 =
        page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    std::string page_text(utf8.begin(), utf8.end());
    trim_end(page_text);
    if (blank(page_text)) continue;
    if (!text.empty()) text += "\n\n";
    text += page_text;
    if (text.size() >= kMaxText) {
      text.resize(kMaxText);
      break;
    }
  }
  send_text(Text, text);
}

void pages_job(const std::vector<char>& data, std::uint64_t max_pages) {
  auto document = open(data);
  if (!document || document->is_locked()) return send_text(Failed, "couldn't read the PDF");
  poppler::page_renderer renderer;
  renderer.set_image_format(poppler::image::format_gray8);
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  renderer.set_paper_color(0xffffffff);
  const std::uint64_t count = std::min<std::uint64_t>(max_pages, document->pages());
  for (std::uint64_t index = 0; index < count; ++index) {
    std::unique_ptr<poppler::page> page(document->create_page(static_cast<int>(index)));
    if (!page) {
      send_tag(Skipped);
      continue;
    }
    poppler::rectf box = page->page_rect(poppler::media_box);
    auto size = pdf::render_size(box.width(), box.height());
    if (!size) {
      send_tag(Skipped);
      continue;
    }
    // The page is drawn upright (its own rotation applied), at the chosen resolution; the
    // bitmap is cut to the computed size so that rounding never exceeds the bounds.
    const double dots = size->scale * 72.0;
    poppler::image image = renderer.render_page(page.get(), dots, dots);
    if (!image.is_valid() || image.width() <= 0 || image.height() <= 0) {
      send_tag(Skipped);
      continue;
    }
    const std::uint32_t longest = std::max(size->width, size->height);
    const auto width = std::min<std::uint32_t>(static_cast<std::uint32_t>(image.width()), longest);
    const auto height = std::min<std::uint32_t>(static_cast<std::uint32_t>(image.height()), longest);
    send_tag(Page);
    write_u32(width);
    write_u32(height);
    write_u32(static_cast<std::uint32_t>(std::lround(dots)));
    const char* rows = image.const_data();
    for (std::uint32_t row = 0; row < height; ++row)
      write_all(rows + static_cast<std::size_t>(row) * image.bytes_per_row(), width);
  }
  send_tag(End);
}

// The first pages in colour for the window's preview, each drawn upright on white at the
// preview's size.
void preview_job(const std::vector<char>& data, std::uint64_t max_pages) {
  auto document = open(data);
  if (!document) return send_text(Failed, "the file is damaged or isn't a PDF");
  if (document->is_locked()) return send_text(Failed, "it's protected with a password");
  const int pages = std::max(0, document->pages());
  send_tag(Count);
  write_u32(static_cast<std::uint32_t>(pages));
  poppler::page_renderer renderer;
  renderer.set_image_format(poppler::image::format_rgb24);
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  renderer.set_paper_color(0xffffffff);
  const std::uint64_t count = std::min<std::uint64_t>(max_pages, static_cast<std::uint64_t>(pages));
  for (std::uint64_t index = 0; index < count; ++index) {
    std::unique_ptr<poppler::page> page(document->create_page(static_cast<int>(index)));
    auto size = page ? pdf::render_size(page->page_rect(poppler::media_box).width(),
                                        page->page_rect(poppler::media_box).height(), kPreviewSide, kPreviewDots)
                     : std::nullopt;
    if (!size) {
      send_tag(Skipped);
      continue;
    }
    const double dots = size->scale * 72.0;
    poppler::image image = renderer.render_page(page.get(), dots, dots);
    if (!image.is_valid() || image.format() != poppler::image::format_rgb24 || image.width() <= 0 ||
        image.height() <= 0) {
      send_tag(Skipped);
      continue;
    }
    // The library may round to a pixel past the bound; the picture is cut to it.
    const auto width = std::min<std::uint32_t>(static_cast<std::uint32_t>(image.width()), kPreviewSide);
    const auto height = std::min<std::uint32_t>(static_cast<std::uint32_t>(image.height()), kPreviewSide);
    send_tag(Colour);
    write_u32(width);
    write_u32(height);
    const char* rows = image.const_data();
    for (std::uint32_t row = 0; row < height; ++row)
      write_all(rows + static_cast<std::size_t>(row) * image.bytes_per_row(), std::size_t{width} * 3);
  }
  send_tag(End);
}

void silent(const std::string&, void*) {}

// Why the helper could not load the PDF library, for its workers to answer; empty when it did.
std::string& unloadable() {
  static std::string sentence;
  return sentence;
}

// One worker, forked by the helper: standard input holds the PDF, standard output takes
// the frames.
[[noreturn]] void work(const std::vector<std::string_view>& fields) {
  std::signal(SIGCHLD, SIG_DFL);
  std::signal(SIGPIPE, SIG_DFL);
  if (fields.size() < 5) quit(2);
  apply_limits(number(fields[1]), number(fields[2]));
  if (!unloadable().empty()) {
    send_text(Failed, unloadable());
    quit(0);
  }
  poppler::set_debug_error_function(silent, nullptr);
  std::vector<char> data = read_input();
  misbehave_if_asked(fields[4]);
  if (fields[0] == kTextJob)
    text_job(data);
  else if (fields[0] == kPagesJob)
    pages_job(data, number(fields[3]));
  else if (fields[0] == kPreviewJob)
    preview_job(data, number(fields[3]));
  else
    quit(2);
  quit(0);
}

void answer(int control, char byte, int process) {
  alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
  iovec body{&byte, 1};
  msghdr message{};
  message.msg_iov = &body;
  message.msg_iovlen = 1;
  if (process >= 0) {
    message.msg_control = space;
    message.msg_controllen = sizeof space;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &process, sizeof(int));
  }
  while (::sendmsg(control, &message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

// The helper: single-threaded, so forking it is safe; it never opens a PDF itself. It
// ends when the program that started it closes the control socket (or ends).
[[noreturn]] void help(int control) {
  std::signal(SIGCHLD, SIG_IGN);  // workers are reaped by the system
  std::signal(SIGPIPE, SIG_IGN);
  // The PDF library is opened here once, so it is open in every worker forked below instead
  // of being opened again for each file. One that can't be loaded fails each file with its
  // sentence.
  if (auto opened = pemrik_first_use::load("poppler-cpp"); opened)
    poppler::set_debug_error_function(silent, nullptr);
  else
    unloadable() = opened.error().sentence;
  answer(control, kHello, -1);
  std::vector<char> payload(4096);
  for (;;) {
    alignas(cmsghdr) char space[CMSG_SPACE(2 * sizeof(int))] = {};
    iovec body{payload.data(), payload.size()};
    msghdr message{};
    message.msg_iov = &body;
    message.msg_iovlen = 1;
    message.msg_control = space;
    message.msg_controllen = sizeof space;
    ssize_t got = ::recvmsg(control, &message, MSG_CMSG_CLOEXEC);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) quit(0);
    int handed[2] = {-1, -1};
    std::size_t count = 0;
    for (cmsghdr* part = CMSG_FIRSTHDR(&message); part; part = CMSG_NXTHDR(&message, part)) {
      if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_RIGHTS) continue;
      std::size_t fds = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < fds; ++i) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(part) + i * sizeof(int), sizeof(int));
        if (count < 2) handed[count] = fd; else ::close(fd);
        ++count;
      }
    }
    std::vector<std::string_view> fields;
    for (std::string_view rest(payload.data(), static_cast<std::size_t>(got)); !rest.empty();) {
      auto end = rest.find('\0');
      fields.push_back(rest.substr(0, end));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    pid_t pid = -1;
    if (count == 2 && (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0) pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // no worker outlives the helper
      ::close(control);
      if (::dup2(handed[0], 0) < 0 || ::dup2(handed[1], 1) < 0) quit(2);
      ::close_range(3, ~0U, 0);
      work(fields);
    }
    for (int fd : handed)
      if (fd >= 0) ::close(fd);
    bool started = pid > 0;
    int process = -1;
    if (started) {
      if (fields.size() >= 5 && fields[4] == "crash-at-once")
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      // A worker that already ended has no descriptor but has started: its pipe tells the
      // caller all. One that runs on without a descriptor could never be stopped by the
      // caller, so it is stopped here and counts as not started.
      process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
      if (process < 0 && errno != ESRCH) {
        ::kill(pid, SIGKILL);
        started = false;
      }
    }
    answer(control, started ? kStarted : kNotStarted, process);
    if (process >= 0) ::close(process);
  }
}

}  // namespace

void serve(int argc, char** argv) {
  if (argc >= 3 && std::string_view(argv[2]) == kHelperMode) help(kControlDescriptor);
  quit(2);
}

}  // namespace pemrik_apple::pdf_worker
