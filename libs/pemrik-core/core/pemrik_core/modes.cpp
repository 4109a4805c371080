#include "pemrik_core/modes.hpp"

#include "pemrik_core/access.hpp"
#include "pemrik_core/activity.hpp"
#include "pemrik_core/strict_json.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <mutex>

namespace pemrik_core::modes {
namespace fs = std::filesystem;
namespace {

// The settings of each drive's file as last read, while the file keeps its stamp.
files::StampedCache<Settings>& cache() {
  static files::StampedCache<Settings> kept(64);
  return kept;
}

// Held by every change of the settings in this process, from its load to its last save;
// the file lock beside it keeps other processes out for the same span.
std::mutex writer_lock;

// The modes file below the drive's root.
constexpr const char* kModesInside = ".pemrik/modes.json";

// The stamp of the drive's modes file, following links as `stamp` of its whole path does;
// during a call it is looked up from the drive's folder the call holds, in fewer steps. It
// only finds what is kept: a stamp names one file's identity and content, however it was
// looked up.
Result<std::optional<files::Stamp>> modes_stamp(const Drive& drive) {
  const int held = files::HeldRoot::descriptor_of(drive.root());
  return held < 0 ? stamp(drive.modes_file()) : files::stamp_at(held, kModesInside);
}

void remember(const fs::path& file, std::optional<files::Stamp> stamp, SharedSettings settings) {
  cache().keep(file, stamp, std::move(settings));
}

void drop(const fs::path& file) { cache().forget(file); }

Result<Settings> parse_file(std::string_view text) {
  auto broken = [](std::string reason) {
    return fail(error::Config{fmt::format("Couldn't read storage modes: {}", reason)});
  };
  auto value = strict_json::parse(text);
  if (!value) return broken(value.error());
  if (!value->is_array()) return broken("expected an array of settings");
  Settings settings;
  for (const auto& item : *value) {
    if (!item.is_object()) return broken("expected a setting object with \"path\" and \"mode\"");
    auto path = item.find("path");
    if (path == item.end()) return broken("missing field \"path\"");
    if (!path->is_string()) return broken("\"path\" is not a string");
    auto mode = item.find("mode");
    if (mode == item.end()) return broken("missing field \"mode\"");
    std::optional<Mode> parsed_mode = mode->is_string() ? mode_from(mode->get<std::string>()) : std::nullopt;
    if (!parsed_mode)
      return broken(fmt::format("unknown mode {}, expected one of \"active\", \"archive\", \"excluded\"",
                                mode->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
    auto parsed_path = vpath::parse(path->get<std::string>());
    if (!parsed_path) return fail(parsed_path.error());
    settings.emplace_back(std::move(*parsed_path), *parsed_mode);
  }
  return settings;
}

// Reads the file now, ignoring the cache, and refreshes the cache with what it read.
Result<SharedSettings> load_fresh(const Drive& drive) {
  const fs::path& file = drive.modes_file();
  // Stamped and read by the same path: what is kept under a stamp was read from that file.
  auto stamped = stamp(file);
  if (!stamped) return fail(stamped.error());
  auto settings = std::make_shared<Settings>();
  if (*stamped) {
    auto text = files::read_whole(file);
    if (!text) return fail(text.error());
    if (*text) {
      auto parsed = parse_file(**text);
      if (!parsed) return fail(parsed.error());
      *settings = std::move(*parsed);
    }
  }
  SharedSettings shared = std::move(settings);
  remember(file, *stamped, shared);
  return shared;
}

bool at_or_below(const VPath& path, const VPath& top) { return vpath::starts_with_folded(path, top); }

// The process-wide and cross-process writer locks together.
struct Writer {
  std::unique_lock<std::mutex> process;
  files::FileLock file;
};

Result<Writer> lock_writer(const Drive& drive) {
  std::unique_lock process(writer_lock);
  auto file = drive.lock("modes");
  if (!file) return fail(file.error());
  return Writer{std::move(process), std::move(*file)};
}

}  // namespace

std::string_view to_string(Mode mode) {
  switch (mode) {
    case Mode::Active: return "active";
    case Mode::Archive: return "archive";
    case Mode::Excluded: return "excluded";
  }
  return "active";
}

std::optional<Mode> mode_from(std::string_view word) {
  if (word == "active") return Mode::Active;
  if (word == "archive") return Mode::Archive;
  if (word == "excluded") return Mode::Excluded;
  return std::nullopt;
}

Result<std::optional<files::Stamp>> stamp(const fs::path& file) { return files::stamp(file); }

Result<SharedSettings> load(const Drive& drive) {
  const fs::path& file = drive.modes_file();
  auto stamped = modes_stamp(drive);
  if (!stamped) return fail(stamped.error());
  if (auto kept = cache().find(file, *stamped)) return kept;
  return load_fresh(drive);
}

Status save(const Drive& drive, Settings settings) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& [path, mode] : settings) {
    nlohmann::ordered_json item;
    item["path"] = path.str();
    item["mode"] = to_string(mode);
    out.push_back(std::move(item));
  }
  const fs::path& file = drive.modes_file();
  const std::string text = out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  if (auto ok = files::write_atomic(file, text, files::Privacy::Private); !ok) return ok;
  auto stamped = stamp(file);
  if (!stamped) {
    drop(file);
    return fail(stamped.error());
  }
  remember(file, *stamped, std::make_shared<const Settings>(std::move(settings)));
  return {};
}

Mode effective(const Settings& settings, const VPath& path) {
  Mode mode = Mode::Active;
  std::size_t depth = 0;
  bool found = false;
  for (const auto& [top, top_mode] : settings) {
    if (!at_or_below(path, top)) continue;
    if (!found || top.depth() >= depth) {
      found = true;
      depth = top.depth();
      mode = top_mode;
    }
  }
  return mode;
}

Result<Mode> mode_of(const Drive& drive, const VPath& path) {
  auto settings = load(drive);
  if (!settings) return fail(settings.error());
  return effective(**settings, path);
}

Result<std::vector<VPath>> settings_below(const Drive& drive, const VPath& path) {
  auto settings = load(drive);
  if (!settings) return fail(settings.error());
  std::vector<VPath> out;
  for (const auto& [top, mode] : **settings)
    if (at_or_below(top, path)) out.push_back(top);
  return out;
}

Status set(const Drive& drive, const VPath& path, Mode mode) {
  auto writer = lock_writer(drive);
  if (!writer) return fail(writer.error());
  auto current = load_fresh(drive);
  if (!current) return fail(current.error());
  Settings settings = **current;
  std::erase_if(settings, [&](const auto& setting) { return at_or_below(setting.first, path); });
  // Active needs a setting of its own only where a folder above has another mode; without
  // one the path would keep that folder's mode.
  const bool kept = mode != Mode::Active || effective(settings, path) != Mode::Active;
  if (kept) settings.emplace_back(path, mode);
  if (auto ok = save(drive, std::move(settings)); !ok) return ok;
  std::string_view words = mode == Mode::Archive    ? "Archived"
                           : mode == Mode::Excluded ? "Excluded from AI:"
                           : kept                   ? "Made active:"
                                                    : "Cleared storage settings for";
  (void)activity::record(drive, activity::Event::owner("storage_mode", fmt::format("{} {}", words, path.str()),
                                                       {path}));
  return {};
}

Status forget(const Drive& drive, const VPath& path) {
  auto writer = lock_writer(drive);
  if (!writer) return fail(writer.error());
  auto current = load_fresh(drive);
  if (!current) return fail(current.error());
  Settings settings = **current;
  std::erase_if(settings, [&](const auto& setting) { return at_or_below(setting.first, path); });
  return save(drive, std::move(settings));
}

Status relocate(const Drive& drive, const VPath& from, const VPath& to, const std::function<Status()>& move) {
  auto writer = lock_writer(drive);
  if (!writer) return fail(writer.error());
  auto current = load_fresh(drive);
  if (!current) return fail(current.error());
  Settings working = **current;
  const Settings backup = **current;
  const Mode before = effective(backup, from);

  Settings moved;
  for (const auto& [path, mode] : working) {
    if (!at_or_below(path, from)) continue;
    VPath target = to;
    for (std::size_t i = from.depth(); i < path.depth(); ++i) {
      auto joined = vpath::join(target, path.names()[i]);
      if (!joined) return fail(joined.error());
      target = std::move(*joined);
    }
    moved.emplace_back(std::move(target), mode);
  }
  std::erase_if(working, [&](const auto& setting) { return at_or_below(setting.first, to); });
  const bool has_own = std::any_of(moved.begin(), moved.end(), [&](const auto& s) { return s.first == to; });
  if (before != Mode::Active && !has_own) moved.emplace_back(to, before);
  working.insert(working.end(), moved.begin(), moved.end());
  if (auto ok = save(drive, working); !ok) return ok;

  auto outcome = move();
  if (outcome) {
    if (!at_or_below(from, to))
      std::erase_if(working, [&](const auto& setting) { return at_or_below(setting.first, from); });
    return save(drive, std::move(working));
  }
  if (auto ok = save(drive, backup); !ok) return ok;
  return outcome;
}

}  // namespace pemrik_core::modes
