/*
 * Turns a model's proposed file change into a question for the user and, once allowed, into the
 * change itself. run_step registers a request, sends the approval event and polls until a
 * decision, a withdrawal or a stop; act then runs on the pool, checks each path against the
 * access, changes the drive and writes the activity entry. Copies of the registry share one map
 * from request id to slot, and a slot carries one answer from the deciding thread to the waiting
 * one. The registry's mutex and a slot's mutex are not held together.
 */
#include "pemrik_ask/actions.hpp"

#include "pemrik_ask/pool.hpp"
#include "pemrik_ask/tool_definitions.hpp"

#include "pemrik_core/activity.hpp"
#include "pemrik_core/ask_chats.hpp"
#include "pemrik_core/manage.hpp"
#include "pemrik_core/modes.hpp"
#include "pemrik_core/tools/stat.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <map>
#include <mutex>

namespace pemrik_ask::actions {
namespace {

using json = nlohmann::json;
using pemrik_core::Result;
using pemrik_core::VPath;
using schema::Definition;
using schema::Property;

// The one "paths" schema of move, copy and trash.
constexpr Property kPaths = {"paths", "array", R"~(Files or folders, e.g. ["/personal/notes/a.md"].)~",
                             R"~({"items":{"type":"string"}})~"};
// The property names are the keys that describe, detail and act look up in the arguments, so a
// rename here has to be made there too.
constexpr Property kSaveFileProperties[] = {
    {"folder", "string", R"~(Folder to save in, e.g. "/personal/Notes".)~", {}},
    {"name", "string", R"~(File name with its extension, e.g. "Trip plan.md".)~", {}},
    {"text", "string", R"~(The whole content.)~", {}},
};
constexpr std::string_view kSaveFileRequired[] = {"folder", "name", "text"};
constexpr Property kMakeFolderProperties[] = {
    {"name", "string", {}, {}},
    {"parent", "string", R"~(Folder to make it in, e.g. "/personal".)~", {}},
};
constexpr std::string_view kMakeFolderRequired[] = {"parent", "name"};
constexpr Property kRenameProperties[] = {
    {"name", "string", R"~(The new name, with the extension for a file.)~", {}},
    {"path", "string", {}, {}},
};
constexpr std::string_view kRenameRequired[] = {"path", "name"};
constexpr Property kMoveProperties[] = {
    kPaths,
    {"to", "string", {}, {}},
};
constexpr std::string_view kMoveRequired[] = {"paths", "to"};
constexpr Property kCopyProperties[] = {
    kPaths,
    {"to", "string", {}, {}},
};
constexpr std::string_view kCopyRequired[] = {"paths", "to"};
constexpr Property kTrashProperties[] = {
    kPaths,
};
constexpr std::string_view kTrashRequired[] = {"paths"};

// Both definitions and is_action read this table, but describe and act compare names on their own.
// A new entry needs a branch in act, or it is offered to the model and then fails as an unknown
// action.
constexpr Definition kDefinitions[] = {
    {"save_file",
     R"~(Save a new text file (Markdown, CSV, a draft…) in the drive, after the user allows it. Never replaces a file: a taken name gets a number.)~",
     kSaveFileProperties, kSaveFileRequired, false},
    {"make_folder",
     R"~(Make a new folder, after the user allows it.)~",
     kMakeFolderProperties, kMakeFolderRequired, false},
    {"rename",
     R"~(Rename a file or folder, after the user allows it.)~",
     kRenameProperties, kRenameRequired, false},
    {"move",
     R"~(Move files or folders into another folder, after the user allows it.)~",
     kMoveProperties, kMoveRequired, false},
    {"copy",
     R"~(Copy files or folders into another folder, after the user allows it.)~",
     kCopyProperties, kCopyRequired, false},
    {"trash",
     R"~(Move files or folders to this computer's Trash (they can be put back from there), after the user allows it.)~",
     kTrashProperties, kTrashRequired, false},
};

constexpr std::string_view kClient = "pemrik-ask";
constexpr std::size_t kDetailCharacters = 400;

constexpr std::string_view kNoRegistry = "Changing files isn't available here: tell the user what you'd change instead.";
constexpr std::string_view kRefused =
    "The user didn't allow this, so nothing changed. Don't try another way to do it; say what you would have done.";
// Goes into the activity entry, while the longer refusal above goes to the model.
constexpr std::string_view kRefusedEntry = "not allowed by the person";

// A missing key, a value that isn't a string and arguments that aren't an object all read as the
// empty string, so malformed model output doesn't throw here.
std::string text_arg(const json& args, const char* key) {
  if (!args.is_object()) return {};
  auto at = args.find(key);
  return at != args.end() && at->is_string() ? at->get<std::string>() : std::string();
}

// What follows the last "/" once trailing ones are dropped.
std::string last_name(std::string_view path) {
  while (path.ends_with('/')) path.remove_suffix(1);
  // "/personal/Notes/" has lost its last slash by now and gives "Notes"; a path of slashes alone
  // is already empty and gives "".
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

// The first `count` characters (Unicode scalar values) and whether anything was left out.
std::pair<std::string, bool> first_characters(const std::string& text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx and don't start a character, so they aren't
    // counted.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // The cut falls on the lead byte of the first character too many, so no character is split. A
    // text of exactly `count` characters ends the loop and is returned whole.
    if (seen++ == count) return {text.substr(0, i), true};
  }
  return {text, false};
}

// The result is dropped on purpose: a failure to write the log doesn't turn a finished change into
// an error.
void log(const pemrik_core::Drive& drive, pemrik_core::activity::Event entry) {
  (void)pemrik_core::activity::record(drive, std::move(entry));
}

}  // namespace

// The one-shot channel between a waiter and whoever decides. The mutex guards all three flags;
// answer and closed are set once and not reset, and waiting turns false when the Request is
// destroyed.
struct Approvals::Slot {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<bool> answer;
  bool closed = false;
  bool waiting = true;

