/*
 * Checks how a tokenizer description is read and how text becomes ids. Most tests take the tiny
 * description from small(), change one part of it and compare ids worked out by hand through
 * encode(). The refusal test expects an exact sentence for each rule the reader doesn't support.
 * The TokenizerPeer tests load full descriptions and reference ids from a folder named by an
 * environment variable, and are skipped without it.
 */
#include "pemrik_embed/tokenizer.hpp"

#include "pemrik_embed/embedder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

namespace pemrik_embed {
namespace {

using nlohmann::json;
using Ids = std::vector<std::int64_t>;

// A small description: characters a, b, c, ▁, the bytes of "é", merges a+b (first) and
// b+c, <x> as an added token.
json small() {
  // The ids 0 to 11 are taken here, so the added token gets 12 and a test that needs one more
  // character uses 13.
  json vocab = {{"<unk>", 0}, {"<bos>", 1}, {"a", 2}, {"b", 3}, {"c", 4}, {"ab", 5}, {"bc", 6}, {"\u2581", 7},
                {"<0xC3>", 8}, {"<0xA9>", 9}, {"aa", 10}, {"\u2581a", 11}};
  // A merge's place in the list is its rank: a+b is 0, b+c is 1, a+a is 2 and ▁+a is 3. The null
  // parts leave the text as it is, so a test sees just the step it fills in.
  return {{"added_tokens", json::array({{{"id", 12}, {"content", "<x>"}, {"special", true}, {"normalized", false}}})},
          {"normalizer", nullptr},
          {"pre_tokenizer", nullptr},
          {"post_processor", nullptr},
          {"model",
           {{"type", "BPE"}, {"vocab", vocab}, {"merges", json::array({"a b", "b c", "a a", "\u2581 a"})},
            {"unk_token", "<unk>"}, {"byte_fallback", true}}}};
}

// Both failure paths record a test failure before returning no ids, so a refused description can't
// pass for the empty result that some test expects. ADD_FAILURE is used because the ASSERT macros
// can't return a value from here.
Ids encode(const json& description, std::string_view text) {
  auto tokenizer = Tokenizer::read(description.dump());
  if (!tokenizer) {
    ADD_FAILURE() << tokenizer.error();
    return {};
  }
  auto ids = tokenizer->encode(text);
  if (!ids) {
    ADD_FAILURE() << ids.error();
    return {};
  }
  return *ids;
}

TEST(Tokenizer, MergesByRankThenLeftmostAndFallsBackToBytes) {
  const json description = small();
  // With b+c first the result would be 2, 6. Once "ab" is formed, no merge joins it to "c".
  EXPECT_EQ(encode(description, "abc"), (Ids{5, 4}));     // a+b ranks before b+c
  EXPECT_EQ(encode(description, "aaa"), (Ids{10, 2}));    // the leftmost pair first
  // "é" isn't in the vocabulary, so its UTF-8 bytes C3 and A9 are looked up as <0xC3> and <0xA9>.
  EXPECT_EQ(encode(description, "\u00e9a"), (Ids{8, 9, 2}));
  EXPECT_EQ(encode(description, "d"), (Ids{0}));          // no byte tokens for "d": unknown
  // The added token is cut out before merging, so "a" and "b" stay apart and a+b never applies.
  EXPECT_EQ(encode(description, "a<x>b"), (Ids{2, 12, 3}));
  EXPECT_EQ(encode(description, ""), (Ids{}));
}

TEST(Tokenizer, NormalisersAndPreTokenizersRunInTheirOrder) {
  json description = small();
  description["normalizer"] = {{"type", "Sequence"},
                               {"normalizers", json::array({{{"type", "NFC"}},
                                                            {{"type", "Prepend"}, {"prepend", "\u2581"}},
                                                            {{"type", "Replace"}, {"pattern", {{"String", " "}}}, {"content", "\u2581"}}})}};
  // Prepend gives "▁a a" and Replace then gives "▁a▁a", which merges into two tokens "▁a".
  EXPECT_EQ(encode(description, "a a"), (Ids{11, 11}));
  // "e" and a combining acute become "é" before the model sees them.
  description["model"]["vocab"]["e"] = 13;
  // With "e" in the vocabulary, a skipped NFC step would show as id 13. Composed, the text is the
  // mark (7) followed by the two bytes of "é".
  EXPECT_EQ(encode(description, "e\u0301"), (Ids{7, 8, 9}));

  json metaspace = small();
  metaspace["pre_tokenizer"] = {{"type", "Metaspace"}, {"replacement", "\u2581"}, {"prepend_scheme", "first"}, {"split", true}};
  EXPECT_EQ(encode(metaspace, "a a"), (Ids{11, 11}));
  // The text after <x> isn't at the start, so its first "a" stays bare (2), while the space still
  // becomes a mark that merges with the second "a" (11).
  EXPECT_EQ(encode(metaspace, "<x>a a"), (Ids{12, 2, 11}));  // only the text's start gets the mark

  json split = small();
  split["pre_tokenizer"] = {{"type", "Split"}, {"pattern", {{"String", "b"}}}, {"behavior", "Isolated"}};
  // Merges don't cross pieces: "b" stands alone, so neither a+b nor b+c can apply.
  EXPECT_EQ(encode(split, "abc"), (Ids{2, 3, 4}));
  split["pre_tokenizer"]["behavior"] = "MergedWithNext";
  // The pieces are now "a" and "bc", so b+c applies inside the second one although a+b has the
  // better rank.
  EXPECT_EQ(encode(split, "abc"), (Ids{2, 6}));
}

TEST(Tokenizer, TheTemplateAddsItsSpecialTokensOnlyWhenAsked) {
  json description = small();
  description["post_processor"] = {
      {"type", "TemplateProcessing"},
      {"single", json::array({{{"SpecialToken", {{"id", "<bos>"}, {"type_id", 0}}}}, {{"Sequence", {{"id", "A"}, {"type_id", 0}}}}})},
      {"special_tokens", {{"<bos>", {{"id", "<bos>"}, {"ids", {1}}, {"tokens", {"<bos>"}}}}}}};
  // Read once and encoded twice, so the flag given to encode, not the description, decides whether
  // <bos> (1) goes in front of "ab" (5).
  auto tokenizer = Tokenizer::read(description.dump());
  ASSERT_TRUE(tokenizer) << tokenizer.error();
  EXPECT_EQ(*tokenizer->encode("ab", true), (Ids{1, 5}));
  EXPECT_EQ(*tokenizer->encode("ab", false), (Ids{5}));
}

TEST(Tokenizer, RulesItDoesNotKnowAreRefusedByName) {
  struct Case {
    const char* pointer;
    json value;
    std::string sentence;
  };
  // Each case puts one value at one place in an otherwise accepted description, so the sentence
  // can only come from that change.
  const Case cases[] = {
      {"/normalizer", {{"type", "Lowercase"}}, "the tokenizer uses a normalizer this program doesn't know (\"Lowercase\")"},
      {"/pre_tokenizer", {{"type", "ByteLevel"}}, "the tokenizer uses a pre-tokenizer this program doesn't know (\"ByteLevel\")"},
      {"/pre_tokenizer", {{"type", "Split"}, {"pattern", {{"Regex", "\\s+"}}}}, "the tokenizer uses a pattern this program doesn't know (\"Regex\")"},
      {"/model/type", "WordPiece", "the tokenizer uses a model this program doesn't know (\"WordPiece\")"},
      {"/model/dropout", 0.1, "the tokenizer uses a BPE setting this program doesn't know (\"dropout\")"},
      {"/post_processor", {{"type", "ByteLevel"}}, "the tokenizer uses a post-processor this program doesn't know (\"ByteLevel\")"},
      {"/padding", {{"strategy", "BatchLongest"}}, "the tokenizer uses a setting this program doesn't know (\"padding\")"},
      {"/added_tokens/0/single_word", true, "the tokenizer uses an added-token rule this program doesn't know (\"single_word\")"},
      {"/model/merges/0", "a z", "the tokenizer has a merge of tokens that aren't in its vocabulary"},
      // Found by fuzzing: a flag or a text of another type is refused, never thrown.
      {"/added_tokens/0/lstrip", json::object(), "the tokenizer file has a setting of the wrong type"},
      {"/pre_tokenizer", {{"type", "Split"}, {"pattern", {{"String", " "}}}, {"invert", "yes"}},
       "the tokenizer file has a setting of the wrong type"},
  };
  for (const auto& c : cases) {
    json description = small();
    // Through a JSON pointer the assignment replaces what is there, such as the first merge, or
    // adds a key that small() lacks, such as dropout or padding.
    description[json::json_pointer(c.pointer)] = c.value;
    EXPECT_EQ(Tokenizer::read(description.dump()).error(), c.sentence) << c.pointer;
  }
  // Text that doesn't even parse also comes back as an error, not as an exception.
  EXPECT_EQ(Tokenizer::read("[1, 2").error(), "the tokenizer file isn't a JSON object");
}

// The Gemma 3 description against Hugging Face's own tokenizers (run by
// tokenizer-peer/run-tests.sh, which writes the expected ids and points here).
class TokenizerPeer : public testing::Test {
protected:
  void SetUp() override {
    const char* folder = std::getenv("PEMRIK_TOKENIZER_PEER");
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so a null folder is
    // never turned into a string and the bodies can rely on expected_.
    if (folder == nullptr) GTEST_SKIP() << "run through tokenizer-peer/run-tests.sh";
    folder_ = folder;
    std::ifstream in(folder_ + "/expected.json");
    expected_ = json::parse(in);
  }
  std::string folder_;
  json expected_;
};

TEST_F(TokenizerPeer, GemmaIdsAreTheReferencesIds) {
  // The kind picks both the description to load and the list of expected ids, whose entries run
  // parallel to "texts".
  for (const char* kind : {"plain", "eos"}) {
    auto tokenizer = Tokenizer::load(folder_ + (std::string(kind) == "plain" ? "/tokenizer.json" : "/tokenizer-eos.json"));
    ASSERT_TRUE(tokenizer) << tokenizer.error();
    for (std::size_t i = 0; i < expected_["texts"].size(); ++i) {
      const std::string text = expected_["texts"][i];
      // Dumping the text as JSON escapes control characters, so a failing text stays readable in
      // the message.
      EXPECT_EQ(*tokenizer->encode(text), expected_[kind][i].get<Ids>()) << kind << ": " << json(text).dump();
    }
  }
}

TEST_F(TokenizerPeer, ALongSearchTextIsCutToTwoHundredFiftySixIdsEndingTheText) {
  auto tokenizer = Tokenizer::load(folder_ + "/tokenizer-eos.json");
  ASSERT_TRUE(tokenizer) << tokenizer.error();
  std::string text;
  for (int i = 0; i < 300; ++i) text += "word" + std::to_string(i) + " ";
  // Adds the query prefix itself, which is why the comparison below encodes kQueryPrefix + text.
  auto ids = query_ids(*tokenizer, text);
  ASSERT_TRUE(ids) << ids.error();
  ASSERT_EQ(ids->size(), kMaxTokens);
  EXPECT_EQ(ids->front(), 2);
  EXPECT_EQ(ids->back(), kEndToken);
  auto whole = tokenizer->encode(std::string(kQueryPrefix) + text);
  // Confirms that the uncut text really exceeds the limit; otherwise the checks above would say
  // nothing about cutting.
  EXPECT_GT(whole->size(), kMaxTokens);
  // All ids but the last are the uncut text's own, so the cut keeps the beginning and gives up the
  // final place to kEndToken.
  EXPECT_TRUE(std::equal(ids->begin(), ids->end() - 1, whole->begin()));
  auto short_ids = query_ids(*tokenizer, "a dog");
  EXPECT_EQ(short_ids->back(), 1);  // the template's own end token
  EXPECT_LT(short_ids->size(), kMaxTokens);
}

}  // namespace
}  // namespace pemrik_embed
