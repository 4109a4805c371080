#include "pemrik_core/ingest/google_drive.hpp"

#include "pemrik_core/disk.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/steps.hpp"
#include "pemrik_core/filing/texts.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/ingest/read/dates.hpp"
#include "pemrik_core/ingest/read/hosts.hpp"
#include "pemrik_core/ingest/read/json_fields.hpp"
#include "pemrik_core/ingest/takeout.hpp"
#include "pemrik_core/cloud_store/links.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/removed.hpp"
#include "pemrik_core/standins.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/vpath.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pemrik_core::ingest::google_drive {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDateKeys[] = {"content_last_modified", "last_modified_by_any_user", "last_modified_by_me",
                                          "created"};
// The ending of the temporary copies that earlier versions streamed into beside a file.
constexpr std::string_view kPartial = ".pemrik-partial";

struct DriveEntry {
  std::string_view name;          // the archive's entry name
  std::vector<std::string> path;  // below the Drive folder, the file name last
  std::string folder;             // the folder components joined, the key's first half
};

std::string key_of(const std::string& folder, std::string_view file) { return folder + '\x1f' + unicode::lower(file); }

std::string_view stem_of(std::string_view file) {
  const auto dot = file.rfind('.');
  return dot == std::string_view::npos ? file : file.substr(0, dot);
}

