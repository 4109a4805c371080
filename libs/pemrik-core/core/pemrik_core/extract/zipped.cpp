/*
 * Reads a zip held in memory through libzip and joins the text of its members. `text` goes over
 * the entries in stored order, filters them by name, kind and declared size, and reads the rest
 * within the room that `ArchiveScope` grants. Plain or unknown members are decoded here and other
 * kinds go to `extract`. A member that gives no text is listed by name at the end, so one bad
 * member does not spoil the result.
 */
#include "pemrik_core/extract/zipped.hpp"

#include "pemrik_core/extract/budget.hpp"
#include "pemrik_core/extract/encoding.hpp"
#include "pemrik_core/extract/extract.hpp"
#include "pemrik_core/extract/kind.hpp"

#include <zip.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace pemrik_core::extract::zipped {
namespace {

// `zip_discard` closes the archive without writing anything back, and releases the source the
// archive owns.
struct Discard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct CloseMember {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

bool white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The stored name with every run of white space made one space and the ends trimmed.
std::string display_name(std::string_view name) {
  std::string out;
  bool gap = false;
  for (char c : name) {
    if (white(c)) {
      gap = true;
      // White space is only noted here and written before the next visible character, so leading
      // and trailing runs vanish: "  a \n b " becomes "a b".
      continue;
    }
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out += c;
  }
  return out;
}

// Folders, hidden names and the resource forks some archivers add (`__MACOSX/`) are not
// members to read.
bool passed_over(std::string_view name) {
  if (name.ends_with('/') || name.ends_with('\\')) return true;
  std::size_t start = 0;
  // Tests each path component, not just the last: "a/.b/c" is passed over because of ".b". At the
  // last component `start` becomes one past the size, which ends the loop.
  while (start <= name.size()) {
    auto end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const auto piece = name.substr(start, end - start);
    if (!piece.empty() && (piece.starts_with('.') || piece == "__MACOSX")) return true;
    start = end + 1;
  }
  return false;
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && white(text.front())) text.remove_prefix(1);
  while (!text.empty() && white(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// Reads at most `limit` bytes of a member; absent when the read fails.
std::optional<std::string> read_member(zip_t* archive, zip_uint64_t index, std::size_t limit) {
  // A member longer than `limit` is cut there and still counts as read; only an error from libzip
  // gives nothing.
  std::unique_ptr<zip_file_t, CloseMember> file(zip_fopen_index(archive, index, 0));
  if (!file) return std::nullopt;
  std::string data;
  std::vector<char> buffer(1 << 16);
  while (data.size() < limit) {
    const auto want = std::min<std::size_t>(buffer.size(), limit - data.size());
    const zip_int64_t got = zip_fread(file.get(), buffer.data(), want);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    data.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return data;
}

}  // namespace

Text text(std::string_view bytes) {
  ArchiveScope scope;
  if (!scope.allowed()) return message(std::string(kTooDeep));
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer. It reads straight from `bytes`, which must stay
  // alive as long as `archive`.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    return message("not a valid zip: " + reason);
  }
  std::unique_ptr<zip_t, Discard> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!archive) {
    std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    // Opening takes over the source only when it succeeds, so on failure it has to be freed here.
    zip_source_free(source);
    return message("not a valid zip: " + reason);
  }
  zip_error_fini(&error);

  const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
  // A negative count, libzip's sign of no archive, becomes 0. Entries past `kMaxMembers` are
  // neither read nor listed.
  const auto count = std::min<zip_uint64_t>(entries < 0 ? 0 : static_cast<zip_uint64_t>(entries), kMaxMembers);
  std::string out;
  std::vector<std::string> others;
  for (zip_uint64_t index = 0; index < count; ++index) {
    // Stopping for lack of room leaves the remaining members out of the closing list as well.
    if (scope.remaining() == 0 || out.size() >= kMaxDocument) break;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME) || !stat.name) continue;
    const std::string_view name = stat.name;
    if (passed_over(name)) continue;
    const std::string shown = display_name(name);
    const FileKind kind = classify(std::filesystem::path(std::string(name)));
    // The size is only what the zip declares and may be missing; the limit given to `read_member`
    // bounds what is really read.
    const bool too_large = (stat.valid & ZIP_STAT_SIZE) && stat.size > kMaxDocument;
    if (kind == FileKind::KnownBinary || kind == FileKind::Zip || too_large) {
      others.push_back(shown);
      continue;
    }
    auto data = read_member(archive.get(), index, scope.member_room());
    if (!data) {
      others.push_back(shown);
      continue;
    }
    // Charged before the content is judged, so members that turn out to be binary or empty use up
    // room too.
    scope.spend(data->size());
    std::string text;
    if (kind == FileKind::PlainText || kind == FileKind::Unknown) {
      if (is_binary(*data)) {
        others.push_back(shown);
        continue;
      }
      text = trimmed(decode_text(*data));
    } else {
      auto extracted = extract(*data, kind);
      if (!extracted) {
        others.push_back(shown);
        continue;
      }
      text = std::move(*extracted);
    }
    if (text.empty()) {
      others.push_back(shown);
      continue;
    }
    // A member "a.txt" holding "hello" is written as "[a.txt]", a line break, "hello" and a blank
    // line.
    out += "[" + shown + "]\n" + text + "\n\n";
  }
  if (!others.empty()) {
    out += "[Also in the zip]\n";
    for (std::size_t i = 0; i < others.size(); ++i) {
      if (i) out += '\n';
      out += others[i];
    }
  }
  return out;
}

}  // namespace pemrik_core::extract::zipped
