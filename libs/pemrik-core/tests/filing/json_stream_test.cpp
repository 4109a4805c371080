#include "pemrik_core/filing/json_stream.hpp"

#include "pemrik_core/filing/archive.hpp"

#include "drive_fixture.hpp"
#include "pemrik_core_testing/trickle.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>

namespace pemrik_core::filing::json_stream {
namespace {

using nlohmann::json;

using testing::Trickle;

struct Read {
  std::vector<bool> found;
  std::vector<std::pair<std::size_t, json>> elements;
  std::optional<std::string> error;
};

Read read(const std::string& text, std::vector<KeyPath> paths, std::size_t step = 3) {
  Trickle reader(text, step);
  Read out;
  auto found = read_arrays(reader, "c.json", paths, [&](std::size_t path, json&& element) -> Status {
    out.elements.emplace_back(path, std::move(element));
    return {};
  });
  if (found) out.found = *found;
  else out.error = found.error().message();
  return out;
}

TEST(JsonStream, HandsOverTheElementsOfTheArraysAtTheirPaths) {
  const std::string text =
      R"({"about": {"list": [9]}, "chats": {"about": "x", "list": [{"id": 1}, [2, {"deep": [3]}], "three"]},)"
      R"( "left_chats": {"list": []}, "other": [[1]]})";
  const auto got = read(text, {{"chats", "list"}, {"left_chats", "list"}, {"missing"}});
  ASSERT_FALSE(got.error) << *got.error;
  EXPECT_EQ(got.found, (std::vector<bool>{true, true, false}));
  ASSERT_EQ(got.elements.size(), 3u);
  EXPECT_EQ(got.elements[0].second, json::parse(R"({"id": 1})"));
  EXPECT_EQ(got.elements[1].second, json::parse(R"([2, {"deep": [3]}])"));
  EXPECT_EQ(got.elements[2].second, "three");

  EXPECT_EQ(read("[1, 2]", {{}}).elements.size(), 2u);
  EXPECT_EQ(read("[]", {{}}).found, std::vector<bool>{true});
  EXPECT_EQ(read(R"({"a": 1})", {{}}).found, std::vector<bool>{false});
  EXPECT_EQ(read(R"({"chats": {"list": 5}})", {{"chats", "list"}}).found, std::vector<bool>{false});
  // A key that comes twice: its first array counts, and the whole text is still checked.
  EXPECT_EQ(read(R"({"c": [1], "c": [2, 3]})", {{"c"}}).elements.size(), 1u);
}

TEST(JsonStream, AFileMalformedAnywhereIsUnreadable) {
  const std::string broken[] = {R"([{"a": 1}, {"b": )", R"([1, 2] 3)", R"([1, 2,])", "", R"({"c": [1]} x)",
                                std::string("[1]\0 garbage", 13), R"({"c": [1], "d": [})"};
  for (const auto& text : broken) {
    const auto got = read(text, {{}, {"c"}});
    ASSERT_TRUE(got.error) << text;
    EXPECT_TRUE(got.error->starts_with("c.json is not valid JSON: ")) << *got.error;
  }
}

TEST(JsonStream, NestingDeeperThan512IsRefusedBeforeItIsBuilt) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_FALSE(read("[" + nested(511) + "]", {{}}).error);
  const auto deep = read("[" + nested(512) + "]", {{}}, 4096);
  ASSERT_TRUE(deep.error);
  EXPECT_EQ(*deep.error, "c.json is not valid JSON: it nests deeper than 512 levels");
  EXPECT_TRUE(deep.elements.empty());
  EXPECT_EQ(parse(nested(512)).value(), json::parse(nested(512)));
  EXPECT_EQ(parse(nested(513)).error(), "it nests deeper than 512 levels");
  EXPECT_EQ(parse(std::string("[1]\0", 4)).error(), "it holds a NUL byte");
}

TEST(JsonStream, StreamedAndWholeReadingsRefuseWhatTheGrammarRefuses) {
  // A byte-order mark only before the whole file; NUL is no white space, anywhere.
  const std::string texts[] = {
      std::string("\n\xEF\xBB\xBF\":\""),          // a mark after white space
      std::string("[1, \xEF\xBB\xBF" "2]"),         // before an element
      std::string("{\"b\": \xEF\xBB\xBF" "1}"),     // before a value that is only checked
      std::string("{\"a\": [\xEF\xBB\xBF{}]}"),     // before an element on a path
      std::string("\"\"\0\0N\0d", 7),               // NUL after the value
      std::string("[1\0, 2]", 7),                   // NUL inside a number's cut
      std::string("{\"b\": 1\0}", 9),               // NUL after a checked value
  };
  for (const auto& text : texts) {
    for (std::size_t step : {1u, 2u, 64u}) {
      const auto streamed = read(text, {{}, {"a"}}, step);
      EXPECT_TRUE(streamed.error) << ::testing::PrintToString(text) << " by " << step;
    }
    EXPECT_FALSE(parse(text)) << ::testing::PrintToString(text);
  }
}

TEST(JsonStream, NumbersKeepTheKindsTheJsonLibraryGivesThem) {
  // Read fast or slowly, a number without a sign is unsigned and one with a sign is signed.
  const std::string text = R"({"a":[0,5,-5,18446744073709551615,-0,1.5,-0.0]})";
  const auto fast = parse(text);
  ASSERT_TRUE(fast);
  const json library = json::parse(text);
  ASSERT_EQ(fast->at("a").size(), library.at("a").size());
  for (std::size_t i = 0; i < library.at("a").size(); ++i)
    EXPECT_EQ(fast->at("a")[i].type(), library.at("a")[i].type()) << library.at("a")[i].dump();
}

TEST(JsonStream, ReadsTextAsTheArchiveDoes) {
  // A byte-order mark is dropped and a bad byte becomes U+FFFD, also across chunk ends.
  const std::string text = "\xEF\xBB\xBF[\"caf\xC3\xA9\", \"bad \xFF byte\", \"\xE2\x82\xAC\"]";
  for (std::size_t step : {1u, 2u, 5u, 64u}) {
    const auto got = read(text, {{}}, step);
    ASSERT_FALSE(got.error) << step << ": " << *got.error;
    ASSERT_EQ(got.elements.size(), 3u);
    EXPECT_EQ(got.elements[0].second, "caf\xC3\xA9");
    EXPECT_EQ(got.elements[1].second, "bad \xEF\xBF\xBD byte");
    EXPECT_EQ(got.elements[2].second, "\xE2\x82\xAC");
  }
}

TEST(JsonStream, AStrayEscapeInAStringIsReadAsAReplacementCharacter) {
  const std::string replacement = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {R"("a\ud83dz")", "a" + replacement + "z"},                      // a high half alone
      {R"("\ude00")", replacement},                                     // a low half alone
      {R"("\ud83d\ud83d\ude00")", replacement + "\xF0\x9F\x98\x80"},    // a high half before a pair
      {R"("\ud83d\u0041")", replacement + "A"},                         // a high half before another escape
      {R"("\u12")", replacement + "12"},                                // too few digits
      {R"("x\qy")", "x" + replacement + "qy"},                          // no such escape
      {R"("\ud83d\ude00 \" \\ \/ \n \u00e9")", "\xF0\x9F\x98\x80 \" \\ / \n \xC3\xA9"},  // good ones stay
  };
  for (const auto& [string, text] : cases) {
    const std::string array = "[{\"text\": " + string + "}, 2]";
    for (std::size_t step : {1u, 3u, 64u}) {
      const auto got = read(array, {{}}, step);
      ASSERT_FALSE(got.error) << string << ": " << *got.error;
      ASSERT_EQ(got.elements.size(), 2u) << string;
      EXPECT_EQ(got.elements[0].second["text"], text) << string;
    }
    EXPECT_EQ(parse(array).value()[0]["text"], text) << string;
    // In a value that is only checked, and in a key, it is no fault either.
    EXPECT_FALSE(read("{\"other\": " + string + ", \"a\": [1]}", {{"a"}}).error) << string;
    EXPECT_FALSE(read("{" + string + ": 1, \"a\": [1]}", {{"a"}}).error) << string;
  }
  // A text wrong in another way too is refused for that.
  const auto broken = parse(R"(["\ud800", )");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().find("surrogate"), std::string::npos) << broken.error();
  EXPECT_TRUE(read(R"(["\ud800", )", {{}}).error);
}

