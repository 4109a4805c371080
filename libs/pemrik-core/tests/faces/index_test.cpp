// The face index files, their revision, the vector cache and the upkeep of photo rows.
#include "pemrik_core/faces/index.hpp"
#include "pemrik_core/faces/people.hpp"
#include "pemrik_core/faces/upkeep.hpp"

#include "drive_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace pemrik_core::faces {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// The result is dereferenced without a check, so this is for literal paths known to parse.
VPath P(std::string_view text) { return *vpath::parse(text); }
template <typename T>
std::string message_of(const T& result) {
  // Success reads as "ok", so one string comparison covers both outcomes and a failing test prints
  // the message.
  return result ? "ok" : result.error().message();
}

// A vector whose first value is `seed`, the rest zero.
std::string vector_of(float seed) {
  // All kDimensions values are filled in, because load() refuses a vector of the wrong length; the
  // seed lets a test tell the vectors apart.
  std::vector<float> values(kDimensions, 0.0f);
  values[0] = seed;
  return vector_bytes(values);
}

class FaceIndexTest : public testing::DriveTest {
protected:
  sqlite::Database index() const {
    // Opening creates both index files. One connection then reaches the drive's rows as "main" and
    // those of linked files as "linked".
    auto opened = open(drive());
    EXPECT_TRUE(opened) << message_of(opened);
    return std::move(*opened);
  }
  // A photo row with `count` faces in the drive file (or the linked one).
  void photo(const sqlite::Database& db, std::string_view path, int count, bool linked = false,
             const std::optional<std::string>& stamp = std::nullopt) const {
    const std::string prefix = linked ? "linked." : "main.";
    auto insert = db.prepare("INSERT INTO " + prefix + "photos(path,content,stamp) VALUES (?1,?2,?3)");
    ASSERT_TRUE(insert);
    insert->bind(1, path).bind(2, "c");
    // A missing stamp is stored as null and not as an empty string; the checks of linked_current
    // below depend on that.
    if (stamp) insert->bind(3, *stamp);
    else insert->bind_null(3);
    ASSERT_TRUE(insert->run());
    for (int i = 0; i < count; ++i) {
      auto face = db.prepare("INSERT INTO " + prefix + "faces(id,path,detail,vector) VALUES (?1,?2,'{}',?3)");
      ASSERT_TRUE(face);
      // Face i gets the id "path:i" and a vector starting with i + 1, so the second face of a
      // photo starts with 2.
      const std::string bytes = vector_of(static_cast<float>(i + 1));
      face->bind(1, fmt::format("{}:{}", path, i)).bind(2, path).bind_blob(3, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
      ASSERT_TRUE(face->run());
    }
  }
  std::vector<std::string> photo_paths(const sqlite::Database& db) const {
    // The view joins the photos of both files, so linked rows are counted here too.
    auto query = db.prepare("SELECT path FROM all_photos ORDER BY path");
    std::vector<std::string> out;
    while (query && query->step().value_or(false)) out.push_back(*query->text(0));
    return out;
  }
  std::vector<std::string> face_rows(const sqlite::Database& db) const {
    // The id and the path are joined because a move changes only the path, and the test must see
    // both.
    auto query = db.prepare("SELECT id || ' ' || path FROM all_faces ORDER BY id");
    std::vector<std::string> out;
    while (query && query->step().value_or(false)) out.push_back(*query->text(0));
    return out;
  }
};

TEST_F(FaceIndexTest, TheRevisionCountsFaceRowsIncludingCascades) {
  auto db = index();
  photo(db, "/personal/none.jpg", 0);
  // A photo without faces leaves the revision alone, since only face rows count.
  EXPECT_EQ((*revisions(db))[0], 0);
  photo(db, "/personal/three.jpg", 3);
  EXPECT_EQ((*revisions(db))[0], 3);
  ASSERT_TRUE(db.run("DELETE FROM photos WHERE path='/personal/three.jpg'"));
  // Three inserts and the three deletes that cascade from the photo make 6. If cascades were not
  // counted, a cache could keep faces that are gone.
  EXPECT_EQ((*revisions(db))[0], 6);
  // Nothing was written to the linked file, so its own counter is still 0.
  EXPECT_EQ((*revisions(db))[1], 0);
  // Both files are private.
  for (const auto& file : {index_file(root()), linked_file(root())}) {
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
  }
}

TEST_F(FaceIndexTest, ForgettingAndMovingFollowWholeNames) {
  {
    auto db = index();
    // Two of these, "/a/bc.jpg" and "/a/b c/x.jpg", begin with the text "/a/b" but do not lie
    // inside it, so a plain prefix match would wrongly take them.
    for (const char* path : {"/a/b", "/a/b/x.jpg", "/a/bc.jpg", "/a/b c/x.jpg", "/a/b/x/y.jpg"}) photo(db, path, 1);
  }
  // Of the five photos only "/a/b/x/y.jpg" lies under the moved folder; "/a/b/x.jpg" beside it
  // must stay.
  ASSERT_TRUE(moved(drive(), P("/a/b/x"), P("/c/d")));
  {
    auto db = index();
    const auto rows = face_rows(db);
    // The id stays, the path follows.
    EXPECT_NE(std::find(rows.begin(), rows.end(), "/a/b/x/y.jpg:0 /c/d/y.jpg"), rows.end());
  }
  ASSERT_TRUE(forget(drive(), P("/a/b")));
  auto db = index();
  // Forgetting takes "/a/b" itself and "/a/b/x.jpg". The photo moved to /c/d before is out of
  // reach, so three of five remain, with one face each.
  EXPECT_EQ(photo_paths(db), (std::vector<std::string>{"/a/b c/x.jpg", "/a/bc.jpg", "/c/d/y.jpg"}));
  EXPECT_EQ(face_rows(db).size(), 3u);

  photo(db, "/l/p.jpg", 1, true);
  photo(db, "/l/q.jpg", 1, true, "f:1:2");
  ASSERT_TRUE(forget_linked(drive(), P("/l/p.jpg")));
  // Three photos of the drive and the linked q.jpg are left.
  EXPECT_EQ(photo_paths(db).size(), 4u);
  auto linked = open_file(drive(), kLinkedFile);
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked_stamps(*linked)->size(), 1u);
  // A stamp never recorded is never current.
  photo(db, "/l/r.jpg", 0, true);
  // Two missing stamps do not count as equal, or a photo that was never stamped would never be
  // looked at again.
  EXPECT_FALSE(*linked_current(*linked, P("/l/r.jpg"), std::nullopt));
  EXPECT_FALSE(*linked_current(*linked, P("/l/r.jpg"), "f:1:2"));
  EXPECT_TRUE(*linked_current(*linked, P("/l/q.jpg"), "f:1:2"));
  EXPECT_FALSE(*linked_current(*linked, P("/l/q.jpg"), std::nullopt));
}

