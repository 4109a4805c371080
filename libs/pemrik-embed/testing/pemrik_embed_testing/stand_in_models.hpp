// The stand-in models of the tests and the benchmark (see stand_in_models.py), written once
// per build folder with python3-onnx, and model lists that name them. A stand-in set is used
// as a model cache: its root holds "Pemrik/models/<set>", so $XDG_CACHE_HOME can point at it.
#pragma once

#include "pemrik_embed/digest.hpp"
#include "pemrik_embed/model_files.hpp"

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace pemrik_embed::testing {

// The cache root that holds every stand-in set in "Pemrik/models".
inline std::filesystem::path stand_in_root() {
  namespace fs = std::filesystem;
  const fs::path script = fs::path(PEMRIK_EMBED_TESTING_DIR) / "stand_in_models.py";
  std::ifstream in(script);
  std::stringstream text;
  text << in.rdbuf();
  const fs::path root = fs::path(PEMRIK_BINARY_DIR) / "stand-in-models" / std::to_string(std::hash<std::string>{}(text.str()));
  if (fs::exists(root / "done")) return root;
  // Written beside and renamed into place, so tests running at once never see half a set.
  const fs::path partial = root.string() + ".tmp-" + std::to_string(::getpid());
  fs::remove_all(partial);
  fs::create_directories(partial / "Pemrik" / "models");
  const std::string command = "/usr/bin/python3 '" + script.string() + "' '" + (partial / "Pemrik" / "models").string() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("the stand-in models couldn't be written: " + command);
  std::ofstream(partial / "done") << "done\n";
  std::error_code ec;
  fs::rename(partial, root, ec);
  if (ec) fs::remove_all(partial);
  return root;
}

inline std::filesystem::path stand_in_set(const std::string& name) { return stand_in_root() / "Pemrik" / "models" / name; }

// A model list whose photo set is the stand-in `photo` and whose face set is `faces`, with
// the sizes and digests of the files as written, each at its set's revision; the hub is `hub`.
inline Catalogue stand_in_catalogue(const std::string& photo, const std::string& faces,
                                    const std::string& hub = "https://hub.invalid") {
  Catalogue catalogue;
  catalogue.hub = hub;
  catalogue.photo.revision = "stand-in";
  catalogue.photo.folder = photo;
  for (const char* path : {"tokenizer.json", "onnx/vision_encoder_quantized.onnx", "onnx/vision_encoder_quantized.onnx_data",
                           "onnx/model_quantized.onnx", "onnx/model_quantized.onnx_data"}) {
    const auto file = stand_in_set(photo) / path;
    catalogue.photo.files.push_back({"stand-in/photo", path, std::filesystem::file_size(file), *file_sha256(file), {}});
  }
  catalogue.faces.revision = "main";
  catalogue.faces.folder = faces;
  for (const char* path : {"face_detection_yunet_2023mar.onnx", "face_recognition_sface_2021dec.onnx"}) {
    const auto file = stand_in_set(faces) / path;
    catalogue.faces.files.push_back({"opencv/stand-in", path, std::nullopt, *file_sha256(file), {}});
  }
  return catalogue;
}

// The list in the form of model-files.json, for a test driver's --models.
inline void write_catalogue(const Catalogue& catalogue, const std::filesystem::path& file) {
  const auto set = [](const ModelSet& models) {
    nlohmann::json files = nlohmann::json::array();
    for (const auto& model : models.files) {
      nlohmann::json entry{{"repository", model.repository}, {"path", model.path}, {"sha256", model.sha256}};
      if (model.size) entry["size"] = *model.size;
      if (!model.revision.empty()) entry["revision"] = model.revision;
      files.push_back(entry);
    }
    return nlohmann::json{{"revision", models.revision}, {"folder", models.folder}, {"files", files}};
  };
  std::ofstream(file) << nlohmann::json{{"hub", catalogue.hub}, {"photo", set(catalogue.photo)}, {"faces", set(catalogue.faces)}}.dump(2);
}

// A face of the "faces-red" set: the 32-pixel cell (row, column) of a 640-pixel picture painted
// full red, `green` for its size, and a blue pattern telling who it is: "full", "empty",
// "left" (left half blue) or "near" (left half blue, right half 188: about a third like "left",
// between the candidate and the match thresholds of face search).
struct RedFace {
  int row, column;
  std::string pattern;
  int green = 0;
};

// Writes a 640 × 640 PNG of black with the faces painted in, with Pillow.
inline void write_red_faces(const std::filesystem::path& file, const std::vector<RedFace>& faces) {
  std::string draw;
  for (const auto& f : faces)
    draw += "paint(" + std::to_string(f.row) + ", " + std::to_string(f.column) + ", '" + f.pattern + "', " +
            std::to_string(f.green) + ")\n";
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "picture = Image.new('RGB', (640, 640), (0, 0, 0))\n"
      "def paint(row, column, pattern, green):\n"
      "    for y in range(32):\n"
      "        for x in range(32):\n"
      "            blue = {'full': 255, 'empty': 0, 'left': 255 if x < 16 else 0, 'near': 255 if x < 16 else 188}[pattern]\n"
      "            picture.putpixel((column * 32 + x, row * 32 + y), (255, green, blue))\n" +
      draw + "picture.save(sys.argv[1], 'PNG')\n";
  std::filesystem::create_directories(file.parent_path());
  const std::filesystem::path code = file.string() + ".py";
  { std::ofstream(code) << script; }
  const std::string command = "/usr/bin/python3 '" + code.string() + "' '" + file.string() + "'";
  const int status = std::system(command.c_str());
  std::filesystem::remove(code);
  if (status != 0) throw std::runtime_error("the face picture couldn't be written: " + command);
}

}  // namespace pemrik_embed::testing
