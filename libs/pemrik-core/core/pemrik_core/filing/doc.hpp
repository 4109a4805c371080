// The Markdown document that every importer and sync writes into the drive, and the small
// text building blocks they share: unique file stems, attachment marks, the lenient CSV
// reader, HTML character references, Markdown links, numbered names and one-line text.
#pragma once

#include "pemrik_core/error.hpp"
#include "pemrik_core/frontmatter.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_core::filing::doc {

// One Markdown document: front matter in line order, a title heading and a body.
struct Doc {
  frontmatter::Pairs front;
  std::string title;
  std::string body;

  // The document's text: the front-matter block, the title heading, then the body.
  std::string render() const;
};

// A file stem for every distinct key, made safe and kept apart from every other stem when
// letter case and Unicode composition are ignored; the key that sorts first keeps the plain one.
std::map<std::string, std::string> unique_stems(const std::vector<std::string>& keys);

// The text that stands where an attachment will go: U+0001, the trimmed name, U+0002.
// Absent for a name that is empty after trimming or holds either control character.
std::optional<std::string> mark(std::string_view name);

// The text with every mark replaced by what the callback gives for its name, or the first
// error the callback returns.
Result<std::string> replace_marks(std::string_view text,
                                  const std::function<Result<std::string>(std::string_view)>& replace);

// The rows of a CSV text, each a list of cells exactly as read; bad rows are left out.
std::vector<std::vector<std::string>> csv_rows(std::string_view text);

// Records keyed by lower-cased column name, below the first row whose first cell is the
// given column name; no records when there is no such row.
std::vector<std::map<std::string, std::string>> csv_records(std::string_view text,
                                                            std::string_view first_column);
// The same, absent when no row starts with that column name.
std::optional<std::vector<std::map<std::string, std::string>>> csv_table(std::string_view text,
                                                                         std::string_view first_column);

// A Markdown link "[label](address)", or the escaped label alone when the address is empty
// or would run a script or open a local file from the app's window (javascript:, vbscript:,
// data: and file: addresses, however they are spelt).
std::string link(std::string_view label, std::string_view address);

// The name for n below 2, else the name cut to 100 bytes and " (n)" after it.
std::string numbered(std::string_view name, std::uint64_t n);

// The text without Unicode white space at either end.
std::string_view strip(std::string_view text);

// The words of the text joined with single spaces.
std::string one_line(std::string_view text);

}  // namespace pemrik_core::filing::doc
