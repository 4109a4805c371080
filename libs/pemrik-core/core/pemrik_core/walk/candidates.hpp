// The files that text search, passage recall and count-and-group read below a drive folder:
// the walk of what an AI app may search, narrowed by name glob, date span and front-matter
// header conditions, in search order. Also the filter tests those tools share.
#pragma once

#include "pemrik_core/access.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/walk/file_filter.hpp"
#include "pemrik_core/glob.hpp"
#include "pemrik_core/walk/walk.hpp"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pemrik_core::walk {

// Whether a drive file falls in the filter's date span: month and year documents
// ("2024-05.md", "2024.md") by their period, other files by their local modification day.
bool span_ok(const FileFilter& filter, const VPath& path, const Metadata& metadata);
// Whether the header conditions hold for a file's front matter (absent: no front matter).
bool headers_ok(const std::vector<std::pair<std::string, std::string>>& conditions,
                const std::map<std::string, nlohmann::json>* headers);
// The front matter of a text file, read from at most its first 256 KiB.
std::optional<std::map<std::string, nlohmann::json>> file_headers(const disk::Root& root, const std::filesystem::path& file);
// The same from bytes already read from the start of a text file (at least its first 256 KiB
// where it is longer), for a reader that reads the whole file anyway.
std::optional<std::map<std::string, nlohmann::json>> headers_of_start(std::string_view start);
// The texts of a header value: trimmed text, a number's decimal form, true/false, the
// elements of a list; nothing for null and maps.
std::vector<std::string> header_values(const nlohmann::json& value);

// The candidates one at a time, in walk order, for a search that reads them while the walk
// goes on. The drive, access, glob and filter must outlive it.
class CandidateWalk {
public:
  std::optional<WalkItem> next();

private:
  friend Result<CandidateWalk> candidate_walk(const Drive&, const Access&, const VPath&, const glob::Glob*,
                                              const FileFilter&, bool);
  CandidateWalk(const Drive& drive, const Access& access, const glob::Glob* glob, const FileFilter& filter,
                bool include_archive)
      : drive_(&drive), access_(&access), glob_(glob), filter_(&filter), include_archive_(include_archive) {}
  const Drive* drive_;
  const Access* access_;
  const glob::Glob* glob_;
  const FileFilter* filter_;
  bool include_archive_;
  std::optional<WalkItem> single_;
  std::optional<Walk> walk_;
  // After the walk, the files of linked folders and the whole-computer mode below its folder.
  bool keep(const WalkItem& item) const;
  std::optional<VPath> folder_;
  std::optional<std::vector<WalkItem>> indexed_;
  std::size_t next_indexed_ = 0;
};

Result<CandidateWalk> candidate_walk(const Drive& drive, const Access& access, const VPath& path, const glob::Glob* glob,
                                     const FileFilter& filter, bool include_archive);

// The same walk read folder by folder on several threads at once, for the text search: a
// folder's read gives its entries in walk order, the files that pass the filters and the
// folders to read next. The drive, access, glob and filter must outlive it.
class CandidateTree {
public:
  // The drive path and disk path of a listed folder, shared by the entries listed there whose
  // own paths are made later.
  struct Listed {
    VPath path;
    std::filesystem::path real;
    bool by_name = false;  // the tree's `in_place_by_name` when the folder was read
  };
  struct Entry {
    WalkItem item;  // without `metadata` asked for, only the type of a file or folder is known
    bool folder = false;
    Standing standing;  // a folder's
    // A plain text file with no extracted text kept for it: its text is the file itself
    // (only worked out when the tree was asked for `texts`).
    bool text_in_place = false;
    // A file's: the descriptor its folder was listed through, for opening the file below it
    // (`files::HeldFolder`); null when too many are held already.
    std::shared_ptr<const files::Descriptor> folder_descriptor = nullptr;
    // A file's: whether its folder's file system ends a read short only at a file's end
    // (`files::short_reads_end_files`).
    bool short_reads_end = false;
    // A file listed with `Paths::Later`: its name in `listed`, until `resolve` makes
    // `item.path` and `item.real` of them (on the thread that works on the file).
    std::string name{};
    std::shared_ptr<const Listed> listed = nullptr;
    // A file left by name (`in_place_by_name`): `item.real` is empty and `name` is the file's
    // name below `folder_descriptor`, until `resolve_real` makes `item.real`.
    bool by_name = false;
    void resolve();
    void resolve_real();
  };
  // Whether `read` makes its files' paths at once, or leaves them to `Entry::resolve` (for a
  // traversal that may stop after a few of a large folder's files).
  enum class Paths { Now, Later };
  // While one lives, this thread opens an entry's file below the descriptor its folder was
  // listed through (`files::HeldFolder`), and knows whether a short read ends it; the
  // entry's path may move away meanwhile. One made while another lives on the thread holds
  // nothing (its files are opened from the root).
  class HeldFolder {
  public:
    HeldFolder(const std::filesystem::path& root, const Entry& entry);
    ~HeldFolder();
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

  private:
    bool inner_;
    files::HeldFolder held_;
  };

  // A file named directly, or the folder the walk starts in (neither when nothing is there).
  std::optional<WalkItem> single;
  std::optional<Entry> top;
  // Whether a text file kept as it is, listed below a held descriptor, is left by its name
  // there rather than given its disk path (by `read`, or by `Entry::resolve` for
  // `Paths::Later`): a search opens it by name and makes the path only for a file it reports.
  bool in_place_by_name = false;

  // The entries of a folder entry; safe to call from several threads at once. Once `stop`
  // is set, reading ends early with what was read.
  std::vector<Entry> read(const Entry& folder, const std::atomic<bool>* stop = nullptr, Paths paths = Paths::Now) const;
  // After the walk, the files of linked folders and the whole-computer mode below the top folder.
  std::vector<WalkItem> after_walk() const;

private:
  friend Result<CandidateTree> candidate_tree(const Drive&, const Access&, const VPath&, const glob::Glob*,
                                              const FileFilter&, bool, bool, bool);
  CandidateTree(const Drive& drive, const Access& access, const glob::Glob* glob, const FileFilter& filter,
                bool include_archive, bool metadata, bool texts)
      : drive_(&drive), access_(&access), glob_(glob), filter_(&filter), include_archive_(include_archive),
        metadata_(metadata), texts_(texts) {}
  const Drive* drive_;
  const Access* access_;
  const glob::Glob* glob_;
  const FileFilter* filter_;
  bool include_archive_;
  bool metadata_;
  bool texts_;
};

// `metadata`: whether each file's size and times are read (a date span reads them anyway);
// `texts`: whether `text_in_place` is worked out, from one listing of the extracted texts
// kept for each folder.
Result<CandidateTree> candidate_tree(const Drive& drive, const Access& access, const VPath& path, const glob::Glob* glob,
                                     const FileFilter& filter, bool include_archive, bool metadata, bool texts);

// The regular files a search reads below `path` (or the one file it names), in search order.
// A path the access may not see is `NotFound`, exactly like a missing one.
Result<std::vector<WalkItem>> candidate_files(const Drive& drive, const Access& access, const VPath& path,
                                              const glob::Glob* glob, const FileFilter& filter, Sort sort,
                                              bool include_archive);

}  // namespace pemrik_core::walk
