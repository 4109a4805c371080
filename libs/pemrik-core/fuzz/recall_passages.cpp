// Drive files hold text from anywhere: the first line of the input is a question, the rest a
// file's text. Splitting, counting and fitting to a budget must never crash, passages must
// lie inside the text in file order, the roots are found exactly where they occur, the
// length measured as a passage is cut is its token count, senders read later read as at
// once, the passages measured without cutting them are as many and as long as those cut,
// those cut only around the roots (or places every few bytes) or at some indexes are those
// the whole cut gives there, where the roots begin tells which passages may hold a key, a text
// found to hold no key gives no passage a key count, keys counted where the roots are found
// count as when every token is lowered, and a fitted hit never costs more than the budget
// held.
// A text's bits hold each line's words and tokens as the line alone counts them.
// The UTF-8 check that reads the file's text gives what the bytewise check gives, and a text
// it finds to hold nothing past Latin-1 has the same roots found when told so. The bits tell
// what that check tells, and a file's bytes are measured as read exactly where they are their
// text holding nothing that lower-cases into ASCII, as their text is measured.
#include "pemrik_core/recall/budget.hpp"
#include "pemrik_core/recall/keys.hpp"
#include "pemrik_core/recall/passages.hpp"
#include "pemrik_core/tally/tally.hpp"
#include "pemrik_core/unicode.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdlib>

