/*
 * Reads a tokenizer description in JSON into a set of rules and turns text into token ids by them.
 * Reading fills the normaliser, pre-tokenizer, byte-pair model, added tokens, template and
 * truncation, and fails on kinds of rule it has no code for. Encoding repairs the UTF-8, cuts out
 * the added tokens matched on raw text, normalises the rest, cuts out those matched on normalised
 * text, splits what remains into pieces and merges each piece into ids. Truncation and the
 * template come last. The rules are constant once read, and encoding keeps its working state in
 * local variables.
 */
#include "pemrik_embed/tokenizer.hpp"

#include <nlohmann/json.hpp>
#include <simdjson.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <queue>
#include <string>
#include <unordered_map>
#include <variant>

namespace pemrik_embed {
namespace {

using nlohmann::json;

// Builds the sentence for an unsupported rule: "a pattern" and "Regex" give: the tokenizer uses a
// pattern this program doesn't know ("Regex").
std::string refused(std::string_view what, std::string_view type) {
  return "the tokenizer uses " + std::string(what) + " this program doesn't know (\"" + std::string(type) + "\")";
}

// ---- Normalisers ----

struct Replace {
  // Plain text, compared byte for byte; replace_all changes nothing when it is empty.
  std::string from;
  std::string to;
};
struct Prepend {
  std::string text;
};
struct Nfc {};
using NormalizerStep = std::variant<Replace, Prepend, Nfc>;

// Goes from left to right and continues after each match, so inserted text isn't searched again:
// "aaa" with "aa" replaced by "b" becomes "ba". An empty `from` is returned early because it would
// match at every step without moving `start` forward.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
    out.append(text.substr(start, at - start));
    out.append(to);
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

// Composes the text through UTF-16 and gives it back unchanged when any ICU call fails. Pure ASCII
// is already in this form and skips the conversion.
std::string nfc(const std::string& text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return text;
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* normalizer = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) return text;
  // UTF-16 as ICU's UnicodeString reads it: each ill-formed sequence is U+FFFD.
  std::u16string in(text.size(), u'\0');
  int32_t in_length = 0;
  // One unit per input byte is enough room: an ASCII byte needs one unit, and a four-byte
  // character needs two.
  u_strFromUTF8WithSub(in.data(), static_cast<int32_t>(in.size()), &in_length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return text;
  if (unorm2_isNormalized(normalizer, in.data(), in_length, &status) && U_SUCCESS(status)) return text;
  status = U_ZERO_ERROR;
  // The first call has no buffer and measures the length, so the overflow status is the expected
  // outcome. The status must be reset before the second call, because ICU functions return at once
  // when handed a failure.
  const int32_t length = unorm2_normalize(normalizer, in.data(), in_length, nullptr, 0, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return text;
  std::u16string out(static_cast<std::size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  unorm2_normalize(normalizer, in.data(), in_length, out.data(), length, &status);
  if (U_FAILURE(status)) return text;
  // A UTF-16 unit takes at most three bytes in UTF-8; a surrogate pair takes four for its two
  // units.
  std::string result(out.size() * 3, '\0');
  int32_t result_length = 0;
  u_strToUTF8WithSub(result.data(), static_cast<int32_t>(result.size()), &result_length, out.data(), length, 0xFFFD,
                     nullptr, &status);
  if (U_FAILURE(status)) return text;
  result.resize(static_cast<std::size_t>(result_length));
  return result;
}

// A pattern of the description, of which only the plain-text form is read.
std::expected<std::string, std::string> string_pattern(const json& pattern) {
  if (!pattern.is_object()) return fail("the tokenizer has a pattern that isn't an object");
  if (const auto text = pattern.find("String"); text != pattern.end() && text->is_string())
    return text->get<std::string>();
  if (pattern.contains("Regex")) return fail(refused("a pattern", "Regex"));
  return fail("the tokenizer has a pattern of an unknown form");
}

// Flattens nested sequences into one list, in the order they are written, and stops at the first
// step it can't read. A null node adds no step.
Status read_normalizer(const json& node, std::vector<NormalizerStep>& steps) {
  if (node.is_null()) return {};
  if (!node.is_object() || !node.contains("type") || !node["type"].is_string())
    return fail("the tokenizer's normalizer has no type");
  const std::string type = node["type"].get<std::string>();
  if (type == "Sequence") {
    if (!node.contains("normalizers") || !node["normalizers"].is_array())
      return fail("the tokenizer's normalizer sequence lists nothing");
    for (const json& inner : node["normalizers"])
      if (auto read = read_normalizer(inner, steps); !read) return read;
    return {};
  }
  if (type == "Replace") {
    // A missing pattern becomes a JSON null, which string_pattern refuses.
    auto pattern = string_pattern(node.value("pattern", json()));
    if (!pattern) return fail(pattern.error());
    if (!node.contains("content") || !node["content"].is_string()) return fail("the tokenizer's Replace has no content");
    steps.push_back(Replace{*pattern, node["content"].get<std::string>()});
    return {};
  }
  if (type == "Prepend") {
    if (!node.contains("prepend") || !node["prepend"].is_string()) return fail("the tokenizer's Prepend has no text");
    steps.push_back(Prepend{node["prepend"].get<std::string>()});
    return {};
  }
  if (type == "NFC") {
    steps.push_back(Nfc{});
    return {};
  }
  return fail(refused("a normalizer", type));
}

// Each step works on the result of the one before, so their order matters: prepending "▁" and then
// replacing " " with "▁" turns "a b" into "▁a▁b". Empty text gets no prefix.
std::string normalize(const std::vector<NormalizerStep>& steps, std::string text) {
  for (const auto& step : steps) {
    if (const auto* replace = std::get_if<Replace>(&step)) {
      text = replace_all(text, replace->from, replace->to);
    } else if (const auto* prepend = std::get_if<Prepend>(&step)) {
      if (!text.empty()) text.insert(0, prepend->text);
    } else {
      text = nfc(text);
    }
  }
  return text;
}

// ---- Pre-tokenizers ----

enum class Behavior { Removed, Isolated, MergedWithPrevious, MergedWithNext, Contiguous };
// The pattern is plain text and not empty; read_pre_tokenizer checks this because split_on depends
// on it.
struct Split {
  std::string pattern;
  Behavior behavior = Behavior::Isolated;
  // Swaps the roles: the text between the delimiters then counts as the match.
  bool invert = false;
};
// First adds the prefix just to a piece that starts the whole text, as Piece::at_start tells.
enum class PrependScheme { Always, First, Never };
struct Metaspace {
  std::string replacement;
  PrependScheme scheme = PrependScheme::Always;
  bool split = true;
};
using PreStep = std::variant<Split, Metaspace>;

// A piece of text on its way to the model, and whether it starts the whole text.
struct Piece {
  std::string text;
  bool at_start = false;
};

std::expected<Behavior, std::string> behavior_of(const std::string& name) {
  if (name == "Removed") return Behavior::Removed;
  if (name == "Isolated") return Behavior::Isolated;
  if (name == "MergedWithPrevious") return Behavior::MergedWithPrevious;
  if (name == "MergedWithNext") return Behavior::MergedWithNext;
  if (name == "Contiguous") return Behavior::Contiguous;
  return fail(refused("a split behaviour", name));
}

// Flattens sequences the same way as read_normalizer, into the order in which pre_tokenize applies
// them.
Status read_pre_tokenizer(const json& node, std::vector<PreStep>& steps) {
  if (node.is_null()) return {};
  if (!node.is_object() || !node.contains("type") || !node["type"].is_string())
    return fail("the tokenizer's pre-tokenizer has no type");
  const std::string type = node["type"].get<std::string>();
  if (type == "Sequence") {
    if (!node.contains("pretokenizers") || !node["pretokenizers"].is_array())
      return fail("the tokenizer's pre-tokenizer sequence lists nothing");
    for (const json& inner : node["pretokenizers"])
      if (auto read = read_pre_tokenizer(inner, steps); !read) return read;
    return {};
  }
  if (type == "Split") {
    auto pattern = string_pattern(node.value("pattern", json()));
    if (!pattern) return fail(pattern.error());
    // An empty delimiter would be found again at the same place, and the search loop of split_on
    // would not end.
    if (pattern->empty()) return fail("the tokenizer splits on an empty pattern");
    auto behavior = behavior_of(node.value("behavior", std::string("Isolated")));
    if (!behavior) return fail(behavior.error());
    steps.push_back(Split{*pattern, *behavior, node.value("invert", false)});
    return {};
  }
  if (type == "Metaspace") {
    Metaspace step;
    step.replacement = node.value("replacement", std::string("\u2581"));
    if (step.replacement.empty()) return fail("the tokenizer's Metaspace has no replacement");
    // A textual prepend_scheme takes precedence. add_prefix_space is looked at when there is none,
    // and with neither the scheme stays Always.
    if (const auto scheme = node.find("prepend_scheme"); scheme != node.end() && scheme->is_string()) {
      const std::string name = scheme->get<std::string>();
      if (name == "always") step.scheme = PrependScheme::Always;
      else if (name == "first") step.scheme = PrependScheme::First;
      else if (name == "never") step.scheme = PrependScheme::Never;
      else return fail(refused("a Metaspace prepend scheme", name));
    } else if (node.contains("add_prefix_space")) {
      step.scheme = node.value("add_prefix_space", true) ? PrependScheme::Always : PrependScheme::Never;
    }
    step.split = node.value("split", true);
    steps.push_back(std::move(step));
    return {};
  }
  return fail(refused("a pre-tokenizer", type));
}

// Splits on every occurrence of `delimiter` the way the behaviour says; empty pieces go.
std::vector<Piece> split_on(const Piece& piece, std::string_view delimiter, Behavior behavior, bool invert) {
  struct Span {
    std::size_t start, end;
    bool match;
  };
  // The spans follow one another without gaps: "a-b" split on "-" gives 0 to 1 unmatched, 1 to 2
  // matched and 2 to 3 unmatched.
  std::vector<Span> spans;
  const std::string_view text = piece.text;
  std::size_t from = 0;
  for (std::size_t at = text.find(delimiter); at != std::string_view::npos; at = text.find(delimiter, from)) {
    if (at > from) spans.push_back({from, at, false});
    spans.push_back({at, at + delimiter.size(), true});
    from = at + delimiter.size();
  }
  if (from < text.size() || spans.empty()) spans.push_back({from, text.size(), false});
  if (invert)
    for (auto& span : spans) span.match = !span.match;

  std::vector<Span> kept;
  bool previous_match = false;
  // For "a--b" and the delimiter "-", Removed gives "a", "b"; Isolated gives "a", "-", "-", "b";
  // MergedWithPrevious gives "a-", "-", "b"; MergedWithNext gives "a", "-", "-b"; Contiguous gives
  // "a", "--", "b". In a run of matches just the one next to the text is merged into it.
  switch (behavior) {
    case Behavior::Removed:
      for (const auto& span : spans)
        if (!span.match) kept.push_back(span);
      break;
    case Behavior::Isolated:
      kept = spans;
      break;
    case Behavior::MergedWithPrevious:
      for (const auto& span : spans) {
        if (span.match && !previous_match && !kept.empty()) kept.back().end = span.end;
        else kept.push_back(span);
        previous_match = span.match;
      }
      break;
    case Behavior::MergedWithNext:
      // Walks backwards so that the following span is already in `kept` when a match has to join
      // it; the reversal afterwards restores the text's order.
      for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
        if (it->match && !previous_match && !kept.empty()) kept.back().start = it->start;
        else kept.push_back(*it);
        previous_match = it->match;
      }
      std::reverse(kept.begin(), kept.end());
      break;
    case Behavior::Contiguous:
      for (std::size_t i = 0; i < spans.size(); ++i) {
        if (i > 0 && spans[i].match == previous_match) kept.back().end = spans[i].end;
        else kept.push_back(spans[i]);
        previous_match = spans[i].match;
      }
      break;
  }
  std::vector<Piece> out;
  // Only a part beginning at offset 0 inherits at_start. If a leading delimiter was removed, no
  // part has it.
  for (const auto& span : kept)
    if (span.end > span.start)
      out.push_back({std::string(text.substr(span.start, span.end - span.start)), piece.at_start && span.start == 0});
  return out;
}

// Runs every step over all pieces the step before it left, and keeps the pieces in text order.
// With no steps the whole text is one piece.
std::vector<Piece> pre_tokenize(const std::vector<PreStep>& steps, Piece whole) {
  std::vector<Piece> pieces{std::move(whole)};
  for (const auto& step : steps) {
    std::vector<Piece> next;
    for (auto& piece : pieces) {
      if (const auto* split = std::get_if<Split>(&step)) {
        for (auto& part : split_on(piece, split->pattern, split->behavior, split->invert)) next.push_back(std::move(part));
        continue;
      }
      const auto& meta = std::get<Metaspace>(step);
      // With "▁", the Always scheme and splitting on, "a b" becomes "a▁b", then "▁a▁b", then the
      // pieces "▁a" and "▁b". Text that began with a space already starts with the replacement and
      // gets no second one.
      Piece replaced{replace_all(piece.text, " ", meta.replacement), piece.at_start};
      const bool prepend = meta.scheme == PrependScheme::Always || (meta.scheme == PrependScheme::First && piece.at_start);
      if (prepend && !replaced.text.starts_with(meta.replacement)) replaced.text.insert(0, meta.replacement);
      if (!meta.split) {
        if (!replaced.text.empty()) next.push_back(std::move(replaced));
        continue;
      }
      for (auto& part : split_on(replaced, meta.replacement, Behavior::MergedWithNext, false)) next.push_back(std::move(part));
    }
    pieces = std::move(next);
  }
  return pieces;
}

// ---- The model: byte-pair encoding ----

// Looks texts up by view, without making a string of each.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Filled by read_model and only read after that. Text is looked up just for the first symbols of a
// word; merging then works on ids alone.
struct Bpe {
  std::unordered_map<std::string, std::int32_t, TextHash, std::equal_to<>> vocab;
  // (left id, right id) → (rank, merged id)
  std::unordered_map<std::uint64_t, std::pair<std::int32_t, std::int32_t>> merges;
  // Without it, a character that has neither a token nor byte tokens adds no id.
  std::optional<std::int32_t> unk;
  bool byte_fallback = false;
  bool fuse_unk = false;
  // A word that is itself in the vocabulary is then taken whole, before any merge is tried.
  bool ignore_merges = false;
  // The id of the token for each byte value, or -1 where the vocabulary has none.
  std::array<std::int32_t, 256> bytes{};

  std::optional<std::int32_t> find(std::string_view token) const {
    const auto found = vocab.find(token);
    if (found == vocab.end()) return std::nullopt;
    return found->second;
  }

  // The left id fills the upper 32 bits, so order counts: (1, 2) gives 4294967298 and (2, 1) gives
  // 8589934593. Going through the unsigned 32-bit type keeps a negative right id from spreading
  // into the upper half.
  static std::uint64_t key(std::int32_t a, std::int32_t b) {
    return (std::uint64_t(std::uint32_t(a)) << 32) | std::uint32_t(b);
  }

  void encode(std::string_view word, std::vector<std::int64_t>& out) const;
};

// The model's vocabulary and merges are most of the file (some 30 MB for the Gemma family):
// they are read with simdjson, and only the small rest with the JSON library.
Status read_model(simdjson::dom::element node, Bpe& bpe) {
  simdjson::dom::object model;
  // simdjson's get returns an error code, so a true condition means the value is missing or of
  // another type. The checks below read the same way.
  if (node.get_object().get(model)) return fail("the tokenizer has no model");
  std::string_view type = "BPE";
  // A model without a type is taken as BPE; a type that isn't text is refused.
  if (auto given = model["type"]; !given.error() && given.get_string().get(type)) return fail("the tokenizer's model has no type");
  if (type != "BPE") return fail(refused("a model", type));
  // Missing, null and 0 are accepted. Any other rate would call for leaving out merges at random,
  // which encode has no step for.
  if (auto dropout = model["dropout"]; !dropout.error() && !dropout.is_null()) {
    double rate = 0;
    if (dropout.get_double().get(rate) || rate != 0.0) return fail(refused("a BPE setting", "dropout"));
  }
  for (const char* unused : {"continuing_subword_prefix", "end_of_word_suffix"}) {
    auto value = model[unused];
    std::string_view text;
    if (!value.error() && !value.is_null() && (value.get_string().get(text) || !text.empty()))
      return fail(refused("a BPE setting", unused));
  }
  simdjson::dom::object vocab;
  if (model["vocab"].get_object().get(vocab)) return fail("the tokenizer's model has no vocabulary");
  bpe.vocab.reserve(vocab.size());
  for (auto [token, value] : vocab) {
    std::int64_t id = 0;
    if (value.get_int64().get(id)) return fail("the tokenizer's vocabulary holds an id that isn't a number");
    // The token is copied because the view points into the parser's memory. Of two equal tokens
    // the first keeps its id.
    bpe.vocab.emplace(std::string(token), static_cast<std::int32_t>(id));
  }
  simdjson::dom::array merges;
  if (model["merges"].get_array().get(merges)) return fail("the tokenizer's model has no merges");
  bpe.merges.reserve(merges.size());
  // The place in the list is the priority: an earlier merge has a lower rank and is applied first.
  std::int32_t rank = 0;
  std::string joined;
  for (simdjson::dom::element merge : merges) {
    std::string_view left, right;
    // A merge is either one text, "a b", cut at its first space, or a list of two texts, whose
    // tokens may contain spaces themselves. The list form is read into `left` and `right` by the
    // condition itself, so its branch is empty.
    if (std::string_view text; !merge.get_string().get(text)) {
      const auto space = text.find(' ');
      if (space == std::string_view::npos) return fail("the tokenizer has a merge that isn't two tokens");
      left = text.substr(0, space);
      right = text.substr(space + 1);
    } else if (simdjson::dom::array pair; !merge.get_array().get(pair) && pair.size() == 2 &&
                                          !pair.at(0).get_string().get(left) && !pair.at(1).get_string().get(right)) {
    } else {
      return fail("the tokenizer has a merge that isn't two tokens");
    }
    joined.assign(left).append(right);
    const auto a = bpe.find(left);
    const auto b = bpe.find(right);
    const auto merged = bpe.find(joined);
    // Merging "a" and "b" needs "a", "b" and "ab" in the vocabulary, since the merge is stored
    // purely as ids.
    if (!a || !b || !merged) return fail("the tokenizer has a merge of tokens that aren't in its vocabulary");
    // A repeated pair keeps its first, lower rank, while the counter still moves on, so ranks stay
    // equal to list positions.
    bpe.merges.try_emplace(Bpe::key(*a, *b), rank++, *merged);
  }
  if (std::string_view unk; !model["unk_token"].get_string().get(unk)) {
    const auto id = bpe.find(unk);
    if (!id) return fail("the tokenizer's unknown token isn't in its vocabulary");
    bpe.unk = *id;
  }
  // A flag that is missing or isn't a boolean counts as false.
  const auto flag = [&](const char* name) {
    bool value = false;
    return !model[name].get_bool().get(value) && value;
  };
  bpe.byte_fallback = flag("byte_fallback");
  bpe.fuse_unk = flag("fuse_unk");
  bpe.ignore_merges = flag("ignore_merges");
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int b = 0; b < 256; ++b) {
    // The name is the byte in two uppercase hexadecimal digits: 10 gives "<0x0A>" and 255 gives
    // "<0xFF>".
    const std::string name = std::string("<0x") + kHex[b >> 4] + kHex[b & 15] + ">";
    bpe.bytes[b] = bpe.find(name).value_or(-1);
  }
  return {};
}

// Cuts the word into characters, links them as a list and keeps joining the neighbours with the
// lowest rank until no rule fits, then appends the remaining ids to `out`. With the merges a+b and
// ab+c, "abc" goes from a, b, c to ab, c and then to abc.
void Bpe::encode(std::string_view word, std::vector<std::int64_t>& out) const {
  if (word.empty()) return;
  if (ignore_merges) {
    if (const auto whole = find(word)) {
      out.push_back(*whole);
      return;
    }
  }
  // `prev` and `next` are indices into `symbols`, with -1 at the ends. A symbol swallowed by a
  // merge stays in the vector with `alive` false, so the indices of the others remain valid.
  struct Symbol {
    std::int32_t id;
    std::int32_t prev;
    std::int32_t next;
    bool alive;
    bool unknown;
  };
  std::vector<Symbol> symbols;
  symbols.reserve(word.size());
  const auto add = [&](std::int32_t id, bool unknown) {
    // With fuse_unk, a run of unknown characters gives a single unknown token; a known symbol in
    // between starts a new run.
    if (unknown && fuse_unk && !symbols.empty() && symbols.back().unknown) return;
    const auto index = static_cast<std::int32_t>(symbols.size());
    symbols.push_back({id, index - 1, index + 1, true, unknown});
  };
  const auto* bytes_of = reinterpret_cast<const std::uint8_t*>(word.data());
  const auto length = static_cast<std::int32_t>(word.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c;
    // Moves `i` past one whole character. Tokenizer::encode has already replaced ill-formed bytes
    // in the text.
    U8_NEXT(bytes_of, i, length, c);
    const std::string_view character = word.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    if (const auto id = find(character)) {
      add(*id, false);
      continue;
    }
    // The byte fallback is all or nothing: "é" is the bytes C3 and A9 and needs both "<0xC3>" and
    // "<0xA9>". If one is missing, the whole character becomes the unknown token.
    bool all_bytes = byte_fallback;
    for (char byte : character) all_bytes = all_bytes && bytes[static_cast<std::uint8_t>(byte)] >= 0;
    if (all_bytes) {
      for (char byte : character) add(bytes[static_cast<std::uint8_t>(byte)], false);
    } else if (unk) {
      add(*unk, true);
    }
  }
  if (symbols.empty()) return;
  // add() links each symbol to the one after it, so the last link would point past the end.
  symbols.back().next = -1;

  // Lowest rank first; of equal ranks the leftmost.
  struct Merge {
    std::int32_t rank;
    std::int32_t position;
    std::int32_t merged;
    // Together with std::greater this puts the smallest merge at the top of the queue, which by
    // default would hold the largest.
    bool operator>(const Merge& other) const {
      return rank != other.rank ? rank > other.rank : position > other.position;
    }
  };
  std::priority_queue<Merge, std::vector<Merge>, std::greater<>> queue;
  // Queues the merge of the symbol at `position` with its right neighbour, if there is a rule for
  // the pair.
  const auto consider = [&](std::int32_t position) {
    const std::int32_t next = symbols[static_cast<std::size_t>(position)].next;
    if (next < 0) return;
    const auto found = merges.find(key(symbols[static_cast<std::size_t>(position)].id, symbols[static_cast<std::size_t>(next)].id));
    if (found != merges.end()) queue.push({found->second.first, position, found->second.second});
  };
  for (std::int32_t i = 0; i + 1 < static_cast<std::int32_t>(symbols.size()); ++i) consider(i);
  while (!queue.empty()) {
    const Merge top = queue.top();
    queue.pop();
    // The references stay valid because `symbols` no longer grows in this loop.
    Symbol& left = symbols[static_cast<std::size_t>(top.position)];
    if (!left.alive || left.next < 0) continue;
    Symbol& right = symbols[static_cast<std::size_t>(left.next)];
    // A merge queued before one of its symbols changed is stale.
    const auto current = merges.find(key(left.id, right.id));
    // Ranks differ from pair to pair, so an equal rank proves that this is still the queued pair
    // and that top.merged is its result.
    if (current == merges.end() || current->second.first != top.rank) continue;
    left.id = top.merged;
    right.alive = false;
    // Takes the right symbol out of the list in both directions; the merged one stays at the left
    // position.
    left.next = right.next;
    if (right.next >= 0) symbols[static_cast<std::size_t>(right.next)].prev = top.position;
    // The new id can form a pair on either side, so both are looked up. Older entries for these
    // positions stay queued and are dropped when they come up.
    if (left.prev >= 0) consider(left.prev);
    consider(top.position);
  }
  for (const auto& symbol : symbols)
    if (symbol.alive) out.push_back(symbol.id);
}

// ---- Added tokens ----

struct AddedToken {
  std::string content;
  std::int64_t id;
  // Whether the token swallows white space before it (lstrip) or after it (rstrip); split_added
  // does the trimming.
  bool lstrip;
  bool rstrip;
};

// Finds added tokens in text, the leftmost first and of those the longest.
class AddedTokens {
public:
  // Stores the content byte by byte in a tree whose shared beginnings share nodes. `token` is the
  // index into the list of added tokens, not the token's id. Empty content is ignored.
  void add(const std::string& content, std::size_t token) {
    if (content.empty()) return;
    std::size_t node = 0;
    for (unsigned char c : content) {
      // Marks the bytes that can begin a token, which lets at() turn down most positions without
      // walking the tree.
      first_[c] = first_[c] || node == 0;
      auto& children = nodes_[node].children;
      auto it = std::lower_bound(children.begin(), children.end(), c,
                                 [](const auto& child, unsigned char byte) { return child.first < byte; });
      if (it == children.end() || it->first != c) {
        const std::size_t created = nodes_.size();
        // The child is linked before the node is created: emplace_back may move the nodes, after
        // which `children` and `it` must not be used.
        it = children.insert(it, {c, created});
        nodes_.emplace_back();
        node = created;
      } else {
        node = it->second;
      }
    }
    // If two tokens have the same content, the first one added wins.
    if (!nodes_[node].token) nodes_[node].token = token;
  }

