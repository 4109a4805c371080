// Drive files hold text from anywhere: the first line of the input is a question, the rest a
// file's text. Splitting, counting and fitting to a budget must never crash, passages must
// lie inside the text in file order, a text found to hold no key gives no passage a key
// count, and a fitted hit never costs more than the budget held.
#include "pemrik_core/recall/budget.hpp"
#include "pemrik_core/recall/keys.hpp"
#include "pemrik_core/recall/passages.hpp"

#include <cstdlib>

using namespace pemrik_core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto nl = input.find('\n');
  if (nl == std::string_view::npos) return 0;
  const auto question = recall::analyse(input.substr(0, nl));
  const std::string text(input.substr(nl + 1));
  const bool may_hold = recall::may_hold_key(text, question);
  static const auto where = *vpath::parse("/personal/whatsapp/me/chat/message.md");
  static const auto other = *vpath::parse("/personal/notes/x.md");
  for (const auto& path : {where, other}) {
    const auto passages = recall::split(disk::WalkItem{path, "/nowhere", {}}, text, std::nullopt);
    std::uint64_t last = 0;
    for (const auto& p : passages) {
      if (p.text.data() < text.data() || p.text.data() + p.text.size() > text.data() + text.size()) std::abort();
      if (p.line < last) std::abort();
      last = p.line;
      const auto counts = recall::passage_counts(p.text, question);
      if (!may_hold && counts.any()) std::abort();
      if (recall::passage_counts(p.text, question, may_hold).length != counts.length) std::abort();
      recall::RecallHit hit{path, std::string(p.text), p.date, p.who, p.line, 1.0, false};
      for (std::uint64_t budget : {std::uint64_t{0}, std::uint64_t{60}, std::uint64_t{900}}) {
        const std::uint64_t before = budget;
        auto fitted = recall::bounded_hit(hit, question.keys, 400, false, budget);
        if (budget > before || (fitted && budget == before)) std::abort();
      }
    }
  }
  return 0;
}
