/*
 * Turns state keys into files of the drive's state folder and reads, writes and rewrites the JSON
 * text in them. Loading looks at the current file name and then the old one; saving writes the
 * current file and then removes the old one. The pause flags are a thin layer over the same load
 * and save. Rebasing works on text alone, so its caller does the loading and saving.
 */
#include "pemrik_sync/state.hpp"

#include "pemrik_core/hash.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/vpath.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <system_error>

namespace pemrik_sync::state {
namespace {

namespace fs = std::filesystem;
using pemrik_core::Drive;

// Readable names are plain ASCII, so characters are bytes here: 80, a "-", 16 digits and ".json"
// make a file name of at most 102 bytes.
constexpr std::size_t kReadableInName = 80;

Error from_core(const pemrik_core::Error& error) {
  if (const auto* io = error.get_if<pemrik_core::error::Io>()) return error::Io{io->code, io->message};
  return error;
}

bool too_long(const pemrik_core::Error& error) {
  const auto* io = error.get_if<pemrik_core::error::Io>();
  return io && io->code == std::errc::filename_too_long;
}

// A whole file as text, absent when it is not there. A name longer than the file system
// allows cannot be there either.
Result<std::optional<std::string>> read_if_there(const fs::path& file) {
  auto read = pemrik_core::files::read_whole(file);
  if (!read) {
    if (too_long(read.error())) return std::nullopt;
    return fail(from_core(read.error()));
  }
  if (*read && !pemrik_core::unicode::is_valid_utf8(**read)) {
    return fail(error::Io{std::make_error_code(std::errc::illegal_byte_sequence),
                          fmt::format("{} isn't UTF-8 text", file.string())});
  }
  return read;
}

// Only values are rewritten; the member names of objects stay. rebased_path returns a new string,
// so the old one is no longer needed when the value is replaced.
void rebase_value(nlohmann::ordered_json& value, const FolderPairs& pairs) {
  if (value.is_string()) {
    value = rebased_path(value.get_ref<const std::string&>(), pairs);
  } else if (value.is_array() || value.is_object()) {
    for (auto& item : value) rebase_value(item, pairs);
  }
}

}  // namespace

// Works by code point, so a letter of several bytes becomes a single "_". Different keys can end
// up alike: "a b" and "a_b" both give "a_b".
std::string readable(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (char32_t c : pemrik_core::unicode::code_points(key)) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '@' || c == '_';
    out += kept ? static_cast<char>(c) : '_';
  }
  return out;
}

// Hashes the key itself, not its readable form, which keeps apart keys that read alike or differ
// only after the 80th character.
std::string fingerprint(std::string_view key) { return pemrik_core::hash::sha256_hex(key).substr(0, 16); }

fs::path state_file(const Drive& drive, std::string_view key) {
  const std::string name = readable(key).substr(0, kReadableInName);
  return drive.state_dir() / fmt::format("{}-{}.json", name, fingerprint(key));
}

// The name is not shortened, so a long key can exceed what the file system allows; reading and
// removing both treat that as no such file.
fs::path old_state_file(const Drive& drive, std::string_view key) {
  return drive.state_dir() / fmt::format("{}.json", readable(key));
}

Result<std::optional<std::string>> load_text(const Drive& drive, std::string_view key) {
  // The current layout first: when both exist, the old file is a leftover of an earlier
  // version that the current one has already replaced.
  auto current = read_if_there(state_file(drive, key));
  // An error is returned here too, so a current file that can't be read does not bring back the
  // old text.
  if (!current || *current) return current;
  return read_if_there(old_state_file(drive, key));
}

Status save_text(const Drive& drive, std::string_view key, std::string_view text) {
  if (!drive.is_open()) return fail(pemrik_core::Error(pemrik_core::error::Closed{}));
  // Written before the old file is removed: if the removal fails, the new text is already in place
  // and load_text prefers it. The other order could lose the state.
  if (auto written = pemrik_core::files::write_beneath(drive.root(), state_file(drive, key), text,
                                                        {.privacy = pemrik_core::files::Privacy::Private});
      !written) {
    return fail(from_core(written.error()));
  }
  if (auto gone = pemrik_core::files::remove_beneath(drive.root(), old_state_file(drive, key)); !gone) {
    const auto* io = gone.error().get_if<pemrik_core::error::Io>();
    if (!io || io->code != std::errc::filename_too_long) return fail(from_core(gone.error()));
  }
  return {};
}

Error damaged(std::string_view key, std::string_view reader_message) {
  // The JSON reader's messages begin with its own code in brackets, of no use to the user.
  if (reader_message.starts_with('[')) {
    // "[json.exception.parse_error.101] parse error" becomes "parse error"; a message without the
    // bracketed code passes unchanged.
    if (const auto end = reader_message.find("] "); end != std::string_view::npos) {
      reader_message.remove_prefix(end + 2);
    }
  }
  return error::Service{fmt::format("sync state {} is damaged: {}", key, reader_message)};
}

// "spotify" and "Ann" give "paused spotify:ann", so spellings that differ only in case share one
// flag.
std::string pause_key(std::string_view service, std::string_view account) {
  return "paused " + pemrik_core::unicode::lower(fmt::format("{}:{}", service, account));
}

Result<bool> load_flag(const Drive& drive, std::string_view key) {
  auto text = load_text(drive, key);
  if (!text) return fail(text.error());
  if (!*text) return false;
  try {
    // JSON of another type, such as 1 or "true" in quotes, throws in get and counts as damaged,
    // like text that does not parse.
    return nlohmann::json::parse(**text).get<bool>();
  } catch (const nlohmann::json::exception& e) {
    return fail(damaged(key, e.what()));
  }
}

Status save_flag(const Drive& drive, std::string_view key, bool value) {
  return save_text(drive, key, value ? "true" : "false");
}

bool paused(const Drive& drive, std::string_view service, std::string_view account) {
  return load_flag(drive, pause_key(service, account)).value_or(false);
}

// With the pair "/personal/gmail/ann" to "/work/gmail/ann", "/personal/gmail/ann/a.md" becomes
// "/work/gmail/ann/a.md". "/personal/gmail/anna" stays, because the character after the old folder
// must be "/". The first match ends the search, so a folder inside another must come before it in
// the pairs.
std::string rebased_path(std::string_view path, const FolderPairs& pairs) {
  for (const auto& [old_folder, new_folder] : pairs) {
    if (path == old_folder) return new_folder;
    if (path.size() > old_folder.size() && path.starts_with(old_folder) && path[old_folder.size()] == '/') {
      return new_folder + std::string(path.substr(old_folder.size()));
    }
  }
  return std::string(path);
}

Result<std::string> rebase_state(std::string_view key, std::string_view json_text, const FolderPairs& pairs) {
  // Read and written in the order the file has: every record writes its members in its own
  // order, and its maps sorted, which the move keeps.
  nlohmann::ordered_json value;
  try {
    value = nlohmann::ordered_json::parse(json_text);
  } catch (const nlohmann::json::exception& e) {
    return fail(damaged(key, e.what()));
  }
  rebase_value(value, pairs);
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace pemrik_sync::state
