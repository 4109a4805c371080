#include "pemrik_core/photos/previews.hpp"

#include "pemrik_core/cloud_store/keys.hpp"
#include "pemrik_core/cloud_store/links.hpp"
#include "pemrik_core/disk.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/standins.hpp"

#include "pemrik_apple/picture.hpp"

#include <vips/vips.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <ctime>
#include <map>
#include <mutex>

namespace pemrik_core::photos {
namespace {

namespace fs = std::filesystem;

constexpr int kQualities[] = {80, 65, 50, 35};

std::uint32_t fit_side(double side) { return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(side))); }

// The sides that fit width × height into the box, the picture's shape kept.
std::array<std::uint32_t, 2> fitted(std::uint32_t width, std::uint32_t height, std::uint32_t box_width, std::uint32_t box_height) {
  const double factor = std::min(double(box_width) / width, double(box_height) / height);
  return {fit_side(width * factor), fit_side(height * factor)};
}

Result<std::string> encode(const Picture& rgb, int quality) {
  VipsImage* image = vips_image_new_from_memory(rgb.pixels.data(), rgb.pixels.size(), int(rgb.width), int(rgb.height), 3,
                                                VIPS_FORMAT_UCHAR);
  if (!image) {
    vips_error_clear();
    return fail(error::Import{"couldn't write the preview's JPEG"});
  }
  void* buffer = nullptr;
  std::size_t length = 0;
  const int failed = vips_jpegsave_buffer(image, &buffer, &length, "Q", quality, "strip", TRUE, nullptr);
  g_object_unref(image);
  if (failed) {
    std::string reason = vips_error_buffer();
    vips_error_clear();
    return fail(error::Import{"couldn't write the preview's JPEG: " + reason});
  }
  std::string bytes(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return bytes;
}

// The preview file of a content id, checked to stay in the drive folder.
Result<fs::path> preview_file(const Drive& drive, const std::string& content_id) {
  const std::string name = content_id + ".jpg";
  if (auto checked = vpath::check_component(name, name); !checked) return fail(checked.error());
  const fs::path file = drive.program_folder() / "previews" / name;
  if (auto inside = cloud_store::no_links(drive.root(), file); !inside) return fail(inside.error());
  return file;
}

Error missing(const VPath& path) { return error::NotFound{path.str()}; }

// A preview is a JPEG of at most 512 × 512 pixels; far more than one can be.
constexpr std::uint64_t kLongestPreview = 16ull << 20;

// The content ids of photos already hashed in this process, by what identifies the file's
// content without reading it: a file rewritten in any way gets a new change time.
struct SeenFile {
  std::uint64_t device, inode, size;
  std::int64_t modified_seconds;
  std::int32_t modified_nanos;
  std::int64_t changed_ns;
  auto operator<=>(const SeenFile&) const = default;
};
constexpr std::size_t kRememberedIds = 65536;
constexpr std::int64_t kQuietNs = 1'000'000'000;
std::mutex remembered_lock;
std::map<SeenFile, std::string>& remembered_ids() {
  static std::map<SeenFile, std::string> ids;
  return ids;
}

Result<std::string> content_id_of(const fs::path& file, const disk::Metadata& seen) {
  const SeenFile key{seen.device, seen.inode, seen.size, seen.modified_seconds, seen.modified_nanos, seen.changed_ns};
  {
    std::lock_guard hold(remembered_lock);
    if (auto found = remembered_ids().find(key); found != remembered_ids().end()) return found->second;
  }
  auto computed = hash::file_sha256(file);
  if (!computed) return fail(computed.error());
  // A file written again within one tick of the clock may keep its times: only a file left
  // alone since well before this reading is remembered.
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (seen.changed_ns + kQuietNs >= std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec) return computed;
  std::lock_guard hold(remembered_lock);
  auto& ids = remembered_ids();
  if (ids.size() >= kRememberedIds) ids.clear();
  ids.insert_or_assign(key, *computed);
  return computed;
}

}  // namespace

Picture thumbnail(const Picture& picture, std::uint32_t width, std::uint32_t height) {
  Picture out{width, height, 3, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
  const std::size_t bands = picture.bands;
  // Source columns and rows of each target one: a partition when reducing.
  const auto spans = [](std::uint32_t from, std::uint32_t to) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans(to);
    for (std::uint32_t t = 0; t < to; ++t) {
      const auto start = static_cast<std::uint32_t>(std::uint64_t{t} * from / to);
      const auto end = std::max(start + 1, static_cast<std::uint32_t>(std::uint64_t{t + 1} * from / to));
      spans[t] = {start, std::min(end, from)};
    }
    return spans;
  };
  const auto columns = spans(picture.width, width);
  const auto rows = spans(picture.height, height);
  std::vector<std::uint64_t> sums(std::size_t{width} * 3);
  for (std::uint32_t ty = 0; ty < height; ++ty) {
    std::fill(sums.begin(), sums.end(), 0);
    const auto [y0, y1] = rows[ty];
    for (std::uint32_t y = y0; y < y1; ++y) {
      const std::uint8_t* row = picture.pixels.data() + std::size_t{y} * picture.width * bands;
      for (std::uint32_t tx = 0; tx < width; ++tx) {
        std::uint64_t* sum = &sums[std::size_t{tx} * 3];
        for (std::uint32_t x = columns[tx].first; x < columns[tx].second; ++x) {
          const std::uint8_t* pixel = row + std::size_t{x} * bands;
          if (bands >= 3) {
            sum[0] += pixel[0];
            sum[1] += pixel[1];
            sum[2] += pixel[2];
          } else {
            sum[0] += pixel[0];
            sum[1] += pixel[0];
            sum[2] += pixel[0];
          }
        }
      }
    }
    std::uint8_t* target = out.pixels.data() + std::size_t{ty} * width * 3;
    for (std::uint32_t tx = 0; tx < width; ++tx) {
      const std::uint64_t count = std::uint64_t{columns[tx].second - columns[tx].first} * (y1 - y0);
      for (int c = 0; c < 3; ++c) target[tx * 3 + c] = static_cast<std::uint8_t>((sums[tx * 3 + c] + count / 2) / count);
    }
  }
  return out;
}

