// Face indexing and face search end to end on the stand-in face models: red 32-pixel cells of
// a 640-pixel picture are faces, and their blue pattern tells who they are.
#include "pemrik_core/faces/search.hpp"

#include "pemrik_core/faces/index.hpp"
#include "pemrik_core/faces/indexing.hpp"
#include "pemrik_core/faces/input.hpp"
#include "pemrik_core/faces/model.hpp"
#include "pemrik_core/faces/people.hpp"
#include "pemrik_core/faces/switch.hpp"
#include "pemrik_core/faces/upkeep.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/in_place/linked_files.hpp"

#include "pemrik_embed/model_files.hpp"
#include "pemrik_embed_testing/stand_in_models.hpp"

#include "drive_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace pemrik_core::faces {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

VPath P(std::string_view text) { return *vpath::parse(text); }
template <typename T>
std::string message_of(const T& result) {
  return result ? "ok" : result.error().message();
}

using Square = pemrik_embed::testing::RedFace;

void write_faces(const fs::path& file, const std::vector<Square>& squares) {
  pemrik_embed::testing::write_red_faces(file, squares);
}

std::vector<std::string> paths_of(const SearchResult& result) {
  std::vector<std::string> out;
  for (const auto& match : result.matches) out.push_back(match.path.str() + " " + match.classification);
  return out;
}

class FaceSearchTest : public testing::DriveTest {
protected:
  void SetUp() override {
    DriveTest::SetUp();
    ::setenv("XDG_CACHE_HOME", pemrik_embed::testing::stand_in_root().c_str(), 1);
    pemrik_embed::use_catalogue(pemrik_embed::testing::stand_in_catalogue("photo-colors", "faces-red"));
    {
      auto slot = model_lock().lock();
      if (slot) (**slot).model.reset();  // the face set may differ from the last test's
    }
    edit([](config::Config& settings) {
      if (!settings.vault_for("personal"))
        settings.vault.push_back(config::VaultDef{.icon = {}, .description = {}, .id = "personal", .name = "Personal", .isolated = false});
      settings.features["face_search"] = "on";
    });
  }
  fs::path real(std::string_view path) const { return vpath::to_os(P(path), root()); }
  std::int64_t revision() const { return (*revisions(*open(drive())))[0]; }
};

TEST_F(FaceSearchTest, CatchUpIndexesOnceAndFindsThePersonByPathImageAndName) {
  write_faces(real("/personal/ann1.png"), {{3, 3, "left"}});
  write_faces(real("/personal/ann2.png"), {{10, 12, "left"}});
  write_faces(real("/personal/near.png"), {{5, 5, "near"}});
  write_faces(real("/personal/bob.png"), {{5, 5, "full"}});
  write_faces(real("/personal/nobody.png"), {});

  std::vector<Progress> sent;
  ASSERT_TRUE(catch_up(drive(), [&](const Progress& p) { sent.push_back(p); })) ;
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), (Progress{"done", 5, 5, 0}));
  EXPECT_EQ(sent[sent.size() - 2], (Progress{"index", 5, 5, 0}));
  EXPECT_EQ(to_json(sent.back()), R"({"phase":"done","completed":5,"total":5,"bytes":0})");
  const auto once = revision();
  EXPECT_EQ(once, 4);  // four faces; the empty picture has a row and no face
  ASSERT_TRUE(catch_up(drive(), nullptr));
  EXPECT_EQ(revision(), once);
  EXPECT_EQ(to_json(*status(drive())), R"({"on":true,"indexed_count":5,"model_ready":true})");

  // By path: the same pattern matches, the near one is borderline, the opposite isn't found.
  auto by_path = tool(drive(), Access::owner(), "", "/personal/ann1.png", std::nullopt, "", false);
  ASSERT_TRUE(by_path) << message_of(by_path);
  ASSERT_EQ(by_path->faces.size(), 1u);
  EXPECT_EQ(paths_of(*by_path), (std::vector<std::string>{"/personal/ann1.png match", "/personal/ann2.png match",
                                                          "/personal/near.png borderline"}));
  EXPECT_GE(by_path->matches[2].score, kCandidate);
  EXPECT_LT(by_path->matches[2].score, kMatch);
  // The limit drops the borderline photo.
  SearchResult limited = *by_path;
  EXPECT_EQ(*narrow(drive(), limited, "", 5), std::nullopt);
  EXPECT_EQ(limited.matches.size(), 2u);
  // A description while photo search is off keeps the order and says why.
  SearchResult described = *by_path;
  EXPECT_EQ(narrow(drive(), described, "a beach", std::nullopt)->value_or(""),
            "Photo search is off or not ready, so these photos aren't sorted by the description.");
  EXPECT_EQ(described, *by_path);

  // By image: the same bytes give the same answer.
  const std::string bytes = read_file(real("/personal/ann1.png"));
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string base64;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    base64 += kAlphabet[(group >> 18) & 63];
    base64 += kAlphabet[(group >> 12) & 63];
    base64 += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
    base64 += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
  }
  auto by_image = tool(drive(), Access::owner(), base64, "", std::nullopt, "", false);
  ASSERT_TRUE(by_image) << message_of(by_image);
  EXPECT_EQ(by_image->matches, by_path->matches);

  // Naming the staged face: a name search finds the same photos.
  auto named_now = [&] { return tool(drive(), Access::owner(), "", "", std::nullopt, " Ann ", false); };
  auto detected = detect_faces(drive(), bytes);
  ASSERT_TRUE(detected && detected->size() == 1);
  std::string indexed_id;
  {
    auto db = open(drive());
    auto cache = load(root(), *db);
    ASSERT_TRUE(cache);
    for (const auto& row : (***cache).rows)
      if (row.path == P("/personal/ann2.png")) indexed_id = row.id;
  }
  ASSERT_TRUE(save_people(root(), {{"Ann", {indexed_id}}}));
  auto by_name = named_now();
  ASSERT_TRUE(by_name) << message_of(by_name);
  EXPECT_TRUE(by_name->faces.empty());
  EXPECT_EQ(paths_of(*by_name), paths_of(*by_path));
  EXPECT_TRUE(named(drive(), Access::owner(), Access::owner(), "Nobody", false)->matches.empty());

  // Forgetting the photo prunes the person whose only face it held.
  ASSERT_TRUE(forget(drive(), P("/personal/ann2.png")));
  EXPECT_TRUE(people(root())->empty());
}

