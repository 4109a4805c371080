/*
 * Turns a path the user picked into image bytes with a MIME type, and writes them out as JSON for
 * the window. The checks go from cheap to costly: the picked set, the extension, a look at the
 * directory entry, then the opened file. After the open, all work goes through that one
 * descriptor, HEIC conversion included, so the picked path is not looked up again.
 */
#include "pemrik_desktop/commands/ai/picked_photos.hpp"

#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_apple/recognition.hpp"

#include "pemrik_core/faces/input.hpp"
#include "pemrik_core/unicode.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pemrik_desktop {

namespace {

constexpr std::string_view kTooLarge = "Choose a photo no larger than 20 MB.";
constexpr std::string_view kNotRegular = "Choose a photo file, not a folder or link.";
constexpr std::array<std::string_view, 10> kExtensions = {"jpg", "png", "gif", "bmp", "tif",
                                                          "jpeg", "webp", "tiff", "heic", "heif"};
// Used for the HEIC and HEIF conversion only; pictures of other formats keep their dimensions.
constexpr std::uint64_t kLongestSide = 2048;

std::string system_error_text(int code) { return err(std::error_code(code, std::system_category())); }

// The lower-cased extension of the path's last component, or empty when it has none.
std::string extension(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  // A dot at the start marks a hidden file, not an extension: "/a/.jpg" gives nothing, while
  // "/a/b.PNG" gives "png".
  if (dot == std::string_view::npos || dot == 0) return {};
  return pemrik_core::unicode::ascii_lower(name.substr(dot + 1));
}

// Owns one file descriptor and closes it at the end of the scope, so the early returns need no
// close of their own. Copies are forbidden because two owners would close the same number twice. A
// negative number, from a failed open, is left alone.
class Descriptor {
public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

private:
  int fd_;
};

}  // namespace

std::expected<PickedImage, std::string> read_picked_image_file(const std::set<std::string>& picked,
                                                               std::string_view path) {
  // The match is on the exact text, so another spelling of the same path is refused.
  if (!picked.contains(std::string(path))) return std::unexpected("Choose this photo with the file dialog first.");
  const auto kind = extension(path);
  if (std::ranges::find(kExtensions, kind) == kExtensions.end()) return std::unexpected("Choose an image file.");
  const std::string file(path);
  struct stat seen {};
  // `lstat` describes the entry itself, so a symbolic link fails the regular-file test instead of
  // being followed.
  if (::lstat(file.c_str(), &seen) != 0) return std::unexpected(system_error_text(errno));
  if (!S_ISREG(seen.st_mode)) return std::unexpected(std::string(kNotRegular));
  if (static_cast<std::uint64_t>(seen.st_size) > kMostPhotoBytes) return std::unexpected(std::string(kTooLarge));

  // The entry may be swapped for a link or a device between the look and the open: the open
  // never follows a link, and the opened file itself is checked again.
  Descriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  // O_NONBLOCK keeps the open from waiting, for example on a named pipe without a writer, so the
  // check of the opened file can turn it away.
  if (fd.get() < 0) {
    // O_NOFOLLOW reports a link in the last component as ELOOP; it gets the same message as a link
    // found by the first look.
    if (errno == ELOOP) return std::unexpected(std::string(kNotRegular));
    return std::unexpected(system_error_text(errno));
  }
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return std::unexpected(system_error_text(errno));
  if (!S_ISREG(opened.st_mode)) return std::unexpected(std::string(kNotRegular));
  if (static_cast<std::uint64_t>(opened.st_size) > kMostPhotoBytes) return std::unexpected(std::string(kTooLarge));

  std::string bytes;
  // Room for one byte more than allowed, so a file that grew after the size check shows itself:
  // 20,971,520 bytes pass, 20,971,521 are refused. Without the spare byte such a file would be cut
  // short unnoticed.
  bytes.resize(kMostPhotoBytes + 1);
  std::size_t filled = 0;
  // One `read` may return less than asked for, so the loop goes on until the end of the file or a
  // full buffer.
  while (filled < bytes.size()) {
    const auto got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error_text(errno));
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  if (bytes.size() > kMostPhotoBytes) return std::unexpected(std::string(kTooLarge));

  if (kind == "heic" || kind == "heif") {
    // Drawn from the opened file itself, so what was checked is what is converted.
    auto jpeg = pemrik_apple::mac::jpeg("/proc/self/fd/" + std::to_string(fd.get()), kLongestSide);
    if (!jpeg) return std::unexpected(jpeg.error().message());
    // The limit is applied again because the JPEG is new data whose size the earlier checks did
    // not cover.
    if (jpeg->size() > kMostPhotoBytes) return std::unexpected(std::string(kTooLarge));
    bytes = std::move(*jpeg);
  }
  // Judged from the final bytes and not the extension, so a converted photo is typed by its JPEG
  // data.
  auto mime = pemrik_core::faces::image_mime(bytes);
  if (!mime) return std::unexpected(err(mime.error()));
  return PickedImage{std::move(bytes), std::move(*mime)};
}

namespace {

Answer read_picked_image(Desktop& desktop, const Arguments& args) {
  // Copies the set; the temporary from `lock()` ends with this statement, before the slow file
  // work starts.
  std::set<std::string> picked = *desktop.state().picked.lock();
  auto image = read_picked_image_file(picked, args.get<std::string>("path"));
  if (!image) return Answer::error(image.error());
  // The bytes as an array of numbers, written straight out: a JSON value of 20 million
  // elements would take far more memory than the text.
  std::string text = "{\"bytes\":[";
  // A byte needs at most three digits and a comma, and 64 covers the keys and the type. A photo at
  // the limit reserves about 84 million characters at once instead of growing step by step.
  text.reserve(image->bytes.size() * 4 + 64);
  for (std::size_t i = 0; i < image->bytes.size(); ++i) {
    if (i) text += ',';
    // Plain `char` may be signed; without the cast, byte 0xFF could come out as -1 instead of 255.
    text += std::to_string(static_cast<unsigned char>(image->bytes[i]));
  }
  text += "],\"mime\":" + json_string(image->mime) + "}";
  return Answer::value(std::move(text));
}

}  // namespace

void add_picked_photo_commands(Bodies& bodies) { bodies.add("read_picked_image", {read_picked_image}); }

}  // namespace pemrik_desktop