std::vector<DriveEntry> drive_entries(const filing::archive::Archive& archive) {
  std::vector<DriveEntry> out;
  for (const auto& entry : archive.entries()) {
    if (takeout::hidden(entry.name) || !takeout::in_folder_named(entry.name, takeout::Holds::Drive)) continue;
    DriveEntry item{entry.name, {}, {}};
    bool below = false;
    std::size_t start = 0;
    const std::string_view name = entry.name;
    for (;;) {
      const auto slash = name.find('/', start);
      const auto part = name.substr(start, slash - start);
      if (below) item.path.emplace_back(part);
      else below = takeout::holds_by_name(part) == takeout::Holds::Drive;
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
    for (std::size_t i = 0; i + 1 < item.path.size(); ++i) item.folder += (i ? "/" : "") + item.path[i];
    if (!item.path.empty()) out.push_back(std::move(item));
  }
  return out;
}

std::optional<std::int64_t> date_in(const nlohmann::json& object) {
  for (const auto key : kDateKeys) {
    const auto* text = json_fields::text_at(object, key);
    if (text == nullptr) continue;
    if (const auto at = dates::rfc3339(*text))
      return std::chrono::floor<std::chrono::seconds>(*at).time_since_epoch().count();
  }
  return std::nullopt;
}

bool holds_metadata(const nlohmann::json& object) {
  if (!object.is_object()) return false;
  if (object.contains("title")) return true;
  for (const auto key : kDateKeys)
    if (object.contains(key)) return true;
  return false;
}

// The leftovers of copies that an earlier run did not finish, next to the destination; the
// folder is opened from the drive's root without following links, and they are removed
// through it.
void remove_partials(const Drive& drive, const fs::path& real) {
  const auto prefix = "." + real.filename().string() + ".";
  auto opened = files::open_beneath(drive.root(), real.parent_path(), O_RDONLY | O_DIRECTORY);
  if (!opened) return;
  auto folder = files::open_folder_at(opened->get());
  if (!folder) return;
  std::vector<std::string> stale;
  while (const auto* item = ::readdir(folder.get())) {
    const std::string_view name = item->d_name;
    if (name.starts_with(prefix) && name.ends_with(kPartial)) stale.emplace_back(name);
  }
  for (const auto& name : stale) ::unlinkat(opened->get(), name.c_str(), 0);
}

// Whether the file holds exactly the entry's bytes, read side by side.
Result<bool> same_bytes(const Drive& drive, filing::archive::Archive& archive, std::string_view entry, const fs::path& real) {
  auto file = disk::open(drive.disk(), real, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!file) return fail(file.error());
  return archive.stream(entry, [&](filing::archive::Reader& reader) -> Result<bool> {
    std::vector<char> ours(1 << 20), theirs(1 << 20);
    for (;;) {
      auto got = reader.read(theirs.data(), theirs.size());
      if (!got) return fail(got.error());
      std::size_t have = 0;
      while (have < *got) {
        const auto read = ::read(file->get(), ours.data() + have, *got - have);
        if (read < 0) return fail(Error::from_errno(errno));
        if (read == 0) return false;
        have += static_cast<std::size_t>(read);
      }
      if (std::string_view(ours.data(), have) != std::string_view(theirs.data(), *got)) return false;
      if (*got == 0) return ::read(file->get(), ours.data(), 1) == 0;
    }
  });
}

// Copies one large entry through a temporary file beside its destination, renamed into place
// once complete; a copy already there of the same size and date (or the same bytes, for a
// file without a date) is left alone.
Status copy_streaming(const Drive& drive, filing::archive::Archive& archive, std::string_view entry, const VPath& destination,
                      std::optional<std::int64_t> date, std::uint64_t size, filing::Report& report) {
  if (!drive.is_open()) return fail(error::Closed{});
  const auto real = drive.os_path(destination);
  filing::Watch::wrote(real);
  if (removed::is_removed(drive, destination)) {
    ++report.unchanged;
    return {};
  }
  // The copy already there is looked at, and read, from the drive's root without following
  // links: a link in its place is not a copy of the entry.
  const auto info = disk::metadata(drive.disk(), real);
  const bool existed = info.has_value();
  if (info && info->is_file() && info->size == size && !standins::is_evicted(drive, destination)) {
    bool same = false;
    if (date) {
      same = info->modified_seconds == *date;
    } else {
      auto compared = same_bytes(drive, archive, entry, real);
      if (!compared) return fail(compared.error());
      same = *compared;
    }
    if (same) {
      ++report.unchanged;
      return {};
    }
  }
  remove_partials(drive, real);

  // Streamed into a new file of the destination's folder, opened from the drive's root
  // without following links, and renamed into place once complete.
  std::uint64_t copied = 0;
  const files::Fill fill = [&](int fd) -> Status {
    auto streamed = archive.stream(entry, [&](filing::archive::Reader& reader) -> Result<std::uint64_t> {
      std::vector<char> buffer(1 << 20);
      std::uint64_t total = 0;
      for (;;) {
        auto got = reader.read(buffer.data(), buffer.size());
        if (!got) return fail(got.error());
        if (*got == 0) break;
        if (auto written = files::write_all(fd, std::string_view(buffer.data(), *got)); !written)
          return fail(written.error());
        total += *got;
      }
      return total;
    });
    if (!streamed) return fail(streamed.error());
    copied = *streamed;
    return {};
  };
  // Flushed with the import's other copies at its end, as every copy made from the export is.
  files::Placing placing{.privacy = files::Privacy::Shared,
                         .flush = files::Flush::Batched,
                         .mark = [](int fd) { (void)files::quarantine(fd); }};
  if (date) placing.modified = timespec{static_cast<time_t>(*date), 0};
  if (auto written = files::write_beneath(drive.root(), real, fill, placing); !written)
    return fail(cloud_store::beneath_failure(written.error()));
  if (auto noted = standins::replaced(drive, destination); !noted) {
    ++(existed ? report.updated : report.added);
    return noted;
  }
  filing::tally(drive, report, {.added = existed ? 0u : 1u, .updated = existed ? 1u : 0u, .bytes_written = copied});
  if (auto indexed = filing::index_text(drive, destination, report); !indexed)
    report.warnings.push_back(fmt::format("{}: {}", destination.str(), indexed.error().message()));
  return {};
}

// Where the files go below the source folder: each name of an entry's path made safe. Drive
// lets a file and a folder share a name (and names that differ only in what is not safe in a
// file name); the one met second in the export gets the first free name of its folder, as
// " (2)" after a folder's name or before a file's extension. Worked out from the export alone,
// so every run over it gives the same places.
class Places {
public:
  explicit Places(VPath root) : root_(std::move(root)) {}

  // The place of one file, or the error of a name that no drive path can hold.
  Result<VPath> of(const DriveEntry& entry) {
    VPath at = root_;
    std::string key;
    for (std::size_t i = 0; i + 1 < entry.path.size(); ++i) {
      key += entry.path[i];
      key += '\x1f';
      if (const auto known = folders_.find(key); known != folders_.end()) {
        at = known->second;
        continue;
      }
      auto joined = claim(at, naming::sanitize(entry.path[i], 150), Kind::Folder);
      if (!joined) return joined;
      folders_.emplace(key, *joined);
      at = std::move(*joined);
    }
    return claim(at, naming::sanitize(entry.path.back(), 150), Kind::File);
  }

private:
  enum class Kind { File, Folder };

  // The place of a name in a folder: a folder joins a folder of its name, anything else that
  // is there already makes it take the next free name.
  Result<VPath> claim(const VPath& folder, const std::string& name, Kind kind) {
    const auto taken = [&](std::string_view candidate) {
      const auto there = claimed_.find(folder.str() + "/" + std::string(candidate));
      return there != claimed_.end() && (kind == Kind::File || there->second == Kind::File);
    };
    auto free = kind == Kind::File ? naming::free_name(name, taken) : free_folder(name, taken);
    if (!free) return fail(error::Import{fmt::format("no free name for {} in {}", error::quote(name), folder.str())});
    auto joined = vpath::join(folder, *free);
    if (!joined) return joined;
    claimed_.emplace(joined->str(), kind);
    return joined;
  }

  static std::optional<std::string> free_folder(const std::string& name,
                                                const std::function<bool(std::string_view)>& taken) {
    for (int n = 1; n <= naming::kMaxTries; ++n) {
      auto candidate = n == 1 ? name : fmt::format("{} ({})", name, n);
      if (!taken(candidate)) return candidate;
    }
    return std::nullopt;
  }

  VPath root_;
  std::map<std::string, VPath> folders_;  // an entry's folder names, each ended by \x1f, to their place
  std::map<std::string, Kind> claimed_;   // places given out, by their drive path
};

// Whether a write failed for what stands in the drive at a file's place: a folder where the
// file goes, or a file where one of its folders goes (left there by something else).
bool in_the_way(const Error& failure) {
  const auto* io = failure.get_if<error::Io>();
  return io && (io->code == std::errc::is_a_directory || io->code == std::errc::not_a_directory);
}

}  // namespace

