/*
 * Copies a folder tree of the computer into one folder of a vault and keeps a small JSON record of
 * which source feeds which destination. import_folder checks both ends, refuses a destination that
 * conflicts with a record, writes its own record, and then walks the tree with Copy, which hands
 * regular files to copy_one. free_destination runs the same conflict check beforehand to find a
 * usable name. A failure before the walk ends the import, while a failure on a single file becomes
 * a warning in the shared report and the walk goes on.
 */
#include "pemrik_core/ingest/folder.hpp"

#include "pemrik_core/cloud_store/links.hpp"
#include "pemrik_core/disk.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/texts.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/photos/indexing.hpp"
#include "pemrik_core/removed.hpp"
#include "pemrik_core/standins.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace pemrik_core::ingest::folder {
namespace {

// Device and inode together name one folder however its path is spelled; an inode number alone can
// repeat on another device.
struct Identity {
  dev_t device;
  ino_t inode;
  bool operator==(const Identity&) const = default;
};

// Follows links, so a link and its target give the same identity. Two absent values compare equal,
// so callers first make sure that the drive's own identity is there.
std::optional<Identity> identity(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return Identity{info.st_dev, info.st_ino};
}

// The path's components, each as valid text and folded.
std::vector<std::string> folded_parts(const fs::path& path) {
  std::vector<std::string> parts;
  for (const auto& part : path) {
    const auto text = part.string();
    // An absolute path yields "/" as its first part, and a trailing slash yields an empty last
    // one; neither names a folder, so /data/docs/ gives two parts.
    if (text.empty() || text == "/") continue;
    parts.push_back(vpath::fold(unicode::valid_utf8(text)));
  }
  return parts;
}

// Compares whole components rather than characters: /data/drive2 isn't under /data/drive, while a
// path equal to the root counts as under it. The size test must come first, because std::equal
// reads as many parts from a as b holds.
bool folded_under(const fs::path& path, const fs::path& root) {
  const auto a = folded_parts(path);
  const auto b = folded_parts(root);
  return a.size() >= b.size() && std::equal(b.begin(), b.end(), a.begin());
}

// Copies the file into the drive file `target` through its folder's descriptor
// (files::write_beneath): a folder of the drive swapped for a link fails the copy instead of
// leading it out of the drive. The copy keeps the file's modification time.
Status copy_over(const Drive& drive, const fs::path& file, const fs::path& target, const struct timespec& modified) {
  auto in = files::open(file, O_RDONLY);
  if (!in) return fail(in.error());
  const files::Fill fill = [&](int fd) -> Status {
    char buffer[1 << 16];
    while (true) {
      const auto got = ::read(in->get(), buffer, sizeof buffer);
      if (got < 0) {
        // A signal that interrupts the read isn't a failure; the same read is tried again.
        if (errno == EINTR) continue;
        return fail(Error::from_errno(errno));
      }
      if (got == 0) return {};
      if (auto put = files::write_all(fd, std::string_view(buffer, static_cast<std::size_t>(got))); !put) return put;
    }
  };
  if (auto written = files::write_beneath(drive.root(), target, fill,
                                          {.privacy = files::Privacy::Shared, .modified = modified});
      !written)
    return fail(cloud_store::beneath_failure(written.error()));
  return {};
}

// Every remembered copy, in the order the state folder lists them; a record of the older
// scheme (no destination inside) counts only for the destination its name was made from.
std::vector<Record> records(const Drive& drive, const VPath& checked) {
  std::vector<Record> out;
  const auto older_name = vpath::fold(fmt::format("folder {}.json", naming::sanitize(checked.str(), 150)));
  std::error_code ec;
  // A state folder that can't be opened sets ec and gives no records instead of an error.
  for (fs::directory_iterator it(drive.state_dir(), ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (name != unicode::valid_utf8(name) || !name.starts_with("folder ") || !name.ends_with(".json")) continue;
    auto text = files::read_whole(it->path());
    if (!text || !*text) continue;
    // With exceptions off, broken JSON parses to a discarded value, which isn't an object, so a
    // damaged record is skipped.
    const auto json = nlohmann::json::parse(**text, nullptr, false);
    if (!json.is_object()) continue;
    const auto source = json.find("source");
    if (source == json.end() || !source->is_string()) continue;
    // A record whose dest is text but doesn't parse is dropped; it doesn't fall through to the
    // match by file name.
    if (const auto dest = json.find("dest"); dest != json.end() && dest->is_string()) {
      if (auto parsed = vpath::parse(dest->get<std::string>())) out.push_back({*parsed, source->get<std::string>()});
    } else if (vpath::fold(name) == older_name) {
      out.push_back({checked, source->get<std::string>()});
    }
  }
  return out;
}

bool same_folded(const VPath& a, const VPath& b) { return vpath::fold(a.str()) == vpath::fold(b.str()); }

}  // namespace

// Folding before hashing gives spellings that fold alike the same record file, and the hash keeps
// the name short and free of slashes however deep the destination lies.
std::string record_name(const VPath& destination) {
  return fmt::format("folder {}.json", hash::fnv1a_hex(vpath::fold(destination.str())));
}

Error already_holds(const Record& record) {
  return error::Import{fmt::format("{} already holds {}; choose another folder name in the drive",
                                   record.destination.str(), record.source)};
}

Status remember_source(const fs::path& drive_root, const VPath& destination, const fs::path& source) {
  nlohmann::ordered_json record;
  record["dest"] = destination.str();
  record["source"] = unicode::valid_utf8(source.string());
  const auto file = drive_root / ".pemrik" / "state" / record_name(destination);
  // The replace handler keeps dump from throwing on invalid UTF-8. The fixed key order makes the
  // text comparable byte for byte with the stored record.
  const auto text = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Copying the same folder again leaves its record as it is.
  if (auto before = files::read_whole(file); before && *before && **before == text) return {};
  return files::write_beneath(drive_root, file, text);
}

// The same destination conflicts only when its recorded source differs. A destination above or
// below a recorded one conflicts whatever the source, since two copies would mix in one tree: with
// /personal/Docs recorded, /personal/Docs/Old is refused even for the source of Docs.
std::optional<Record> conflicting_source(const Drive& drive, const VPath& destination, const fs::path& source) {
  std::error_code ec;
  auto real = fs::canonical(source, ec);
  if (ec) real = source;
  for (auto& record : records(drive, destination)) {
    const bool equal = same_folded(record.destination, destination);
    if (!equal && (vpath::starts_with_folded(record.destination, destination) ||
                   vpath::starts_with_folded(destination, record.destination)))
      return record;
    if (equal && fs::path(record.source) != real) return record;
  }
  return std::nullopt;
}

// Tries the plain name, then "name (2)" up to "name (999)". A place already fed by this source is
// no conflict, so a repeated import can get its earlier folder back. Nothing is reserved here;
// import_folder writes the record.
Result<VPath> free_destination(const Drive& drive, const VPath& parent, std::string_view name,
                               const fs::path& source) {
  for (int n = 1; n <= 999; ++n) {
    auto candidate = vpath::join(parent, n < 2 ? std::string(name) : fmt::format("{} ({})", name, n));
    if (!candidate) return candidate;
    const auto conflict = conflicting_source(drive, *candidate, source);
    if (!conflict) return candidate;
    // A conflict at or below the candidate can be avoided with the next number. If the recorded
    // folder lies above it, every numbered name would still be inside that folder, so the search
    // stops at once.
    if (!vpath::starts_with_folded(conflict->destination, *candidate))
      return fail(error::Import{fmt::format(
          "{} already holds {}, so nothing else can be imported inside it. Import this folder into another vault "
          "or folder, or remove that folder from the drive first.",
          conflict->destination.str(), conflict->source)});
  }
  return fail(error::Import{
      fmt::format("too many folders called {} in {}; choose another name", error::quote(name), parent.str())});
}

// Joins part by part, so a single refused name fails the whole path. With destination
// /personal/local/Documents, a/b.txt becomes /personal/local/Documents/a/b.txt.
Result<VPath> rel_to_vpath(const VPath& destination, const fs::path& relative) {
  VPath at = destination;
  for (const auto& part : relative) {
    const auto text = part.string();
    if (text.empty() || text == ".") continue;
    // Refused rather than repaired, because two different invalid names could be repaired to the
    // same text and one file would then overwrite the other.
    if (text != unicode::valid_utf8(text)) return fail(error::Import{"name is not valid text"});
    auto deeper = vpath::join(at, text);
    if (!deeper) return deeper;
    at = std::move(*deeper);
  }
  return at;
}

// Brings one destination up to date. The lock is held from the first check through the indexing,
// so no other holder of it can change the state between the decision and the write.
Status copy_one(const Drive& drive, const fs::path& file, const VPath& destination, filing::Report& report) {
  auto lock = standins::lock(drive);
  if (!lock) return fail(lock.error());
  // A removed destination counts as unchanged, so copying the folder again doesn't bring the file
  // back.
  if (removed::is_removed(drive, destination)) {
    ++report.unchanged;
    return {};
  }
  struct stat from {};
  if (::stat(file.c_str(), &from) != 0) return fail(Error::from_errno(errno));
  auto same_original = standins::same_content(drive, destination, static_cast<std::uint64_t>(from.st_size), file);
  if (!same_original) return fail(same_original.error());
  if (*same_original) {
    ++report.unchanged;
    return {};
  }
  const auto target = vpath::to_os(destination, drive.root());
  // Looked at from the drive's root without following links, as the copy then goes.
  const auto to = disk::metadata(drive.disk(), target);
  const bool existed = to.has_value();
  bool stand_in = false;
  if (existed) {
    auto entry = standins::record(drive, destination);
    if (!entry) return fail(entry.error());
    stand_in = entry->has_value();
  }
  if (existed && !stand_in && to->is_file() && to->size == static_cast<std::uint64_t>(from.st_size) &&
      to->modified_seconds == from.st_mtim.tv_sec) {
    ++report.unchanged;
    return {};
  }
  if (!drive.is_open()) return fail(error::Closed{});
  if (auto copied = copy_over(drive, file, target, from.st_mtim); !copied) return copied;
  if (auto noted = standins::replaced(drive, destination); !noted) return noted;
  // Uses existed from before the copy; a look at the drive now would find the new file and count
  // it as updated.
  filing::tally(drive, report,
                {.added = existed ? 0u : 1u, .updated = existed ? 1u : 0u, .bytes_written = static_cast<std::uint64_t>(from.st_size)});
  if (auto indexed = filing::index_text(drive, destination, report); !indexed) return fail(indexed.error());
  return {};
}

namespace {

// The state of one walk. It refers to the drive and report of import_folder and must not outlive
// them. source stays the top folder throughout the recursion, since relative paths are measured
// from it.
struct Copy {
  const Drive& drive;
  fs::path source;
  fs::path drive_root;
  std::optional<Identity> root_identity;
  VPath destination;
  filing::Report& report;

