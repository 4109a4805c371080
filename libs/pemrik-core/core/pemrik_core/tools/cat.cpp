#include "pemrik_core/tools/cat.hpp"

#include "pemrik_core/files.hpp"
#include "pemrik_core/unicode.hpp"

#include "pemrik_core/extract/budget.hpp"
#include "pemrik_core/extract/encoding.hpp"
#include "pemrik_core/extract/kind.hpp"
#include "pemrik_core/in_place/linked_files.hpp"
#include "pemrik_core/live/cache.hpp"
#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core/walk/text_source.hpp"
#include "pemrik_core/walk/walk.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pemrik_core::tools {
namespace fs = std::filesystem;
namespace {

// The byte length of a line's first `kCatLineCharacters` UTF-8 characters, and whether it
// holds more than that. A line of no more bytes than that holds no more characters either.
std::size_t shown_bytes_of(std::string_view line, bool& cut) {
  cut = false;
  if (line.size() <= kCatLineCharacters) return line.size();
  std::size_t characters = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
    if (characters == kCatLineCharacters) {
      cut = true;
      return i;
    }
    ++characters;
  }
  return line.size();
}

}  // namespace

walk::CatResult window(std::string_view text, std::uint64_t offset, std::uint64_t limit) {
  // Lines end at each line feed; text after the last one is a line of its own.
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  walk::CatResult out;
  for (const char* at = begin;
       at < end && (at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)))); ++at)
    ++out.total_lines;
  if (!text.empty() && text.back() != '\n') ++out.total_lines;
  out.start_line = offset == 0 ? 1 : offset;
  if (limit == 0) limit = kCatDefaultLines;
  if (out.start_line > out.total_lines) return out;
  // The lines before the window are only passed over.
  const char* at = begin;
  for (std::uint64_t skipped = 1; skipped < out.start_line; ++skipped)
    at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at))) + 1;
  // A window that runs to the text's end shows at most the rest of it and an ellipsis a line.
  const std::uint64_t left = out.total_lines - out.start_line + 1;
  const auto most = static_cast<std::size_t>(std::min({limit, left, kCatDefaultLines}));
  const std::size_t rest = std::min<std::size_t>(static_cast<std::size_t>(end - at), kCatShownBytes);
  out.reserve(most, most == left ? rest + 3 * most : 0);
  std::uint64_t shown_bytes = 0;
  while (at < end && out.line_count() < limit) {
    const char* feed = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    std::string_view line(at, static_cast<std::size_t>((feed ? feed : end) - at));
    if (feed && line.ends_with('\r')) line.remove_suffix(1);
    bool cut = false;
    const std::size_t kept = shown_bytes_of(line, cut);
    shown_bytes += kept + (cut ? 3 : 0);
    if (shown_bytes > kCatShownBytes && out.line_count() > 0) break;
    out.add_line(line.substr(0, kept), cut);
    at = feed ? feed + 1 : end;
  }
  out.truncated = out.start_line - 1 + out.line_count() < out.total_lines;
  return out;
}

namespace {

struct Readable {
  VPath path;
  fs::path real;
  disk::Metadata metadata;  // read beneath the root on the way down
};

Result<Readable> readable(const Drive& drive, const Access& access, const VPath& requested) {
  auto resolved = disk::resolve_with_metadata(drive.disk(), requested);
  if (!resolved || !access.can_read_in(drive, resolved->path)) return fail(disk::not_found(requested));
  fs::path real = drive.os_path(resolved->path);
  const auto& metadata = resolved->metadata;
  if (!metadata) return fail(disk::not_found(requested));
  if (metadata->is_folder()) return fail(error::IsAFolder{requested.str()});
  if (!metadata->is_file()) return fail(disk::not_found(requested));
  if (walk::is_album_name(resolved->path.name())) return fail(error::IsAFolder{requested.str()});
  return Readable{std::move(resolved->path), std::move(real), *metadata};
}

}  // namespace

Result<std::pair<VPath, fs::path>> readable_file(const Drive& drive, const Access& access, const VPath& requested) {
  auto found = readable(drive, access, requested);
  if (!found) return fail(found.error());
  return std::pair<VPath, fs::path>{std::move(found->path), std::move(found->real)};
}