TEST_F(FaceSearchTest, QueryPhotosWithoutAClearFace) {
  write_faces(real("/personal/pair.png"), {{3, 3, "left"}, {10, 10, "full"}});
  write_faces(real("/personal/big.png"), {{3, 3, "left", 255}, {10, 10, "full"}});
  ASSERT_TRUE(catch_up(drive(), nullptr));
  const std::string pair = read_file(real("/personal/pair.png"));

  auto unclear = find_person(drive(), Access::owner(), pair, std::nullopt, false);
  ASSERT_TRUE(unclear) << message_of(unclear);
  EXPECT_EQ(unclear->faces.size(), 2u);
  EXPECT_TRUE(unclear->matches.empty());
  EXPECT_EQ(message_of(find_person(drive(), Access::owner(), pair, 2, false)),
            "invalid settings: choose one of the faces shown");
  auto second = find_person(drive(), Access::owner(), pair, 1, false);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->matches.empty());

  // A much larger face is taken without asking; its box is the grown cell.
  auto clear = find_person(drive(), Access::owner(), read_file(real("/personal/big.png")), std::nullopt, false);
  ASSERT_TRUE(clear);
  EXPECT_EQ(clear->faces[0].bbox[2], 96.0f);
  EXPECT_FALSE(clear->matches.empty());

  // An app's search leaves the owner's staged faces alone.
  auto staged = [&] {
    auto pending = pending_lock().lock();
    return (**pending)[root()];
  };
  const auto before = staged();
  ASSERT_EQ(before.size(), 2u);
  const Access app = Access::of_app({"app", "App", {P("/personal")}, {}});
  auto theirs = find_person(drive(), app, read_file(real("/personal/big.png")), std::nullopt, false);
  ASSERT_TRUE(theirs) << message_of(theirs);
  EXPECT_EQ(staged(), before);
}