  void close() {
    {
      std::lock_guard lock(mutex);
      closed = true;
    }
    // The flag is set under the mutex before this call, so a waiter can't check it, miss the
    // change and then sleep through the wake-up.
    changed.notify_all();
  }
};

struct Approvals::Shared {
  mutable std::mutex mutex;
  // std::less<> lets a string_view be looked up without building a string.
  std::map<std::string, std::shared_ptr<Slot>, std::less<>> senders;

  // Finding and erasing happen under one lock, so only one caller can get a given slot. That is
  // what makes a decision one-shot.
  std::shared_ptr<Slot> take(std::string_view id) {
    std::lock_guard lock(mutex);
    auto at = senders.find(id);
    if (at == senders.end()) return nullptr;
    auto slot = std::move(at->second);
    senders.erase(at);
    return slot;
  }
};

Approvals::Request::~Request() {
  // A moved-from Request has no slot and must not mark the request as abandoned.
  if (!slot_) return;
  std::lock_guard lock(slot_->mutex);
  slot_->waiting = false;
}

Approvals::Request::Outcome Approvals::Request::wait(std::chrono::milliseconds patience) {
  std::unique_lock lock(slot_->mutex);
  // The predicate also covers a decision that arrived before the wait began, and spurious
  // wake-ups. After Waiting the call can simply be repeated.
  slot_->changed.wait_for(lock, patience, [&] { return slot_->answer.has_value() || slot_->closed; });
  if (slot_->answer) return *slot_->answer ? Outcome::Allowed : Outcome::Refused;
  return slot_->closed ? Outcome::Closed : Outcome::Waiting;
}

Approvals::Approvals() : shared_(std::make_shared<Shared>()) {}

Approvals::Request Approvals::wait_for(const std::string& id) {
  auto slot = std::make_shared<Slot>();
  std::shared_ptr<Slot> replaced;
  {
    std::lock_guard lock(shared_->mutex);
    auto& place = shared_->senders[id];
    replaced = std::exchange(place, slot);
  }
  // Closed outside the registry's lock, once the new slot is in place, so the earlier waiter wakes
  // without holding up other requests.
  if (replaced) replaced->close();
  return Request(std::move(slot));
}

// False covers an unknown id, a request already decided or withdrawn, and a waiter that has gone.
// A second decision under the same id finds nothing, as the first took the slot out.
bool Approvals::decide(std::string_view id, bool allow) {
  auto slot = shared_->take(id);
  if (!slot) return false;
  {
    std::lock_guard lock(slot->mutex);
    if (!slot->waiting) return false;
    slot->answer = allow;
  }
  slot->changed.notify_all();
  return true;
}

// An id no longer registered is ignored, so run_step can call this even after a decision has
// removed the slot.
void Approvals::forget(std::string_view id) {
  if (auto slot = shared_->take(id)) slot->close();
}

std::size_t Approvals::pending() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->senders.size();
}

