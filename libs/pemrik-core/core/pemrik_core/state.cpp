/*
 * Keeps, per source, a map of items on disk in three files: a JSON state file, a journal of
 * records added since that file was written, and a lock file. Loading reads the state file and
 * lays the journal's lines over it. Recording appends lines to the journal and then updates the
 * map. Saving takes the lock, merges the map with what is on disk by comparing both with
 * fingerprints from the last load or save, rewrites the state file and removes the journal. The
 * last few functions are small helpers for state files held as plain JSON objects.
 */
#include "pemrik_core/state.hpp"

#include "pemrik_core/files.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/strict_json.hpp"
#include "pemrik_core/unicode.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <vector>
#include <set>

#include <fcntl.h>
#include <unistd.h>

namespace pemrik_core::state {
namespace fs = std::filesystem;
namespace {

using Items = std::map<std::string, ItemState>;

// Limit handed to `naming::sanitize` for the source's part of the file name; the extension comes
// after it. The state, journal and lock names must be built with the same limit, or a long source
// name would give files that no longer belong together.
constexpr std::size_t kNameLimit = 150;

fs::path state_folder(const fs::path& root) { return root / ".pemrik" / "state"; }

fs::path lock_file(const fs::path& root, std::string_view source) {
  return state_folder(root) / (naming::sanitize(source, kNameLimit) + ".lock");
}

// Checks one item of a journal line. ItemsReader applies the same rules, with the same wording, to
// items of the state file, so a change to one belongs in the other too.
std::expected<ItemState, std::string> item_from(const nlohmann::json& value) {
  if (!value.is_object()) return std::unexpected(std::string("an item is not an object"));
  ItemState item;
  auto path = value.find("path");
  if (path == value.end()) return std::unexpected(std::string("missing field \"path\""));
  if (!path->is_string()) return std::unexpected(std::string("\"path\" is not a string"));
  item.path = path->get<std::string>();
  // A null version counts as none given; a number or other type refuses the item.
  if (auto version = value.find("version"); version != value.end() && !version->is_null()) {
    if (!version->is_string()) return std::unexpected(std::string("\"version\" is not a string"));
    item.version = version->get<std::string>();
  }
  return item;
}

// Tells an item from a changed one; a 64-bit hash of its fields.
std::uint64_t fingerprint(const ItemState& item) {
  const std::hash<std::string_view> hash;
  std::uint64_t out = hash(item.path) * 0x9E3779B97F4A7C15ull;
  // An absent version mixes in a constant of its own, so that it is told apart from a version that
  // is an empty string.
  out ^= item.version ? hash(*item.version) + 0x632BE59BD9B4E019ull : 0x8CB92BA72F3D8DD7ull;
  return out;
}

// Leaves the version out when there is none, which `item_from` reads back as no version.
nlohmann::ordered_json item_json(const ItemState& item) {
  nlohmann::ordered_json out;
  out["path"] = item.path;
  if (item.version) out["version"] = *item.version;
  return out;
}

// Reads {"items": {key: {"path": …, "version": …}}} straight into the map, without a
// document of the whole file: the state of a big mailbox holds hundreds of thousands of
// items. Faults are those of the strict reader: a key given twice is one, except among the
// items (the later item wins, as in the file); a damaged item is reported once the whole
// file has parsed, the first in key order.
class ItemsReader final : public nlohmann::json_sax<nlohmann::json> {
public:
  bool null() override { return scalar(Value::Null, nullptr); }
  bool boolean(bool) override { return scalar(Value::Other, nullptr); }
  bool number_integer(number_integer_t) override { return scalar(Value::Other, nullptr); }
  bool number_unsigned(number_unsigned_t) override { return scalar(Value::Other, nullptr); }
  bool number_float(number_float_t, const string_t&) override { return scalar(Value::Other, nullptr); }
  bool string(string_t& value) override { return scalar(Value::String, &value); }
  bool binary(binary_t&) override { return scalar(Value::Other, nullptr); }
  bool start_object(std::size_t) override {
    open(Value::Object);
    return true;
  }
  bool end_object() override {
    close();
    return true;
  }
  bool start_array(std::size_t) override {
    open(Value::Array);
    return true;
  }
  bool end_array() override {
    close();
    return true;
  }
  bool key(string_t& value) override {
    Frame& frame = frames_.back();
    // Depth 1 is an object with just the top object around it, arrays not counted, which takes in
    // "items". Its keys are not collected, so no second copy of every item key is held, and a
    // repeat there gets through. At depth 0 or inside an item (depth 2) a repeated key stops the
    // parse.
    if (frame.object_depth != 1 && !frame.keys.insert(value).second) {
      fault_ = fmt::format("duplicate key \"{}\"", value);
      return false;
    }
    pending_key_ = std::move(value);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    std::string what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " tag; keep its description.
    if (auto at = what.find("] "); at != std::string::npos && what.front() == '[') what.erase(0, at + 2);
    fault_ = what;
    return false;
  }