// The bytes of a text with a long run of one letter in the middle, made as they are read.
class LongRun final : public archive::Reader {
public:
  LongRun(std::string before, std::size_t run, std::string after)
      : before_(std::move(before)), after_(std::move(after)), run_(run) {}
  Result<std::size_t> read(char* into, std::size_t size) override {
    std::size_t n = 0;
    for (; n < size && at_ < before_.size() + run_ + after_.size(); ++n, ++at_) {
      if (at_ < before_.size()) into[n] = before_[at_];
      else if (at_ < before_.size() + run_) into[n] = 'a';
      else into[n] = after_[at_ - before_.size() - run_];
    }
    return n;
  }

private:
  std::string before_, after_;
  std::size_t run_;
  std::size_t at_ = 0;
};

TEST(JsonStream, AnElementHoldingATextOverTheLimitIsPassedOverAndCounted) {
  // The element holding the long text is left out and counted; the rest reads as ever.
  LongRun reader(R"({"list": [1, {"big": "x)", kMaxString, R"(\""}, {"text": "ok"}], "after": [4]})");
  std::vector<json> got;
  std::size_t skipped = 0;
  const KeyPath paths[] = {{"list"}, {"after"}};
  auto found = read_arrays(reader, "c.json", paths, {}, [&](std::size_t, json&& element) -> Status {
    got.push_back(std::move(element));
    return {};
  }, &skipped);
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(*found, (std::vector<bool>{true, true}));
  EXPECT_EQ(skipped, 1u);
  EXPECT_EQ(got, (std::vector<json>{1, {{"text", "ok"}}, 4}));
  // One outside the wanted arrays is only passed over, and the reading goes on.
  LongRun around(R"({"x": ")", kMaxString + 1, R"(", "list": ["a", ")" + std::string(64, 'a') + R"("]})");
  got.clear();
  found = read_arrays(around, "c.json", paths, {}, [&](std::size_t, json&& element) -> Status {
    got.push_back(std::move(element));
    return {};
  }, &skipped);
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(skipped, 0u);
  EXPECT_EQ(got.size(), 2u);
}