TEST_F(FaceSearchTest, ALinkedPhotoRenamedOutsideIsRePointedAndACopyGetsItsOwnFaces) {
  // A linked folder /computer/pics shown from a folder outside the drive.
  const fs::path outside = folder_.path() / "outside";
  in_place::Index links;
  links.local_file = [outside](const Drive&, const VPath& path) -> std::optional<fs::path> {
    const std::string text = path.str();
    constexpr std::string_view kFolder = "/computer/pics/";
    if (!text.starts_with(kFolder)) return std::nullopt;
    const fs::path file = outside / text.substr(kFolder.size());
    return fs::exists(file) ? std::optional(file) : std::nullopt;
  };
  in_place::set_index(links);
  struct Reset {
    ~Reset() { in_place::set_index({}); }
  } reset;
  auto linked_ids = [&](std::string_view path) {
    auto db = open(drive());
    auto rows = db->prepare("SELECT id FROM linked.faces WHERE path=?1 ORDER BY id");
    rows->bind(1, std::string(path));
    std::vector<std::string> ids;
    while (*rows->step()) ids.push_back(*rows->text(0));
    return ids;
  };

  write_faces(outside / "a.png", {{3, 3, "left"}, {9, 9, "full"}});
  ASSERT_TRUE(*index_linked(drive(), P("/computer/pics/a.png"), outside / "a.png"));
  const auto ids = linked_ids("/computer/pics/a.png");
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_FALSE(*index_linked(drive(), P("/computer/pics/a.png"), outside / "a.png"));  // same stamp

  // Renamed outside: the row and its faces follow, keeping their ids (a new detection would
  // draw new ones).
  fs::rename(outside / "a.png", outside / "b.png");
  ASSERT_TRUE(*index_linked(drive(), P("/computer/pics/b.png"), outside / "b.png"));
  EXPECT_TRUE(linked_ids("/computer/pics/a.png").empty());
  EXPECT_EQ(linked_ids("/computer/pics/b.png"), ids);

  // A copy, with both files present, is detected again under ids of its own.
  fs::copy_file(outside / "b.png", outside / "c.png");
  ASSERT_TRUE(*index_linked(drive(), P("/computer/pics/c.png"), outside / "c.png"));
  const auto copied = linked_ids("/computer/pics/c.png");
  ASSERT_EQ(copied.size(), 2u);
  EXPECT_NE(copied, ids);
  EXPECT_EQ(linked_ids("/computer/pics/b.png"), ids);
}

TEST_F(FaceSearchTest, TurningOffErasesEverything) {
  write_faces(real("/personal/ann.png"), {{3, 3, "left"}});
  ASSERT_TRUE(catch_up(drive(), nullptr));
  ASSERT_TRUE(save_people(root(), {{"Ann", {"x"}}}));
  // Companions a crashed writer may have left go too.
  std::vector<fs::path> files;
  for (const auto base : {"faces.sqlite", "linked-faces.sqlite"})
    for (const auto suffix : {"", "-journal", "-wal", "-shm"}) files.push_back(root() / ".pemrik" / "index" / (std::string(base) + suffix));
  for (const auto& file : files)
    if (!fs::exists(file)) std::ofstream(file) << "";
  ASSERT_TRUE(set_enabled(drive(), false));
  for (const auto& file : files) EXPECT_FALSE(fs::exists(file)) << file;
  EXPECT_FALSE(fs::exists(people_file(root())));
  EXPECT_EQ(to_json(*status(drive())), R"({"on":false,"indexed_count":0,"model_ready":true})");
  EXPECT_FALSE(fs::exists(index_file(root())));
  EXPECT_EQ(message_of(detect_faces(drive(), read_file(real("/personal/ann.png")))),
            "invalid settings: face search is off; turn it on in Settings");
  // Indexing does nothing while off.
  EXPECT_FALSE(*index(drive(), P("/personal/ann.png"), false));
  EXPECT_FALSE(fs::exists(index_file(root())));
}

TEST_F(FaceSearchTest, TwoIndexingProcessesAndOneTurningOffLeaveNoFaceBehind) {
  for (int i = 0; i < 12; ++i) write_faces(real(fmt::format("/personal/p{}.png", i)), {{i % 20, 3, "left"}});
  const std::string driver = PEMRIK_FACE_DRIVER, folder = root().string();
  EXPECT_TRUE(testing::in_fresh_processes(
      {{driver, "catch-up", folder}, {driver, "catch-up", folder}, {driver, "turn-off", folder, "300"}}));
  EXPECT_FALSE(enabled(drive()));
  if (fs::exists(index_file(root()))) {
    auto db = sqlite::Database::open(index_file(root()), [](std::string_view m) { return error(m); });
    ASSERT_TRUE(db);
    auto count = db->prepare("SELECT count(*) FROM faces");
    ASSERT_TRUE(count && *count->step());
    EXPECT_EQ(*count->integer(0), 0);
  }
}

}  // namespace
}  // namespace pemrik_core::faces