using namespace pemrik_core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto nl = input.find('\n');
  if (nl == std::string_view::npos) return 0;
  const auto question = recall::analyse(input.substr(0, nl));
  const std::string text(input.substr(nl + 1));
  const auto checked = unicode::utf8_prefix(text), bytewise = unicode::utf8_prefix_bytewise(text);
  if (checked.length != bytewise.length || checked.past_latin1 != bytewise.past_latin1) std::abort();
  if (checked.length == text.size() && !checked.past_latin1 &&
      recall::root_starts(text, question, false) != recall::root_starts(text, question))
    std::abort();
  // The bits of the text give each line the words and tokens it holds alone, and its line
  // feeds where they are.
  thread_local recall::TextBits bits;
  const bool made = recall::text_bits(text, bits);
  if (made) {
    if (bits.well_formed != (checked.length == text.size())) std::abort();
    if (bits.well_formed && bits.past_latin1 != checked.past_latin1) std::abort();
    const auto whole = recall::words_and_tokens(text);
    if (bits.word_count != whole.words || bits.token_count != whole.tokens) std::abort();
    const auto bit = [&](std::uint64_t recall::TextBits::Block::*field, std::size_t at) {
      return (bits.blocks[at / 64].*field >> (at % 64)) & 1;
    };
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = std::min(text.find('\n', start), text.size());
      const auto line = recall::words_and_tokens(std::string_view(text).substr(start, end - start));
      std::uint64_t words = 0, tokens = 0;
      for (std::size_t at = start; at <= end && at < text.size(); ++at) {
        words += bit(&recall::TextBits::Block::words, at);
        tokens += bit(&recall::TextBits::Block::tokens, at);
        if (bit(&recall::TextBits::Block::feeds, at) != (at == end)) std::abort();
      }
      if (words != line.words || tokens != line.tokens) std::abort();
      start = end + 1;
    }
  }
  const bool may_hold = recall::may_hold_key(text, question);
  // The roots' matcher finds a root exactly where one occurs, each of its characters in any
  // form that lower-cases to it alone (ASCII letters in either case; a capital sigma for
  // either small sigma), the Kelvin sign (which lowers into ASCII) left aside.
  if (question.matcher) {
    const auto form_of = [](char32_t c, char32_t r) {
      if (c == r) return true;
      if (c == U'\u212A' || (r < 0x80 && c >= 0x80)) return false;
      if (c == U'\u03A3' && (r == U'\u03C3' || r == U'\u03C2')) return true;
      return unicode::lower_char(c) == std::u32string(1, r);
    };
    const auto root_at = [&](std::size_t at, const std::string& root) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
      auto i = static_cast<int32_t>(at);
      for (const char32_t r : unicode::code_points(root)) {
        if (i >= static_cast<int32_t>(text.size())) return false;
        UChar32 c;
        U8_NEXT(bytes, i, static_cast<int32_t>(text.size()), c);
        if (c < 0 || !form_of(static_cast<char32_t>(c), r)) return false;
      }
      return true;
    };
    bool occurs = false;
    for (std::size_t at = 0; at <= text.size() && !occurs; ++at)
      for (const auto& root : question.roots)
        if (root_at(at, root)) occurs = true;
    if (question.matcher->found_in(text) != occurs) std::abort();
  }
  static const auto where = *vpath::parse("/personal/whatsapp/me/chat/message.md");
  static const auto other = *vpath::parse("/personal/notes/x.md");
  {
    const disk::WalkItem note{other, "/nowhere", {}};
    const auto as_read = recall::passage_totals_as_read(note, text);
    const bool own_text = checked.length == text.size() && !text.starts_with("\xEF\xBB\xBF") &&
                          !(checked.past_latin1 && recall::may_lower_into_ascii(text));
    if (as_read.plain && (!own_text || as_read.totals != recall::passage_totals_untimed(note, text))) std::abort();
    // Without a header block, a text whose bits are made is measured as read when it is its own.
    if (!as_read.plain && own_text && made && !text.starts_with("---")) std::abort();
    // Cut around places as read only where it is measured as read, and then as its text is cut.
    std::vector<std::size_t> places;
    for (std::size_t at = 0; at < text.size(); at += 13) places.push_back(at);
    const auto cut_as_read = recall::passages_at_as_read(note, text, std::nullopt, places);
    if (cut_as_read.has_value() != as_read.plain) std::abort();
    if (cut_as_read) {
      const auto cut = recall::passages_at(note, text, std::nullopt, places);
      if (cut_as_read->totals != cut.totals || cut_as_read->indexes != cut.indexes ||
          cut_as_read->passages.size() != cut.passages.size())
        std::abort();
      for (std::size_t i = 0; i < cut.passages.size(); ++i) {
        const auto& a = cut_as_read->passages[i];
        const auto& b = cut.passages[i];
        if (a.text.data() != b.text.data() || a.text.size() != b.text.size() || a.line != b.line ||
            a.length != b.length || a.kind != b.kind)
          std::abort();
      }
    }
  }
  for (const auto& path : {where, other}) {
    const auto passages = recall::split(disk::WalkItem{path, "/nowhere", {}}, text, std::nullopt);
    // Measured without cutting, the passages are as many and as long as cut.
    recall::PassageTotals cut{passages.size(), 0};
    for (const auto& p : passages) cut.length += p.length;
    if (recall::passage_totals(disk::WalkItem{path, "/nowhere", {}}, text, std::nullopt) != cut) std::abort();
    // Measured without the file's time where it gives a measure, the time changes nothing.
    static const auto march = tally::local_time(1709294400);
    if (const auto untimed = recall::passage_totals_untimed(disk::WalkItem{path, "/nowhere", {}}, text))
      if (*untimed != cut || *untimed != recall::passage_totals(disk::WalkItem{path, "/nowhere", {}}, text, march))
        std::abort();
    // Senders left for later read the same as senders read at once.
    auto later = recall::split(disk::WalkItem{path, "/nowhere", {}}, text, std::nullopt, recall::Senders::Later);
    if (later.size() != passages.size()) std::abort();
    for (std::size_t i = 0; i < later.size(); ++i) {
      recall::read_sender(later[i], text, path);
      if (later[i].who != passages[i].who || later[i].own != passages[i].own) std::abort();
    }
    // Cut only around where the roots begin, or at some indexes, the passages come out as the
    // whole cut gives them there, with the totals of all.
    const auto same = [](const recall::Passage& a, const recall::Passage& b) {
      return a.text.data() == b.text.data() && a.text.size() == b.text.size() && a.line == b.line &&
             a.who == b.who && a.own == b.own && a.sender_unread == b.sender_unread && a.kind == b.kind &&
             a.date.has_value() == b.date.has_value() && (!a.date || a.date->text() == b.date->text());
    };
    const auto whole = recall::split(disk::WalkItem{path, "/nowhere", {}}, text, std::nullopt, recall::Senders::Later);
    const auto cut_at = [&](const std::vector<std::size_t>& places) {
      const auto at = recall::passages_at(disk::WalkItem{path, "/nowhere", {}}, text, std::nullopt, places);
      if (at.totals != cut || at.indexes.size() != at.passages.size()) std::abort();
      std::size_t next = 0;
      for (std::size_t j = 0; j < whole.size(); ++j) {
        const auto offset = static_cast<std::size_t>(whole[j].text.data() - text.data());
        const auto first = std::lower_bound(places.begin(), places.end(), offset);
        if (whole[j].text.empty() || first == places.end() || *first >= offset + whole[j].text.size()) continue;
        if (next == at.indexes.size() || at.indexes[next] != j || !same(at.passages[next], whole[j]) ||
            at.passages[next].length != whole[j].length)
          std::abort();
        ++next;
      }
      if (next != at.indexes.size()) std::abort();
    };
    if (const auto starts = recall::root_starts(text, question)) cut_at(*starts);
    // Places at every few bytes (as many as the question's first line is long, plus one), so
    // that passages and their ends fall on places anywhere.
    std::vector<std::size_t> spaced;
    for (std::size_t at = 0; at < text.size(); at += 1 + nl % 16) spaced.push_back(at);
    cut_at(spaced);
    std::vector<std::size_t> odd;
    for (std::size_t j = 1; j < whole.size(); j += 2) odd.push_back(j);
    const auto of = recall::passages_of(disk::WalkItem{path, "/nowhere", {}}, text, std::nullopt, odd);
    if (of.totals.passages != whole.size() || of.indexes != odd) std::abort();
    for (std::size_t i = 0; i < odd.size(); ++i)
      if (!same(of.passages[i], whole[odd[i]])) std::abort();
    // Where the roots begin tells which passages may hold a key as testing each one does.
    if (const auto starts = recall::root_starts(text, question))
      for (const auto& p : passages) {
        if (p.text.empty()) continue;
        const auto offset = static_cast<std::size_t>(p.text.data() - text.data());
        const auto first = std::lower_bound(starts->begin(), starts->end(), offset);
        if ((first != starts->end() && *first < offset + p.text.size()) != recall::may_hold_key(p.text, question))
          std::abort();
      }
    std::uint64_t last = 0;
    for (const auto& p : passages) {
      if (p.text.data() < text.data() || p.text.data() + p.text.size() > text.data() + text.size()) std::abort();
      if (p.line < last) std::abort();
      last = p.line;
      const auto counts = recall::passage_counts(p.text, question);
      if (!may_hold && counts.any()) std::abort();
      // Counted where the roots are found, the keys count as when every token is lowered.
      recall::Question every = question;
      every.matcher = nullptr;
      if (recall::passage_counts(p.text, every).counts != counts.counts) std::abort();
      if (recall::passage_counts(p.text, question, may_hold).length != counts.length) std::abort();
      if (p.length != counts.length) std::abort();
      const std::optional<std::string> date = p.date ? std::optional(p.date->text()) : std::nullopt;
      recall::RecallHit hit{path, std::string(p.text), date, p.who, p.line, 1.0, false};
      for (std::uint64_t budget : {std::uint64_t{0}, std::uint64_t{60}, std::uint64_t{900}}) {
        const std::uint64_t before = budget;
        auto fitted = recall::bounded_hit(hit, question.keys, 400, false, budget);
        if (budget > before || (fitted && budget == before)) std::abort();
      }
    }
  }
  return 0;
}
