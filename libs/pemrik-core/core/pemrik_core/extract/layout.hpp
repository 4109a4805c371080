// The one plain-text shape that every document reader of the drive gives its text in:
// prose blocks, tables as tab-separated rows, [Heading] sections, and numbers and times
// shown the same way everywhere. Used by the Office, OpenDocument, legacy, iWork and EPUB
// readers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_core::extract::office {

// Appends a section: the tidied text under "[heading]", one empty line after what is there.
// Text that tidies to nothing adds nothing, not even its heading.
void add_section(std::string& out, std::optional<std::string_view> heading, std::string_view text);

// Trailing whitespace of each line and leading and trailing blank lines removed, every run of
// blank lines made one empty line; the result has no final line feed.
std::string tidy(std::string_view text);

// Appends what the XML reference `name` (without & and ;) stands for: the five XML entities
// and numeric character references; anything else appends nothing.
void push_reference(std::string& out, std::string_view name);

// White-space runs made single spaces, ends trimmed.
std::string one_line(std::string_view text);

// Surrounding ASCII whitespace removed.
std::string_view trim(std::string_view text);

// An unsigned decimal number with an optional "+", nothing else.
std::optional<std::uint64_t> parse_unsigned(std::string_view text);

// A table being written as text: one line per row that has a cell, cells separated by tabs,
// empty columns kept as extra tabs (at most 64 in a row).
class Rows {
public:
  void cell(std::uint64_t column, std::string_view text);
  void end_row();
  std::string finish() &&;
  // Finished text plus the line being written, for the callers' size limits.
  std::size_t size() const { return finished_.size() + line_.size(); }

private:
  bool has_cell_ = false;
  std::uint64_t next_column_ = 0;
  std::string finished_;
  std::string line_;
};

// A number as spreadsheets show it: integers plainly, others with at most 10 decimals.
std::string number(double x);

// A duration or time of day in days as hours:minutes[:seconds], hours not wrapped at 24.
std::string clock(double days);

}  // namespace pemrik_core::extract::office
