/*
 * Takes a file's raw text apart for the cut into passages: finds the body behind its header block,
 * splits it into numbered lines and chooses how it is to be cut. A body's text and its lines are
 * views into the text that was read, so that text must outlive them. The line list and the bit
 * masks belong to the calling thread and are filled anew for the next body, so a caller must be
 * done with one body's before it asks for another's.
 */
#include "pemrik_core/recall/body.hpp"

#include "pemrik_core/tally/tally.hpp"
#include "pemrik_core/unicode.hpp"

#include <algorithm>

namespace pemrik_core::recall::cut {

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r' ||
                        s.back() == '\f' || s.back() == '\v'))
    s.remove_suffix(1);
  // An ASCII byte left here is not white space, so the Unicode trim runs only when the last byte
  // is past ASCII.
  if (!s.empty() && static_cast<unsigned char>(s.back()) < 0x80) return s;
  // Unicode white space at the end (no-break spaces and the like).
  while (!s.empty()) {
    const auto trimmed = unicode::trim(s);
    // The trim cuts both ends, so only the place where its result ends is used: white space at the
    // start stays.
    const auto end = trimmed.data() + trimmed.size() - s.data();
    if (trimmed.empty()) return {};
    if (static_cast<std::size_t>(end) == s.size()) break;
    s = s.substr(0, static_cast<std::size_t>(end));
  }
  return s;
}

bool blank(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    // From the first byte past ASCII the rest is judged as Unicode, so a line of no-break spaces
    // is blank too.
    if (c >= 0x80) return unicode::trim(line.substr(i)).empty();
    if (!(c == ' ' || (c >= '\t' && c <= '\r'))) return false;
  }
  return true;
}

std::string_view first_line(const Passage& passage, std::string_view whole) {
  // The passage's text must be a view into `whole`, since its place is the distance between the
  // two pointers.
  std::string_view line = whole.substr(static_cast<std::size_t>(passage.text.data() - whole.data()));
  line = line.substr(0, line.find('\n'));
  while (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::optional<std::string> account_of(const VPath& path) {
  const auto& names = path.names();
  return names.size() >= 3 ? std::optional<std::string>(names[2]) : std::nullopt;
}

Body body_of(std::string_view whole) {
  Body body;
  body.document = frontmatter::parse(whole);
  body.text = whole;
  if (body.document && whole.ends_with(body.document->body))
    body.text = whole.substr(whole.size() - body.document->body.size());
  const std::size_t start = whole.size() - body.text.size();
  body.first_line =
      static_cast<std::uint64_t>(std::count(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(start), '\n')) + 1;
  return body;
}

std::optional<PassageDate> file_date_of(const Body& body, std::optional<search::LocalTime> modified) {
  // A "date" header that is missing, not a string or not readable as a date falls through to the
  // file's time.
  if (const auto* headers = body.headers())
    if (auto found = headers->find("date"); found != headers->end() && found->second.is_string())
      if (auto date = read_date(found->second.get_ref<const std::string&>())) return date;
  if (modified) return local_date(*modified);
  return std::nullopt;
}

const std::vector<Line>& lines_of(const Body& body) {
  thread_local std::vector<Line> lines;
  lines.clear();
  std::size_t start = 0;
  const auto line_to = [&](std::size_t end) {
    // Carriage returns leave the line's text but still count in the offsets: "a\r\nb" gives lines
    // at 0 and 3.
    auto t = body.text.substr(start, end - start);
    while (t.ends_with('\r')) t.remove_suffix(1);
    lines.push_back(Line{body.first_line + lines.size(), start, t});
    start = end + 1;
  };
  each_newline(body.text, line_to);
  // A last line without a feed is still a line; a text that ends with a feed gets no empty line
  // after it.
  if (start < body.text.size()) line_to(body.text.size());
  return lines;
}

// The end mark is looked for past the first two bytes, so the opening "**" cannot serve as the
// closing one.
bool speaker_line(std::string_view t) { return t.starts_with("**") && t.substr(2).find(kSpeakerEnd) != std::string_view::npos; }

Mode mode_of(const std::vector<Line>& lines, const std::vector<std::string>& names,
             const std::map<std::string, nlohmann::json>* headers, std::optional<search::LocalTime> modified) {
  if (std::any_of(lines.begin(), lines.end(), [&](const Line& l) { return speaker_line(l.text); }))
    return Mode::Transcript;
  // A "- " list alone is not enough: without a day heading or a sender it is cut by paragraphs.
  if (std::any_of(lines.begin(), lines.end(), [](const Line& l) { return l.text.starts_with("- "); })) {
    search::LineDater test(names, headers, modified);
    for (const auto& l : lines)
      if (test.heading(l.text) || tally::sender_of(l.text)) return Mode::Entries;
  }
  return Mode::Paragraphs;
}

thread_local TextBits measuring_bits;
BitsLetGo::~BitsLetGo() {
  // A block covers 64 bytes of text, so 1 MiB comes to 16384 blocks.
  constexpr std::size_t kKeptBlocks = (std::size_t{1} << 20) / 64;
  if (measuring_bits.blocks.capacity() > kKeptBlocks) measuring_bits.blocks = {};
}

std::size_t feed_from(const TextBits& bits, std::size_t from, std::size_t size) {
  std::size_t k = from >> 6;
  // Feeds before `from` are masked out of its block: from 70, block 1 loses its lowest 6 bits, and
  // a feed at bit 10 gives 74.
  std::uint64_t left = bits.blocks[k].feeds & (~std::uint64_t{0} << (from & 63));
  const std::size_t count = (size + 63) / 64;
  while (left == 0) {
    if (++k >= count) return size;
    left = bits.blocks[k].feeds;
  }
  return std::min(size, 64 * k + static_cast<std::size_t>(__builtin_ctzll(left)));
}

std::optional<Body> plain_body(const disk::WalkItem& candidate, std::string_view read) {
  if (read.size() < 64 || read.starts_with(kUtf8Mark) || candidate.path.name() == "message.md") return std::nullopt;
  Body cut = body_of(read);
  // The header block is checked on its own: two well-formed texts make one together.
  const std::string_view head = read.substr(0, read.size() - cut.text.size());
  const unicode::Utf8Prefix head_checked = unicode::utf8_prefix(head);
  // The bits are made of the body alone, so offsets into them count from the body's start, not the
  // file's.
  if (head_checked.length != head.size() || !text_bits(cut.text, measuring_bits)) return std::nullopt;
  if (!measuring_bits.well_formed) return std::nullopt;
  // Only a text with a character past Latin-1 is searched for ones that lower-case into ASCII, as
  // the Kelvin sign does into "k".
  if ((head_checked.past_latin1 || measuring_bits.past_latin1) && may_lower_into_ascii(read)) return std::nullopt;
  return cut;
}

}  // namespace pemrik_core::recall::cut