Result<std::string> linked_text_now(const Drive& drive, const VPath& path, const fs::path& real) {
  const auto target = walk::text_target_with(drive, path, real, true);
  if (!target) {
    if (extract::classify(real) == extract::FileKind::Recording) {
      const auto metadata = disk::metadata(drive.disk(), real, true);
      if (!metadata || metadata->size <= extract::kMaxDocument)
        return fail(error::NotReadYet{fmt::format(
            "{} is a recording: its transcript is made in the background. Try again later, or use get_original "
            "for the file itself.",
            path.str())});
    }
    return fail(error::NoText{path.str()});
  }
  if (!target->extracted && !target->file.native().starts_with(drive.root().native() + "/")) {
    // A file read in place is opened without following any link on its way, so that a
    // folder swapped for a link after the checks above cannot lead the read elsewhere.
    auto opened = files::open_without_links(target->file);
    if (!opened) return fail(opened.error());
    const files::Stamp seen = files::stamp_of(opened->get());
    if (seen.size > kCatReadBytes)
      return fail(error::Live{fmt::format(
          "{} is too big to read here ({} MB; the most is {} MB): use get_original for the file itself", path.str(),
          seen.size / 1'048'576, kCatReadBytes / 1'048'576)});
    auto bytes = files::read_up_to(opened->get(), kCatReadBytes);
    if (!bytes) return fail(bytes.error());
    if (auto older = extract::older_encoding_of(*bytes)) return std::move(*older);
    return unicode::valid_utf8(*bytes);
  }
  if (!target->extracted) {
    const auto metadata = disk::metadata(drive.disk(), target->file, true);
    if (!metadata) return fail(Error::from_errno(errno == 0 ? ENOENT : errno));
    if (metadata->size > kCatReadBytes)
      return fail(error::Live{fmt::format(
          "{} is too big to read here ({} MB; the most is {} MB): use get_original for the file itself", path.str(),
          metadata->size / 1'048'576, kCatReadBytes / 1'048'576)});
    if (auto older = extract::older_encoding_text(target->file, drive.root())) return std::move(*older);
  }
  auto bytes = disk::read_start(drive.disk(), target->file, kCatReadBytes);
  if (!bytes) return fail(bytes.error());
  return unicode::valid_utf8(*bytes);
}

Result<walk::CatResult> cat(const Drive& drive, const Access& access, const VPath& requested, std::uint64_t offset,
                      std::uint64_t limit) {
  std::string text;
  VPath shown_path;
  walk::TextSource source = walk::TextSource::Original;
  // A file the app may read, spelled as on disk, is opened at once and read from the
  // descriptor its checks were made on; anything else is found name by name.
  std::optional<disk::OpenedFile> opened;
  if (!walk::is_album_name(requested.name()) && access.can_read_in(drive, requested))
    opened = disk::open_file_as_spelled(drive.disk(), requested);
  auto file = opened ? Result<Readable>(Readable{requested, drive.os_path(requested), opened->metadata})
                     : readable(drive, access, requested);
  if (file) {
    const auto target = walk::text_target_with(drive, file->path, file->real, false, file->metadata);
    if (!target) return fail(error::NoText{file->path.str()});
    auto bytes = opened && !target->extracted ? disk::read_start(*opened, kCatReadBytes)
                                              : disk::read_start(drive.disk(), target->file, kCatReadBytes);
    if (!bytes) return fail(bytes.error());
    text = extract::decode_text(*bytes);
    source = target->extracted ? walk::TextSource::Extracted : walk::TextSource::Original;
    shown_path = std::move(file->path);
  } else {
    if (!file.error().is<error::NotFound>()) return fail(file.error());
    auto live = live::live_path(drive, requested);
    if (!live || !access.can_read_in(drive, live->path)) return fail(disk::not_found(requested));
    if (live->names.empty()) return fail(error::IsAFolder{live->path.str()});
    const auto& source_of = *live->mount.source;
    auto item = live::stat_live(source_of, live->names);
    if (!item) return fail(item.error());
    if (!item->is_file) return fail(error::IsAFolder{live->path.str()});
    std::optional<fs::path> local = source_of.local_file(live->names);
    // Files behind linked folders are read in place; other live items through the cache.
    if (local) {
      const auto settings = drive.config();
      if (!settings || !in_place::folder_link(*settings, live->mount.at)) local.reset();
    }
    if (local) {
      auto read = linked_text_now(drive, live->path, *local);
      if (!read) return fail(read.error());
      text = std::move(*read);
    } else {
      // Shown as read from the service just now, so it is: a document deleted there is not
      // served from the cache.
      auto doc = live::read_fresh(source_of, live->names);
      if (!doc) return fail(doc.error());
      text = std::move(doc->text);
    }
    source = walk::TextSource::Live;
    shown_path = live->path;
  }
  walk::CatResult out = window(text, offset, limit);
  out.path = std::move(shown_path);
  out.source = source;
  return out;
}

}  // namespace pemrik_core::tools
