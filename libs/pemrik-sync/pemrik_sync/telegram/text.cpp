/*
 * Turns one Incoming message into its line for the day log. render puts together the sender's
 * name, notes on forwarding and replies, the text as Markdown and a description of any media; a
 * service message takes a shorter path through action_text. Span positions count UTF-16 units, so
 * markdown converts the text to UTF-16, cuts it there and converts each piece back to UTF-8. The
 * functions keep no state, and what they return depends only on their arguments.
 */
#include "pemrik_sync/telegram/text.hpp"

#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace pemrik_sync::telegram::text {
namespace {

using pemrik_core::unicode::collapse_white_space;
using pemrik_core::unicode::trim;

// Merges lambdas into one visitor for std::visit. A variant alternative without a lambda fails to
// compile, so a new style, media or action type can't be forgotten below.
template <class... F> struct overloaded : F... { using F::operator()...; };
template <class... F> overloaded(F...) -> overloaded<F...>;

std::u16string utf16(std::string_view text) {
  std::u16string out;
  for (char32_t c : pemrik_core::unicode::code_points(text)) {
    if (c >= 0x10000) {
      // Above U+FFFF a character takes two units: U+1F600 less 0x10000 is 0xF600, which splits
      // into 0xD83D and 0xDE00. Spans after an emoji would be off by one if it counted once.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

// Back to UTF-8; a surrogate without its partner becomes U+FFFD.
std::string utf8(std::u16string_view units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    // A span may begin or end in the middle of a pair, so the partner is checked for before the
    // two are joined.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      pemrik_core::unicode::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit < 0xE000) {
      pemrik_core::unicode::append_utf8(out, 0xFFFD);
    } else {
      pemrik_core::unicode::append_utf8(out, unit);
    }
  }
  return out;
}

// Only the end is trimmed; white space at the start stays, which keeps the indentation of a code
// block's first line.
std::string trim_end(std::string_view text) {
  const auto points = pemrik_core::unicode::code_points(text);
  std::size_t keep = points.size();
  while (keep > 0 && pemrik_core::unicode::is_white_space(points[keep - 1])) --keep;
  std::string out;
  for (std::size_t i = 0; i < keep; ++i) pemrik_core::unicode::append_utf8(out, points[i]);
  return out;
}

std::string styled(const Style& style, std::string_view span) {
  const std::string_view inner = trim(span);
  // A span of nothing but white space gets no marks, as "****" would show up as literal asterisks.
  if (inner.empty()) return std::string(span);
  // White space at the edges is moved outside the marks, because Markdown doesn't read "** hi **"
  // as bold: " hi " becomes " **hi** ". The subtraction relies on trim returning a view into span.
  const std::size_t lead = static_cast<std::size_t>(inner.data() - span.data());
  const std::string_view before = span.substr(0, lead);
  const std::string_view after = span.substr(lead + inner.size());
  auto around = [&](std::string marked) { return fmt::format("{}{}{}", before, marked, after); };
  return std::visit(overloaded{
                        [&](const style::Bold&) { return around(fmt::format("**{}**", inner)); },
                        [&](const style::Italic&) { return around(fmt::format("_{}_", inner)); },
                        [&](const style::Strike&) { return around(fmt::format("~~{}~~", inner)); },
                        [&](const style::Code&) { return around(fmt::format("`{}`", inner)); },
                        [&](const style::Link& link) { return around(pemrik_core::filing::doc::link(inner, link.url)); },
                        [&](const style::Pre& pre) { return fmt::format("\n```{}\n{}\n```\n", pre.language, trim_end(span)); },
                        [&](const style::Quote&) {
                          // Every line needs its own "> ", and the line breaks around the block
                          // set it apart from the text: "a\nb" becomes "\n> a\n> b\n".
                          std::string out = "\n";
                          bool first = true;
                          for (auto line : pemrik_core::unicode::split_lines(inner)) {
                            if (!first) out += "\n";
                            first = false;
                            out += "> ";
                            out += line;
                          }
                          return out + "\n";
                        },
                    },
                    style);
}

std::string duration_text(const std::optional<std::uint32_t>& seconds) {
  if (!seconds) return {};
  // Minutes aren't split into hours: 75 seconds is " (1:15)" and 3725 is " (62:05)". The leading
  // space lets callers append it to a name directly.
  return fmt::format(" ({}:{:02})", *seconds / 60, *seconds % 60);
}

std::string bracketed(std::string_view text) { return "[" + collapse_white_space(text) + "]"; }

std::string number(double value) {
  char buffer[400];
  // Fixed notation without a precision gives the fewest digits that read back as the same value,
  // and never an exponent: 52.5 stays "52.5". The largest double has 309 digits, which the buffer
  // holds.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

std::string media_text(const Media& item) {
  using namespace media;
  return std::visit(
      overloaded{
          [](const Photo&) { return bracketed("photo"); },
          [](const Video& v) { return bracketed(v.file_name.value_or("video") + duration_text(v.duration)); },
          [](const VideoMessage& v) { return bracketed("video message" + duration_text(v.duration)); },
          [](const VoiceMessage& v) { return bracketed("voice message" + duration_text(v.duration)); },
          [](const Audio& a) {
            std::string name;
            if (a.performer) name = *a.performer;
            // The dash appears only between two names: performer and title with 185 seconds give
            // "[Performer — Title (3:05)]", a title alone "[Title (3:05)]".
            if (a.title) name += (a.performer ? " \u2014 " : "") + *a.title;
            if (!a.performer && !a.title) name = "audio";
            return bracketed(name + duration_text(a.duration));
          },
          [](const Gif&) { return bracketed("GIF"); },
          [](const Sticker& s) {
            const auto emoji = trim(s.emoji);
            return bracketed(emoji.empty() ? std::string("sticker") : fmt::format("sticker {}", emoji));
          },
          [](const File& f) { return bracketed(f.file_name.value_or("file")); },
          [](const Contact& c) {
            std::string out = "Contact:";
            for (auto part : {trim(c.first_name), trim(c.last_name), trim(c.phone)}) {
              if (!part.empty()) out += fmt::format(" {}", part);
            }
            return out;
          },
          [](const Poll& p) {
            return fmt::format("Poll: {} \u2014 {}", collapse_white_space(p.question), fmt::join(p.answers, ", "));
          },
          [](const Location& l) {
            std::string title;
            if (l.title) {
              title = pemrik_core::filing::doc::one_line(*l.title);
              // The space belongs to the title, so that without one the line reads "Location:
              // 52.5, 13.4" with no double space.
              if (!title.empty()) title += " ";
            }
            return fmt::format("Location: {}{}, {}", title, number(l.latitude), number(l.longitude));
          },
      },
      item);
}

bool is_partial(const Media& item) {
  // These three are written out in full by media_text; everything else is just a placeholder. An
  // alternative added to Media counts as partial unless it is listed here.
  return !std::holds_alternative<media::Contact>(item) && !std::holds_alternative<media::Poll>(item) &&
         !std::holds_alternative<media::Location>(item);
}

std::string action_text(const Action& item) {
  using namespace action;
  auto titled = [](std::string_view format, const std::string& title) {
    // fmt checks format strings at compile time; this one arrives as a parameter, so it needs
    // fmt::runtime.
    return fmt::format(fmt::runtime(format), collapse_white_space(title));
  };
  return std::visit(overloaded{
                        [&](const CreatedGroup& a) { return titled("created the group \u201c{}\u201d", a.title); },
                        [&](const CreatedChannel& a) { return titled("created the channel \u201c{}\u201d", a.title); },
                        [&](const TitleChanged& a) { return titled("renamed the group to \u201c{}\u201d", a.title); },
                        [](const ChangedPhoto&) { return std::string("changed the group photo"); },
                        [](const RemovedPhoto&) { return std::string("removed the group photo"); },
                        [](const Added& a) {
                          return a.count == 1 ? std::string("added someone") : fmt::format("added {} people", a.count);
                        },
                        [](const Joined&) { return std::string("joined the group"); },
                        [](const Removed&) { return std::string("removed someone"); },
                        [](const Left&) { return std::string("left the group"); },
                        [](const JoinedByLink&) { return std::string("joined by invite link"); },
                        [](const Upgraded&) { return std::string("upgraded the group"); },
                        [](const Pinned&) { return std::string("pinned a message"); },
                        [](const ClearedHistory&) { return std::string("cleared the history"); },
                        [](const JoinedTelegram&) { return std::string("joined Telegram"); },
                        [](const Screenshot&) { return std::string("took a screenshot"); },
                        [](const Call& c) {
                          // A missed call is reported as such even when it carries a duration.
                          if (c.missed) return std::string("called (missed)");
                          if (c.duration) return "called" + duration_text(c.duration);
                          return std::string("called");
                        },
                        [](const Other& o) { return o.text; },
                    },
                    item);
}

}  // namespace

// Walks the spans in order of position with a cursor: plain text up to a span is copied, the span
// is styled, and the cursor moves to its end. In "Hi 😀 all" the emoji fills units 3 and 4, so a
// bold span at offset 6 of length 3 gives "Hi 😀 **all**".
std::string markdown(std::string_view text, const std::vector<Entity>& entities) {
  const std::u16string units = utf16(text);
  std::vector<Entity> spans;
  for (const auto& entity : entities) {
    if (entity.length > 0) spans.push_back(entity);
  }
  std::stable_sort(spans.begin(), spans.end(), [](const Entity& a, const Entity& b) {
    if (a.offset != b.offset) return a.offset < b.offset;
    // Of spans starting together the longest comes first and so wins: bold over 0 to 11 suppresses
    // italic over 0 to 5. Equal spans keep the order they came in.
    return a.length > b.length;
  });
  std::string out;
  std::size_t cursor = 0;
  for (const auto& entity : spans) {
    // Compared with the units that remain, so that offset plus length can't overflow. In a text of
    // 10 units, offset 8 with length 5 ends at 10.
    const std::size_t end = entity.length > units.size() - std::min(entity.offset, units.size())
                                ? units.size()
                                : entity.offset + entity.length;
    // A span that starts inside the previous one is dropped whole, and its text beyond the cursor
    // comes out plain. One that starts at or past the end of the text is dropped as well.
    if (entity.offset < cursor || entity.offset >= end) continue;
    out += utf8(std::u16string_view(units).substr(cursor, entity.offset - cursor));
    out += styled(entity.style, utf8(std::u16string_view(units).substr(entity.offset, end - entity.offset)));
    cursor = end;
  }
  out += utf8(std::u16string_view(units).substr(cursor));
  return out;
}

std::string quote(std::string_view who, std::string_view text) {
  std::string collapsed = collapse_white_space(text);
  const auto points = pemrik_core::unicode::code_points(collapsed);
  // Counts code points, not bytes, so a character is never cut in half. Exactly 60 stay whole;
  // with 61 the first 60 are kept, less any white space at their end, and an ellipsis follows.
  if (points.size() > 60) {
    std::string cut;
    for (std::size_t i = 0; i < 60; ++i) pemrik_core::unicode::append_utf8(cut, points[i]);
    collapsed = trim_end(cut) + "\u2026";
  }
  if (who.empty()) return fmt::format("\u201c{}\u201d", collapsed);
  return fmt::format("{}: \u201c{}\u201d", who, collapsed);
}

Rendered render(const Incoming& message, const Quotes& quotes) {
  std::string name = message.sender ? collapse_white_space(*message.sender) : std::string();
  if (name.empty()) name = "Deleted Account";
  // A service message ends here: its name is part of the text, who stays empty, and any forward,
  // reply or media is ignored.
  if (message.action) return Rendered{"", name + " " + action_text(*message.action), false};
  std::vector<std::string> parts;
  if (message.forwarded) {
    const auto from = collapse_white_space(*message.forwarded);
    // An empty name still means the message was forwarded, only without a known source.
    parts.push_back(from.empty() ? std::string("(forwarded)") : fmt::format("(forwarded from {})", from));
  }
  if (message.reply_to) {
    const auto found = quotes.find(*message.reply_to);
    parts.push_back(found == quotes.end() ? std::string("(replying to an earlier message)")
                                          : fmt::format("(replying to {})", found->second));
  }
  // trim's view points into the temporary that markdown returned, so it is copied into a string
  // within the same statement.
  const std::string body(trim(markdown(message.text, message.entities)));
  if (!body.empty()) parts.push_back(body);
  bool partial = false;
  if (message.media) {
    parts.push_back(media_text(*message.media));
    partial = is_partial(*message.media);
  }
  // Only parts that exist were added, so the joining spaces never double up; a photo without a
  // caption is just "[photo]".
  return Rendered{std::move(name), fmt::format("{}", fmt::join(parts, " ")), partial};
}

}  // namespace pemrik_sync::telegram::text
