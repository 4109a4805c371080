/*
 * Sets up the drive's persona vault and turns its about-me file into a block of text for
 * questions. ensure can be run again, as its steps look for what is already there, going from
 * settings to folders to the file. for_question checks access, reads a limited window of lines,
 * strips HTML comments, tidies blank lines and gives nothing when only headings remain, so an
 * untouched template adds no block. Limits apply twice: to the raw lines as they are read, and to
 * the tidied text.
 */
#include "pemrik_core/persona.hpp"

#include "pemrik_core/files.hpp"
#include "pemrik_core/modes.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/disk.hpp"

#include <fmt/format.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pemrik_core::persona {
namespace fs = std::filesystem;

const std::string_view kTemplate =
    "# About me\n"
    "\n"
    "<!-- Facts about you that Pemrik's Ask, and any AI app you allow, reads with every question.\n"
    "Keep it short: one fact per line. Date facts that change (\"since Oct 2026\", \"until Jun 2026\"),\n"
    "and move a fact to Before when it stops being true. Only you write this file.\n"
    "Memories (what happened, what you decided) go in the memory folder next to it. -->\n"
    "\n"
    "## Now\n"
    "\n"
    "## Before\n"
    "\n"
    "## Other names\n"
    "<!-- Other names people or files use for the same thing, e.g. \"Ada Vale = Vale Works Ltd (valeworks.example)\". -->\n"
    "\n"
    "## Preferences\n";

namespace {

constexpr std::size_t kDefaultLines = 400;
constexpr std::size_t kLineCharacters = 2000;
constexpr std::size_t kShownBytes = 120000;
constexpr std::size_t kReadBytes = 16 * 1024 * 1024;
// Applied after comments and spare blank lines are gone, so they use up none of it, though they do
// count toward the line limits above.
constexpr std::size_t kBlockCharacters = 8000;

struct Lines {
  std::vector<std::string> lines;
  // Set when whole lines are missing; a line cut short ends in an ellipsis instead.
  bool truncated = false;
};

// Counts the bytes that start a UTF-8 character, skipping continuation bytes (10xxxxxx), so "é"
// counts once for its two bytes.
std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

// The byte length of the first `limit` characters.
std::size_t prefix_bytes(std::string_view text, std::size_t limit) {
  std::size_t seen = 0;
  // For "aéb" and a limit of 2, the third character starts at byte 3, and 3 is returned; a cut
  // there splits no character.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == limit) return i;
      ++seen;
    }
  }
  return text.size();
}

// The first window of the about-me file's lines, with the drive reader's limits: at most 400
// lines, each cut at 2000 characters, at most 120000 bytes shown.
std::optional<Lines> read_lines(const fs::path& file) {
  auto text = files::read_whole(file);
  if (!text || !*text) return std::nullopt;
  // The cut at 16 MiB may split a character, so valid_utf8 has to run after it.
  std::string body = unicode::valid_utf8(std::string_view(**text).substr(0, kReadBytes));
  std::vector<std::string> all;
  std::size_t start = 0;
  // Text ending in a line break gives no extra empty line, because `start` then equals the size.
  while (start < body.size()) {
    auto end = body.find('\n', start);
    if (end == std::string::npos) end = body.size();
    std::string line = body.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    all.push_back(std::move(line));
    start = end + 1;
  }
  Lines out;
  std::size_t shown_bytes = 0;
  for (const auto& line : all) {
    if (out.lines.size() == kDefaultLines) break;
    std::string shown = line;
    if (characters(shown) > kLineCharacters) shown = shown.substr(0, prefix_bytes(shown, kLineCharacters)) + "\u2026";
    shown_bytes += shown.size();
    // The first line is kept whatever its size; after that, the line that passes the byte limit
    // ends the window, even if a shorter one follows.
    if (shown_bytes > kShownBytes && !out.lines.empty()) break;
    out.lines.push_back(std::move(shown));
  }
  out.truncated = out.lines.size() < all.size();
  return out;
}

std::string strip_comments(const std::string& text) {
  std::string kept;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto open = text.find("<!--", at);
    if (open == std::string::npos) {
      kept.append(text, at, std::string::npos);
      break;
    }
    kept.append(text, at, open - at);
    // Searching from behind the opening mark keeps "<!-->" from closing itself. A comment left
    // open drops the rest of the text.
    const auto close = text.find("-->", open + 4);
    if (close == std::string::npos) break;
    at = close + 3;
    // A comment that fills its own lines takes its line break along, so "a\n<!-- x -->\nb" becomes
    // "a\nb" with no empty line left behind.
    if ((kept.empty() || kept.back() == '\n') && at < text.size() && text[at] == '\n') ++at;
  }
  return kept;
}

