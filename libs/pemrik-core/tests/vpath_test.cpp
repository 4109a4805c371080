/*
 * Checks drive paths as values: parsing text to one canonical form, refusing bad names, joining,
 * going up, ordering, hashing, prefix tests and mapping to real file paths and back. Most tests
 * run a table of cases through one function and compare the text form or the full error message.
 * The `path` helper turns literals into paths for the tests that are not about parsing. No test
 * here creates a file, as the mappings are checked on path text alone.
 */
#include "pemrik_core/vpath.hpp"

#include "pemrik_core/unicode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>

namespace pemrik_core::vpath {
namespace {

// For text that must parse. The ASSERT macros only work in functions returning void, so a bad text
// is recorded as a failure here and the root path is returned, which spares the caller from
// reading an empty result.
VPath path(std::string_view text) {
  auto parsed = parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : VPath{};
}

TEST(DrivePath, ParsesToTheCanonicalTextForm) {
  struct Case { std::string text; std::string shown; std::size_t depth; };
  // Empty parts between slashes vanish, so "///" is the root with depth 0. Dots are refused only
  // as a whole name or at its ends, which lets "b..c" through, and a space may lead. At the end
  // only the plain space is refused: U+00A0 stays.
  const std::vector<Case> cases = {
      {"", "/", 0},
      {"/", "/", 0},
      {"//", "/", 0},
      {"///", "/", 0},
      {"a/b", "/a/b", 2},
      {"/a/b", "/a/b", 2},
      {"/a/b/", "/a/b", 2},
      {"a//b", "/a/b", 2},
      {"/work/notes/plan.md", "/work/notes/plan.md", 3},
      {"b..c", "/b..c", 1},
      {" lead", "/ lead", 1},
      {"a\u00a0", "/a\u00a0", 1},
      {"caf\u00e9/\u65e5\u8a18", "/caf\u00e9/\u65e5\u8a18", 2},
  };
  for (const auto& c : cases) {
    const auto parsed = parse(c.text);
    // ASSERT and not EXPECT, because the lines below read the parsed value.
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message();
    EXPECT_EQ(parsed->str(), c.shown) << c.text;
    EXPECT_EQ(parsed->depth(), c.depth) << c.text;
    EXPECT_EQ(parsed->is_root(), c.depth == 0);
  }
}

TEST(DrivePath, NamesAreKeptAsReceived) {
  const auto decomposed = path("/cafe\u0301");
  const auto composed = path("/caf\u00e9");
  EXPECT_EQ(decomposed.name(), "cafe\u0301");
  // Equality goes by bytes, so two spellings that look alike are two paths. Only starts_with_nfc
  // and starts_with_folded match across them.
  EXPECT_NE(decomposed, composed);
}

TEST(DrivePath, RefusalsNameTheWholeTextAndOneReason) {
  struct Case { std::string text; std::string message; };
  // The quoted text is escaped: a backslash is doubled, control characters are written out, and a
  // byte that is not UTF-8 shows as U+FFFD. "..." is neither `.` nor `..`, so it counts as hidden.
  // In " /a" the first name is a lone space, which ends with a space. The NUL case needs its
  // explicit length 4, or the string would stop at "/a" and parse. The 4,097 slashes show that the
  // length is checked before empty parts are dropped, since they would otherwise give the root.
  const std::vector<Case> cases = {
      {"/a/./b", "invalid path \"/a/./b\": `.` and `..` are not allowed"},
      {"../etc", "invalid path \"../etc\": `.` and `..` are not allowed"},
      {"/a/.../b", "invalid path \"/a/.../b\": hidden names are not part of the drive"},
      {"/.pemrik/config.toml", "invalid path \"/.pemrik/config.toml\": hidden names are not part of the drive"},
      {"/a\\b", "invalid path \"/a\\\\b\": contains a character that is not allowed in names"},
      {"/c:d", "invalid path \"/c:d\": contains a character that is not allowed in names"},
      {"/a\tb", "invalid path \"/a\\tb\": contains a character that is not allowed in names"},
      {"/a\x7f", "invalid path \"/a\\u{7f}\": contains a character that is not allowed in names"},
      {"/a\u0085", "invalid path \"/a\\u{85}\": contains a character that is not allowed in names"},
      {std::string("/a\0b", 4), "invalid path \"/a\\0b\": contains a character that is not allowed in names"},
      {"/bad\xff", "invalid path \"/bad\uFFFD\": contains a character that is not allowed in names"},
      {"/trail ", "invalid path \"/trail \": names can't end with a dot or a space"},
      {"/trail.", "invalid path \"/trail.\": names can't end with a dot or a space"},
      {" /a", "invalid path \" /a\": names can't end with a dot or a space"},
      // Within one name the character check comes before the ending check.
      {"/x:./.", "invalid path \"/x:./.\": contains a character that is not allowed in names"},
      // Bounds: the message quotes only the start of the text.
      {"/" + std::string(256, 'n'), "invalid path \"/" + std::string(199, 'n') + "\u2026\": names can be at most 255 bytes long"},
      {std::string(4097, '/'), "invalid path \"" + std::string(200, '/') + "\u2026\": paths can be at most 4,096 bytes long"},
      {std::string(1u << 20, 'a'), "invalid path \"" + std::string(200, 'a') + "\u2026\": paths can be at most 4,096 bytes long"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_TRUE(parsed.error().is<error::InvalidPath>());
    EXPECT_EQ(parsed.error().message(), c.message);
  }
}

TEST(DrivePath, LongestPathAndNameAreTaken) {
  const std::string name(255, 'n');
  // Each turn adds 1 + 255 bytes, and 16 turns give exactly 4,096, so the longest path is tried
  // with names that are themselves of the longest length.
  std::string text;
  while (text.size() + 1 + name.size() <= 4096) text += "/" + name;
  text.resize(4096, 'x');
  EXPECT_TRUE(parse(text));
  EXPECT_TRUE(join(VPath{}, name));
  EXPECT_FALSE(join(VPath{}, name + "n"));
}

TEST(DrivePath, JoinAddsOneCheckedName) {
  const auto base = path("/work");
  const auto joined = join(base, "plan.md");
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->str(), "/work/plan.md");
  EXPECT_EQ(base.str(), "/work");
  // At the root the joined text has one slash, not two.
  EXPECT_EQ(join(VPath{}, "a")->str(), "/a");

  struct Case { std::string name; std::string message; };
  // The message quotes the name alone, without the base. "" and "/" are good input for `parse`,
  // where they mean the root, but a join needs exactly one name.
  const std::vector<Case> refusals = {
      {"", "invalid path \"\": expected a single name"},
      {"x/y", "invalid path \"x/y\": expected a single name"},
      {"/", "invalid path \"/\": expected a single name"},
      {".x", "invalid path \".x\": hidden names are not part of the drive"},
      {"..", "invalid path \"..\": `.` and `..` are not allowed"},
      {"a:b", "invalid path \"a:b\": contains a character that is not allowed in names"},
      {"end ", "invalid path \"end \": names can't end with a dot or a space"},
  };
  for (const auto& c : refusals) {
    const auto result = join(base, c.name);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().message(), c.message);
  }
}

// A name listed on disk becomes a path exactly when it is UTF-8 and `join` takes it.
TEST(DrivePath, ListedNamesJoinAsJoinTakesThem) {
  const auto base = path("/work/projects");
  // The last entry needs its length of 4 to keep the NUL byte; a plain literal would become the
  // valid name "nul".
  const std::vector<std::string> names = {
      "plan.md", "a", "Caf\xC3\xA9", "e\xCC\x81", "\xF0\x9F\x93\x84 notes", ".", "..", ".hidden", "a.",
      "a ", " a", "a:b", "a\\b", "tab\there", "del\x7F", "c1\xC2\x85", "bad\xFF", "cut\xC3", "over\xC0\xAF",
      "x/y", std::string(255, 'n'), std::string(256, 'n'), std::string("nul\0", 4),
  };
  for (const auto& name : names) {
    const auto listed = join_listed(base, name);
    const auto joined = join(base, name);
    // Three functions are held against each other: this check must answer as join_listed does, and
    // join_listed as `join` does, so a name can't pass one and fail another.
    EXPECT_EQ(valid_listed_name(name), listed.has_value()) << name;
    if (!unicode::is_valid_utf8(name) || !joined) {
      EXPECT_FALSE(listed) << name;
    } else {
      ASSERT_TRUE(listed) << name;
      EXPECT_EQ(*listed, *joined) << name;
    }
  }
}

TEST(DrivePath, ParentGoesUpOneLevel) {
  // The root gives an empty result, not itself, so a loop that climbs with `parent` comes to an
  // end.
  EXPECT_FALSE(parent(VPath{}));
  EXPECT_EQ(parent(path("/a")), VPath{});
  EXPECT_EQ(parent(path("/a/b/c"))->str(), "/a/b");
}

TEST(DrivePath, SortsByNamesWithPrefixesFirst) {
  std::vector<VPath> paths = {path("/ab"), path("/a b"), path("/a/b"), path("/a"), VPath{}};
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> shown;
  for (const auto& p : paths) shown.push_back(p.str());
  // Order goes name by name, not by the whole text: "/a/b" comes before "/a b" although a space
  // (0x20) is below a slash (0x2F), because the name "a" is a prefix of "a b". A folder is thus
  // followed by what it holds before its next sibling.
  EXPECT_EQ(shown, (std::vector<std::string>{"/", "/a", "/a/b", "/a b", "/ab"}));
  // Bytes compare unsigned: a name starting with a character beyond ASCII sorts after "z".
  EXPECT_LT(path("/z"), path("/\u00e9"));
}

TEST(DrivePath, EqualPathsHashEqually) {
  std::unordered_set<VPath> set = {path("/a/b"), path("a//b/"), path("/a")};
  // Three entries, two paths: "/a/b" and "a//b/" parse to the same one.
  EXPECT_EQ(set.size(), 2u);
  EXPECT_TRUE(set.contains(path("/a/b")));
}

TEST(DrivePath, PrefixTestsInTheirThreeForms) {
  struct Case {
    std::string path, prefix;
    // From left to right the forms get looser: same bytes, same after NFC, same after lower-casing
    // and NFC. A case that is true in one column is also true in those after it.
    bool exact, nfc, folded;
  };
  // Prefixes end at whole names, so "/work/no" does not cover "/work/notes". A path is a prefix of
  // itself, and the root is one of every path tried.
  const std::vector<Case> cases = {
      {"/a/b", "/a", true, true, true},
      {"/a/b", "/", true, true, true},
      {"/", "/", true, true, true},
      {"/a/b", "/a/b", true, true, true},
      {"/a/b", "/a/b/c", false, false, false},
      {"/work/notes", "/work/no", false, false, false},
      {"/Work/Notes", "/work", false, false, true},
      {"/cafe\u0301/x", "/caf\u00e9", false, true, true},
      {"/caf\u00e9", "/cafe\u0301", false, true, true},
      {"/CAFE\u0301", "/caf\u00e9", false, false, true},
      // A final capital sigma lowers to the final form, so it matches only the final form.
      {"/\u039f\u0394\u039f\u03a3/x", "/\u03bf\u03b4\u03bf\u03c2", false, false, true},
      {"/\u039f\u0394\u039f\u03a3", "/\u03bf\u03b4\u03bf\u03c3", false, false, false},
      // Names of ASCII only compare by their lower case; one with any other character is
      // folded, and the Kelvin sign folds to "k".
      {"/Work/NOTES/x", "/wORK/notes", false, false, true},
      {"/work/note", "/work/notes", false, false, false},
      {"/\u212aeys", "/keys", false, false, true},
      {"/keys", "/\u212aEYS", false, false, true},
  };
  for (const auto& c : cases) {
    const auto p = path(c.path);
    const auto prefix = path(c.prefix);
    EXPECT_EQ(starts_with(p, prefix), c.exact) << c.path << " / " << c.prefix;
    EXPECT_EQ(starts_with_nfc(p, prefix), c.nfc) << c.path << " / " << c.prefix;
    EXPECT_EQ(starts_with_folded(p, prefix), c.folded) << c.path << " / " << c.prefix;
  }
}

TEST(DrivePath, UnicodeForms) {
  EXPECT_EQ(nfc("cafe\u0301"), "caf\u00e9");
  EXPECT_EQ(nfc("plain"), "plain");
  EXPECT_EQ(fold("CAFE\u0301"), "caf\u00e9");
  // The same capital lowers differently at the end of a word, so names have to be folded whole and
  // not character by character.
  EXPECT_EQ(fold("\u039f\u0394\u039f\u03a3"), "\u03bf\u03b4\u03bf\u03c2");
  EXPECT_EQ(fold("\u03a3\u039f"), "\u03c3\u03bf");  // not final: the ordinary sigma
  EXPECT_EQ(fold("Stra\u00dfe"), "stra\u00dfe");  // lower case only, no folding of ß
}

TEST(DrivePath, MapsToTheFileSystemAndBack) {
  const std::filesystem::path root = "/Users/me/Drive";
  EXPECT_EQ(to_os(VPath{}, root), root);
  EXPECT_EQ(to_os(path("/a/b"), root), "/Users/me/Drive/a/b");
  // A slash at the end of the root must not be doubled in the result.
  EXPECT_EQ(to_os(path("/a/b"), "/Users/me/Drive/"), "/Users/me/Drive/a/b");
  // The real path is written as one text: it must be what appending each name gives.
  for (const char* base : {"/Users/me/Drive", "/Users/me/Drive/", "/", "", "drive", "drive/.", "//x//", "/x/.."}) {
    for (const char* text : {"/", "/a", "/a/b c/d.md", "/\xC3\xA9t\xC3\xA9/x"}) {
      std::filesystem::path appended = base;
      // Held in a variable so that the path outlives the loop over its names; a temporary would be
      // gone before the first turn if names() refers into it.
      const VPath drive_path = path(text);
      for (const auto& name : drive_path.names()) appended /= name;
      // Compared as native text because path equality goes by elements and would take "drive//a"
      // for "drive/a".
      EXPECT_EQ(to_os(path(text), base).native(), appended.native()) << base << " " << text;
    }
  }

  struct Case { std::filesystem::path root, file; std::optional<std::string> shown; };
  // An empty `shown` means no drive path: the file lies outside the root or has a name that
  // `parse` refuses. "/Users/me/Drive2/a" starts with the root's text but not with its folder, so
  // comparing characters alone would let it in. "a/../b" is refused, not resolved, even though it
  // would end up inside the root.
  const std::vector<Case> cases = {
      {root, root, "/"},
      {"/Users/me/Drive/", root, "/"},
      {root, "/Users/me/Drive/", "/"},
      {root, "/Users/me/Drive/a/b.md", "/a/b.md"},
      {"/Users/me/Drive/", "/Users/me/Drive/a/b.md", "/a/b.md"},
      {root, "/Users/me/Drive/a/", "/a"},
      {root, "/Users/me/Drive/.pemrik", std::nullopt},
      {root, "/Users/me/Drive/.pemrik/config.toml", std::nullopt},
      {root, "/Users/me/Drive/work/.hidden", std::nullopt},
      {root, "/Users/me/Drive/.git/x", std::nullopt},
      {root, "/Users/me/Drive/trail./x", std::nullopt},
      {root, "/Users/me/Drive/a:b", std::nullopt},
      {root, "/Users/me/Drive/a/../b", std::nullopt},
      {root, "/Users/me/Drive/a/./b", std::nullopt},
      {root, "/Users/me/Drive/bad\xff", std::nullopt},
      {root, "/Users/me", std::nullopt},
      {root, "/Users/me/", std::nullopt},
      {root, "/Users/me/Other/a", std::nullopt},
      {root, "/Users/me/Drive2/a", std::nullopt},
      {root, "/", std::nullopt},
      {root, "relative/a", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = from_os(c.root, c.file);
    // Must stop the test on a mismatch, since the next lines read `shown` whenever a path was
    // found.
    ASSERT_EQ(found.has_value(), c.shown.has_value()) << c.root << " " << c.file;
    if (found) {
      EXPECT_EQ(found->str(), *c.shown) << c.file;
    }
  }
  const auto round = path("/caf\u00e9/Plan 2024.md");
  EXPECT_EQ(from_os(root, to_os(round, root)), round);
}

}  // namespace
}  // namespace pemrik_core::vpath
