/*
 * Turns one candidate into a file to read or a string already decoded, depending on whether its
 * real path lies under the drive root. Outside the root it also counts documents not read yet and
 * tries an older encoding, noting both in `noted`, which several threads may share.
 */
#include "pemrik_core/search/linked_text.hpp"

#include "pemrik_core/extract/budget.hpp"
#include "pemrik_core/extract/encoding.hpp"
#include "pemrik_core/in_place/reading.hpp"
#include "pemrik_core/walk/text_source.hpp"
#include "pemrik_core/walk/walk.hpp"

namespace pemrik_core::search {
namespace fs = std::filesystem;
namespace {


bool under(const fs::path& path, const fs::path& root) {
  const std::string& p = path.native();
  const std::string& r = root.native();
  // The prefix must end at a separator: root /a/b takes /a/b and /a/b/c but not /a/bc, whose next
  // character is c.
  return p.starts_with(r) && (p.size() == r.size() || p[r.size()] == '/' || r.ends_with('/'));
}

}  // namespace

std::optional<GrepText> search_text(const Drive& drive, const VPath& path, const fs::path& real, ReadInPlace& noted) {
  if (under(real, drive.root())) {
    auto target = walk::text_target_with(drive, path, real, false);
    if (!target) return std::nullopt;
    return GrepText{std::move(target->file)};
  }
  // Read in place, within a reading scope of the thread that reads it.
  in_place::Reading scope;
  const std::uint64_t before = in_place::Reading::not_read_yet();
  auto target = walk::text_target_with(drive, path, real, false);
  // Added before the null check, so a document that gives no target is still counted.
  if (const std::uint64_t unread = in_place::Reading::not_read_yet() - before) noted.not_read_yet += unread;
  if (!target) return std::nullopt;
  if (!target->extracted) {
    if (auto older = extract::older_encoding_text(target->file, drive.root())) {
      const auto metadata = disk::Metadata::of(target->file, true);
      if (metadata && metadata->size > extract::kMaxDocument) noted.cut = true;
      return GrepText{std::in_place_type<std::string>, std::move(*older)};
    }
  }
  return GrepText{std::move(target->file)};
}

}  // namespace pemrik_core::search