bool blank(std::string_view line) {
  return line.find_first_not_of(" \t\r\f\v") == std::string_view::npos;
}

void trim_end(std::string& text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
}

// Strips line ends and folds each run of blank lines into one, with none at the start or end: "\n#
// A\n\n\n- b\n\n" becomes "# A\n\n- b\n". A gap is only noted when seen and written once another
// line follows.
std::string tidy(const std::string& text) {
  std::vector<std::string> kept;
  bool gap = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    trim_end(line);
    if (blank(line)) {
      gap = !kept.empty();
    } else {
      if (gap) kept.emplace_back();
      gap = false;
      kept.push_back(std::move(line));
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& line : kept) out += line + "\n";
  return out;
}

// True for empty text too, so for_question needs no separate test for it.
bool only_headings(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    const auto first = line.find_first_not_of(" \t");
    if (first != std::string_view::npos && line[first] != '#') return false;
    start = end + 1;
  }
  return true;
}

Status write_new(const fs::path& file, std::string_view bytes) {
  auto fd = files::create_new(file, files::Privacy::Shared);
  if (!fd) {
    if (files::taken(fd.error())) return {};  // someone else made it meanwhile: it is theirs
    return fail(fd.error());
  }
  if (auto written = files::write_all(fd->get(), bytes); !written) return written;
  // Some write errors show up only on closing, so the result is checked before reporting success.
  if (!fd->close()) return fail(Error::from_errno(errno));
  return {};
}

}  // namespace

config::VaultDef vault() {
  config::VaultDef out;
  out.id = "persona";
  out.name = "Persona";
  out.description = "Who you are: about-me.md and your memories";
  out.isolated = false;
  return out;
}

config::Config first_config() {
  config::Config settings = config::Config::defaults();
  settings.vault = {vault()};
  return settings;
}

VPath about_me_path() { return *vpath::parse("/persona/about-me.md"); }

Status ensure(const Drive& drive) {
  auto has_persona = [](const config::Config& settings) {
    for (const auto& v : settings.vault)
      if (v.id == "persona") return true;
    return false;
  };
  auto settings = drive.config();
  if (!settings) return fail(settings.error());
  if (!has_persona(*settings)) {
    auto ok = drive.edit_config([&](config::Config& current) -> Status {
      // Looked up again inside the edit, as the settings may have gained the vault since they were
      // read above; a second insert would double it.
      if (!has_persona(current)) current.vault.insert(current.vault.begin(), vault());
      return {};
    });
    if (!ok) return ok;
  }
  const fs::path folder = drive.root() / "persona";
  // Must come before the rename and the write below, which need the persona folder to exist.
  if (auto ok = files::create_folders(folder / "memory"); !ok) return ok;
  const fs::path about_me = folder / "about-me.md";
  struct stat info {};
  if (::stat(about_me.c_str(), &info) == 0) return {};
  const fs::path old = drive.os_path(*vpath::parse("/personal/about-me.md"));
  // lstat does not follow links, so only a regular file is moved; a link at the old place stays
  // there and the template is written.
  if (::lstat(old.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    if (::rename(old.c_str(), about_me.c_str()) != 0) return fail(Error::from_errno(errno));
    return {};
  }
  return write_new(about_me, kTemplate);
}

std::string for_question(const Drive& drive, const Access& access) {
  const VPath path = about_me_path();
  // Access is settled before the disk is touched, so an asker without it gets the same empty text
  // whether or not the file exists.
  if (!access.is_owner() && !access.can_read_in(drive, path)) return {};
  auto resolved = disk::resolve(drive.disk(), path);
  if (!resolved) return {};
  const fs::path real = drive.os_path(*resolved);
  auto metadata = disk::metadata(drive.disk(), real);
  if (!metadata || !metadata->is_file()) return {};
  auto read = read_lines(real);
  if (!read) return {};
  std::string joined;
  for (std::size_t i = 0; i < read->lines.size(); ++i) {
    if (i) joined += '\n';
    joined += read->lines[i];
  }
  // Comments go first: the empty lines they leave are then folded by tidy.
  const std::string text = tidy(strip_comments(joined));
  if (only_headings(text)) return {};
  const bool longer = characters(text) > kBlockCharacters;
  std::string kept = text.substr(0, prefix_bytes(text, kBlockCharacters));
  trim_end(kept);
  // One mark serves both limits: text over 8000 characters and lines left out while reading.
  const std::string mark =
      longer || read->truncated ? "\n[\u2026the rest of the file is left out: it's longer than fits]" : "";
  return fmt::format("\n\n[What the user wrote about themselves, in {}]\n{}{}", path.str(), kept, mark);
}

}  // namespace pemrik_core::persona