TEST_F(FaceIndexTest, UpkeepWithoutAnIndexCreatesNothingAndAClosedDriveIsRefused) {
  // Upkeep before the first indexing succeeds without doing anything; it must not create index
  // files as a side effect.
  ASSERT_TRUE(forget(drive(), P("/a")));
  ASSERT_TRUE(moved(drive(), P("/a"), P("/b")));
  ASSERT_TRUE(forget_linked(drive(), P("/a")));
  EXPECT_FALSE(fs::exists(index_file(root())));
  EXPECT_FALSE(fs::exists(linked_file(root())));
  // Without its config file the drive counts as closed. The refusal has to come before anything is
  // written, which the check for the index folder confirms.
  fs::remove(root() / ".pemrik" / "config.toml");
  EXPECT_TRUE(open(drive()).error().is<error::Closed>());
  EXPECT_FALSE(fs::exists(root() / ".pemrik" / "index"));
}

TEST_F(FaceIndexTest, TheCacheReloadsOnARevisionATimeOrAnotherDrive) {
  auto db = index();
  photo(db, "/p/b.jpg", 2);
  photo(db, "/p/a.jpg", 1, true);
  {
    auto cache = load(root(), db);
    ASSERT_TRUE(cache) << message_of(cache);
    const Cached& held = ***cache;
    // Rows of both files are merged in order, and the flag marks those from the linked file.
    EXPECT_EQ(held.rows, (std::vector<Row>{{"/p/a.jpg:0", P("/p/a.jpg"), true},
                                           {"/p/b.jpg:0", P("/p/b.jpg"), false},
                                           {"/p/b.jpg:1", P("/p/b.jpg"), false}}));
    ASSERT_EQ(held.vectors.size(), 3 * kDimensions);
    // The vectors lie end to end in row order, so the third row starts at twice kDimensions. It is
    // the second face of b.jpg, whose first value is 2.
    EXPECT_EQ(held.vectors[kDimensions * 2], 2.0f);
  }
  // A face written: reread.
  photo(db, "/p/c.jpg", 1);
  EXPECT_EQ((***load(root(), db)).rows.size(), 4u);
  // Rows changed behind an unchanged revision, but the file's time moved: reread.
  ASSERT_TRUE(db.run("DROP TRIGGER faces_delete"));
  ASSERT_TRUE(db.run("DELETE FROM faces WHERE path='/p/c.jpg'"));
  // A fixed time far ahead makes sure the file's time differs, even if the writes fall within the
  // clock's resolution.
  const struct timespec later[2] = {{2'000'000'000, 0}, {2'000'000'000, 0}};
  ::utimensat(AT_FDCWD, index_file(root()).c_str(), later, 0);
  EXPECT_EQ((***load(root(), db)).rows.size(), 3u);

  // Another drive's index replaces the cache.
  testing::TempFolder other_folder;
  auto other = Drive::create(other_folder.path() / "Other");
  ASSERT_TRUE(other);
  auto other_db = open(*other);
  ASSERT_TRUE(other_db);
  // The new drive has no faces. Three rows here would mean that the cache ignored which drive it
  // was loaded from.
  EXPECT_TRUE((***load(other->root(), *other_db)).rows.empty());
  EXPECT_EQ((***load(root(), db)).rows.size(), 3u);

  // A vector of the wrong length: the index must be rebuilt, and the cache stays as it was.
  ASSERT_TRUE(db.run("INSERT INTO faces(id,path,detail,vector) VALUES ('bad','/p/b.jpg','{}',zeroblob(511))"));
  EXPECT_EQ(message_of(load(root(), db)), "invalid settings: the face index needs rebuilding");
  // The cache is looked at directly under its lock, since another load() would only fail again.
  // The three rows are those of the last good load.
  auto cache = locked(cache_lock(), Rank::Cache);
  ASSERT_TRUE(cache);
  EXPECT_EQ((**cache)->rows.size(), 3u);
}