  // The source may contain the drive, and entering it would copy the drive into itself. The
  // identity test catches a drive folder reached by a path that the text test doesn't match.
  bool is_drive(const fs::path& path) const {
    if (folded_under(path, drive_root)) return true;
    return root_identity && identity(path) == root_identity;
  }

  void folder(const fs::path& at) {
    std::vector<fs::path> children;
    std::error_code ec;
    fs::directory_iterator it(at, ec);
    if (ec) {
      report.warnings.push_back(fmt::format("{}: {}", at.string(), Error::io(ec).message()));
      return;
    }
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) {
        report.warnings.push_back(fmt::format("{}: {}", at.string(), Error::io(ec).message()));
        break;
      }
      children.push_back(it->path());
    }
    // Directory order is up to the file system; sorting by name makes the order of copies and
    // warnings repeatable.
    std::sort(children.begin(), children.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    for (const auto& child : children) {
      // Applies to folders as well, so nothing below a dot folder is visited, and no warning is
      // given.
      if (child.filename().string().starts_with('.')) continue;
      // Looks at the entry itself, not at what a link points to. Followed links could lead out of
      // the chosen folder or round in a loop.
      const auto status = fs::symlink_status(child, ec);
      if (ec) {
        report.warnings.push_back(fmt::format("{}: {}", child.string(), Error::io(ec).message()));
        continue;
      }
      if (fs::is_symlink(status)) {
        report.warnings.push_back(fmt::format("{}: skipped (it's a link)", child.string()));
      } else if (fs::is_directory(status)) {
        if (!is_drive(child)) folder(child);
      } else if (fs::is_regular_file(status)) {
        auto path = rel_to_vpath(destination, child.lexically_relative(source));
        if (!path) {
          report.warnings.push_back(fmt::format("{}: skipped ({})", child.string(), path.error().message()));
          continue;
        }
        if (auto copied = copy_one(drive, child, *path, report); !copied)
          report.warnings.push_back(fmt::format("{}: {}", child.string(), copied.error().message()));
      }
    }
  }
};

}  // namespace

