/*
 * Finds a lower-cased root in text of mixed case without lowering the text. A table built once
 * from ICU's properties gives, for each character, the others that lower to it. A root is split
 * into a head, spelled out in every combination of forms and searched for directly, and a tail,
 * compared character by character wherever a head is found. Each head gets a finder of its own,
 * and all finders of a root share one tail.
 */
#include "pemrik_core/recall/folding.hpp"

#include "pemrik_core/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/uset.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <unordered_map>

namespace pemrik_core::recall {
namespace {

constexpr char32_t kCapitalSigma = U'\u03A3', kFinalSigma = U'\u03C2';
// The most forms of a root's first characters looked for at once.
constexpr std::size_t kMostHeads = 4;

// For each character, those that lower-case to it alone: read once from the characters that
// change when lower-cased.
const std::unordered_map<char32_t, std::vector<char32_t>>& lowering_into() {
  static const auto table = [] {
    std::unordered_map<char32_t, std::vector<char32_t>> into;
    UErrorCode status = U_ZERO_ERROR;
    const USet* changing = u_getBinaryPropertySet(UCHAR_CHANGES_WHEN_LOWERCASED, &status);
    // With no property set the table stays empty, and a character past ASCII then has itself as
    // its only form.
    if (U_FAILURE(status)) return into;
    for (int32_t item = 0, items = uset_getItemCount(changing); item < items; ++item) {
      UChar32 first = 0, last = -1;
      status = U_ZERO_ERROR;
      // A result other than 0 is a string or an error, not a range of characters.
      if (uset_getItem(changing, item, &first, &last, nullptr, 0, &status) != 0 || U_FAILURE(status)) continue;
      for (UChar32 c = first; c <= last; ++c) {
        const std::u32string lowered = unicode::lower_char(static_cast<char32_t>(c));
        // Characters that lower to several, such as U+0130, are left out: no single character of a
        // root could stand for them.
        if (lowered.size() == 1 && lowered[0] != static_cast<char32_t>(c))
          into[lowered[0]].push_back(static_cast<char32_t>(c));
      }
    }
    // A capital sigma at a word's end lowers to the final sigma.
    into[kFinalSigma].push_back(kCapitalSigma);
    return into;
  }();
  return table;
}

char32_t ascii_upper(char32_t c) { return c >= U'a' && c <= U'z' ? c - 32 : c; }

}  // namespace

std::vector<char32_t> forms_of(char32_t c) {
  std::vector<char32_t> forms{c};
  // ASCII never reaches the table, so the Kelvin sign, which lowers to "k", is not among the forms
  // of "k".
  if (c < 0x80) {
    if (ascii_upper(c) != c) forms.push_back(ascii_upper(c));
    return forms;
  }
  const auto& into = lowering_into();
  if (const auto found = into.find(c); found != into.end())
    forms.insert(forms.end(), found->second.begin(), found->second.end());
  return forms;
}

// The head's length is kept per finder because forms differ in bytes: "å" takes two in UTF-8, the
// ångström sign three.
RootFinder::RootFinder(std::string head, std::shared_ptr<const std::vector<std::vector<char32_t>>> tail)
    : head_(head, true), head_bytes_(head.size()), tail_(std::move(tail)) {}

std::vector<RootFinder> RootFinder::of(std::string_view root) {
  const std::u32string chars = unicode::code_points(root);
  // The head: the first characters, as many as keep their forms together within a few. ASCII
  // letters count once, as the word search ignores their case.
  std::vector<std::string> heads{""};
  std::size_t k = 0;
  for (; k < chars.size(); ++k) {
    const auto forms = chars[k] < 0x80 ? std::vector<char32_t>{chars[k]} : forms_of(chars[k]);
    // The first character is taken however many forms it has, so no head is empty. For "éàü" the
    // heads grow to 2, then 4; "ü" would make 8, so it starts the tail.
    if (k > 0 && heads.size() * forms.size() > kMostHeads) break;
    std::vector<std::string> longer;
    for (const auto& head : heads)
      for (const char32_t form : forms) {
        std::string made = head;
        unicode::append_utf8(made, form);
        longer.push_back(std::move(made));
      }
    heads = std::move(longer);
  }
  std::shared_ptr<const std::vector<std::vector<char32_t>>> tail;
  if (k < chars.size()) {
    auto rest = std::make_shared<std::vector<std::vector<char32_t>>>();
    // Unlike the head, the tail is compared exactly, so its ASCII letters need both cases listed.
    for (std::size_t i = k; i < chars.size(); ++i) rest->push_back(forms_of(chars[i]));
    tail = std::move(rest);
  }
  std::vector<RootFinder> finders;
  for (auto& head : heads) finders.push_back(RootFinder(std::move(head), tail));
  return finders;
}

bool RootFinder::tail_at(std::string_view text, std::size_t at) const {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  auto i = static_cast<std::int32_t>(at);
  for (const auto& forms : *tail_) {
    if (i >= length) return false;
    UChar32 c;
    if (bytes[i] < 0x80) {
      c = bytes[i++];
    } else {
      U8_NEXT(bytes, i, length, c);
      // Ill-formed bytes match no form, so the root is not found across them.
      if (c < 0) return false;
    }
    if (std::find(forms.begin(), forms.end(), static_cast<char32_t>(c)) == forms.end()) return false;
  }
  return true;
}

std::size_t RootFinder::find(std::string_view text, std::size_t from) const {
  // Going on one byte later, not past the head, keeps overlapping places: a head whose tail fails
  // may hide none that begins inside it.
  for (std::size_t at = head_.find(text, from); at != std::string::npos; at = head_.find(text, at + 1))
    if (!tail_ || tail_at(text, at + head_bytes_)) return at;
  return std::string::npos;
}

}  // namespace pemrik_core::recall
