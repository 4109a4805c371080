/*
 * Turns paths, files and base64 text into checked input for the face model, and checks what the
 * model gives back. photo and photo_path settle whether a path counts and which file holds it,
 * read_photo loads the bytes under the access rules, and picture decodes them. decode_image yields
 * bytes from text instead of a file. detect_in comes last and hands out only faces that are
 * finite, of unit length and sorted. The same size limit is applied on reading, on base64 text and
 * before decoding.
 */
#include "pemrik_core/faces/input.hpp"

#include "pemrik_core/disk.hpp"
#include "pemrik_core/faces/index.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/in_place/linked_files.hpp"
#include "pemrik_core/modes.hpp"
#include "pemrik_core/unicode.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pemrik_core::faces {
namespace {

namespace fs = std::filesystem;

// Entries must be lower case and without the dot, because photo compares them with the lower-cased
// end of the name. The array size has to change together with the list.
constexpr std::array<std::string_view, 19> kExtensions = {"jpg", "jpeg", "png", "gif", "bmp", "webp", "tif",
                                                          "tiff", "heic", "heif", "avif", "dng", "cr2", "cr3",
                                                          "nef", "arw", "raf", "orf", "rw2"};

using unicode::ascii_lower;

// Gives the 6-bit value of a character, so 'b' is 1 + 26 = 27. Anything else gives -1, including
// '=', white space and the URL-style '-' and '_'.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool shown_to(const Drive& drive, const Access& access, const VPath& path) {
  return access.is_owner() || access.can_read_in(drive, path);
}

}  // namespace

// Judges by the name alone and opens no file. "a.b.JPG" counts through its last dot, while "photo"
// and "photo." do not.
bool photo(const VPath& path) {
  if (path.is_root()) return false;
  const std::string_view name = path.name();
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return false;
  const std::string extension = ascii_lower(name.substr(dot + 1));
  return std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end();
}

std::optional<fs::path> photo_path(const Drive& drive, const VPath& path, bool linked) {
  std::optional<fs::path> file;
  if (linked) {
    file = in_place::local_file(drive, path);
  } else {
    const auto resolved = disk::resolve(drive.disk(), path);
    // The path must already be spelled as it resolves. read_photo therefore passes the resolved
    // path and not the one it was asked for.
    if (!resolved || resolved->names() != path.names()) return std::nullopt;
    file = drive.os_path(path);
  }
  if (!file) return std::nullopt;
  struct stat info {};
  if (::lstat(file->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return file;
}

Result<std::string> read_photo(const Drive& drive, const Access& access, const VPath& asked) {
  if (!shown_to(drive, access, asked)) return fail(disk::not_found(asked));
  const auto resolved = disk::resolve(drive.disk(), asked);
  const VPath path = resolved.value_or(asked);
  // Access is checked for the asked path and again for the resolved one, which can be a different
  // path with other rules. The error names the asked path, so a refusal doesn't reveal where it
  // led.
  if (!shown_to(drive, access, path)) return fail(disk::not_found(asked));
  const auto file = photo_path(drive, path, !resolved);
  if (!file) return fail(disk::not_found(path));
  struct stat info {};
  if (::lstat(file->c_str(), &info) != 0) return fail(Error::from_errno(errno));
  if (!S_ISREG(info.st_mode)) return fail(disk::not_found(path));
  if (static_cast<std::uint64_t>(info.st_size) > kMaxPhoto) return fail(error(kTooLarge));
  // O_NOFOLLOW makes the open fail if a link has taken the file's place since the lstat.
  const files::Descriptor fd(::open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return fail(Error::from_errno(errno));
  // The extra byte lets an unchanged file end without growing the buffer: 10 bytes get room for
  // 11, the first read can fill 10 and the next returns 0.
  std::string bytes(static_cast<std::size_t>(info.st_size) + 1, '\0');
  std::size_t filled = 0;
  // Reads at most one byte past the limit, however much the file grew since it was measured.
  for (;;) {
    if (filled == bytes.size()) {
      // A full buffer above the limit already proves the file too large, so reading stops and the
      // test after the loop refuses it.
      if (bytes.size() > kMaxPhoto) break;
      bytes.resize(std::min<std::size_t>(kMaxPhoto + 1, bytes.size() * 2));
    }
    const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(Error::from_errno(errno));
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > kMaxPhoto) return fail(error(kTooLarge));
  bytes.resize(filled);
  return bytes;
}

// Someone other than the owner needs the path allowed and not denied, on top of the search right.
// A mode that can't be read hides the photo. Active photos are shown, and modes other than Active
// and Excluded only with include_archive.
bool visible(const Drive& drive, const Access& access, const VPath& path, bool include_archive) {
  if (!access.is_owner() && (!access.allowed_at(path) || access.denied_at(path))) return false;
  if (!access.can_search_in(drive, path, include_archive)) return false;
  const auto mode = modes::mode_of(drive, path);
  if (!mode || *mode == modes::Mode::Excluded) return false;
  return *mode == modes::Mode::Active || include_archive;
}

Result<photos::Picture> picture(std::string_view bytes) {
  if (bytes.size() > kMaxPhoto) return fail(error(kTooLarge));
  auto decoded = photos::decode_picture(bytes);
  if (!decoded) return fail(error(decoded.error()));
  return std::move(*decoded);
}

Result<std::string> image_mime(std::string_view bytes) {
  // The whole picture is decoded first, so a type is never given to bytes that merely start like a
  // photo.
  if (auto decoded = picture(bytes); !decoded) return fail(decoded.error());
  const auto starts = [&](std::string_view head) { return bytes.starts_with(head); };
  if (starts("\x89PNG\r\n\x1a\n")) return std::string("image/png");
  if (starts("\xff\xd8\xff")) return std::string("image/jpeg");
  if (starts("GIF87a") || starts("GIF89a")) return std::string("image/gif");
  // In a RIFF file bytes 4 to 7 hold a length, so the format name is looked for at byte 8.
  if (bytes.size() >= 12 && starts("RIFF") && bytes.substr(8, 4) == "WEBP") return std::string("image/webp");
  // The length 4 is given because these marks contain a zero byte, at which a plain literal would
  // be cut: "MM" would be all that is left of the second.
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))) return std::string("image/tiff");
  if (starts("BM")) return std::string("image/bmp");
  return fail(error("choose a supported photo"));
}

