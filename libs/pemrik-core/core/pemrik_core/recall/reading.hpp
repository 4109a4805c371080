// The first read of a recall: each candidate file read once on the walk's working threads,
// its passages counted and measured, and the passages holding a key kept with what scoring
// needs of them (the BM25 statistics come from the counts of all files).
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/recall/keys.hpp"
#include "pemrik_core/recall/scoring.hpp"
#include "pemrik_core/walk/candidates.hpp"

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::recall {

// A file holding a key, as the first read keeps it.
struct KeptFile {
  disk::WalkItem file;
  bool text_in_place = false;
  std::size_t first = 0, count = 0;  // its passages in `FirstRead::held`
  // A file left by name keeps its name and its folder's listing, and lets its paths go with
  // its entry: its drive path is made again only for the files read again (`file.path`
  // empty until then), its disk path only where it is read.
  std::string name{};
  std::shared_ptr<const walk::CandidateTree::Listed> listed = nullptr;
  // The names of its drive path: its folder's and its own.
  std::span<const std::string> folder() const;
  std::string_view last() const;
};

// Two kept files' drive paths in the order of `VPath`'s: name by name, a prefix first.
std::strong_ordering path_order(const KeptFile& a, const KeptFile& b);

struct FirstRead {
  std::vector<KeptFile> files;  // in walk order
  // Their passages holding a key, in one list, and their key counts (a row of all keys a
  // passage), gathered as they are handed back: the calling thread scores them from memory of
  // its own, and lets the reading threads' blocks go while they read on.
  std::vector<KeyPassage> held;
  std::vector<std::uint64_t> key_counts;
  std::vector<std::uint64_t> df;  // per key: the passages holding it
  std::uint64_t passages = 0, total_length = 0;
  std::uint64_t not_read_yet = 0;  // documents read in place whose text was not read yet
};

// What one candidate file gives, on a working thread: nothing for a file without text.
std::optional<FileCounts> read_file(const Drive& drive, walk::CandidateTree::Entry& entry, const Question& question,
                                    const DateBounds& bounds);
// Every file of the tree read once on up to `workers` threads.
FirstRead read_files(const Drive& drive, walk::CandidateTree& tree, const Question& question,
                     const DateBounds& bounds, unsigned workers);

}  // namespace pemrik_core::recall