// The checks run before anything is recorded or copied. A returned report means that the walk ran,
// not that every file was copied: its warnings name those that failed.
Result<filing::Report> import_folder(const Drive& drive, const fs::path& source, const VPath& destination) {
  auto settings = drive.config();
  if (!settings) return fail(settings.error());
  if (destination.is_root())
    return fail(error::Import{"choose a folder inside a vault, e.g. /personal/local/Documents"});
  const auto vault = destination.names().front();
  if (std::none_of(settings->vault.begin(), settings->vault.end(), [&](const auto& def) { return def.id == vault; }))
    return fail(error::UnknownVault{vault});
  if (source.empty()) return fail(Error::from_errno(ENOENT));
  std::error_code ec;
  const auto absolute = fs::absolute(source, ec);
  if (ec) return fail(Error::io(ec));
  if (!fs::is_directory(absolute, ec))
    return fail(error::Import{fmt::format("{} is not a folder", absolute.string())});
  const auto real = fs::canonical(absolute, ec);
  if (ec) return fail(Error::io(ec));
  const auto root = fs::canonical(drive.root(), ec);
  if (ec) return fail(Error::io(ec));
  const auto root_identity = identity(root);
  bool inside = folded_under(real, root);
  // Compares the source and each folder above it with the drive by identity, for a drive reached
  // by another path. The parent of the file system's root is the root itself, which ends the loop.
  // A source that merely contains the drive passes, and the walk leaves the drive out.
  for (fs::path up = real; !inside && root_identity; up = up.parent_path()) {
    inside = identity(up) == root_identity;
    if (up == up.parent_path()) break;
  }
  if (inside) return fail(error::Import{"that folder is already inside your Pemrik drive"});
  if (auto conflict = conflicting_source(drive, destination, real)) return fail(already_holds(*conflict));
  // Recorded before the first file is copied, so an import that stops half way keeps its claim on
  // the destination and can be run again.
  if (auto kept = remember_source(drive.root(), destination, real); !kept) return fail(kept.error());

  filing::Report report;
  if (auto refreshed = filing::refresh_texts(drive, report); !refreshed) return fail(refreshed.error());
  if (auto caught_up = photos::catch_up(drive, report); !caught_up) return fail(caught_up.error());
  Copy copy{drive, real, root, root_identity, destination, report};
  copy.folder(real);
  return report;
}

}  // namespace pemrik_core::ingest::folder
