#include "pemrik_core/recall/reading.hpp"

#include "pemrik_core/recall/passages.hpp"
#include "pemrik_core/tally/tally.hpp"
#include "pemrik_core/walk/traverse.hpp"
#include "pemrik_core/walk/walk.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace pemrik_core::recall {
namespace {

using Entry = walk::CandidateTree::Entry;

// A file that holds no key gives only the number and length of its passages.
FileCounts measured(const PassageTotals& totals) {
  FileCounts counts;
  counts.passages = totals.passages;
  counts.length = totals.length;
  return counts;
}

// A file's text as read, and what was found of it on the way.
struct FileText {
  std::optional<std::string> owned;
  std::optional<OpenedText> opened;  // a file left by name, read into the thread's buffer
  std::string_view text;
  bool past_latin1 = true;
  // Where the roots begin in a file's bytes as read, when looked for before the bytes are
  // checked as text; and whether those bytes were found to be their own text holding no
  // character that may lower-case into ASCII, yet need the file's time.
  std::optional<std::vector<std::size_t>> found_as_read;
  bool plain_needs_time = false;
  bool stamped = false;  // the file's time is read
};

// A file left by its name, read below its folder's descriptor. Most files are done with from
// their bytes as read: then their counts (nothing for a file without text); else nothing, and
// `read` holds the file's text.
std::optional<std::optional<FileCounts>> read_named(Entry& entry, const Question& question, bool bounded,
                                                    FileText& read) {
  read.opened = passage_bytes_opened(entry.folder_descriptor->get(), entry.name, entry.short_reads_end);
  if (!read.opened) return std::optional<FileCounts>{};
  OpenedText& opened = *read.opened;
  // Most files hold no key at all. Without date bounds, the roots are looked for in the
  // bytes as read first; where there are none, the one classification that measures the
  // file also tells whether those bytes are its text and could hold a key lowered, and the
  // file is measured without its text checked apart.
  if (question.matcher && !bounded) {
    read.found_as_read = key_starts(opened.text, question);
    if (read.found_as_read->empty()) {
      const auto as_read = passage_totals_as_read(entry.item, opened.text);
      if (as_read.plain && as_read.totals) return std::optional<FileCounts>{measured(*as_read.totals)};
      read.plain_needs_time = as_read.plain;
    } else {
      // A file holding a root is cut around them, where the bytes are plainly its text, from
      // the same classification.
      const auto metadata = opened.metadata();
      if (!metadata) return std::optional<FileCounts>{};
      entry.item.metadata = *metadata;
      read.stamped = true;
      const auto modified = tally::local_time(entry.item.metadata.modified_seconds);
      if (auto located = passages_at_as_read(entry.item, opened.text, modified, *read.found_as_read))
        return std::optional<FileCounts>{count_passages(opened.text, *located, entry.item.path, question,
                                                          *read.found_as_read)};
    }
  }
  if (!read.plain_needs_time && !check_opened(opened)) read.found_as_read.reset();  // decoded: looked for again
  read.text = opened.text;
  read.past_latin1 = opened.past_latin1;
  return std::nullopt;
}

// Any other file, read by its disk path below its folder's descriptor; false without text.
bool read_by_path(const Drive& drive, Entry& entry, FileText& read) {
  const walk::CandidateTree::HeldFolder held(drive.root(), entry);
  auto metadata = disk::metadata(drive.disk(), entry.item.real);
  if (!metadata || !metadata->is_file()) return false;
  entry.item.metadata = *metadata;
  read.owned = passage_text(drive, entry.item, entry.text_in_place);
  if (!read.owned) return false;
  read.text = *read.owned;
  return true;
}

// The counts of a file's text.
std::optional<FileCounts> count_text(Entry& entry, const Question& question, const DateBounds& bounds,
                                     FileText& read) {
  const bool bounded = bounds.after || bounds.before;
  // Most files hold no key at all: without date bounds they only give the number and length
  // of their passages, which are measured without cutting them, and without the file's time
  // where no day heading needs it for its year.
  // Roots found in bytes kept as the file's text are where they begin in it, unless a
  // character may lower-case into ASCII.
  std::optional<std::vector<std::size_t>> starts;
  if (!read.found_as_read)
    starts = root_starts(read.text, question, read.past_latin1);
  else if (read.plain_needs_time || !read.past_latin1 || !may_lower_into_ascii(read.text))
    starts = std::move(read.found_as_read);
  const bool measured_only = starts && starts->empty() && !bounded;
  if (measured_only && read.opened && !read.plain_needs_time) {
    if (const auto totals = passage_totals_untimed(entry.item, read.text)) return measured(*totals);
  }
  if (read.opened && !read.stamped) {
    const auto metadata = read.opened->metadata();
    if (!metadata) return std::nullopt;
    entry.item.metadata = *metadata;
  }
  const auto modified = tally::local_time(entry.item.metadata.modified_seconds);
  if (measured_only) return measured(passage_totals(entry.item, read.text, modified));
  // Without date bounds the passages are cut only where a root begins.
  if (starts && !bounded) {
    auto located = passages_at(entry.item, read.text, modified, *starts);
    return count_passages(read.text, located, entry.item.path, question, *starts);
  }
  auto passages = split(entry.item, read.text, modified, Senders::Later);
  return count_file(read.text, passages, entry.item.path, question, bounds, std::move(starts));
}

}  // namespace

