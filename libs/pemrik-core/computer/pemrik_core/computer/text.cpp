#include "pemrik_core/computer/text.hpp"

#include "pemrik_core/cloud_store/links.hpp"
#include "pemrik_core/computer/index.hpp"
#include "pemrik_core/extract/encoding.hpp"
#include "pemrik_core/extract/extract.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/in_place/reading.hpp"
#include "pemrik_core/in_place/stamp.hpp"
#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core/uptime.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <utility>

namespace pemrik_core::computer {
namespace fs = std::filesystem;
using namespace std::chrono;
namespace {

struct Spent {
  nanoseconds start{};
  nanoseconds spent{};
};
std::mutex spent_lock;
std::optional<Spent> spent_window;

std::mutex extractors_lock;
std::shared_ptr<const Extractors> extractors = std::make_shared<const Extractors>();

std::shared_ptr<const Extractors> current_extractors() {
  std::lock_guard hold(extractors_lock);
  return extractors;
}

// The connection kept while a reading scope of this thread is open, and its drive's root.
struct ThreadIndex {
  fs::path root;
  sqlite::Database db;
};
thread_local std::optional<ThreadIndex> thread_index;

bool regular_file(const fs::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<fs::path> if_file(const fs::path& file) {
  if (regular_file(file)) return file;
  return std::nullopt;
}

}  // namespace

fs::path text_path(const Drive& drive, const VPath& path) {
  std::string out = (drive.program_folder() / "text" / ".linked").native();
  for (const auto& name : path.names()) {
    out += '/';
    out += name;
  }
  out += ".txt";
  return fs::path(std::move(out));
}

bool on_demand_left() {
  std::lock_guard hold(spent_lock);
  const nanoseconds now = uptime::now();
  // A window start ahead of the clock counts as no time passed.
  if (!spent_window || (now > spent_window->start && now - spent_window->start > kBudgetWindow))
    spent_window = Spent{now, {}};
  return duration_cast<seconds>(spent_window->spent) < kBudget;
}

void spend(nanoseconds spent) {
  std::lock_guard hold(spent_lock);
  if (!spent_window) spent_window = Spent{uptime::now(), {}};
  spent_window->spent += spent;
}

void set_extractors(Extractors given) {
  auto next = std::make_shared<const Extractors>(std::move(given));
  std::lock_guard hold(extractors_lock);
  extractors = std::move(next);
}

std::optional<extract::Text> quick_extract(const fs::path& file, extract::FileKind kind) {
  const auto use = current_extractors();
  return use->quick ? use->quick(file, kind) : extract::quick_text(file, kind);
}

extract::Text full_extract(const fs::path& file, extract::FileKind kind) {
  const auto use = current_extractors();
  return use->full ? use->full(file, kind) : extract::extract_file(file, kind);
}

OnDemand text_on_demand_in(const sqlite::Database& db, const Drive& drive, const VPath& path, const fs::path& local,
                           bool eager) {
  const fs::path kept = text_path(drive, path);
  const auto before = in_place::stamp(local);
  if (!before) return {};
  auto row = db.prepare("SELECT stamp, text_state FROM files WHERE path=?1");
  if (!row) return {};
  row->bind(1, path.str());
  auto found = row->step();
  if (!found) return {};
  if (*found) {
    auto stored = row->text(0);
    auto state = row->integer(1);
    if (stored && state && *stored == *before) {
      if (*state >= 1) {
        if (regular_file(kept)) return {kept};
      } else if (*state == 0) {
        return {if_file(kept)};
      } else if (!eager) {
        return {if_file(kept)};
      }
    }
  }

  const auto kind = extract::classify(local);
  if (static_cast<int>(kind) > static_cast<int>(extract::FileKind::Recording)) return {};
  struct stat info {};
  if (::stat(local.c_str(), &info) != 0) return {};
  const auto size = static_cast<std::uint64_t>(info.st_size);
  extract::Text text = std::string();
  if (size <= kMaxExtracted) {
    if (eager) {
      if (kind == extract::FileKind::Recording) return {};
      text = full_extract(local, kind);
    } else {
      if (!on_demand_left()) return {.file = std::nullopt, .deferred = true};
      const nanoseconds started = uptime::now();
      auto quick = quick_extract(local, kind);
      spend(uptime::now() - started);
      if (!quick) return {.file = std::nullopt, .deferred = true};
      text = std::move(*quick);
    }
  }

  const auto live = live::live_path(drive, path);
  if (!live) return {};
  if (!cloud_store::no_links(drive.root(), kept)) return {};
  (void)filing::remove_if_exists(drive, kept);
  std::int64_t state = 0;
  if (!text) state = -1;
  else if (!text->empty()) state = filing::write_file(drive, kept, *text) ? 1 : -1;  // a text not stored is tried again
  if (in_place::stamp(local) == before) {
    if (auto write = db.prepare("INSERT OR REPLACE INTO files VALUES (?1,?2,?3,?4,?5)")) {
      write->bind(1, path.str()).bind(2, live->mount.at.str()).bind(3, *before);
      write->bind(4, static_cast<std::int64_t>(size)).bind(5, state);
      (void)write->run();  // the text is kept either way; the next read stores the row
    }
  }
  return {if_file(kept)};
}

OnDemand text_on_demand(const Drive& drive, const VPath& path, const fs::path& local, bool eager) {
  if (in_place::Reading::depth() > 0) {
    if (!thread_index || thread_index->root != drive.root()) {
      auto db = open(drive);
      if (!db) return {};
      thread_index.emplace(ThreadIndex{drive.root(), std::move(*db)});
    }
    return text_on_demand_in(thread_index->db, drive, path, local, eager);
  }
  auto db = open(drive);
  if (!db) return {};
  return text_on_demand_in(*db, drive, path, local, eager);
}

void close_thread_index() { thread_index.reset(); }

Status index_linked(const Drive& drive, const VPath& path, const fs::path& real) {
  using extract::FileKind;
  // Known binary kinds have no text: nothing is read or written for them.
  const auto kind = extract::classify(real);
  if (kind == FileKind::KnownBinary) return {};
  const fs::path cache = text_path(drive, path);
  if (auto inside = cloud_store::no_links(drive.root(), cache); !inside) return fail(inside.error());
  struct stat file {};
  if (::stat(real.c_str(), &file) != 0) return fail(Error::from_errno(errno));
  if (static_cast<std::uint64_t>(file.st_size) > kMaxExtracted) return {};
  if (kind == FileKind::PlainText || kind == FileKind::Unknown) {
    auto opened = files::open(real, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!opened) return fail(opened.error());
    auto bytes = files::read_up_to(opened->get(), kMaxExtracted);
    if (!bytes) return fail(bytes.error());
    if (extract::is_binary(*bytes)) return {};
    std::string text = extract::needs_decoding(*bytes) ? extract::decode_text(*bytes) : std::move(*bytes);
    if (text.empty()) return {};
    return filing::write_file(drive, cache, text);
  }
  auto text = full_extract(real, kind);
  if (!text) return fail(error::Import{text.error().sentence});
  if (text->empty()) return {};
  return filing::write_file(drive, cache, *text);
}

}  // namespace pemrik_core::computer
