// Evernote notebooks (.enex files the desktop app exports) become one folder per notebook,
// one Markdown document per note and a folder of attached files beside each note. A notebook
// is read as a stream of XML events, so it may be as large as the disk allows: each
// attachment is written when its element ends and each note when it ends. Notes keep their
// documents across re-imports through the source state. The `evernote` connector runs it.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/unicode_pattern.hpp"
#include "pemrik_core/state.hpp"
#include "pemrik_core/vpath.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::ingest::evernote {

struct Task {
  std::string title;
  std::string group_id;
  std::string sort_weight;  // compared as bytes
  std::optional<std::int64_t> due;  // Unix seconds
  bool completed = false;
  bool due_has_time = false;
  bool flagged = false;
};

// One attachment as it was stored in the drive.
struct NoteFile {
  std::string hash;  // MD5 of the bytes, lower-case hexadecimal
  std::string name;
  std::string mime;
};

// The rewriting patterns of note content, compiled once per import.
class Patterns {
public:
  static Result<Patterns> make();
  const UnicodePattern& operator[](std::size_t i) const { return patterns_[i]; }

private:
  explicit Patterns(std::vector<UnicodePattern> patterns) : patterns_(std::move(patterns)) {}
  std::vector<UnicodePattern> patterns_;
};

// The Markdown body of a note's ENML content, with its stored files linked from the folder
// `files_folder` beside the document and its tasks listed where their groups stand.
// `complete` is cleared when a rewriting step was too complex and left out.
std::string note_text(const Patterns& patterns, std::string_view content, const std::vector<NoteFile>& files,
                      std::string_view files_folder, const std::vector<Task>& tasks, bool& complete);
std::string task_line(const Task& task);
// A path name made safe inside a Markdown link.
std::string encode(std::string_view name);
std::optional<std::int64_t> parse_time(std::string_view text);

// Base64 decoded as it arrives, both alphabets, white space skipped.
class Base64 {
public:
  void feed(std::string_view text, std::string& out);
  // Decodes the longest start of `text` that is Base64 as XML character data may hold it
  // unescaped (its symbols, "=", space, tab, CR and LF) and gives its length.
  std::size_t feed_plain(std::string_view text, std::string& out);
  bool damaged() const { return damaged_; }

private:
  template <bool kPlain> std::size_t decode(std::string_view text, std::string& out);
  std::uint32_t bits_ = 0;
  std::uint8_t pending_ = 0;
  bool padded_ = false;
  bool damaged_ = false;
};

// Whether text under the innermost element is read.
bool wanted(const std::vector<std::string>& stack);

// Where one note goes: its document and the folder of its files beside it.
struct Place {
  VPath document;
  VPath files;
  std::set<std::string> used;  // folded names of the files given out for this note
};

// The note being read.
struct Note {
  std::string title;
  std::string content;
  std::vector<std::string> tags;
  std::string author;
  std::string source_url;
  std::vector<NoteFile> files;
  std::vector<Task> tasks;
  std::optional<Place> place;
  std::optional<std::int64_t> created, updated;  // Unix seconds
};

// One .enex file being imported into its notebook folder.
class Notebook {
public:
  Notebook(const Drive& drive, VPath folder, std::string name, const Patterns& patterns, std::string source)
      : drive_(drive), folder_(std::move(folder)), name_(std::move(name)), patterns_(patterns), source_(std::move(source)) {}

  // Names the earlier imports gave notes in this folder, by their folded stems.
  void take_names(const state::SourceState& state);
  // Reads the file as a stream, writing every note as it ends.
  Status read(filing::archive::Archive& archive, std::string_view entry, state::SourceState& state, filing::Report& report);
  // An attachment's plain Base64 text is decoded without passing through the XML parser,
  // which hands it over a line at a time; with `direct_data` false every byte goes through
  // the parser (the two read alike).
  Status read(filing::archive::Reader& reader, state::SourceState& state, filing::Report& report, bool direct_data = true);

  Result<Place> place(const Note& note, state::SourceState& state);
  // Stores one attachment; none (and a warning) when it could not be.
  std::optional<NoteFile> save_resource(Note& note, std::string_view data, std::string_view file_name,
                                        std::string_view mime, std::string_view hash, state::SourceState& state,
                                        filing::Report& report);
  void save_note(Note& note, state::SourceState& state, filing::Report& report);

  const std::string& name() const { return name_; }
  // Adds a warning that the notebook's content alone gives, whatever the drive and the run.
  void warn_of_content(filing::Report& report, std::string warning);
  const std::vector<std::string>& content_warnings() const { return content_warnings_; }
  // Whether a placing recorded anything new in the state.
  bool changed_state() const { return changed_; }

private:
  Status move_older_files(const std::string& stem, const Place& place);

  const Drive& drive_;
  VPath folder_;
  std::string name_;
  const Patterns& patterns_;
  std::string source_;
  std::map<std::string, std::string> taken_;  // folded stem to note key
  std::set<std::string> used_keys_;
  std::vector<std::string> content_warnings_;
  bool changed_ = false;
};

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target);

}  // namespace pemrik_core::ingest::evernote
