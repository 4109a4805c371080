/*
 * Copies the state files of one history to the names they have under another history. It works in
 * two passes over the drive's state folder: the first gathers the matching files and checks their
 * new names, the second reads and writes them.
 */
#include "pemrik_sync/history_state.hpp"

#include "pemrik_core/files.hpp"
#include "pemrik_core/ingest/linkedin.hpp"
#include "pemrik_core/ingest/read/ledger.hpp"
#include "pemrik_core/ingest/read/day_logs.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/vpath.hpp"

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace pemrik_sync::state {
namespace {

namespace fs = std::filesystem;
using pemrik_core::Drive;

// An I/O error is rebuilt as this library's own error::Io, so callers can test for it; other core
// errors pass through as they are.
Error from_core(const pemrik_core::Error& error) {
  if (const auto* io = error.get_if<pemrik_core::error::Io>()) return error::Io{io->code, io->message};
  return error;
}

}  // namespace

std::string history_prefix(std::string_view kind, std::string_view history) {
  if (kind == "ledger") return pemrik_core::ingest::ledger::file_prefix(history);
  if (kind == "chat") return pemrik_core::ingest::day_logs::file_prefix(history);
  return pemrik_core::ingest::linkedin::conversation_state_prefix(history);
}

Status copy_history_state(const Drive& drive, std::string_view old_history, std::string_view new_history,
                          std::string_view kind) {
  const std::string old_prefix = history_prefix(kind, old_history);
  const std::string new_prefix = history_prefix(kind, new_history);
  const fs::path folder = drive.state_dir();
  std::error_code failed;
  fs::directory_iterator entries(folder, failed);
  // Without a state folder there is nothing to carry along, which counts as success.
  if (failed == std::errc::no_such_file_or_directory) return {};
  if (failed) return fail(Error::io(failed));
  // The names are gathered first, so the copies made below are never met by the listing.
  std::vector<std::pair<fs::path, std::string>> copies;
  // increment reports through `failed` instead of throwing. On an error the iterator becomes the
  // end, so the loop stops and the check after it returns the error.
  for (; entries != fs::directory_iterator(); entries.increment(failed)) {
    const std::string name = pemrik_core::unicode::valid_utf8(entries->path().filename().native());
    if (!name.starts_with(old_prefix)) continue;
    const std::string rest = name.substr(old_prefix.size());
    // symlink_status doesn't follow links, so a symbolic link is not a regular file here and is
    // skipped.
    const auto type = entries->symlink_status(failed);
    if (failed) return fail(Error::io(failed));
    if (!fs::is_regular_file(type) || !rest.ends_with(".json")) continue;
    // Just the prefix changes: old prefix "a-", new prefix "b-" and the file "a-x.json" give
    // "b-x.json".
    const std::string new_name = new_prefix + rest;
    // Checked before the second pass, so a name that can't be used fails the call with nothing
    // written.
    if (auto ok = pemrik_core::vpath::check_component(new_name, new_name); !ok) return fail(ok.error());
    copies.emplace_back(entries->path(), new_name);
  }
  if (failed) return fail(Error::io(failed));
  // A failure in this pass leaves the copies already made in place; running it again replaces
  // them.
  for (const auto& [from, new_name] : copies) {
    auto bytes = pemrik_core::files::read_whole(from);
    if (!bytes) return fail(from_core(bytes.error()));
    if (!*bytes) continue;  // removed meanwhile
    if (auto written = pemrik_core::files::write_beneath(drive.root(), folder / new_name, **bytes,
                                                          {.privacy = pemrik_core::files::Privacy::Private});
        !written) {
      return fail(from_core(written.error()));
    }
  }
  return {};
}

}  // namespace pemrik_sync::state