  const std::string& fault() const { return fault_; }
  // After a whole parse: the file's shape fault or its first damaged item, if any.
  std::optional<std::string> damage() const {
    // A fault in the file's shape goes before any damaged item. The map of item faults is sorted,
    // so its first entry is the lowest key, wherever it stood in the file.
    if (!shape_fault_.empty()) return shape_fault_;
    if (!item_faults_.empty()) {
      const auto& [key, reason] = *item_faults_.begin();
      return fmt::format("item {}: {}", error::quote(key), reason);
    }
    return std::nullopt;
  }
  Items take() { return std::move(items_); }

private:
  enum class Value { Null, String, Other, Object, Array };
  // Top is the outermost object, Items the value of its "items", Item one entry in there.
  // Everything whose content does not matter is Skipped, and so is all that is nested in it.
  enum class Role { Top, Items, Item, Skipped };
  enum class Field { Missing, NotString, Given };
  struct Frame {
    Role role;
    bool object;
    std::size_t object_depth;  // objects around this one
    std::set<std::string> keys;
  };

  // Where a value starting now lands, from the frame it is in and its key.
  Role place(Value value, string_t* text) {
    if (frames_.empty()) {
      if (value == Value::Object) return Role::Top;
      // Set for a file that is, say, a bare array or number. A top object without "items" is no
      // fault and gives an empty map.
      shape_fault_ = "expected an object with \"items\"";
      return Role::Skipped;
    }
    const Frame& parent = frames_.back();
    // Values in an array have no key, and `pending_key_` still holds the one read before the
    // array, so it must not be looked at here.
    if (!parent.object) return Role::Skipped;
    switch (parent.role) {
    case Role::Top:
      if (pending_key_ != "items") return Role::Skipped;
      if (value == Value::Object) return Role::Items;
      shape_fault_ = "\"items\" is not an object";
      return Role::Skipped;
    case Role::Items:
      // A later item of the same key replaces the earlier one, damaged or not.
      items_.erase(pending_key_);
      item_faults_.erase(pending_key_);
      if (value == Value::Object) {
        // The item's key is set aside because its own fields overwrite `pending_key_` before
        // `close` files the item.
        item_key_ = pending_key_;
        item_ = ItemState{};
        path_ = Field::Missing;
        // Starts as Given because a version may be missing; a path starts as Missing because it
        // may not.
        version_ = Field::Given;
        return Role::Item;
      }
      // With {"a": 5, "a": {"path": "x"}} the first value puts a fault here and the second erases
      // it, so the file is read with one item "a".
      item_faults_[pending_key_] = "an item is not an object";
      return Role::Skipped;
    case Role::Item:
      if (pending_key_ == "path") {
        // `text` is null for everything but a string, so it may be followed only after this test.
        if (value == Value::String) {
          item_.path = std::move(*text);
          path_ = Field::Given;
        } else {
          path_ = Field::NotString;
        }
      } else if (pending_key_ == "version") {
        if (value == Value::String) item_.version = std::move(*text);
        else if (value != Value::Null) version_ = Field::NotString;
      }
      return Role::Skipped;
    case Role::Skipped:
      return Role::Skipped;
    }
    return Role::Skipped;
  }

  bool scalar(Value value, string_t* text) {
    place(value, text);
    return true;
  }
  void open(Value value) {
    // Counts the objects around the new frame: one more than the parent's count if the parent is
    // an object, the same if it is an array. It is worked out, like the role, before the push,
    // while the last frame is still the parent.
    const std::size_t depth =
        frames_.empty() ? 0 : frames_.back().object_depth + (frames_.back().object ? 1 : 0);
    const Role role = place(value, nullptr);
    frames_.push_back(Frame{role, value == Value::Object, depth, {}});
  }
  void close() {
    if (frames_.back().role == Role::Item) {
      // An item is judged when its object ends, since its fields may come in any order. One fault
      // is kept per item, the path's before the version's, as in `item_from`.
      if (path_ == Field::Missing) item_faults_[item_key_] = "missing field \"path\"";
      else if (path_ == Field::NotString) item_faults_[item_key_] = "\"path\" is not a string";
      else if (version_ == Field::NotString) item_faults_[item_key_] = "\"version\" is not a string";
      else items_[std::move(item_key_)] = std::move(item_);
    }
    frames_.pop_back();
  }