std::array<std::uint32_t, 2> preview_size(std::uint32_t width, std::uint32_t height) {
  return fitted(width, height, kPreviewSide, kPreviewSide);
}

Result<std::string> preview_jpeg(const Picture& picture) {
  if (auto started = pemrik_apple::picture::start_vips(); !started) return fail(error::Import{started.error().sentence});
  auto [width, height] = fitted(picture.width, picture.height, kPreviewSide, kPreviewSide);
  Picture scaled = thumbnail(picture, width, height);
  for (;;) {
    for (int quality : kQualities) {
      auto bytes = encode(scaled, quality);
      if (!bytes) return fail(bytes.error());
      if (bytes->size() <= kMaxPreviewBytes) return bytes;
    }
    const auto [half_width, half_height] =
        fitted(scaled.width, scaled.height, std::max<std::uint32_t>(scaled.width, 2) / 2, std::max<std::uint32_t>(scaled.height, 2) / 2);
    scaled = thumbnail(scaled, half_width, half_height);
  }
}

Result<bool> make_preview(const Drive& drive, const VPath& path, LazyPicture* shared) {
  // Told by the extension before the path is resolved, which lists every folder on the way:
  // an import copying thousands of clips would list its folders once for each.
  if (!is_photo(path.name())) return false;
  // Nor is a file whose first bytes are no picture resolved and hashed whole: it gives no
  // preview. (A path spelled in another case than on disk is looked at once resolved.)
  if (auto opened = disk::open(drive.disk(), vpath::to_os(path, drive.root()), O_RDONLY | O_NONBLOCK | O_NOCTTY)) {
    constexpr std::uint64_t kHead = 64;
    if (auto head = files::read_up_to(opened->get(), kHead); head && no_picture_starts(path.name(), *head)) return false;
  }
  const auto resolved = disk::resolve(drive.disk(), path);
  if (!resolved) return fail(missing(path));
  const fs::path file = vpath::to_os(*resolved, drive.root());
  if (!is_photo(resolved->name())) return false;
  auto stand_in = standins::record(drive, *resolved);
  if (!stand_in) return fail(stand_in.error());
  if (*stand_in) return false;
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return fail(Error::from_errno(errno));
  if (static_cast<std::uint64_t>(info.st_size) > kMaxPhotoFile) return false;
  auto id = hash::file_sha256(file);
  if (!id) return fail(id.error());
  auto target = preview_file(drive, *id);
  if (!target) return fail(target.error());
  if (struct stat existing {}; ::stat(target->c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) return false;
  std::optional<LazyPicture> own;
  if (!shared) own.emplace(file, [](std::uint32_t width, std::uint32_t height) { return preview_size(width, height); });
  const Decoded& picture = shared ? shared->get() : own->get();
  if (!picture) return false;
  auto jpeg = preview_jpeg(*picture);
  if (!jpeg) return fail(jpeg.error());
  if (auto written = files::write_beneath(drive.root(), *target, *jpeg); !written) return fail(written.error());
  return true;
}

namespace {

// The file a preview is asked for. The window asks with the spelling its listing gave, so a
// regular file at exactly that path (reached without following any link) is the one, as
// resolving would find first; any other spelling is resolved folder by folder, which reads
// each folder's listing (a scan of a large folder's every name, on each of a folder's
// thumbnails).
std::optional<disk::Resolved> photo_file(const Drive& drive, const VPath& path) {
  if (auto seen = disk::metadata(drive.disk(), vpath::to_os(path, drive.root())); seen && seen->is_file())
    return disk::Resolved{path, seen};
  return disk::resolve_with_metadata(drive.disk(), path);
}

}  // namespace

Result<std::optional<std::string>> preview(const Drive& drive, const Access& access, const VPath& path) {
  // The photo's look and the preview's read open below one descriptor of the drive folder.
  const files::HeldRoot held(drive.root());
  const auto resolved = photo_file(drive, path);
  if (!resolved || !resolved->metadata) return fail(missing(path));
  if (!access.is_owner() && !access.can_read_in(drive, resolved->path)) return fail(missing(path));
  if (!is_photo(resolved->path.name())) return std::optional<std::string>();
  const fs::path file = vpath::to_os(resolved->path, drive.root());
  std::string id;
  // Only an empty file can be a stand-in, whose original's id the index keeps.
  std::optional<cloud_store::SavedFile> stand_in;
  if (resolved->metadata->size == 0) {
    auto recorded = standins::record(drive, resolved->path);
    if (!recorded) return fail(recorded.error());
    stand_in = std::move(*recorded);
  }
  if (stand_in) {
    id = stand_in->hash;
  } else {
    auto computed = content_id_of(file, *resolved->metadata);
    if (!computed) return fail(computed.error());
    id = std::move(*computed);
  }
  auto name = vpath::check_component(id + ".jpg", id + ".jpg");
  if (!name) return fail(name.error());
  // Opened below the drive folder without following links on the way.
  auto bytes = files::read_start_beneath(drive.root(), drive.program_folder() / "previews" / (id + ".jpg"), kLongestPreview);
  if (!bytes) {
    const auto* io = bytes.error().get_if<error::Io>();
    if (io && io->code == std::errc::no_such_file_or_directory) return std::optional<std::string>();
    return fail(bytes.error());
  }
  return std::move(*bytes);
}

}  // namespace pemrik_core::photos
