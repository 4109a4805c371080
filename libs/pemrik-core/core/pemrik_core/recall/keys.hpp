// The words of recall: questions and passages cut into tokens, tokens turned into stemmed
// keys, and the per-passage counts that the ranking of passage recall scores. Pure functions;
// the question analysis is made once per recall and shared by its reading threads. The
// desktop's search box splits and stems its queries with the same words.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::recall {

// The tokens of a text, in order, as slices of it: runs of letters, digits and $ ' - . _ @,
// with ".", "-" and "'" trimmed from both ends.
std::vector<std::string_view> token_parts(std::string_view text);
// How many tokens `token_parts` gives, counted without cutting the text.
std::uint64_t token_count(std::string_view text);
// A line's words (runs of anything but white space) and its tokens, counted in one pass.
struct WordsAndTokens {
  std::size_t words = 0;
  std::uint64_t tokens = 0;
};
WordsAndTokens words_and_tokens(std::string_view line);
// A text's bytes as bit masks, bit i of block k standing for byte 64k+i: where its words and
// tokens begin as `words_and_tokens` counts them (a part of the text that begins at a line's
// start holds exactly the words and tokens begun in it), where its lines end, and the bytes
// "-", "#" and "*" (which may begin a line that matters to the cut). There is an empty block
// past the text's last. False, with nothing made, for a text shorter than 64 bytes or where
// the processor lacks the 32-byte path (AVX2 and the bit instructions that come with it).
// Every character past ASCII is read whole on the way, so the bits also tell what
// `unicode::utf8_prefix` would: whether the text is well-formed UTF-8, and then whether it
// holds a character from U+0100 on.
struct TextBits {
  struct Block {
    std::uint64_t words, tokens, feeds, signs;
  };
  std::vector<Block> blocks;
  std::uint64_t word_count = 0, token_count = 0;
  bool well_formed = false, past_latin1 = true;
};
bool text_bits(std::string_view text, TextBits& out);

std::string stem(std::string_view word);
// Lower-cased, a final "'s" removed, stemmed.
std::string token_key(std::string_view token);
// The desktop search box's stemmer, which `stem` keeps for short words and words with digits:
// a word of more than four bytes loses a plural "s" (never after "s" or "u", never in a phrase).
std::string plural_stem(std::string_view word);

// The desktop search box's words of text outside quotes, in order, repeats kept: the tokens
// lower-cased without a final "'s", stop words and one-character words left out.
std::vector<std::string> box_words(std::string_view text);
// The terms of a question the way the desktop's search box splits it: distinct lower-case
// words that are not stop words, and quoted phrases.
std::vector<std::string> query_terms(std::string_view query);

struct Question;

// Finds any of the roots in text, each of their characters in any of its forms (ASCII letters
// in either case, the capital of an accented or Greek letter and the like; `RootFinder`).
// Exact where no character of the text lower-cases into ASCII or into several
// (`may_lower_into_ascii`): the callers lower such a text first.
class RootMatcher {
public:
  ~RootMatcher();
  bool found_in(std::string_view text) const;
  // Where the roots found one after another from the start begin.
  std::vector<std::size_t> starts_in(std::string_view text) const;
  // Whether some root is empty, so that a root begins at every byte.
  bool matches_everywhere() const;

private:
  friend std::shared_ptr<const RootMatcher> any_root(const std::vector<std::string>& roots);
  friend std::vector<std::size_t> key_starts(std::string_view text, const Question& question);
  RootMatcher();
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
};

// Nothing when there are no roots.
std::shared_ptr<const RootMatcher> any_root(const std::vector<std::string>& roots);

struct Question {
  std::vector<std::string> keys;                     // sorted by bytes, no repeats
  std::vector<std::string> phrases;                  // terms holding white space
  std::vector<std::vector<std::size_t>> phrase_keys; // key indexes of each phrase's tokens
  std::vector<std::string> roots;                    // one per key
  std::shared_ptr<const RootMatcher> matcher;
  bool all_ascii = true;                             // every key is ASCII
};

// Every "|" read as a space.
Question analyse(std::string_view query);

struct PassageCounts {
  std::uint64_t length = 0;
  std::vector<std::uint64_t> counts;  // per key
  bool any() const;
};

// Where a token whose key is one of the question's begins, among the places where a root
// begins; exact where no character of the text lower-cases into ASCII.
std::vector<std::size_t> key_starts(std::string_view text, const Question& question);
// `passage_counts` of a passage of a text, a part of it that begins at a line's start, from
// the text's `key_starts` (exact there: no character of the text lower-cases into ASCII), in
// place of looking for the roots in the passage again; `length`, its tokens as measured where
// it was cut.
PassageCounts passage_counts_at(std::string_view text, std::string_view passage, std::uint64_t length,
                                const std::vector<std::size_t>& starts, const Question& question);
// Whether a text may hold a key: false only when no part of it can (the counts of every
// passage cut from it are then all zero).
bool may_hold_key(std::string_view text, const Question& question);
// Where the tokens of a key begin in a text (`key_starts`), when that tells which of its
// passages hold a key (a passage cut at line starts does where one begins inside it); nothing
// when only a test of each passage can tell.
// `past_latin1`: false when the text is known to hold no character from U+0100 on, which
// spares looking for one that lower-cases into ASCII.
std::optional<std::vector<std::size_t>> root_starts(std::string_view text, const Question& question,
                                                    bool past_latin1 = true);
// Whether a character of the text past Latin-1 lower-cases to text holding ASCII (the Kelvin
// sign to "k", the dotted capital I to "i" and a combining dot): only then may the text
// lowered hold an ASCII root where its own bytes hold none.
bool may_lower_into_ascii(std::string_view text);
// `may_hold`: false when the passage's whole file was found to hold no key, so that the
// passage is only measured.
PassageCounts passage_counts(std::string_view text, const Question& question, bool may_hold = true);

}  // namespace pemrik_core::recall
