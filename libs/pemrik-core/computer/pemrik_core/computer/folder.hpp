// Every folder link, the user's own and the whole-computer mode's, is served through a
// `Folder` wrapped around the plain folder source: it shows only what may be shown (the
// folder is still the one linked, no hidden names, the mode's exclusion patterns), reads
// texts from the text store while they are current, answers searches from the folder index
// and the stored texts instead of walking the disk, and leaves excluded entries out of walks.
#pragma once

#include "pemrik_core/config/config.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/glob.hpp"
#include "pemrik_core/links/folder.hpp"
#include "pemrik_core/links/links.hpp"
#include "pemrik_core/live/source.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pemrik_core::computer {

// The whole-computer exclusion patterns, compiled. A pattern without "/" or "\" is a name
// pattern, tested against single names; any other is a path pattern, its home-folder sign
// expanded, that refuses the path it names and everything below it.
class Exclusions {
public:
  // Patterns that do not compile are left out (loaded settings hold only ones that do).
  explicit Exclusions(const std::vector<std::string>& patterns = {});
  bool empty() const { return patterns_.empty(); }
  // Whether a path is refused: a name pattern matching any of its components (from the
  // root on), or a path pattern naming it or a folder above it.
  bool refuses_path(const std::filesystem::path& full) const;
  // The same for one entry of a walk, whose folders above were already let in: its last name
  // against the name patterns, its own path against the path patterns.
  bool refuses_entry(std::string_view name, const std::filesystem::path& full) const;

private:
  struct Pattern {
    glob::Glob glob;
    bool by_name = true;
    std::filesystem::path expanded;
    // A name pattern that is a plain ASCII word ("node_modules") or "*" and one ("*.dmg"),
    // tested on ASCII names without the glob engine.
    enum class Plain { No, Exact, Suffix } plain = Plain::No;
    std::string word;  // lower case
  };
  // `ascii`: whether the name is all ASCII, found once per name by the caller.
  static bool name_matches(const Pattern& pattern, std::string_view name, bool ascii);
  std::vector<Pattern> patterns_;
};

class Folder final : public live::LiveSource {
public:
  Folder(const Drive& drive, const config::Link& link, VPath mount, const config::Config& settings,
         std::filesystem::path local, std::shared_ptr<const links::folder::FolderSource> inner);

  // Whether the names may be shown: the folder is still the linked one, every name is a
  // drive name without a leading dot, and no exclusion refuses the path.
  bool allowed(const live::Names& names) const;
  // The names as spelled on disk, allowed both as given and as found; else `NotFound`.
  Result<live::Names> checked(const live::Names& names) const;
  // The stored text of a file while its stamp is the indexed one.
  std::optional<live::LiveDoc> cached(const live::Names& names) const;
  bool whole_computer() const { return whole_computer_; }

  std::string name() const override;
  Result<std::vector<live::LiveEntry>> list(const live::Names& folder) const override;
  Result<live::LiveDoc> read(const live::Names& path) const override;
  Result<std::vector<live::LiveHit>> search(const live::LiveQuery& query) const override;
  Result<live::LiveFound> search_found(const live::LiveQuery& query) const override;
  std::optional<Result<live::LiveFound>> search_pattern(const live::PatternQuery& query) const override;
  std::optional<live::Names> real_names(const live::Names& path) const override;
  bool cacheable() const override { return false; }
  bool cache_lists() const override { return false; }
  std::optional<std::filesystem::path> local_file(const live::Names& path) const override;
  std::optional<std::vector<std::string>> walk_all(const live::WalkVisitor& visit, bool with_folders) const override;
  // `walk_all` with folders, each entry with its metadata as the walk read it.
  std::vector<std::string> walk_stat(const links::folder::FolderSource::StatVisitor& visit) const;
  // The same walk, each entry turned into an item by `make` on the walk's threads, in the
  // order of the names.
  std::vector<disk::WalkItem> walk_items(const links::folder::FolderSource::Make& make) const;
  std::optional<std::filesystem::path> local_folder(const live::Names& path) const override;
  std::optional<Result<std::vector<live::LiveItem>>> newest(const live::Names&, std::size_t) const override {
    return std::nullopt;
  }
  Result<live::LiveEntry> stat(const live::Names& path) const override;

private:
  // Searches the index rows of this mount with `test` over each stored text.
  Result<live::LiveFound> index_search(const live::Names& within, std::uint64_t limit,
                                       const std::function<bool(const std::string&)>& test) const;
  bool searches_index() const;
  links::folder::FolderSource::Wanted wanted() const;

  std::optional<links::FileId> root_id_;
  Drive drive_;
  VPath mount_;
  std::filesystem::path local_;
  Exclusions exclusions_;
  std::shared_ptr<const links::folder::FolderSource> inner_;
  bool whole_computer_ = false;
};

// The live source of a folder link: the folder source wrapped in a `Folder`.
std::shared_ptr<const live::LiveSource> source(const Drive& drive, const config::Link& link, VPath mount,
                                               const config::Config& settings, std::filesystem::path local,
                                               std::shared_ptr<const links::folder::FolderSource> inner);

}  // namespace pemrik_core::computer
