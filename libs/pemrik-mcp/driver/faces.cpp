/*
 * Runs the face and album commands, turning words from the command line into calls on the drive's
 * face and album pieces and printing their answers. Both commands check that there are enough
 * words, open the drive, then match the subcommand together with its argument count, and fall
 * through to the usage message when nothing matches. Answers go to stdout, and errors go through
 * failed, whose 1 becomes the exit status. Paths are parsed before an album is touched, so a
 * malformed one stops the command with nothing changed.
 */
#include "driver.hpp"

#include "pemrik_core/albums/edit.hpp"
#include "pemrik_core/faces/indexing.hpp"
#include "pemrik_core/faces/people.hpp"
#include "pemrik_core/faces/query.hpp"
#include "pemrik_core/faces/switch.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/vpath.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace pemrik_driver {
namespace {

void print(const std::string& line) { std::printf("%s\n", line.c_str()); }

// Parses the words from index `from` on, all or none: the first bad path prints its error here and
// gives nullopt, so callers just return 1. When `from` equals the word count the result is an
// empty list, which is not a failure.
std::optional<std::vector<pemrik_core::VPath>> paths_of(const std::vector<std::string>& texts, std::size_t from) {
  std::vector<pemrik_core::VPath> out;
  for (std::size_t i = from; i < texts.size(); ++i) {
    auto path = pemrik_core::vpath::parse(texts[i]);
    if (!path) {
      failed(path.error().message());
      return std::nullopt;
    }
    out.push_back(*path);
  }
  return out;
}

}  // namespace

// faces on|off|status|catch-up|detect FILE|name NAME ID...|people
int faces(const Context& context) {
  namespace faces = pemrik_core::faces;
  const auto& args = context.args;
  if (args.empty()) return failed("faces on|off|status|catch-up|detect FILE|name NAME ID...|people");
  auto drive = context.drive();
  if (!drive) return 1;
  const std::string& what = args[0];
  if ((what == "on" || what == "off") && args.size() == 1) {
    auto done = faces::set_enabled(*drive, what == "on");
    return done ? 0 : failed(done.error().message());
  }
  if (what == "status" && args.size() == 1) {
    auto status = faces::status(*drive);
    if (!status) return failed(status.error().message());
    print(faces::to_json(*status));
    return 0;
  }
  if (what == "catch-up" && args.size() == 1) {
    // One line per progress record, as the window is sent them.
    auto done = faces::catch_up(*drive, [](const faces::Progress& progress) { print(faces::to_json(progress)); });
    return done ? 0 : failed(done.error().message());
  }
  if (what == "detect" && args.size() == 2) {
    auto bytes = pemrik_core::files::read_whole(args[1]);
    if (!bytes) return failed(bytes.error().message());
    // Two layers: the outer result carries a read error, the inner optional is empty when there is
    // no file. Both must be passed before `**bytes` below.
    if (!*bytes) return failed("no such file: " + args[1]);
    auto found = faces::detect_faces(*drive, **bytes);
    if (!found) return failed(found.error().message());
    for (const auto& face : *found) print(faces::to_json_text(face));
    return 0;
  }
  if (what == "name" && args.size() >= 3) {
    auto done = faces::name_person(*drive, args[1], std::vector<std::string>(args.begin() + 2, args.end()));
    return done ? 0 : failed(done.error().message());
  }
  if (what == "people" && args.size() == 1) {
    auto people = faces::list_people(*drive);
    if (!people) return failed(people.error().message());
    // ordered_json keeps name ahead of face_ids, where plain json would sort the keys. With no
    // people this prints [].
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& person : *people) list.push_back({{"name", person.name}, {"face_ids", person.face_ids}});
    print(list.dump());
    return 0;
  }
  return failed("faces on|off|status|catch-up|detect FILE|name NAME ID...|people");
}

// album create FOLDER NAME [PATH...] | add ALBUM PATH... | remove ALBUM PATH... | download ALBUM
int album(const Context& context) {
  namespace albums = pemrik_core::albums;
  const auto& args = context.args;
  const auto usage = [] { return failed("album create FOLDER NAME [PATH...]|add ALBUM PATH...|remove ALBUM PATH...|download ALBUM"); };
  if (args.size() < 2) return usage();
  auto drive = context.drive();
  if (!drive) return 1;
  // The second word is a path in each form: the parent folder for create, the album itself for
  // add, remove and download. It is parsed before the subcommand is looked at.
  auto first = pemrik_core::vpath::parse(args[1]);
  if (!first) return failed(first.error().message());
  if (args[0] == "create" && args.size() >= 3) {
    // The words are create, folder, name, so photos start at index 3; `create /f Trip` has three
    // words and passes an empty list.
    auto picked = paths_of(args, 3);
    if (!picked) return 1;
    auto made = albums::create(*drive, *first, args[2], *picked);
    if (!made) return failed(made.error().message());
    print(made->str());
    return 0;
  }
  if ((args[0] == "add" || args[0] == "remove") && args.size() >= 3) {
    auto picked = paths_of(args, 2);
    if (!picked) return 1;
    auto done = args[0] == "add" ? albums::add(*drive, *first, *picked) : albums::remove(*drive, *first, *picked);
    return done ? 0 : failed(done.error().message());
  }
  if (args[0] == "download" && args.size() == 2) {
    // One line per progress record, as the window is sent them as "album-progress".
    auto done = albums::download(*drive, *first, [](const pemrik_core::cloud_store::Progress& p) {
      print(nlohmann::ordered_json{{"files_done", p.files_done}, {"files_total", p.files_total},
                                   {"bytes_done", p.bytes_done}, {"bytes_total", p.bytes_total}}
                .dump());
    });
    return done ? 0 : failed(done.error().message());
  }
  return usage();
}

}  // namespace pemrik_driver
