// The face index: two SQLite files in `.pemrik/index` (drive photos and linked photos) with
// one schema, the connection that reads both through two views, the process-wide locks of
// face search taken in one order, and the cache of every indexed face vector. Face indexing,
// face search, named people, the switch and the linked folders' scan use these.
#pragma once

#include "pemrik_core/breakable_lock.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/sqlite.hpp"
#include "pemrik_core/vpath.hpp"

#include <array>
#include <cassert>
#include <span>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pemrik_core::faces {

inline constexpr std::string_view kMainFile = "faces.sqlite";
inline constexpr std::string_view kLinkedFile = "linked-faces.sqlite";
inline constexpr std::size_t kDimensions = 128;
inline constexpr std::string_view kStopped = "face search stopped; restart Pemrik";
inline constexpr std::string_view kRebuild = "the face index needs rebuilding";

// Every failure of face search that is not a drive, file or not-found failure.
Error error(std::string_view text);

// One indexed face in the cache.
struct Row {
  std::string id;
  VPath path;
  bool linked = false;
  bool operator==(const Row&) const = default;
};

// Every face of both index files, read at one state of them.
struct Cached {
  std::filesystem::path faces_file;
  std::array<std::int64_t, 2> revisions{};
  std::int64_t faces_modified = 0;  // nanoseconds since 1970
  std::int64_t linked_modified = 0;
  std::vector<Row> rows;         // by path, then id
  std::vector<float> vectors;    // kDimensions per row, in row order
};

// The process-wide objects, always taken in this order: writer, model, cache, pending.
enum class Rank { Writer = 1, Model = 2, Cache = 3, Pending = 4 };

// A held process-wide object. Debug builds stop when a thread takes them out of order.
template <typename State>
class Locked {
public:
  Locked(typename BreakableLock<State>::Guard guard, Rank rank);
  Locked(Locked&& other) noexcept;
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  Locked& operator=(Locked&&) = delete;
  ~Locked();
  State& operator*() const { return *guard_; }
  State* operator->() const { return &*guard_; }

private:
  typename BreakableLock<State>::Guard guard_;
  int previous_ = 0;
  bool owns_ = true;
};

// The highest rank this thread holds, 0 for none.
int& held_rank();

template <typename State>
Locked<State>::Locked(typename BreakableLock<State>::Guard guard, Rank rank)
    : guard_(std::move(guard)), previous_(held_rank()) {
  assert(static_cast<int>(rank) > previous_ && "face search locks taken out of order");
  held_rank() = static_cast<int>(rank);
}
template <typename State>
Locked<State>::Locked(Locked&& other) noexcept
    : guard_(std::move(other.guard_)), previous_(other.previous_), owns_(std::exchange(other.owns_, false)) {}
template <typename State>
Locked<State>::~Locked() {
  if (owns_) held_rank() = previous_;
}

// The writer lock of the face index and the face-vector cache; the model slot and the staged
// query faces are kept by their own modules.
BreakableLock<std::monostate>& writer_lock();
BreakableLock<std::optional<Cached>>& cache_lock();

// Takes one of the process-wide objects; a broken one refuses with "face search stopped".
template <typename State>
Result<Locked<State>> locked(BreakableLock<State>& lock, Rank rank) {
  auto guard = lock.lock();
  if (!guard) return fail(error(kStopped));
  return Locked<State>(std::move(*guard), rank);
}

// `.pemrik/index/faces.sqlite` under the drive root.
std::filesystem::path index_file(const std::filesystem::path& root);
std::filesystem::path linked_file(const std::filesystem::path& root);

// One of the two files by its bare name, brought to the schema.
Result<sqlite::Database> open_file(const Drive& drive, std::string_view name);
// The drive file with the linked one attached as `linked`, and the views over both.
Result<sqlite::Database> open(const Drive& drive);

// Whether the linked file holds the photo with exactly this recorded stamp.
Result<bool> linked_current(const sqlite::Database& linked, const VPath& path, const std::optional<std::string>& stamp);
// Every photo of the linked file with its stamp.
Result<std::map<std::string, std::optional<std::string>>> linked_stamps(const sqlite::Database& linked);
// The revisions of both files, main then linked.
Result<std::array<std::int64_t, 2>> revisions(const sqlite::Database& index);

// The locked cache, read again when either revision or either file's time changed or
// another drive's index is asked for. Callers hold nothing of a higher rank.
Result<Locked<std::optional<Cached>>> load(const std::filesystem::path& root, const sqlite::Database& index);

// The 512 stored bytes of a vector; absent when they are not 128 finite floats.
std::optional<std::array<float, kDimensions>> read_vector(std::string_view bytes);
std::string vector_bytes(std::span<const float> values);

}  // namespace pemrik_core::faces