  // The longest token starting at `at`: its index and its length.
  std::optional<std::pair<std::size_t, std::size_t>> at(std::string_view text, std::size_t at) const {
    // `at` must lie inside the text; the byte there is read without a check.
    if (!first_[static_cast<unsigned char>(text[at])]) return std::nullopt;
    std::optional<std::pair<std::size_t, std::size_t>> found;
    std::size_t node = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
      const auto& children = nodes_[node].children;
      const unsigned char c = static_cast<unsigned char>(text[i]);
      const auto it = std::lower_bound(children.begin(), children.end(), c,
                                       [](const auto& child, unsigned char byte) { return child.first < byte; });
      if (it == children.end() || it->first != c) break;
      node = it->second;
      // The walk goes on after a hit, so a longer token replaces a shorter one: with "<a" and
      // "<a>", the text "<a>b" gives length 3.
      if (nodes_[node].token) found = std::pair{*nodes_[node].token, i + 1 - at};
    }
    return found;
  }

  bool empty() const { return nodes_.size() == 1; }

private:
  struct Node {
    // Kept sorted by byte, as the binary searches in add() and at() require.
    std::vector<std::pair<unsigned char, std::size_t>> children;
    std::optional<std::size_t> token;
  };
  // Starts with one node, the root; empty() relies on that count.
  std::vector<Node> nodes_{1};
  std::array<bool, 256> first_{};
};

// A stretch of text: plain text, or an added token (by index).
struct Section {
  // Empty when the section is an added token.
  std::string text;
  std::optional<std::size_t> token;
};

// Covers ASCII white space alone; wider Unicode spaces beside a token stay.
bool is_space_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Cuts the text at its added tokens and keeps the order. With "<s>" set to strip on its right, "hi
// <s> x" becomes "hi ", the token and "x".
std::vector<Section> split_added(const std::string& text, const AddedTokens& tokens, const std::vector<AddedToken>& all) {
  std::vector<Section> sections;
  if (tokens.empty()) {
    sections.push_back({text, std::nullopt});
    return sections;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto found = tokens.at(text, i);
    if (!found) {
      ++i;
      continue;
    }
    if (i > start) sections.push_back({text.substr(start, i - start), std::nullopt});
    sections.push_back({{}, found->first});
    // The search resumes after the token, so tokens can't overlap.
    i += found->second;
    start = i;
  }
  if (start < text.size()) sections.push_back({text.substr(start), std::nullopt});
  // Tokens that strip white space on one side take it from their neighbour.
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (!sections[i].token) continue;
    const AddedToken& token = all[*sections[i].token];
    if (token.lstrip && i > 0 && !sections[i - 1].token) {
      std::string& left = sections[i - 1].text;
      while (!left.empty() && is_space_byte(left.back())) left.pop_back();
    }
    if (token.rstrip && i + 1 < sections.size() && !sections[i + 1].token) {
      std::string& right = sections[i + 1].text;
      std::size_t cut = 0;
      while (cut < right.size() && is_space_byte(right[cut])) ++cut;
      // Trimming may leave a section empty; Tokenizer::encode skips those.
      right.erase(0, cut);
    }
  }
  return sections;
}

