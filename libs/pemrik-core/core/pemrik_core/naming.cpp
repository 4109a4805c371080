/*
 * Turns arbitrary text into usable file names and finds or claims names not yet present in a
 * folder. Cleaning runs in a fixed order: gap characters collapse, leading dots and spaces go, an
 * overlong name is cut with its short extension kept, the end is trimmed, and a reserved device
 * name gets an underscore. Free names are sought by numbering from 2 up to kMaxTries, through a
 * callback, a look at the disk or the creation of a directory. The search does not clean the name
 * it is given, so raw text has to pass through sanitize first.
 */
#include "pemrik_core/naming.hpp"

#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <sys/stat.h>
#include <fcntl.h>

#include <array>
#include <cerrno>

namespace pemrik_core::naming {
namespace {

bool is_gap(UChar32 c) {
  switch (c) {
    case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|': case '"':
      return true;
    default:
      break;
  }
  if (c <= 0x20) return true;
  if (c >= 0x7F && c <= 0x9F) return true;
  return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

bool is_alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Calls `each(c)` for every character; bytes that are not UTF-8 come as U+FFFD.
template <typename Each>
void for_each_character(std::string_view text, Each each) {
  // U8_NEXT moves i past each character itself and yields a negative value for an ill-formed
  // sequence, so the loop needs no step of its own.
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    each(c < 0 ? 0xFFFD : c);
  }
}

// Step 1: gap characters collapse to one space; a run at the very start disappears.
std::string replace_gaps(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool gap = false;
  for_each_character(text, [&](UChar32 c) {
    if (is_gap(c)) {
      // The space is only noted here and written before the next kept character, so " a:/b"
      // becomes "a b".
      gap = !out.empty();
      return;
    }
    if (gap) out += ' ';
    gap = false;
    unicode::append_utf8(out, c);
  });
  if (gap) out += ' ';
  return out;
}

bool dot_or_space(char c) { return c == '.' || c == ' '; }

// Leading dots go too, so ".env" is cleaned to "env".
void trim_start(std::string& text) {
  std::size_t n = 0;
  while (n < text.size() && dot_or_space(text[n])) ++n;
  text.erase(0, n);
}

void trim_end(std::string& text) {
  while (!text.empty() && dot_or_space(text.back())) text.pop_back();
}

// The longest start of valid UTF-8 text that is at most `room` bytes.
std::string_view cut_at_boundary(std::string_view text, std::size_t room) {
  // Also keeps the loop below in bounds, since it reads the byte at the cut.
  if (room >= text.size()) return text;
  std::size_t cut = room;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

// ".ext" when the text after the last dot is 1 to 10 bytes of letters and digits.
std::string short_extension(std::string_view text) {
  const auto dot = text.rfind('.');
  if (dot == std::string_view::npos) return {};
  const auto extension = text.substr(dot + 1);
  if (extension.empty() || extension.size() > 10) return {};
  bool alphanumeric = true;
  for_each_character(extension, [&](UChar32 c) { alphanumeric = alphanumeric && is_alphanumeric(c); });
  return alphanumeric ? std::string(text.substr(dot)) : std::string();
}

// Expects the part before the first dot. Only ASCII letters are lowered, which leaves the bytes of
// the superscript digits in the table untouched.
bool is_reserved_device(std::string_view part) {
  static constexpr std::array<std::string_view, 30> kReserved = {
      "con", "prn", "aux", "nul",
      "com1", "com2", "com3", "com4", "com5", "com6", "com7", "com8", "com9",
      "com\u00b9", "com\u00b2", "com\u00b3",
      "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9",
      "lpt\u00b9", "lpt\u00b2", "lpt\u00b3",
      "conin$", "conout$"};
  // White space at the end of the part does not count.
  std::string lower(part);
  while (!lower.empty()) {
    UChar32 c;
    auto end = static_cast<int32_t>(lower.size());
    U8_PREV(reinterpret_cast<const uint8_t*>(lower.data()), 0, end, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    lower.resize(static_cast<std::size_t>(end));
  }
  for (auto& ch : lower)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  for (const auto name : kReserved)
    if (lower == name) return true;
  return false;
}

// `again` marks the second pass over a name that already got its underscore, which limits the
// recursion to one extra call.
std::string sanitize_pass(std::string_view text, std::size_t limit, bool again) {
  std::string name = replace_gaps(text);
  trim_start(name);

  if (name.size() > limit) {
    // With limit 10, "alpha beta.txt" has 6 bytes left beside ".txt"; the cut gives "alpha ", the
    // trim "alpha", and the result is "alpha.txt".
    const std::string suffix = short_extension(name);
    std::size_t room = limit > suffix.size() ? limit - suffix.size() : 0;
    if (room < 1) room = 1;
    std::string stem(cut_at_boundary(name, room));
    trim_end(stem);
    name = stem + suffix;
  }
  trim_end(name);
  // Text made only of dots, spaces and gap characters, such as "..", is empty by now.
  if (name.empty()) return "untitled";

  // The first dot counts, not the last: "con.tar.gz" is reserved through "con" and becomes
  // "con_.tar.gz".
  const auto dot = name.find('.');
  const std::string part = name.substr(0, dot);
  if (!is_reserved_device(part)) return name;
  const std::string rest = dot == std::string::npos ? std::string() : name.substr(dot);
  std::string marked = part + "_" + rest;
  if (marked.size() <= limit) return marked;
  if (!again) return sanitize_pass(marked, limit, true);
  // Cutting the marked name for the limit gave back the reserved name: shorten the part
  // instead, so the name stays safe and the work ends.
  const std::size_t room = limit > rest.size() + 1 ? limit - rest.size() - 1 : 0;
  // With limit 7, "con.abc" is marked "con_.abc" (8 bytes), and the second pass cuts it back to
  // "con.abc". Room is then 7 - 4 - 1 = 2, which gives "co_.abc".
  return std::string(cut_at_boundary(part, room)) + "_" + rest;
}

// lstat does not follow links, so a dangling symbolic link still counts as holding its name.
bool taken(const std::filesystem::path& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

std::string shown(const std::filesystem::path& path) { return unicode::valid_utf8(path.native()); }

Error out_of_names(std::string_view name, const std::filesystem::path& folder) {
  return Error::io(fmt::format("no free name for {} in {} after {} tries", error::quote(name),
                               shown(folder), kMaxTries));
}

}  // namespace

std::string sanitize(std::string_view text, std::size_t limit) { return sanitize_pass(text, limit, false); }

std::optional<std::string> free_name(std::string_view name, const std::function<bool(std::string_view)>& taken) {
  if (!taken(name)) return std::string(name);
  std::string_view stem = name;
  std::string_view extension;
  const auto dot = name.rfind('.');
  // The number goes before the extension, "notes (2).txt". A leading dot or a space after the last
  // dot means there is no extension: ".bashrc (2)", "Mr. Smith (2)".
  if (dot != std::string_view::npos && dot != 0 && name.substr(dot + 1).find(' ') == std::string_view::npos) {
    stem = name.substr(0, dot);
    extension = name.substr(dot);
  }
  for (int n = 2; n <= kMaxTries; ++n) {
    auto candidate = fmt::format("{} ({}){}", stem, n, extension);
    if (!taken(candidate)) return candidate;
  }
  return std::nullopt;
}

// Only looks the name up and creates nothing, so the name is not reserved for the caller.
Result<std::filesystem::path> unique_path(const std::filesystem::path& folder, std::string_view name) {
  auto free = free_name(name, [&](std::string_view candidate) { return taken(folder / std::string(candidate)); });
  if (!free) return fail(out_of_names(name, folder));
  return folder / *free;
}

// Making the directory is itself the test for a free name, so two callers cannot both get the same
// one. Numbers follow the whole name, even after a dot. A `folder` descriptor must refer to
// `parent`, because the returned path is built from `parent` either way.
Result<std::filesystem::path> create_unique_dir(const std::filesystem::path& parent, std::string_view name,
                                                const TakeOver& take_over, int folder) {
  static_assert(AT_FDCWD == -100);
  for (int k = 1; k <= kMaxTries; ++k) {
    const std::string last = k == 1 ? std::string(name) : fmt::format("{} ({})", name, k);
    auto candidate = parent / last;
    const auto make = [&] { return ::mkdirat(folder, folder == AT_FDCWD ? candidate.c_str() : last.c_str(), 0777) == 0; };
    if (make()) return candidate;
    // Only an existing entry is a reason to try the next number; other errors end the search at
    // once.
    if (errno != EEXIST) return fail(Error::from_errno(errno));
    // The callback may clear the existing entry away and return true; if the second attempt still
    // fails, the search goes on with the next number.
    if (take_over && take_over(candidate) && make()) return candidate;
  }
  return fail(out_of_names(name, parent));
}

Status set_mtime(const std::filesystem::path& file, std::int64_t seconds) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time as it is; only the modification time is set, in whole seconds.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = 0;
  if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) return fail(Error::from_errno(errno));
  return {};
}

}  // namespace pemrik_core::naming
