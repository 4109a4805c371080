/*
 * Checks how the scripts and values of an X archive are read. `script_json` takes the array out of
 * a script's assignment, small helpers clean up ids, file names and texts, and `People` turns ids
 * into names. `NoteTweets` is filled by `add` and then searched by `find`, which pairs a shortened
 * post with its long version by time and opening words.
 */
#include "pemrik_core/ingest/twitter.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pemrik_core::ingest::twitter {
namespace {

using nlohmann::json;

// Byte order marks, even two in a row, are skipped in front, as are semicolons behind. A bare
// array is accepted too, but a variable name without "=" and an array left open both give nothing.
TEST(XScripts, TheAssignedArrayIsRead) {
  const std::pair<std::string, std::optional<json>> cases[] = {
      {"\xEF\xBB\xBFwindow.YTD.tweets.part0 = [{\"a\": 1}];", json::parse(R"([{"a": 1}])")},
      {"\xEF\xBB\xBF\xEF\xBB\xBF  window.YTD.like.part2=[] ;;", json::array()},
      {"[1, 2]", json::parse("[1, 2]")},
      {"window.YTD.tweets.part0 [1]", std::nullopt},
      {"window.YTD.tweets.part0 = [1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(script_json(text), value) << text;
}

TEST(XValues, IdentifiersAndFileNamesReadAsTheArchiveWritesThem) {
  // Ids come as numbers or as strings, and both must give the same text, or lookups by id would
  // miss. Blank strings and other types count as no id.
  EXPECT_EQ(id_text(json(1234567890123)), "1234567890123");
  EXPECT_EQ(id_text(json(" 42 ")), "42");
  EXPECT_FALSE(id_text(json("  ")));
  EXPECT_FALSE(id_text(json::array()));
  // The query and the fragment are cut off, and what follows the last slash is the name.
  EXPECT_EQ(url_file("https://video.twimg.com/v/clip.mp4?tag=1#x"), "clip.mp4");
  EXPECT_EQ(url_file("plain.jpg"), "plain.jpg");
  EXPECT_EQ(text(json{{"a", " two\n words "}}, "a"), "two words");
  EXPECT_FALSE(text(json{{"a", " "}}, "a"));
  // An id that isn't in the table still gives a distinct name, so two unknown users don't run
  // together.
  People people{"111", {{"111", "ann"}}};
  EXPECT_EQ(people.name("111"), "@ann");
  EXPECT_EQ(people.name("999"), "user 999");
  EXPECT_EQ(people.name(std::nullopt), "Someone");
}

TEST(XLongPosts, APostFindsTheLongPostMadeWithinASecondThatStartsLikeIt) {
  NoteTweets notes;
  for (const char* note : {
           R"({"noteTweet": {"noteTweetId": "n1", "createdAt": "2025-01-05T12:00:00.000Z", "core": {"text": "Tom &amp; Jerry went   out for a very long walk today https://t.co/a", "urls": [{"shortUrl": "https://t.co/a", "expandedUrl": "https://e.com/a"}]}}})",
           R"({"noteTweet": {"noteTweetId": "n2", "createdAt": "2025-01-05T13:00:00.000Z", "core": {"text": "Short ones"}}})",
           R"({"noteTweet": {"noteTweetId": "n3", "core": {"text": "no time"}}})",
           R"({"noteTweet": {"createdAt": "2025-01-05T13:00:00.000Z", "core": {"text": "no id"}}})"})
    notes.add(json::parse(note));
  // The note without an id is dropped, having no key to be stored under. The one without a time is
  // kept by id.
  EXPECT_EQ(notes.by_id.size(), 3u);
  // The short link is replaced by its target, but the entity and the extra spaces stay; they are
  // only evened out when `find` compares.
  EXPECT_EQ(notes.by_id.at("n1").full_text, "Tom &amp; Jerry went   out for a very long walk today https://e.com/a");
  // 2025-01-05 12:00:00 UTC in Unix seconds, the time of n1; 3600 more is the time of n2.
  constexpr std::int64_t kNoon = 1736078400;
  const std::string post = "Tom & Jerry went out for a very long walk toda\u2026";
  // The expected value is an address, so `find` must return the stored entry itself and not a
  // copy. One second either way still matches and two don't.
  EXPECT_EQ(notes.find(post, kNoon + 1), &notes.by_id.at("n1"));
  EXPECT_EQ(notes.find(post, kNoon - 1), &notes.by_id.at("n1"));
  EXPECT_EQ(notes.find(post, kNoon + 2), nullptr);
  EXPECT_EQ(notes.find("Short one", kNoon + 3600), nullptr);  // nine characters find nothing
  // Ten characters are enough, one more than in the case above.
  EXPECT_EQ(notes.find("Short ones", kNoon + 3600), &notes.by_id.at("n2"));
  // The time fits n1 exactly, so this fails on the words alone.
  EXPECT_EQ(notes.find("Something else entirely", kNoon), nullptr);
}

}  // namespace
}  // namespace pemrik_core::ingest::twitter