// ---- The post-processor ----

struct TemplateItem {
  std::vector<std::int64_t> special;  // the ids of a special token
  bool sequence = false;              // the text's own ids
};

// Replaces each ill-formed sequence with U+FFFD, which is EF BF BD in UTF-8, and copies the rest.
// U8_NEXT reports such a sequence with a negative value and still moves forward.
std::string valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(data, i, length, c);
    if (c < 0) out += "\xEF\xBF\xBD";
    else out.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

}  // namespace

struct Tokenizer::Rules {
  std::vector<NormalizerStep> normalizer;
  std::vector<PreStep> pre_tokenizer;
  Bpe model;
  // Both token trees and Section::token refer to this list by index, so its order must not change
  // once they are filled.
  std::vector<AddedToken> added;
  AddedTokens raw_added;         // matched on the text as given
  AddedTokens normalized_added;  // matched on the normalised text
  // The output's layout: special ids and the place of the text's own ids, in order.
  std::vector<TemplateItem> single;
  // The limit on ids, with the template's special ones counted in when they are asked for.
  std::optional<std::size_t> truncation;
};

Tokenizer::Tokenizer(std::unique_ptr<const Rules> rules) : rules_(std::move(rules)) {}
Tokenizer::Tokenizer(Tokenizer&&) noexcept = default;
Tokenizer& Tokenizer::operator=(Tokenizer&&) noexcept = default;
// Defined below Rules because unique_ptr needs the complete type to delete it.
Tokenizer::~Tokenizer() = default;