  std::vector<Frame> frames_;
  std::string pending_key_;
  std::string item_key_;
  ItemState item_;
  Field path_ = Field::Missing;
  Field version_ = Field::Given;
  Items items_;
  std::map<std::string, std::string> item_faults_;
  std::string shape_fault_;
  std::string fault_;
};

Result<Items> read_state_file(const fs::path& file, std::string_view source) {
  auto text = files::read_whole(file);
  if (!text) return fail(text.error());
  // No text at all means a source without saved items. A file that exists but is empty goes on to
  // the parser and is refused as invalid JSON.
  if (!*text) return Items{};
  if (unicode::valid_utf8(**text) != **text) return fail(Error::io("the sync state file is not valid UTF-8"));
  auto broken = [&](const std::string& reason) {
    return fail(error::Import{fmt::format("sync state for {}: {}", source, reason)});
  };
  ItemsReader reader;
  bool ok = false;
  try {
    // The last argument makes the parser refuse anything that follows the top value.
    ok = nlohmann::json::sax_parse(**text, &reader, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception& ex) {
    return broken(ex.what());
  }
  if (!ok) return broken(reader.fault().empty() ? std::string("invalid JSON") : reader.fault());
  if (auto damage = reader.damage()) return broken(*damage);
  return reader.take();
}

// Applies the journal's whole, well-formed lines; an unreadable journal changes nothing.
void apply_journal(const fs::path& file, Items& items) {
  auto text = files::read_whole(file);
  if (!text || !*text) return;
  const std::string& all = **text;
  if (unicode::valid_utf8(all) != all) return;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    // A last line without a line break is tried as well: it counts if it is whole, and is passed
    // over if it was cut short and no longer parses.
    if (end == std::string::npos) end = all.size();
    std::string_view line(all.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    auto value = strict_json::parse(line);
    if (!value || !value->is_array() || value->size() != 2 || !(*value)[0].is_string()) continue;
    auto item = item_from((*value)[1]);
    if (!item) continue;
    // Lines are applied in the order they were written, so the last one for a key wins, also over
    // the state file.
    items[(*value)[0].get<std::string>()] = std::move(*item);
  }
}

// The state file comes first and the journal second, because the journal holds the newer records.
// A damaged state file fails the whole read, whereas a damaged journal line is skipped.
Result<Items> read_all(const Drive& drive, std::string_view source) {
  auto items = read_state_file(state_file(drive.root(), source), source);
  if (!items) return items;
  apply_journal(journal_file(drive.root(), source), *items);
  return items;
}

Result<files::FileLock> lock(const Drive& drive, std::string_view source) {
  // The lock file lies in the state folder, which has to exist before the file can be opened.
  if (auto ok = files::make_folders_beneath(drive.root(), state_folder(drive.root()), files::Privacy::Private); !ok)
    return fail(ok.error());
  return files::FileLock::exclusive(drive.root(), lock_file(drive.root(), source));
}

// The state file's text, as the JSON library writes it with an indent of two: the items
// with the disk's changes in place, written out one by one rather than as one document.
std::string state_text(const Items& items,
                       const std::vector<std::pair<const std::string*, const ItemState*>>& theirs) {
  auto quoted = [](const std::string& value) {
    // Without the replace handler the library throws on text that is not valid UTF-8.
    // `read_state_file` would refuse a file holding such bytes.
    return nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  std::string text = "{\n  \"items\": {";
  bool first = true;
  auto put = [&](const std::string& key, const ItemState& item) {
    text += first ? "\n    " : ",\n    ";
    first = false;
    text += quoted(key);
    text += ": {\n      \"path\": ";
    text += quoted(item.path);
    if (item.version) {
      text += ",\n      \"version\": ";
      text += quoted(*item.version);
    }
    text += "\n    }";
  };
  auto mine = items.begin();
  auto change = theirs.begin();
  while (mine != items.end() || change != theirs.end()) {
    // Both lists are sorted by key and walked side by side. With items a and c, and changes b (an
    // item) and c (empty), a is written from the items, b from the changes, and c is left out.
    if (change == theirs.end() || (mine != items.end() && mine->first < *change->first)) {
      put(mine->first, mine->second);
      ++mine;
      continue;
    }
    if (change->second) put(*change->first, *change->second);
    if (mine != items.end() && mine->first == *change->first) ++mine;
    ++change;
  }
  // With nothing written the braces close on the same line, as the library prints an empty object.
  // The same items must give the same bytes, or `same_content` would miss an unchanged file.
  text += first ? "}\n}" : "\n  }\n}";
  return text;
}

// Whether the file holds exactly this text, read a block at a time.
bool same_content(const fs::path& file, std::string_view text) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  // A different length settles it without reading the file.
  if (ec || size != text.size()) return false;
  std::ifstream in(file, std::ios::binary);
  std::string block(std::size_t{1} << 20, '\0');
  std::size_t at = 0;
  while (at < text.size()) {
    in.read(block.data(), static_cast<std::streamsize>(std::min(block.size(), text.size() - at)));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0 || text.substr(at, got) != std::string_view(block.data(), got)) return false;
    at += got;
  }
  // Text that matched to its end is not enough: the file may have grown since its size was taken.
  return in.peek() == std::char_traits<char>::eof();
}

}  // namespace

fs::path state_file(const fs::path& root, std::string_view source) {
  return state_folder(root) / (naming::sanitize(source, kNameLimit) + ".json");
}

fs::path journal_file(const fs::path& root, std::string_view source) {
  return state_folder(root) / (naming::sanitize(source, kNameLimit) + ".journal");
}

Result<SourceState> SourceState::load(const Drive& drive, std::string_view source) {
  auto items = read_all(drive, source);
  if (!items) return fail(items.error());
  SourceState out;
  out.items = std::move(*items);
  out.remember_saved();
  return out;
}

// Must run whenever the map and the disk have been brought together, after a load or a save.
// `save` takes any difference from these fingerprints as a change made through this state.
void SourceState::remember_saved() const {
  base_.clear();
  base_.reserve(items.size());
  for (const auto& [key, item] : items) base_.emplace(key, fingerprint(item));
}

// Members are destroyed in reverse order, so the journal is closed before the lock is let go; keep
// `lock` declared first.
struct SourceState::HeldJournal {
  std::string source;
  files::FileLock lock;
  files::Descriptor journal;
};

bool SourceState::holding(std::string_view source) const { return held_ && held_->source == source; }

// Keeps the lock and an open journal across many records, so `record_all` need not take the lock
// and open the file for each. One source is held at a time: asking for another lets the first go,
// and asking again for the same one does nothing.
Status SourceState::hold_journal(const Drive& drive, std::string_view source) {
  if (holding(source)) return {};
  release_journal();
  if (!drive.is_open()) return fail(error::Closed{});
  auto guard = lock(drive, source);
  if (!guard) return fail(guard.error());
  auto journal = files::open_beneath(drive.root(), journal_file(drive.root(), source), O_RDWR | O_APPEND | O_CREAT, 0600);
  if (!journal) return fail(journal.error());
  held_ = std::make_shared<HeldJournal>(HeldJournal{std::string(source), std::move(*guard), std::move(*journal)});
  return {};
}

void SourceState::release_journal() { held_.reset(); }

Status SourceState::save(const Drive& drive, std::string_view source) const {
  // A held journal keeps the very lock asked for below, so it is given up first. The hold is not
  // taken up again afterwards; a caller who wants it back calls `hold_journal`.
  held_.reset();
  if (!drive.is_open()) return fail(error::Closed{});
  auto guard = lock(drive, source);
  if (!guard) return fail(guard.error());
  // Under the lock, what is on disk now: another process may have recorded or saved items
  // since this state was loaded. Items this state left as they were take the disk's form.
  auto disk = read_all(drive, source);
  if (!disk) return fail(disk.error());
  auto left_alone = [&](const std::string& key, const ItemState* mine) {
    const auto at_load = base_.find(key);
    // Unknown at the last load or save and not in the map: the item is new on disk and is adopted.
    // If it was known but is gone from the map, it was removed here, and the disk's copy does not
    // bring it back.
    if (at_load == base_.end()) return mine == nullptr;
    // Example: loaded as version 1, and the disk now has 2. If the map still has 1, the disk's 2
    // is kept; if the map has 3 by now, 3 is written.
    return mine && fingerprint(*mine) == at_load->second;
  };
  // The disk's changes to adopt, in key order; an empty item is one removed there.
  std::vector<std::pair<const std::string*, const ItemState*>> theirs;
  {
    auto mine = items.begin();
    auto there = disk->begin();
    while (mine != items.end() || there != disk->end()) {
      // The side with the lower key moves on, or both when the keys match. With a and c here and b
      // and c on disk, the steps are a (here), b (disk), c (both).
      const bool take_mine = there == disk->end() || (mine != items.end() && mine->first <= there->first);
      const bool take_there = mine == items.end() || (there != disk->end() && there->first <= mine->first);
      const std::string& key = take_mine ? mine->first : there->first;
      const ItemState* my_item = take_mine ? &mine->second : nullptr;
      const ItemState* disk_item = take_there ? &there->second : nullptr;
      // With one side missing this compares a null pointer with a set one, which counts as a
      // difference.
      const bool same_on_disk = my_item && disk_item ? *my_item == *disk_item : my_item == disk_item;
      if (!same_on_disk && left_alone(key, my_item)) theirs.emplace_back(&key, disk_item);
      if (take_mine) ++mine;
      if (take_there) ++there;
    }
  }

  const std::string text = state_text(items, theirs);
  const fs::path file = state_file(drive.root(), source);
  const fs::path journal = journal_file(drive.root(), source);
  // A save that changes nothing leaves the file, and its time, as they are.
  std::error_code ec;
  // While a journal exists the file is rewritten even if its text would stay the same, because the
  // journal's records have to be folded in and the journal removed. If the check itself fails, the
  // file is written too.
  if (!fs::exists(journal, ec) && !ec && same_content(file, text)) {
    remember_saved();
    return {};
  }
  if (auto ok = files::write_beneath(drive.root(), file, text, {.privacy = files::Privacy::Private}); !ok) return ok;
  // Later saves compare with the map as this state holds it; what came from other processes
  // stays theirs and is read from disk again then.
  remember_saved();
  // The journal goes only after the new state file is written; the other way round, a failed write
  // would lose its records.
  if (auto gone = files::remove_beneath(drive.root(), journal); !gone) return gone;
  return {};
}

Status SourceState::record(const Drive& drive, std::string_view source, std::string key, ItemState item) {
  std::vector<std::pair<std::string, ItemState>> one;
  one.emplace_back(std::move(key), std::move(item));
  return record_all(drive, source, std::move(one));
}

// Writes to disk first and changes the map only once that has worked, so a failed append leaves
// the map as it was. The fingerprints stay as they are, so until the next save these items count
// as changed here and win over the disk's.
Status SourceState::record_all(const Drive& drive, std::string_view source,
                               std::vector<std::pair<std::string, ItemState>> all) {
  // A held journal's holder has just seen the drive open.
  if (!holding(source) && !drive.is_open()) return fail(error::Closed{});
  if (all.empty()) return {};
  std::string text;
  for (const auto& [key, item] : all) {
    nlohmann::ordered_json line = nlohmann::ordered_json::array();
    line.push_back(key);
    line.push_back(item_json(item));
    // Compact output puts each record on one line, since a line break inside a key or path is
    // written as an escape. Replacing bad bytes matters here as well: `apply_journal` ignores the
    // whole journal if any of it is not valid UTF-8.
    text += line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    text += '\n';
  }
  if (holding(source)) {
    // The lock is already held and the descriptor was opened for appending, so the lines go
    // straight to the end of the journal.
    if (auto ok = files::append_to(held_->journal.get(), text); !ok) return ok;
  } else {
    // The lock keeps a save of the same source in another process from deleting the
    // journal between its read and these lines.
    auto guard = lock(drive, source);
    if (!guard) return fail(guard.error());
    if (auto ok = files::append_beneath(drive.root(), journal_file(drive.root(), source), text, files::Privacy::Private); !ok)
      return ok;
  }
  for (auto& [key, item] : all) items[std::move(key)] = std::move(item);
  return {};
}

// Only builds the error. Its text says nothing was written over the file, so a caller must return
// it before any write.
Error damaged_state(const fs::path& file, std::string_view why) {
  return error::Import{fmt::format(
      "the saved import state {} can't be read ({}), so nothing was written over it; move that file "
      "out of the state folder to start that list afresh",
      error::quote(file.filename().string()), why)};
}

Result<std::optional<std::string>> read_state(const fs::path& file) { return files::read_whole(file); }

std::expected<nlohmann::json, std::string> parse_state_object(std::string_view text) {
  // With exceptions turned off, bad input comes back as a discarded value, which has to be tested
  // before anything else.
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return std::unexpected<std::string>("not JSON");
  if (!parsed.is_object()) return std::unexpected<std::string>("not a JSON object");
  return parsed;
}

// Compact, with the keys in the order they were added, unlike the indented text `save` writes for
// items.
std::string state_text(const nlohmann::ordered_json& object) {
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool is_unix_seconds(const nlohmann::json& value) {
  // True for signed and unsigned whole numbers alike; 1.0 is stored as a floating-point number and
  // refused.
  if (!value.is_number_integer()) return false;
  // The parser stores numbers without a minus sign as unsigned, so 9223372036854775808, one more
  // than a signed 64-bit value can hold, is refused here. Negative numbers, times before 1970,
  // pass.
  return !value.is_number_unsigned() || value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX);
}

}  // namespace pemrik_core::state