// Long texts (8 MiB or more) count together against what the reading's long values may hold,
// those of one element summed: an element that would pass it is left out and counted apart.
// Kept, they count until the import ends; written out by the callback, only while it runs, so
// every element within the allowance is handed over and the allowance is whole again after.
TEST(JsonStream, LongTextsAreBoundedTogetherNotOnlyEach) {
  const std::string long_text(archive::kLongValue + (archive::kLongValue >> 4), 'a');
  const std::string text = R"([{"a": ")" + long_text + R"("}, {"b": ")" + long_text + R"(", "c": ")" + long_text +
                           R"(", "x": ")" + long_text + R"("}, {"d": "short"}, {"e": ")" + long_text + R"("}, {"f": ")" +
                           long_text + R"("}])";
  struct Case {
    LongStrings held;
    std::vector<std::string> got;
    std::size_t crowded;
    std::uint64_t left_after;
  };
  const std::uint64_t allowance = 2 * long_text.size() + 100;
  const Case cases[] = {
      {LongStrings::Kept, {"a", "d", "e"}, 2, 100},
      {LongStrings::WrittenOut, {"a", "d", "e", "f"}, 1, allowance},
  };
  for (const auto& c : cases) {
    Trickle reader(text, 1 << 16);
    archive::LongValues left;
    left.left = allowance;
    std::vector<std::string> got;
    std::size_t skipped = 0, crowded = 0;
    const KeyPath paths[] = {{}};
    auto found = read_arrays(reader, "c.json", paths, {}, [&](std::size_t, json&& element) -> Status {
      got.push_back(element.begin().key());
      return {};
    }, &skipped, &left, &crowded, c.held);
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(got, c.got);
    EXPECT_EQ(skipped, 0u);
    EXPECT_EQ(crowded, c.crowded);
    EXPECT_EQ(left.now(), c.left_after);
  }
}

TEST(JsonStream, ACallbackErrorEndsTheReading) {
  Trickle reader("[1, 2, 3]", 64);
  int seen = 0;
  const KeyPath paths[] = {{}};
  auto found = read_arrays(reader, "c.json", paths, [&](std::size_t, json&&) -> Status {
    if (++seen == 2) return fail(error::Closed{});
    return {};
  });
  ASSERT_FALSE(found);
  EXPECT_TRUE(found.error().is<error::Closed>());
  EXPECT_EQ(seen, 2);
}

TEST(JsonStream, ArchiveEntriesAreStreamedAndReadWholeUnderTheSameLimit) {
  testing::TempFolder folder;
  const auto file = folder.path() / "conversations.json";
  testing::write_file(file, "[" + std::string(600, '[') + std::string(600, ']') + "]");
  auto archive = archive::Archive::open(file);
  ASSERT_TRUE(archive);
  auto streamed = read_array(*archive, "conversations.json", {}, [](json&&) -> Status { return {}; });
  ASSERT_FALSE(streamed);
  EXPECT_EQ(streamed.error().message(), "conversations.json is not valid JSON: it nests deeper than 512 levels");
  auto whole = archive->read_json("conversations.json");
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().message(), "conversations.json is not valid JSON: it nests deeper than 512 levels");
}

}  // namespace
}  // namespace pemrik_core::filing::json_stream
