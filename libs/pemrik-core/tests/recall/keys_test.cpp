#include "pemrik_core/recall/keys.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::recall {
namespace {

// A question's keys (stemmed, sorted, once each), its phrases with their keys' indexes, and
// the root of each key; "|" separates words as a space does; stop words and one-letter words
// give no key.
TEST(RecallKeys, QuestionsTable) {
  struct Case {
    std::string query;
    std::vector<std::string> keys;
    std::vector<std::string> phrases;
    std::vector<std::vector<std::size_t>> phrase_keys;
    std::vector<std::string> roots;
  };
  const std::vector<Case> cases = {
      {"which flight and boarding pass did I book", {"board", "book", "flight", "pass"}, {}, {},
       {"board", "book", "flight", "pass"}},
      {"Flights|booking|flight", {"book", "flight"}, {}, {}, {"book", "flight"}},
      {"\"boarding pass\" studies", {"board", "pass", "study"}, {"boarding pass"}, {{0, 1}}, {"board", "pass", "stud"}},
      {"information about the doctor's bills", {"bill", "doctor", "informate"}, {}, {}, {"bill", "doctor", "inform"}},
      {"what is it? a b c", {}, {}, {}, {}},
      {"", {}, {}, {}, {}},
      {"\u00C4rger im Caf\u00E9", {"caf\u00E9", "im", "\u00E4rg"}, {}, {}, {"caf\u00E9", "im", "\u00E4rg"}},
      {"\u039F\u0394\u039F\u03A3", {"\u03BF\u03B4\u03BF\u03C2"}, {}, {}, {"\u03BF\u03B4\u03BF\u03C2"}},
  };
  for (const auto& c : cases) {
    const Question q = analyse(c.query);
    EXPECT_EQ(q.keys, c.keys) << c.query;
    EXPECT_EQ(q.phrases, c.phrases) << c.query;
    EXPECT_EQ(q.phrase_keys, c.phrase_keys) << c.query;
    EXPECT_EQ(q.roots, c.roots) << c.query;
    EXPECT_EQ(q.matcher != nullptr, !c.keys.empty()) << c.query;
  }
}

}  // namespace
}  // namespace pemrik_core::recall