Result<Tokenizer> Tokenizer::read(std::string_view text) {
  // The JSON library throws where a downloaded description holds a value of another type than
  // a rule expects (a flag that is an object, say); that refuses the description.
  try {
    return read_rules(text);
  } catch (const json::exception&) {
    return fail("the tokenizer file has a setting of the wrong type");
  }
}

// The normaliser has to be read before the added tokens, whose contents may pass through it. The
// parser owns the parsed document, so whatever the rules keep is copied out of it before this
// returns.
Result<Tokenizer> Tokenizer::read_rules(std::string_view text) {
  simdjson::dom::parser parser;
  simdjson::dom::element document;
  simdjson::dom::object top;
  // The last argument lets simdjson copy the text into a buffer with the spare bytes it needs
  // after the end, which a plain view doesn't promise.
  if (parser.parse(text.data(), text.size(), true).get(document) || document.get_object().get(top))
    return fail("the tokenizer file isn't a JSON object");
  // Everything but the model's vocabulary and merges, for the JSON library.
  json root = json::object();
  for (auto [key, value] : top)
    if (key != "model") root[std::string(key)] = json::parse(simdjson::minify(value));
  auto rules = std::make_unique<Rules>();
  if (auto read = read_normalizer(root.value("normalizer", json()), rules->normalizer); !read) return fail(read.error());
  if (auto read = read_pre_tokenizer(root.value("pre_tokenizer", json()), rules->pre_tokenizer); !read)
    return fail(read.error());
  simdjson::dom::element model;
  if (top["model"].get(model)) return fail("the tokenizer has no model");
  if (auto read = read_model(model, rules->model); !read) return fail(read.error());
  if (const auto padding = root.find("padding"); padding != root.end() && !padding->is_null())
    return fail(refused("a setting", "padding"));

  if (const auto added = root.find("added_tokens"); added != root.end() && !added->is_null()) {
    if (!added->is_array()) return fail("the tokenizer's added tokens aren't a list");
    for (const json& entry : *added) {
      if (!entry.is_object() || !entry.contains("content") || !entry["content"].is_string() || !entry.contains("id") ||
          !entry["id"].is_number_integer())
        return fail("the tokenizer has an added token without content or id");
      if (entry.value("single_word", false)) return fail(refused("an added-token rule", "single_word"));
      AddedToken token{entry["content"].get<std::string>(), entry["id"].get<std::int64_t>(), entry.value("lstrip", false),
                       entry.value("rstrip", false)};
      const bool special = entry.value("special", false);
      // Without a setting of its own, a special token is matched on the raw text and an ordinary
      // one on the normalised text.
      const bool normalized = entry.value("normalized", !special);
      // The position the token gets from the push_back at the end of the loop. Its content is
      // normalised just like the text it has to match: where " " becomes "▁", "a b" is stored as
      // "a▁b". Without normaliser steps both texts are the same and the raw tree serves.
      const std::size_t index = rules->added.size();
      if (normalized && !rules->normalizer.empty())
        rules->normalized_added.add(normalize(rules->normalizer, token.content), index);
      else
        rules->raw_added.add(token.content, index);
      rules->added.push_back(std::move(token));
    }
  }

  const json post = root.value("post_processor", json());
  if (post.is_null()) {
    // Without a post-processor the output is the text's ids alone.
    rules->single.push_back({{}, true});
  } else {
    if (!post.is_object() || post.value("type", std::string()) != "TemplateProcessing")
      return fail(refused("a post-processor", post.is_object() ? post.value("type", std::string("?")) : "?"));
    const json specials = post.value("special_tokens", json::object());
    const json single = post.value("single", json());
    if (!single.is_array()) return fail("the tokenizer's template has no single form");
    for (const json& item : single) {
      if (item.contains("Sequence")) {
        // "A" stands for the one text that encode receives; a template for a single text has no
        // other to place.
        if (item["Sequence"].value("id", std::string()) != "A") return fail("the tokenizer's single template names a second text");
        rules->single.push_back({{}, true});
      } else if (item.contains("SpecialToken")) {
        const std::string name = item["SpecialToken"].value("id", std::string());
        const auto entry = specials.find(name);
        if (entry == specials.end() || !entry->contains("ids") || !(*entry)["ids"].is_array())
          return fail("the tokenizer's template names a special token it doesn't define");
        TemplateItem special;
        // One special token of the template may stand for several ids, kept in their order.
        for (const json& id : (*entry)["ids"]) {
          if (!id.is_number_integer()) return fail("the tokenizer's template has an id that isn't a number");
          special.special.push_back(id.get<std::int64_t>());
        }
        rules->single.push_back(std::move(special));
      } else {
        return fail("the tokenizer's template has an item of an unknown kind");
      }
    }
  }

  if (const auto truncation = root.find("truncation"); truncation != root.end() && !truncation->is_null()) {
    if (!truncation->is_object() || !truncation->contains("max_length") || !(*truncation)["max_length"].is_number_unsigned())
      return fail("the tokenizer's truncation has no length");
    // encode cuts off the end and gives a single result, so cutting on the left or overlapping
    // parts are refused.
    if (truncation->value("direction", std::string("Right")) != "Right" || truncation->value("stride", 0) != 0)
      return fail(refused("a truncation", truncation->value("direction", std::string("Right"))));
    rules->truncation = (*truncation)["max_length"].get<std::size_t>();
  }
  return Tokenizer(std::move(rules));
}

