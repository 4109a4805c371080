/*
 * Carries out the page's changes to the drive and reports what became of each item. Commands on
 * one item answer with its path or an error, while commands on a selection gather a Changed, so a
 * failing item doesn't stop those after it. Where a selection has a destination, that is parsed
 * first, and a bad one fails the command before any item is touched. Files of this computer pass
 * through add_file, here and when pasting, so the choice between copying, moving and bringing in
 * is made in one place.
 */
#include "pemrik_desktop/commands/files/changes.hpp"

#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/commands/files/frame.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_core/manage.hpp"
#include "pemrik_core/unicode.hpp"

#include <algorithm>
#include <filesystem>
#include <set>

namespace pemrik_desktop {
namespace {

namespace manage = pemrik_core::manage;
using pemrik_core::Drive;
using pemrik_core::VPath;

// Only files the user dropped on the window or chose in a dialog are taken from this
// computer, so a page can't copy any file it names into the drive.
constexpr std::string_view kNotPicked = "Choose it with the Add button or drop it on the window.";

Answer path_answer(const pemrik_core::Result<VPath>& path) {
  if (!path) return Answer::error(err(path.error()));
  return Answer::value(json_string(path->str()));
}

// Runs the operation on each drive path of the list; the label is the text as sent.
template <typename Operation>
Changed each_item(const std::vector<std::string>& paths, Operation operation) {
  Changed changed;
  for (const auto& text : paths) {
    auto item = pemrik_core::vpath::parse(text);
    if (!item) {
      // A text that isn't a drive path fails alone. Of three texts whose second doesn't parse, the
      // first and third are still carried out, and if both succeed the reply holds two paths and
      // one error.
      changed.record(text, std::unexpected(item.error()));
      continue;
    }
    changed.record(text, operation(*item));
  }
  return changed;
}

Answer rename_item(Desktop& desktop, const Arguments& args) {
  return with_drive(desktop, [&](const Drive& drive) {
    auto path = pemrik_core::vpath::parse(args.get<std::string>("path"));
    if (!path) return Answer::error(err(path.error()));
    return path_answer(manage::rename(drive, *path, args.get<std::string>("name")));
  });
}

Answer new_folder(Desktop& desktop, const Arguments& args) {
  return with_drive(desktop, [&](const Drive& drive) {
    auto parent = pemrik_core::vpath::parse(args.get<std::string>("parent"));
    if (!parent) return Answer::error(err(parent.error()));
    // The page sends no name, so it learns from the reply which path the folder has.
    return path_answer(manage::new_folder(drive, *parent, "untitled folder"));
  });
}

// The operation is a template argument, not a parameter, so each instance has the plain signature
// of a body and can be registered directly. Items run one by one in the order sent, so a later
// item meets the drive as the earlier ones left it.
template <auto Operation>
Answer move_or_copy(Desktop& desktop, const Arguments& args) {
  return with_drive(desktop, [&](const Drive& drive) {
    auto to = pemrik_core::vpath::parse(args.get<std::string>("to"));
    if (!to) return Answer::error(err(to.error()));
    return Answer::value(each_item(args.get<std::vector<std::string>>("paths"), [&](const VPath& item) {
                           return Operation(drive, item, *to);
                         }).json());
  });
}

Answer trash_items(Desktop& desktop, const Arguments& args) {
  return with_drive(desktop, [&](const Drive& drive) {
    return Answer::value(each_item(args.get<std::vector<std::string>>("paths"), [&](const VPath& item) {
                           // Changed::record wants a path for a success, so the outcome starts as
                           // the item's own path and is replaced only when trashing fails.
                           pemrik_core::Result<VPath> outcome = item;
                           if (auto trashed = manage::trash(drive, item); !trashed) outcome = pemrik_core::fail(trashed.error());
                           return outcome;
                         }).json());
  });
}

Answer add_from_computer(Desktop& desktop, const Arguments& args) {
  return with_drive(desktop, [&](const Drive& drive) {
    auto to = pemrik_core::vpath::parse(args.get<std::string>("to"));
    if (!to) return Answer::error(err(to.error()));
    // Copies the set, so the lock is held for this statement only and not while files are being
    // brought in. A pick made after this point doesn't count for the running command.
    const std::set<std::string> picked = *desktop.state().picked.lock();
    Changed changed;
    for (const auto& file : args.get<std::vector<std::string>>("files")) {
      // The text must equal a remembered pick exactly; another spelling of the same file is
      // refused. The empty cut list means a file already inside the drive is copied, not moved.
      if (picked.contains(file))
        add_file(drive, file, *to, {}, changed);
      else
        changed.fail(file_label(file), kNotPicked);
    }
    return Answer::value(changed.json());
  });
}

}  // namespace

// The label serves failures only; a success is listed by its drive path.
void Changed::record(std::string_view label, const pemrik_core::Result<VPath>& outcome) {
  if (outcome)
    paths.push_back(outcome->str());
  else
    fail(label, err(outcome.error()));
}

void Changed::fail(std::string_view label, std::string_view sentence) {
  errors.push_back(std::string(label) + ": " + std::string(sentence));
}

std::string Changed::json() const {
  // Both keys are written even when a list is empty, as [], so the page can read them without
  // checking.
  nlohmann::ordered_json out;
  out["paths"] = paths;
  out["errors"] = errors;
  return json_text(out);
}

// "/tmp/a.txt" gives "a.txt"; "/tmp/dir/" has an empty last name and is kept whole. A file name on
// disk may hold bytes that aren't UTF-8, and the label ends up in JSON text, so the name is made
// valid first.
std::string file_label(std::string_view file) {
  const auto name = std::filesystem::path(file).filename().string();
  if (name.empty()) return std::string(file);
  return pemrik_core::unicode::valid_utf8(name);
}

void add_file(const Drive& drive, const std::string& file, const VPath& to, const std::vector<std::string>& cut,
              Changed& changed) {
  const std::filesystem::path real(file);
  // in_drive gives the file's drive path when it lies inside this drive, and that path, not
  // `file`, is looked up in `cut`. For a file from outside `cut` has no effect: it is copied in
  // either way.
  if (auto inside = manage::in_drive(drive, real)) {
    // The drive's own copy is used; the file is not read again from outside.
    const bool moved = std::find(cut.begin(), cut.end(), inside->str()) != cut.end();
    changed.record(file_label(file), moved ? manage::move_into(drive, *inside, to) : manage::copy_into(drive, *inside, to));
  } else {
    changed.record(file_label(file), manage::add_from_computer(drive, real, to));
  }
}

Changed add_files(const Drive& drive, const std::vector<std::string>& files, const VPath& to,
                  const std::vector<std::string>& cut) {
  Changed changed;
  // A file listed twice is tried twice. If it was cut, the second try comes after the first has
  // already moved it.
  for (const auto& file : files) add_file(drive, file, to, cut, changed);
  return changed;
}

void add_change_commands(Bodies& bodies) {
  bodies.add("rename_item", {rename_item, true});
  bodies.add("new_folder", {new_folder, true});
  bodies.add("move_items", {move_or_copy<manage::move_into>, true});
  bodies.add("copy_items", {move_or_copy<manage::copy_into>, true});
  bodies.add("trash_items", {trash_items, true});
  bodies.add("add_from_computer", {add_from_computer, true});
}

}  // namespace pemrik_desktop