json definitions() {
  json out = json::array();
  for (const auto& definition : kDefinitions) out.push_back(schema::to_json(definition));
  return out;
}

bool is_action(std::string_view name) {
  for (const auto& definition : kDefinitions)
    if (definition.name == name) return true;
  return false;
}

std::string items(const std::vector<std::string>& paths) {
  // "/personal/notes/a.md" alone reads as “a.md”; no paths read as "0 items" and three as "3
  // items".
  if (paths.size() == 1) return fmt::format("\u201c{}\u201d", last_name(paths.front()));
  return fmt::format("{} items", paths.size());
}

std::vector<std::string> list(const json& args, std::string_view key) {
  std::vector<std::string> out;
  if (!args.is_object()) return out;
  auto at = args.find(key);
  if (at == args.end() || !at->is_array()) return out;
  // Entries that aren't strings are skipped. The prompt, the detail and act all use this list, so
  // the count the user sees matches the paths that are tried.
  for (const auto& item : *at)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

std::string describe(std::string_view name, const json& args) {
  if (name == "save_file") return fmt::format("Save \u201c{}\u201d in {}", text_arg(args, "name"), text_arg(args, "folder"));
  if (name == "make_folder")
    return fmt::format("Make the folder \u201c{}\u201d in {}", text_arg(args, "name"), text_arg(args, "parent"));
  if (name == "rename")
    return fmt::format("Rename \u201c{}\u201d to \u201c{}\u201d", last_name(text_arg(args, "path")), text_arg(args, "name"));
  if (name == "move") return fmt::format("Move {} to {}", items(list(args, "paths")), text_arg(args, "to"));
  if (name == "copy") return fmt::format("Copy {} to {}", items(list(args, "paths")), text_arg(args, "to"));
  if (name == "trash") return fmt::format("Move {} to the Trash", items(list(args, "paths")));
  return std::string(name);
}

// An empty detail, as for make_folder, means the prompt already says everything.
std::string detail(std::string_view name, const json& args) {
  if (name == "save_file") {
    auto [start, cut] = first_characters(text_arg(args, "text"), kDetailCharacters);
    return cut ? start + "\u2026" : start;
  }
  if (name == "rename") return text_arg(args, "path");
  if (name == "move" || name == "copy" || name == "trash") return joined(list(args, "paths"));
  return {};
}

Result<VPath> allowed(const pemrik_core::Drive& drive, const pemrik_core::Access& access, std::string_view text) {
  auto path = pemrik_core::vpath::parse(text);
  if (!path) return pemrik_core::fail(path.error());
  // The owner skips the vault and mode checks; the path only has to parse.
  if (access.is_owner()) return path;
  // One error for every refusal, so the model can't tell a hidden path from one that doesn't
  // exist.
  const auto refuse = [&] { return pemrik_core::fail(pemrik_core::error::NotFound{std::string(text)}); };
  if (!access.allowed_at(*path) || access.denied_at(*path)) return refuse();
  // A mode that can't be read is refused just like an excluded one.
  auto mode = pemrik_core::modes::mode_of(drive, *path);
  if (!mode || *mode == pemrik_core::modes::Mode::Excluded) return refuse();
  return path;
}

Result<Change> act(const pemrik_core::Drive& drive, const pemrik_core::Access& access, std::string_view name,
                   const json& args) {
  auto entry = pemrik_core::activity::Event::make(std::string(kClient), std::string(name), describe(name, args));
  // Items handled so far by a change of several items, and the words for them.
  std::vector<std::string> noted;
  std::string heading;
  const auto done = [&]() -> Result<Change> {
    Change change;
    change.text = heading + ":\n" + joined(noted);
    change.logged = noted;
    // Trashed items are left out of the paths that may be cited, since they are no longer in the
    // drive.
    if (name != "trash") change.changed = noted;
    return change;
  };
  const auto work = [&]() -> Result<Change> {
    if (name == "save_file") {
      auto folder = allowed(drive, access, text_arg(args, "folder"));
      if (!folder) return pemrik_core::fail(folder.error());
      auto made = pemrik_core::manage::create_file(drive, *folder, text_arg(args, "name"), text_arg(args, "text"));
      if (!made) return pemrik_core::fail(made.error());
      return Change{"Saved as " + made->str(), {made->str()}, {made->str()}, false};
    }
    if (name == "make_folder") {
      auto parent = allowed(drive, access, text_arg(args, "parent"));
      if (!parent) return pemrik_core::fail(parent.error());
      auto made = pemrik_core::manage::new_folder(drive, *parent, text_arg(args, "name"));
      if (!made) return pemrik_core::fail(made.error());
      return Change{"Made " + made->str(), {made->str()}, {made->str()}, false};
    }
    if (name == "rename") {
      auto path = allowed(drive, access, text_arg(args, "path"));
      if (!path) return pemrik_core::fail(path.error());
      // manage::rename isn't given the access, so the path is looked up through it first and a
      // failure there stops the rename.
      if (auto seen = pemrik_core::tools::stat(drive, access, *path); !seen) return pemrik_core::fail(seen.error());
      auto renamed = pemrik_core::manage::rename(drive, *path, text_arg(args, "name"));
      if (!renamed) return pemrik_core::fail(renamed.error());
      return Change{"Renamed to " + renamed->str(), {renamed->str()}, {renamed->str()}, false};
    }
    const bool moving = name == "move", copying = name == "copy", trashing = name == "trash";
    if (!moving && !copying && !trashing)
      return pemrik_core::fail(pemrik_core::error::Import{fmt::format("there's no action called {}", name)});
    heading = moving ? "Moved" : copying ? "Copied" : "Moved to the Trash";
    std::optional<VPath> to;
    if (!trashing) {
      // The destination is settled before any item is touched, so a refused folder leaves
      // everything in place.
      auto folder = allowed(drive, access, text_arg(args, "to"));
      if (!folder) return pemrik_core::fail(folder.error());
      to = *folder;
    }
    // Items are changed one after another with no rollback. With three paths and a failure on the
    // second, the first stays changed and the third isn't tried.
    for (const auto& text : list(args, "paths")) {
      auto item = allowed(drive, access, text);
      if (!item) return pemrik_core::fail(item.error());
      if (auto seen = pemrik_core::tools::stat(drive, access, *item); !seen) return pemrik_core::fail(seen.error());
      if (trashing) {
        if (auto trashed = pemrik_core::manage::trash(drive, *item); !trashed) return pemrik_core::fail(trashed.error());
        // Trash notes the path the item had; move and copy note the path it has now.
        noted.push_back(item->str());
        continue;
      }
      auto now = moving ? pemrik_core::manage::move_into(drive, *item, *to) : pemrik_core::manage::copy_into(drive, *item, *to);
      if (!now) return pemrik_core::fail(now.error());
      noted.push_back(now->str());
    }
    return done();
  };
  auto result = work();
  // A failure on the first item leaves noted empty and is returned as a plain error further down.
  if (!result && !noted.empty()) {
    // Items already handled stay changed: the model and the log hear of them and of the stop.
    auto partial = done();
    partial->text += "\nThen it stopped: " + result.error().message();
    // The partial change is returned as a value with this flag set, so run_step can report an
    // error and still pass on the paths that did change.
    partial->error = true;
    entry.paths = partial->logged;
    entry.error = result.error().message();
    log(drive, std::move(entry));
    return partial;
  }
  if (result) {
    entry.paths = result->changed;
  } else {
    entry.error = result.error().message();
  }
  log(drive, std::move(entry));
  return result;
}

ToolOutcome run_step(std::string_view, std::string_view name, const conversation::EventSink& on_event,
                     const std::optional<Approvals>& approvals, const pemrik_core::Drive& drive,
                     const pemrik_core::Access& access, const json& args, const std::atomic<bool>& stop,
                     std::vector<std::string>& changed) {
  const std::string prompt = describe(name, args);
  // Without a registry nobody can be asked, so the call ends before any event or log entry.
  if (!approvals) return {std::string(kNoRegistry), true};
  // A request id of this step's own: providers that number their calls from zero in every
  // answer would otherwise let two answers take each other's decision.
  const std::string request_id = pemrik_core::chats::new_id();
  // The copy shares the same map and is needed because wait_for and forget can't be called on the
  // const argument.
  Approvals registry = *approvals;
  // Declared before the request, so it is destroyed after it: the waiter is first marked as gone,
  // then the id leaves the registry, on every way out.
  struct Withdraw {
    Approvals& registry;
    const std::string& id;
    ~Withdraw() { registry.forget(id); }
  } withdraw{registry, request_id};
  // Registered before the approval event is sent, so even an immediate decision finds the request.
  auto request = registry.wait_for(request_id);
  const std::string shown = detail(name, args);
  on_event(conversation::Approval{request_id, prompt, shown});

  auto outcome = Approvals::Request::Outcome::Waiting;
  while (outcome == Approvals::Request::Outcome::Waiting) {
    // Leaves the outcome at Waiting, which is handled below as a refusal.
    if (pool::stopped(stop)) break;
    outcome = request.wait(kDecisionPoll);
  }
  // A refusal, a closed request and a stop all end here. act isn't reached, so the entry is
  // written here.
  if (outcome != Approvals::Request::Outcome::Allowed) {
    auto entry = pemrik_core::activity::Event::make(std::string(kClient), std::string(name), prompt);
    entry.error = std::string(kRefusedEntry);
    log(drive, std::move(entry));
    return {std::string(kRefused), true};
  }

  on_event(conversation::Step{std::nullopt, request_id, name, prompt});
  // The job runs apart from this call, so it owns its name and arguments; the string_view becomes
  // a string.
  auto job = pool::run([drive, access, name = std::string(name), args = json(args)] { return act(drive, access, name, args); });
  // A placeholder that job.get() replaces; if get() rethrows what the job threw, the catch blocks
  // return before it is read.
  Result<Change> result = pemrik_core::fail(pemrik_core::error::Import{""});
  try {
    result = job.get();
  } catch (const std::exception& crash) {
    return {fmt::format("the action crashed: {}", crash.what()), true};
  } catch (...) {
    return {"the action crashed: an unknown failure", true};
  }
  if (!result) return {result.error().message(), true};
  // Done for a partial change as well, so items changed before the stop can still be cited.
  changed.insert(changed.end(), result->changed.begin(), result->changed.end());
  return {std::move(result->text), result->error};
}

}  // namespace pemrik_ask::actions
