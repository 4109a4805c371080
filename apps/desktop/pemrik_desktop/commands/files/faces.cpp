/*
 * Carries out the People commands by opening the drive through `with_drive`, calling the core's
 * face functions and turning the outcome into an `Answer`. Commands with nothing to return share
 * `status_answer`, and the two person searches share `search_answer`. Indexing takes another road:
 * turning the switch on queues `catch_up_faces` on the pool, and its progress and failures reach
 * the window as "faces-progress" events, after the command has already replied.
 */
#include "pemrik_desktop/commands/files/faces.hpp"

#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/commands/files/frame.hpp"
#include "pemrik_desktop/person_search.hpp"
#include "pemrik_desktop/pool.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_core/faces/indexing.hpp"
#include "pemrik_core/faces/input.hpp"
#include "pemrik_core/faces/people.hpp"
#include "pemrik_core/faces/query.hpp"
#include "pemrik_core/faces/switch.hpp"
#include "pemrik_core/features.hpp"

#include <exception>

namespace pemrik_desktop {
namespace {

namespace faces = pemrik_core::faces;
using nlohmann::ordered_json;
using pemrik_core::Drive;

// For core calls that yield only success or an error; success becomes a null answer.
Answer status_answer(const pemrik_core::Status& done) {
  if (!done) return Answer::error(err(done.error()));
  return Answer::null();
}

Answer face_status(Desktop& desktop) {
  return with_drive(desktop, [](const Drive& drive) {
    auto status = faces::status(drive);
    if (!status) return Answer::error(err(status.error()));
    return Answer::value(faces::to_json(*status));
  });
}

Answer set_face_search(Desktop& desktop, const Arguments& args) {
  return with_drive(desktop, [&](const Drive& drive) {
    if (!args.get<bool>("on")) {
      // Switching off only stops face search: the index and the people stay until the user
      // deletes them. A running catch-up sees the switch at its next photo.
      return status_answer(drive.edit_config([](pemrik_core::config::Config& settings) {
        return pemrik_core::features::set(settings, "face_search", "off");
      }));
    }
    // The switch has to be on before the catch-up is queued, since a catch-up that finds it off at
    // its end reports "stopped". The null answer means only that the switch is on and the task
    // queued; it says nothing about the indexing itself.
    if (auto on = faces::set_enabled(drive, true); !on) return Answer::error(err(on.error()));
    catch_up_faces(desktop, drive);
    return Answer::null();
  });
}

Answer detect_faces(Desktop& desktop, const Arguments& args) {
  return with_drive(desktop, [&](const Drive& drive) {
    // The picture arrives as text in the argument. One that can't be decoded is an error, while
    // one without faces is a success with an empty list.
    auto photo = faces::decode_image(args.get<std::string>("image"));
    if (!photo) return Answer::error(err(photo.error()));
    auto found = faces::detect_faces(drive, *photo);
    if (!found) return Answer::error(err(found.error()));
    // Joined by hand because each face is already JSON text. The comma goes in once `out` is
    // longer than its opening bracket, so faces A and B give `[A,B]` and no faces give `[]`.
    std::string out = "[";
    for (const auto& face : *found) out += (out.size() > 1 ? "," : "") + faces::to_json_text(face);
    return Answer::value(out + "]");
  });
}

Answer list_people(Desktop& desktop) {
  return with_drive(desktop, [](const Drive& drive) {
    auto people = faces::list_people(drive);
    if (!people) return Answer::error(err(people.error()));
    // Made an array explicitly, because a default nlohmann value is null: a drive without named
    // people then answers `[]`. In the loop, nlohmann reads each braced list of pairs that start
    // with a string as an object.
    ordered_json out = ordered_json::array();
    for (const auto& person : *people) out.push_back({{"name", person.name}, {"face_ids", person.face_ids}});
    return json_answer(out);
  });
}

// The error is already a sentence here, so it doesn't go through `err` as the core's errors do.
Answer search_answer(const std::expected<faces::SearchResult, std::string>& found) {
  if (!found) return Answer::error(found.error());
  return Answer::value(faces::to_json_text(*found));
}

}  // namespace

void catch_up_faces(Desktop& desktop, const Drive& drive) {
  // The drive is captured by copy, because the caller's own lives only as long as its `with_drive`
  // call and the task may start after that. `desktop` is a reference and has to outlive the task.
  desktop.pool().submit([&desktop, drive] {
    Waiting long_work;
    AppHandle& app = desktop.app();
    pemrik_core::Status done;
    // No caller waits for this task, so an exception is turned into a failed `Status` and reaches
    // the window by the same event as an ordinary failure.
    try {
      done = faces::catch_up(drive, [&](const faces::Progress& progress) {
        (void)app.emit("faces-progress", faces::to_json(progress));
      });
    } catch (const std::exception& e) {
      done = pemrik_core::fail(pemrik_core::error::Import{err(e)});
    }
    // Two endings get an event of their own: a failure gives the phase "error" with its sentence,
    // and a run that ends with the switch off gives "stopped". A run that ends well with the
    // switch still on sends nothing more from here.
    if (!done) {
      ordered_json failed;  // keys in alphabetical order
      failed["error"] = err(done.error());
      failed["phase"] = "error";
      (void)app.emit("faces-progress", json_text(failed));
    } else if (!faces::enabled(drive)) {
      (void)app.emit("faces-progress", R"({"phase":"stopped"})");
    }
  });
}

void add_face_commands(Bodies& bodies) {
  bodies.add("face_status", {[](Desktop& desktop, const Arguments&) { return face_status(desktop); }, true});
  bodies.add("set_face_search", {set_face_search, true});
  // A command of its own, because switching face search off keeps the index and the people.
  bodies.add("delete_face_data", {[](Desktop& desktop, const Arguments&) {
                                    return with_drive(desktop, [](const Drive& drive) { return status_answer(faces::delete_all(drive)); });
                                  },
                                  true});
  bodies.add("detect_faces", {detect_faces, true});
  // The arguments are read inside the body, after the drive has opened, so a drive that can't be
  // opened is the failure reported first.
  bodies.add("name_person", {[](Desktop& desktop, const Arguments& args) {
                               return with_drive(desktop, [&](const Drive& drive) {
                                 return status_answer(faces::name_person(drive, args.get<std::string>("name"),
                                                                         args.get<std::vector<std::string>>("faceIds")));
                               });
                             },
                             true});
  bodies.add("rename_person", {[](Desktop& desktop, const Arguments& args) {
                                 return with_drive(desktop, [&](const Drive& drive) {
                                   return status_answer(
                                       faces::rename_person(drive, args.get<std::string>("old"), args.get<std::string>("new")));
                                 });
                               },
                               true});
  bodies.add("forget_person", {[](Desktop& desktop, const Arguments& args) {
                                 return with_drive(desktop, [&](const Drive& drive) {
                                   return status_answer(faces::forget_person(drive, args.get<std::string>("name")));
                                 });
                               },
                               true});
  bodies.add("list_people", {[](Desktop& desktop, const Arguments&) { return list_people(desktop); }, true});
  // Both searches call `find_person_logged` and differ in what they fill in: here a picture and
  // perhaps a `face`, with no name; in `find_person_named` only the name. A `face` left out stays
  // an empty optional and doesn't turn into 0.
  bodies.add("find_person", {[](Desktop& desktop, const Arguments& args) {
                               return with_drive(desktop, [&](const Drive& drive) {
                                 return search_answer(find_person_logged(drive, args.get<std::string>("image"),
                                                                         args.maybe<std::uint64_t>("face"), std::nullopt));
                               });
                             },
                             true});
  bodies.add("find_person_named", {[](Desktop& desktop, const Arguments& args) {
                                     return with_drive(desktop, [&](const Drive& drive) {
                                       return search_answer(
                                           find_person_logged(drive, std::nullopt, std::nullopt, args.get<std::string>("name")));
                                     });
                                   },
                                   true});
}

}  // namespace pemrik_desktop
