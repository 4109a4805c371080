// What each import source already brought into the drive: for every item of the source
// (a conversation, a message, a note) where it was written and which version was seen, so
// importers and syncs skip what is unchanged and resume after a run cut short. Kept per
// source in `.pemrik/state` as a JSON file and a journal appended item by item. Also the
// reading and writing of the other state files importers keep there (ledger months, chat
// years), and the error for one that can't be read back.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pemrik_core::state {

struct ItemState {
  std::string path;
  std::optional<std::string> version;
  bool operator==(const ItemState&) const = default;
};

std::filesystem::path state_file(const std::filesystem::path& root, std::string_view source);
std::filesystem::path journal_file(const std::filesystem::path& root, std::string_view source);

class SourceState {
public:
  // Item key to where it went, in byte order of the keys.
  std::map<std::string, ItemState> items;

  // The state file with the journal's whole lines applied on top.
  static Result<SourceState> load(const Drive& drive, std::string_view source);
  // Writes the whole map and deletes the journal (a held journal is released first).
  // Changes another process saved or recorded for this source since this state was loaded
  // are kept unless this state changed the same item itself.
  Status save(const Drive& drive, std::string_view source) const;
  // Appends the item to the journal, then puts it in the map.
  Status record(const Drive& drive, std::string_view source, std::string key, ItemState item);
  // The same for several items, their lines appended in one write.
  Status record_all(const Drive& drive, std::string_view source, std::vector<std::pair<std::string, ItemState>> all);

  // Takes the source's lock and opens its journal for a run of records: until
  // `release_journal` (or a save) the records of that source append through them, instead
  // of the lock and the journal being opened again for every record. Another process's
  // save or record of the source waits meanwhile, so a holder releases it soon (a mailbox
  // import holds it for one group of messages).
  Status hold_journal(const Drive& drive, std::string_view source);
  void release_journal();

private:
  struct HeldJournal;
  mutable std::shared_ptr<HeldJournal> held_;
  // Whether the source's journal is held (its records then append through it).
  bool holding(std::string_view source) const;
  // A fingerprint of each item as loaded or as last saved by this state, to tell this run's
  // changes from other processes' changes without a second copy of the map.
  mutable std::unordered_map<std::string, std::uint64_t> base_;
  void remember_saved() const;
};

// The error for a saved state file (a ledger month, a chat year) that exists but cannot be
// read back: reading it as empty would make the next write erase what earlier imports
// brought in, so the import stops and the file stays as it is.
Error damaged_state(const std::filesystem::path& file, std::string_view why);
// The text of a state file, absent only when the file does not exist; any other read
// failure is an error.
Result<std::optional<std::string>> read_state(const std::filesystem::path& file);
// A state file's text read as the JSON object it holds, or why it is none ("not JSON",
// "not a JSON object").
std::expected<nlohmann::json, std::string> parse_state_object(std::string_view text);
// The text a state file holds for the object: compact, any invalid UTF-8 replaced.
std::string state_text(const nlohmann::ordered_json& object);
// Whether a stored value is a moment in whole Unix seconds: an integer that fits 64 signed bits.
bool is_unix_seconds(const nlohmann::json& value);

}  // namespace pemrik_core::state