std::span<const std::string> KeptFile::folder() const {
  const auto& names = listed ? listed->path.names() : file.path.names();
  return listed ? std::span<const std::string>(names) : std::span<const std::string>(names).first(names.size() - 1);
}

std::string_view KeptFile::last() const { return listed ? std::string_view(name) : file.path.name(); }

std::strong_ordering path_order(const KeptFile& a, const KeptFile& b) {
  const auto a_folder = a.folder(), b_folder = b.folder();
  const std::size_t a_size = a_folder.size() + 1, b_size = b_folder.size() + 1;
  for (std::size_t i = 0; i < std::min(a_size, b_size); ++i) {
    const std::string_view x = i < a_folder.size() ? std::string_view(a_folder[i]) : a.last();
    const std::string_view y = i < b_folder.size() ? std::string_view(b_folder[i]) : b.last();
    if (const auto c = x.compare(y) <=> 0; c != 0) return c;
  }
  return a_size <=> b_size;
}

std::optional<FileCounts> read_file(const Drive& drive, Entry& entry, const Question& question,
                                    const DateBounds& bounds) {
  // A file's drive path is let go with its entry, on the calling thread. Freed here instead,
  // the paths went back under one heap lock that the reading threads waited on in turn, about
  // once for every file holding a key.
  FileText read;
  if (entry.by_name) {
    if (auto done = read_named(entry, question, bounds.after || bounds.before, read)) return std::move(*done);
  } else if (!read_by_path(drive, entry, read)) {
    return std::nullopt;
  }
  return count_text(entry, question, bounds, read);
}

FirstRead read_files(const Drive& drive, walk::CandidateTree& tree, const Question& question,
                     const DateBounds& bounds, unsigned workers) {
  FirstRead out;
  out.df.assign(question.keys.size(), 0);
  walk::Traversal<Entry, std::optional<FileCounts>> traversal(
      std::min(std::max(1u, workers), walk::working_threads()),
      [&](Entry& entry) { return read_file(drive, entry, question, bounds); },
      [&](Entry& entry, std::optional<FileCounts>& counted) {
        if (!counted) return true;
        out.passages += counted->passages;
        out.total_length += counted->length;
        for (std::size_t k = 0; k < counted->key_passages.size(); ++k) out.df[k] += counted->key_passages[k];
        if (counted->held.empty()) return true;
        KeptFile kept{{}, entry.text_in_place, out.held.size(), counted->held.size()};
        if (entry.by_name) {
          kept.file.metadata = entry.item.metadata;
          kept.name = std::move(entry.name);
          kept.listed = std::move(entry.listed);
        } else {
          kept.file = std::move(entry.item);
        }
        out.files.push_back(std::move(kept));
        out.held.insert(out.held.end(), std::make_move_iterator(counted->held.begin()),
                        std::make_move_iterator(counted->held.end()));
        out.key_counts.insert(out.key_counts.end(), counted->counts.begin(), counted->counts.end());
        return true;
      });
  out.not_read_yet += traversal.run(tree).not_read_yet;
  return out;
}

}  // namespace pemrik_core::recall