std::optional<std::string_view> sidecar_of(std::string_view name) {
  const auto lowered = unicode::ascii_lower(name);
  if (lowered.size() < 5 || !lowered.ends_with(".json")) return std::nullopt;
  const auto info = lowered.rfind("-info");
  if (info == std::string::npos || info + 5 > lowered.size() - 5) return std::nullopt;
  const auto middle = std::string_view(lowered).substr(info + 5, lowered.size() - 5 - (info + 5));
  if (!middle.empty() && !(middle.size() >= 2 && middle.front() == '(' && middle.back() == ')')) return std::nullopt;
  return name.substr(0, info);
}

Result<filing::Report> import_with(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target, const Options& options) {
  const auto entries = drive_entries(picked);
  if (entries.empty())
    return fail(error::Import{fmt::format(
        "this doesn't look like Drive in a Google Takeout: choose Drive on {} and pick the takeout-….zip (or the "
        "folder with all its parts)",
        hosts::kTakeoutSite)});

  // The files of each folder by name and by stem, to tell sidecars from the user's own files.
  std::set<std::string> present;
  for (const auto& entry : entries) {
    const auto& file = entry.path.back();
    present.insert(key_of(entry.folder, file));
    present.insert(key_of(entry.folder, stem_of(file)) + "\x1fstem");
  }
  std::map<std::string, std::int64_t> dated;
  std::vector<bool> sidecar(entries.size(), false);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    const auto described = sidecar_of(entry.path.back());
    if (!described) continue;
    const auto key = key_of(entry.folder, *described);
    const bool beside = present.contains(key) || present.contains(key + "\x1fstem");
    auto value = picked.read_json(entry.name);
    const bool metadata = value && holds_metadata(*value);
    sidecar[i] = beside || metadata;
    if (!metadata) continue;
    const auto date = date_in(*value);
    if (!date) continue;
    dated[key] = *date;
    if (const auto* title = json_fields::text_at(*value, "title")) dated[key_of(entry.folder, *title)] = *date;
  }

  const auto account = filing::account(target);
  auto folder = filing::source_folder(drive, target.vault, "drive", account);
  if (!folder) return fail(folder.error());

  // A file copied before from the same entry with the same date, and left as it was copied,
  // is passed over without reading either.
  auto copied = steps::Steps::load(drive, fmt::format("drive {} {} steps", target.vault, account));
  if (!copied) return fail(copied.error());

  filing::Report report;
  Places places(*folder);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    if (sidecar[i]) continue;
    const auto& file = entry.path.back();
    if (entry.path.size() == 1 && unicode::lower(file).starts_with("workspaces")) continue;
    std::optional<std::int64_t> date;
    if (const auto found = dated.find(key_of(entry.folder, file)); found != dated.end()) date = found->second;
    else if (const auto by_stem = dated.find(key_of(entry.folder, stem_of(file))); by_stem != dated.end())
      date = by_stem->second;

    auto place = places.of(entry);
    if (!place) {
      report.warnings.push_back(fmt::format("{}: {}", entry.name, place.error().message()));
      continue;
    }
    const VPath& destination = *place;
    const std::string step(entry.name);
    const std::vector<std::string> read{step};
    const auto dated = date ? std::to_string(*date) : std::string("-");
    if (copied->skip(picked, step, read, report, dated)) continue;
    filing::Watch watch(report);
    const auto warned = report.warnings.size();
    const auto size = picked.size(entry.name);
    const auto counted = std::tuple(report.added, report.updated, report.unchanged, report.bytes_written);
    Status written;
    if (size && *size > options.stream_above) {
      written = copy_streaming(drive, picked, entry.name, destination, date, *size, report);
    } else {
      auto bytes = picked.read(entry.name);
      if (!bytes) return fail(bytes.error());
      written = filing::doc::put_file(drive, destination, *bytes, date, report);
    }
    if (!written) {
      if (!in_the_way(written.error())) return fail(written.error());
      // Only this file is left out, and the counts say what was written.
      std::tie(report.added, report.updated, report.unchanged, report.bytes_written) = counted;
      report.warnings.push_back(fmt::format(
          "{}: something else of that name is in the way in your drive, so it was not copied", destination.str()));
      continue;
    }
    // A warning about the copy's text is told once, when it is written: a run that finds the
    // copy unchanged would not tell it again either, so the file is remembered all the same.
    std::vector<std::string> told(report.warnings.begin() + static_cast<std::ptrdiff_t>(warned), report.warnings.end());
    report.warnings.resize(warned);
    auto kept = copied->done(picked, step, read, watch, report, dated);
    report.warnings.insert(report.warnings.end(), told.begin(), told.end());
    if (!kept) return fail(kept.error());
  }
  if (auto saved = copied->save(); !saved) return fail(saved.error());
  return report;
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target) {
  return import_with(drive, picked, target, Options{});
}

}  // namespace pemrik_core::ingest::google_drive
