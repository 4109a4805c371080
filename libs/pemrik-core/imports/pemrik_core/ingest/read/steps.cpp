#include "pemrik_core/ingest/read/steps.hpp"

#include "pemrik_core/files.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/hash.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <span>
#include <system_error>

namespace fs = std::filesystem;

namespace pemrik_core::ingest::steps {
namespace {

// Raised whenever what a step writes from the same entries changes, so every step runs again.
constexpr std::string_view kFormat = "1";

// What else decides what a step writes: the format above and the local time zone, which
// dates every heading.
std::string surroundings() {
  const char* zone = std::getenv("TZ");
  std::error_code ec;
  const auto local = fs::read_symlink("/etc/localtime", ec);
  return fmt::format("{}\n{}\n{}", kFormat, zone ? fmt::format("={}", zone) : std::string(), ec ? "" : local.string());
}

}  // namespace

Result<Steps> Steps::load(const Drive& drive, std::string source) {
  auto loaded = state::SourceState::load(drive, source);
  if (!loaded) return fail(loaded.error());
  return Steps(drive, std::move(source), std::move(*loaded));
}

std::optional<std::string> Steps::inputs_digest(filing::archive::Archive& archive, const std::vector<std::string>& names,
                                                std::string_view also) {
  std::string all = surroundings();
  if (!also.empty()) all += fmt::format("\n+{}", also);
  for (const auto& name : names) {
    auto print = archive.fingerprint(name);
    if (!print) return std::nullopt;
    all += fmt::format("\n{}\n{}", name, *print);
  }
  return hash::fnv1a_hex(all);
}

std::string Steps::outputs_digest(const std::vector<std::string>& files,
                                  const std::map<std::string, fs::path>& stand_ins) const {
  std::string all;
  for (const auto& file : files) {
    const auto it = stand_ins.find(file);
    auto stamp = files::stamp(it != stand_ins.end() ? it->second : drive_->root() / file);
    if (!stamp) return "unreadable";
    all += '\n' + file + '\n';
    if (*stamp) {
      all += fmt::format("{} {} {} {}", (*stamp)->modified_ns, (*stamp)->size, (*stamp)->inode, (*stamp)->device);
    } else {
      all += '-';
    }
  }
  return hash::fnv1a_hex(all);
}

bool Steps::skip(filing::archive::Archive& archive, const std::string& step, const std::vector<std::string>& entries,
                 filing::Report& report, std::string_view also) {
  if (!drive_->is_open()) return false;
  const auto it = state_.items.find(step);
  if (it == state_.items.end() || !it->second.version) return false;
  std::vector<std::string> read, written, warned;
  std::string in, out;
  std::uint64_t counted = 0;
  try {
    const auto kept = nlohmann::json::parse(*it->second.version);
    read = kept.at("read").get<std::vector<std::string>>();
    written = kept.at("wrote").get<std::vector<std::string>>();
    in = kept.at("in").get<std::string>();
    out = kept.at("out").get<std::string>();
    counted = kept.at("files").get<std::uint64_t>();
    if (const auto given = kept.find("warned"); given != kept.end()) warned = given->get<std::vector<std::string>>();
  } catch (const nlohmann::json::exception&) {
    return false;  // kept by another version: the step runs
  }
  for (const auto& entry : entries)
    if (!std::binary_search(read.begin(), read.end(), entry)) return false;
  if (inputs_digest(archive, read, also) != in || outputs_digest(written) != out) return false;
  report.unchanged += counted;
  report.warnings.insert(report.warnings.end(), warned.begin(), warned.end());
  return true;
}

Status Steps::done(filing::archive::Archive& archive, const std::string& step, const std::vector<std::string>& entries,
                   const filing::Watch& watch, const filing::Report& report, std::string_view also,
                   const std::vector<std::string>& content_warnings) {
  if (report.info.size() != watch.info_before() || report.warnings.size() < watch.warnings_before() ||
      !std::ranges::equal(std::span(report.warnings).subspan(watch.warnings_before()), content_warnings))
    return {};
  // A step that filed nothing is cheap to run again, and remembering it would be the run's
  // only change to the drive.
  if (watch.files().empty()) return {};
  std::set<std::string> names(watch.entries().begin(), watch.entries().end());
  names.insert(entries.begin(), entries.end());
  const std::vector<std::string> read(names.begin(), names.end());
  const auto in = inputs_digest(archive, read, also);
  if (!in) return {};
  std::vector<std::string> written;
  std::map<std::string, fs::path> stand_ins;
  for (const auto& file : watch.files()) {
    const auto relative = file.lexically_relative(drive_->root());
    if (relative.empty() || *relative.begin() == "..") return {};  // outside the drive: not watched
    written.push_back(relative.string());
    if (auto it = watch.stand_ins().find(file); it != watch.stand_ins().end()) stand_ins.emplace(written.back(), it->second);
  }
  nlohmann::json kept = {{"read", read},
                         {"in", *in},
                         {"wrote", written},
                         {"out", outputs_digest(written, stand_ins)},
                         {"files", filing::Watch::count(report) - watch.files_before()}};
  if (!content_warnings.empty()) kept["warned"] = content_warnings;
  auto version = kept.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (auto it = state_.items.find(step); it != state_.items.end() && it->second.version == version) return {};
  changed_ = true;
  return state_.record(*drive_, source_, step, state::ItemState{"", std::move(version)});
}

Status Steps::save() {
  std::error_code ec;
  if (!changed_ && !fs::exists(state::journal_file(drive_->root(), source_), ec)) return {};
  return state_.save(*drive_, source_);
}

}  // namespace pemrik_core::ingest::steps
