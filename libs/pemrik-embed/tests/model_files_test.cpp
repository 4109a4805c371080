// The model list built into the program: every file pinned to a commit and checked by a
// published digest, and the reader's refusals of lists that could not be downloaded safely.
#include "pemrik_embed/model_files.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace pemrik_embed {
namespace {

TEST(BuiltInModelList, EveryFileHasAPublishedDigestAndAPinnedRevision) {
  const Catalogue& built_in = built_in_catalogue();
  EXPECT_EQ(built_in.hub.rfind("https://", 0), 0u);
  const std::regex digest("[0-9a-f]{64}");
  const std::regex commit("[0-9a-f]{40}");
  for (const ModelSet* set : {&built_in.photo, &built_in.faces}) {
    ASSERT_FALSE(set->files.empty());
    for (const ModelFile& file : set->files) {
      SCOPED_TRACE(file.path);
      EXPECT_TRUE(std::regex_match(file.sha256, digest));
      EXPECT_TRUE(std::regex_match(file.revision_in(*set), commit));
      EXPECT_TRUE(file.size.has_value());
    }
  }
  // The photo folder carries the first eight digits of its commit, so a new pin is a new folder.
  EXPECT_EQ(built_in.photo.folder, "embeddinggemma-2-" + built_in.photo.revision.substr(0, 8));
  EXPECT_EQ(built_in.photo.total_size(), 541'781'770u);
  // The two face repositories are pinned apart.
  EXPECT_EQ(file_address(built_in, built_in.faces, built_in.faces.files[0]),
            "https://huggingface.co/opencv/face_detection_yunet/resolve/3cc26e7f1014a5ee5d74a42acee58bafc9d0a310/"
            "face_detection_yunet_2023mar.onnx");
  EXPECT_NE(built_in.faces.files[0].revision_in(built_in.faces), built_in.faces.files[1].revision_in(built_in.faces));
}

TEST(ModelListReader, RefusesListsThatCannotBeFetchedOrKept) {
  const auto read = [](const std::string& faces_file) {
    return read_catalogue(R"({"hub": "https://hub.invalid",
      "photo": {"repository": "a/b", "revision": "r", "folder": "p", "files": [{"path": "t.json", "size": 1}]},
      "faces": {"folder": "f", "files": [)" + faces_file + "]}}");
  };
  EXPECT_TRUE(read(R"({"repository": "o/d", "revision": "c", "path": "d.onnx"})"));
  EXPECT_EQ(read(R"({"repository": "o/d", "path": "d.onnx"})").error(), "the model file d.onnx names no revision");
  EXPECT_EQ(read(R"({"repository": "o/d", "revision": "c", "path": "../d.onnx"})").error(),
            "a model file's path must stay in its folder, not ../d.onnx");
  EXPECT_EQ(read(R"({"revision": "c", "path": "d.onnx"})").error(), "the model file d.onnx names no repository");
}

}  // namespace
}  // namespace pemrik_embed