Result<std::string> decode_image(std::string_view text) {
  if (text.size() % 4 != 0 || text.size() > kMaxBase64) return fail(error("give a base64 photo smaller than 100 MB"));
  const Error refused = error("image must be standard base64");
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  // The decoded size is worked out before anything is allocated. The longest text allowed,
  // 139,810,136 characters, stands for 104,857,602 bytes less the padding, so it passes only with
  // two '='.
  if (text.size() / 4 * 3 - padding > kMaxPhoto) return fail(error(kTooLarge));
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    const std::size_t pads = last ? padding : 0;
    std::uint32_t group = 0;
    // Four characters fill 24 bits. "TQ==" has the values 19 and 16, giving 0x4D0000 and the
    // single byte 'M'. "TR==" gives 0x4D1000, whose leftover bits are not zero, and is refused.
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[at + k];
      if (k >= 4 - pads) {
        if (c != '=') return fail(refused);
        group <<= 6;
        continue;
      }
      const int value = base64_value(c);
      if (value < 0) return fail(refused);
      group = (group << 6) | static_cast<std::uint32_t>(value);
    }
    // Bits left over before the padding must be zero.
    if ((pads == 1 && (group & 0xff) != 0) || (pads == 2 && (group & 0xffff) != 0)) return fail(refused);
    out.push_back(static_cast<char>(group >> 16));
    if (pads < 2) out.push_back(static_cast<char>((group >> 8) & 0xff));
    if (pads < 1) out.push_back(static_cast<char>(group & 0xff));
  }
  return out;
}


// Size variants of one picture share a key: "Trip/Beach-300x200.JPG" and "trip/beach.png" both
// give "trip/beach". The end is cut only when there are digits on both sides of the x, so
// "beach-2.jpg" keeps its "-2".
std::string sizes_key(const VPath& path) {
  std::string key = unicode::lower(path.str());
  if (const auto dot = key.rfind('.'); dot != std::string::npos) key.resize(dot);
  if (const auto dash = key.rfind('-'); dash != std::string::npos) {
    const std::string_view suffix = std::string_view(key).substr(dash + 1);
    const auto x = suffix.find('x');
    const auto digits = [](std::string_view part) {
      return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (x != std::string_view::npos && digits(suffix.substr(0, x)) && digits(suffix.substr(x + 1))) key.resize(dash);
  }
  return key;
}

Result<std::vector<pemrik_embed::faces::Face>> detect_in(const pemrik_embed::faces::FaceModel& model,
                                                         const photos::Picture& picture) {
  auto found = model.faces(picture);
  if (!found) return fail(error(found.error()));
  // One invalid face refuses the whole result, so callers never get a partial list.
  const Error invalid = error("the face model returned an invalid face");
  for (auto& face : *found) {
    if (face.vector.size() != kDimensions) return fail(invalid);
    double sum = 0;
    for (const float value : face.vector) sum += static_cast<double>(value) * value;
    const double length = std::sqrt(sum);
    // A zero vector can't be scaled to length 1, and a NaN or infinite value shows up in the
    // length.
    if (sum == 0 || !std::isfinite(length) || !std::isfinite(face.score)) return fail(invalid);
    for (const float value : face.bbox)
      if (!std::isfinite(value)) return fail(invalid);
    for (const auto& point : face.landmarks)
      if (!std::isfinite(point[0]) || !std::isfinite(point[1])) return fail(invalid);
    // Each vector is scaled to length 1: values 3 and 4 with zeros elsewhere have length 5 and
    // become 0.6 and 0.8.
    for (float& value : face.vector) value = static_cast<float>(value / length);
  }
  const auto area = [](const pemrik_embed::faces::Face& face) {
    // Negative sides count as 0; otherwise -5 by -4 would pass for an area of 20. The finite
    // checks above keep NaN out of the sort, which needs a consistent order. Faces of equal area
    // stay in the model's order.
    return std::max(0.0f, face.bbox[2]) * std::max(0.0f, face.bbox[3]);
  };
  std::stable_sort(found->begin(), found->end(), [&](const auto& a, const auto& b) { return area(a) > area(b); });
  return std::move(*found);
}

}  // namespace pemrik_core::faces