Result<Tokenizer> Tokenizer::load(const std::filesystem::path& file) {
  simdjson::padded_string bytes;
  if (simdjson::padded_string::load(file.string()).get(bytes)) return fail("the tokenizer file couldn't be read");
  return read(bytes);
}

// Gives the ids of a text, with the template's special tokens when `special_tokens` is set. Added
// tokens found in the text itself give their ids either way.
Result<std::vector<std::int64_t>> Tokenizer::encode(std::string_view given, bool special_tokens) const {
  const Rules& rules = *rules_;
  std::vector<std::int64_t> ids;
  const std::string text = valid_utf8(given);
  bool first_section = true;
  for (const Section& section : split_added(text, rules.raw_added, rules.added)) {
    // Only the first section counts as the start, even when it is an added token; text after a
    // leading token therefore gets no prefix under the First scheme.
    const bool at_start = first_section;
    first_section = false;
    if (section.token) {
      ids.push_back(rules.added[*section.token].id);
      continue;
    }
    if (section.text.empty()) continue;
    // Each stretch between raw added tokens is normalised separately, so a Prepend step adds its
    // text to each of them.
    const std::string normalized = normalize(rules.normalizer, section.text);
    bool first_part = true;
    for (const Section& part : split_added(normalized, rules.normalized_added, rules.added)) {
      const bool part_at_start = at_start && first_part;
      first_part = false;
      if (part.token) {
        ids.push_back(rules.added[*part.token].id);
        continue;
      }
      if (part.text.empty()) continue;
      for (const Piece& piece : pre_tokenize(rules.pre_tokenizer, Piece{part.text, part_at_start}))
        rules.model.encode(piece.text, ids);
    }
  }
  if (rules.truncation) {
    std::size_t added = 0;
    if (special_tokens)
      for (const auto& item : rules.single) added += item.special.size();
    // With a limit of 8 and two special ids, 6 ids of the text remain. A limit below the special
    // count gives 0, where the unsigned subtraction would wrap round to a huge number.
    const std::size_t room = *rules.truncation > added ? *rules.truncation - added : 0;
    if (ids.size() > room) ids.resize(room);
  }
  std::vector<std::int64_t> out;
  out.reserve(ids.size() + 4);
  // The text's ids go in wherever the template places them; special ids are left out unless asked
  // for.
  for (const auto& item : rules.single) {
    if (item.sequence) out.insert(out.end(), ids.begin(), ids.end());
    else if (special_tokens) out.insert(out.end(), item.special.begin(), item.special.end());
  }
  return out;
}

}  // namespace pemrik_embed