TEST_F(FaceIndexTest, NamingConfirmsIndexedFacesUpToAHundred) {
  edit([](config::Config& settings) {
    settings.vault.push_back(config::VaultDef{.icon = {}, .description = {}, .id = "personal", .name = "Personal", .isolated = false});
    settings.features["face_search"] = "on";
  });
  write_file(root() / "personal/a.jpg", "a");
  write_file(root() / "personal/gone.jpg", "g");
  std::vector<std::string> ids;
  {
    auto db = index();
    // 101 faces are one more than a person may have, so the limit can be crossed with ids that are
    // all in the index.
    photo(db, "/personal/a.jpg", 101);
    photo(db, "/personal/gone.jpg", 1);
  }
  for (int i = 0; i < 101; ++i) ids.push_back(fmt::format("/personal/a.jpg:{}", i));
  // The photo's row stays in the index while its file goes, so naming must also look at the drive
  // to refuse it.
  fs::remove(root() / "personal/gone.jpg");
  const auto faces_of = [&](const std::string& person) {
    auto all = people(root());
    // An unreadable list and an unknown person both give an empty list here.
    return all && all->contains(person) ? all->at(person) : std::vector<std::string>{};
  };
  const auto some = [&](std::size_t from, std::size_t count) {
    // The range is not checked; from + count must stay within the 101 ids.
    return std::vector<std::string>(ids.begin() + from, ids.begin() + from + count);
  };

  // A face already listed is not listed twice; new ones are appended in the given order.
  ASSERT_TRUE(name_person(drive(), "Ann", {ids[1]}));
  // The name is trimmed, so this adds to "Ann" and makes no second person. Of the three ids one is
  // already listed and one is repeated, which leaves a single new face.
  ASSERT_TRUE(name_person(drive(), " Ann ", {ids[0], ids[1], ids[0]}));
  EXPECT_EQ(faces_of("Ann"), (std::vector<std::string>{ids[1], ids[0]}));

  // Exactly 100 faces are still allowed.
  EXPECT_TRUE(name_person(drive(), "Cy", some(0, 100)));
  ASSERT_TRUE(name_person(drive(), "Dee", some(0, 60)));
  // Dee already has 60 faces. Adding 41 is a fair number for one call, but makes 101 in total; the
  // empty list and the 101 faces are refused for their own count.
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {some(60, 41), "invalid settings: use at most 100 confirmed faces for one person"},
      {{}, "invalid settings: choose between one and 100 confirmed faces"},
      {some(0, 101), "invalid settings: choose between one and 100 confirmed faces"},
      {{"nobody:0"}, "invalid settings: choose a face from your search results"},
      {{"/personal/gone.jpg:0"}, "not found: /personal/gone.jpg"},
  };
  for (const auto& [given, message] : refused) EXPECT_EQ(message_of(name_person(drive(), "Dee", given)), message) << message;
  // A refused call leaves the person's list as it was, with nothing added in part.
  EXPECT_EQ(faces_of("Dee"), some(0, 60));

  edit([](config::Config& settings) { settings.features["face_search"] = "off"; });
  EXPECT_EQ(message_of(name_person(drive(), "Eve", {ids[0]})), "invalid settings: face search is off; turn it on in Settings");
}

TEST_F(FaceIndexTest, ABrokenLockStopsFaceSearchForTheRestOfTheProcess) {
  // In a child process, so that this process's locks stay whole.
  const Drive& d = drive();
  EXPECT_TRUE(testing::in_processes(1, [&](int) {
    try {
      auto writer = locked(writer_lock(), Rank::Writer);
      // The exception leaves the block while the writer lock is held. From then on forgetting,
      // moving and even listing people must answer with the same sentence, although the exception
      // itself was caught.
      throw std::runtime_error("unexpected");
    } catch (const std::runtime_error&) {
    }
    return message_of(forget(d, P("/a"))) == "invalid settings: face search stopped; restart Pemrik" &&
           message_of(moved(d, P("/a"), P("/b"))) == "invalid settings: face search stopped; restart Pemrik" &&
           message_of(list_people(d)) == "invalid settings: face search stopped; restart Pemrik";
  }));
}

}  // namespace
}  // namespace pemrik_core::faces
