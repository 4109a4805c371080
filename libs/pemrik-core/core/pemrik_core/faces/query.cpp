/*
 * Turns a photo's bytes into face records and keeps their vectors in memory for a later naming.
 * Detection runs inside with_model; details gives each face an id, and stage files the vectors
 * under the drive's root, where name_person looks them up by that id. Locks are taken in the order
 * writer, model, pending.
 */
#include "pemrik_core/faces/query.hpp"

#include "pemrik_core/faces/input.hpp"
#include "pemrik_core/faces/model.hpp"
#include "pemrik_core/faces/people.hpp"
#include "pemrik_core/hash.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace pemrik_core::faces {

std::string to_json_text(const DetectedFace& face) {
  // Pairs that start with text make an object, while the four plain numbers of bbox make an array.
  nlohmann::ordered_json value = {{"id", face.id},
                                  {"face", face.face},
                                  {"bbox", {face.bbox[0], face.bbox[1], face.bbox[2], face.bbox[3]}},
                                  {"quality", face.quality}};
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

nlohmann::json to_json(const DetectedFace& face) {
  return nlohmann::json{{"id", face.id},
                        {"face", face.face},
                        {"bbox", {face.bbox[0], face.bbox[1], face.bbox[2], face.bbox[3]}},
                        {"quality", face.quality}};
}

BreakableLock<Pending>& pending_lock() {
  static BreakableLock<Pending> lock;
  return lock;
}

// The id joins digest and position, so the third face of a photo with digest ab12 is ab12:2. It
// holds only while the detector returns the faces in the same order.
std::vector<DetectedFace> details(std::string_view digest, const std::vector<pemrik_embed::faces::Face>& faces) {
  std::vector<DetectedFace> out;
  for (std::size_t i = 0; i < faces.size(); ++i)
    out.push_back(DetectedFace{fmt::format("{}:{}", digest, i), static_cast<std::uint32_t>(i), faces[i].bbox, faces[i].score});
  return out;
}

Status stage(const Drive& drive, const std::vector<DetectedFace>& records,
             const std::vector<pemrik_embed::faces::Face>& faces) {
  auto pending = locked(pending_lock(), Rank::Pending);
  if (!pending) return fail(pending.error());
  auto& entry = (**pending)[drive.root()];
  // Cleared even when no faces follow, so ids of an earlier photo can't be named by mistake.
  entry.clear();
  // The smallest of the three, so neither list is read past its end and at most 1000 faces stay in
  // memory.
  const std::size_t count = std::min({records.size(), faces.size(), kMaxPending});
  for (std::size_t i = 0; i < count; ++i) entry.emplace_back(records[i].id, faces[i].vector);
  return {};
}

Result<std::vector<DetectedFace>> detect_faces(const Drive& drive, std::string_view photo) {
  auto writer = locked(writer_lock(), Rank::Writer);
  if (!writer) return fail(writer.error());
  if (!drive.is_open()) return fail(pemrik_core::error::Closed{});
  if (!enabled(drive)) return fail(error(kOff));
  std::vector<DetectedFace> records;
  auto done = with_model([&](const pemrik_embed::faces::FaceModel& model) -> Status {
    auto decoded = picture(photo);
    if (!decoded) return fail(decoded.error());
    auto found = detect_in(model, *decoded);
    if (!found) return fail(found.error());
    // Hashes the bytes as handed in, not the decoded picture: the same image saved in another
    // format gets other ids.
    records = details(hash::sha256_hex(photo), *found);
    return stage(drive, records, *found);
  });
  if (!done) return fail(done.error());
  return records;
}

}  // namespace pemrik_core::faces
