// A live source held in memory for the tests of the live layer and the drive tools of every
// library: named documents and folders, a word search over their texts, switches for failing
// calls, counters of the calls, and the mount provider that shows sources at fixed folders.
#pragma once

#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core/live/source.hpp"

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pemrik_core::testing {

class MemorySource : public live::LiveSource {
public:
  explicit MemorySource(std::string name = "memory") : name_(std::move(name)) {}

  // The documents by their names inside the source. A listing shows each with the size and
  // the date its document carries (none when it carries none); the folders above a document
  // are listed too.
  std::map<live::Names, live::LiveDoc> docs;
  // Folders listed even when no document lies in them.
  std::set<live::Names> folders;
  // The files on this computer behind some items.
  std::map<live::Names, std::filesystem::path> local_files;
  // The newest items, answered as they are to every `newest`; absent: the source doesn't
  // know them.
  std::optional<std::vector<live::LiveItem>> newest_items;

  // Every read fails, or only the reads and listings of these paths, with `failure`.
  bool reads_fail = false;
  // Every search fails with `failure`.
  bool searches_fail = false;
  std::set<live::Names> failing;
  std::string failure = "the service did not answer";

  // Names are found in any letter case and answered as the source spells them.
  bool any_case = false;
  // Word hits carry their document's text; without it the caller reads the document.
  bool hits_carry_text = true;
  // The source runs pattern searches itself.
  bool pattern_search = false;
  // Whether its answers, and its listings, may be kept in the live cache.
  bool cached = true;
  bool lists_cached = true;

  // How often each call was made; pattern searches count as searches.
  mutable std::atomic<int> lists{0};
  mutable std::atomic<int> reads{0};
  mutable std::atomic<int> searches{0};

  // Adds a document of this text.
  void put(live::Names path, std::string text);

  std::string name() const override { return name_; }
  Result<std::vector<live::LiveEntry>> list(const live::Names& folder) const override;
  Result<live::LiveDoc> read(const live::Names& path) const override;
  // The documents within the query's folder whose text holds all (or any) of the words in
  // any letter case, in name order, at most `limit`.
  Result<std::vector<live::LiveHit>> search(const live::LiveQuery& query) const override;
  std::optional<Result<live::LiveFound>> search_pattern(const live::PatternQuery& query) const override;
  std::optional<live::Names> real_names(const live::Names& path) const override;
  bool cacheable() const override { return cached; }
  bool cache_lists() const override { return cached && lists_cached; }
  std::optional<std::filesystem::path> local_file(const live::Names& path) const override;
  std::optional<Result<std::vector<live::LiveItem>>> newest(const live::Names& folder,
                                                            std::size_t count) const override;

private:
  std::string name_;
};

// Shows the listed mounts for every drive.
struct FixedMounts : live::MountProvider {
  std::vector<live::Mount> list;
  std::vector<live::Mount> mounts(const Drive&) const override { return list; }
};

// Shows one source at a folder of every drive, through the process-wide provider, until
// this ends.
class LiveMountGuard {
public:
  explicit LiveMountGuard(const VPath& at,
                          std::shared_ptr<const live::LiveSource> source = std::make_shared<MemorySource>());
  ~LiveMountGuard();
  LiveMountGuard(const LiveMountGuard&) = delete;
  LiveMountGuard& operator=(const LiveMountGuard&) = delete;
};

}  // namespace pemrik_core::testing
