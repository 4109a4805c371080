/*
 * Checks the way of Kindle clippings from raw text to a finished document. parse_clippings cuts
 * the text into entries and collects the clips under a key made of title and author. merge folds
 * repeated clips and puts the rest in reading order, state_text and books_from_state store and
 * restore the books, and book_doc renders one of them. Dates in the clippings are wall-clock
 * times, so a test that compares them sets a fixed zone before it calls local.
 */
#include "pemrik_core/ingest/kindle.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/state.hpp"

#include "fixture.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace pemrik_core::testing {
namespace {

using namespace ingest::kindle;

// Makes the parser on the first call and gives the same one from then on, so the tests share a
// single setup.
const MetaParser& parser() {
  static const auto made = MetaParser::make();
  return *made;
}

// The Unix second of a wall-clock time in the test's zone.
std::int64_t local(int y, unsigned m, unsigned d, unsigned hh, unsigned mm, unsigned ss = 0) {
  // The result is dereferenced at once, so callers must pass a time that exists in the zone in
  // force.
  return *calendar::from_local(std::chrono::year_month_day{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)},
                             hh, mm, ss);
}

TEST(KindleMeta, LinesOfEveryLanguageGiveKindPlaceAndDate) {
  // A POSIX zone text counts hours west of UTC, so XYZ-1 is one hour east of it, and it has no
  // summer time.
  ScopedZone zone("XYZ-1");
  // Must come after the zone is set, because local works in the zone in force.
  const auto at = local(2024, 1, 5, 10, 30);
  using Location = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  // An empty optional marks a part that must not be read. The clock cases cover both halves of the
  // day: 12:05 AM is 00:05, 12:05 PM stays 12:05 and 3:00 p.m. is 15:00. An hour of 25 gives no
  // date, but the location on the same line is still kept.
  const struct {
    std::string meta;
    // A line may name two kinds: the German one with both a bookmark and a note must come out as a
    // bookmark.
    Kind kind;
    // Text and not a number, since a page can be roman, such as xiv.
    std::optional<std::string> page;
    // A shortened end borrows the leading digits of the start: 1234-56 means 1234 to 1256, and
    // 1095-102 means 1095 to 1102. A longer end stands as written, as in 7-123456. A single number
    // gives a range from itself to itself, and one too large for 32 bits gives no location.
    Location location;
    std::optional<std::int64_t> added;
  } cases[] = {
      {"Your Highlight on page 12 | Location 180-182 | Added on Friday, January 5, 2024 10:30:00 AM", Kind::highlight,
       "12", std::pair{180u, 182u}, at},
      {"Your Note on Location 1234-56 | Added on Friday, January 5, 2024 10:30:00 PM", Kind::note, std::nullopt,
       std::pair{1234u, 1256u}, at + 12 * 3600},
      {"Your Bookmark on Location 1095-102 | Added on Friday, 5 January 2024 00:05:00", Kind::bookmark, std::nullopt,
       std::pair{1095u, 1102u}, local(2024, 1, 5, 0, 5)},
      {"Ihre Markierung auf Seite 7 | Position 100-102 | Hinzugefügt am Freitag, 5. Januar 2024 10:30:00",
       Kind::highlight, "7", std::pair{100u, 102u}, at},
      {"Votre surlignement sur la page xiv | emplacement 7 | Ajouté le vendredi 5 janvier 2024 10:30:00",
       Kind::highlight, "xiv", std::pair{7u, 7u}, at},
      {"Tu nota en la posición 12 | Añadido el viernes, 5 de enero de 2024 10:30:00", Kind::note, std::nullopt,
       std::pair{12u, 12u}, at},
      {"Il tuo segnalibro alla posizione 40 | Aggiunto in data venerdì 5 gennaio 2024 10:30:00", Kind::bookmark,
       std::nullopt, std::pair{40u, 40u}, at},
      {"Seu destaque na página 3 | posição 55-58 | Adicionado: sexta-feira, 5 de janeiro de 2024 10:30:00",
       Kind::highlight, "3", std::pair{55u, 58u}, at},
      {"Ваш выделенный отрывок на странице 9 | место 70-71 | Добавлено: пятница, 5 января 2024 г. в 10:30:00",
       Kind::highlight, "9", std::pair{70u, 71u}, at},
      {"12 ページ|位置No. 123-125のハイライト |作成日: 2024年1月5日金曜日 午前10:30:00", Kind::highlight, "12",
       std::pair{123u, 125u}, at},
      {"您在第 12 页（位置 #200-201）的笔记 | 添加于 2024年1月5日星期五 下午3:00:00", Kind::note, "12",
       std::pair{200u, 201u}, local(2024, 1, 5, 15, 0)},
      {"Your Highlight at location 5 | Added on 5 January 2024 3:00 p.m.", Kind::highlight, std::nullopt,
       std::pair{5u, 5u}, local(2024, 1, 5, 15, 0)},
      {"Your Highlight at location 5 | Added on 5 January 2024 12:05 AM", Kind::highlight, std::nullopt,
       std::pair{5u, 5u}, local(2024, 1, 5, 0, 5)},
      {"Your Highlight at location 5 | Added on 5 January 2024 12:05 PM", Kind::highlight, std::nullopt,
       std::pair{5u, 5u}, local(2024, 1, 5, 12, 5)},
      {"Ihr Lesezeichen, Ihre Notiz auf Seite 4 | 2024年1月5日 午前12:10", Kind::bookmark, "4", std::nullopt,
       local(2024, 1, 5, 0, 10)},
      {"Your Highlight at location 5 | Added on 5 January 2024 25:00", Kind::highlight, std::nullopt,
       std::pair{5u, 5u}, std::nullopt},
      {"Your Highlight at location 5 | 2024年13月5日", Kind::highlight, std::nullopt, std::pair{5u, 5u},
       std::nullopt},
      {"Your Highlight at location 99999999999 | 31/12/2023", Kind::highlight, std::nullopt, std::nullopt,
       std::nullopt},
      {"Your Highlight at Location 7-123456", Kind::highlight, std::nullopt, std::pair{7u, 123456u}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The meta text is wrapped in a complete entry of title line, dash line, blank line, text and
    // separator, so the case runs through the whole parser.
    const auto parsed =
        parse_clippings("The Book (An Author)\n- " + c.meta + "\n\nSome text\n==========\n", parser());
    // With no page, location or date the entry is counted as skipped and makes no book, so the
    // checks below would have nothing to look at. Location 99999999999 with the date 31/12/2023 is
    // such a case.
    if (!c.location && !c.page && !c.added) {
      EXPECT_EQ(parsed.skipped, 1u) << c.meta;
      continue;
    }
    ASSERT_EQ(parsed.books.size(), 1u) << c.meta;
    const auto& clip = parsed.books.begin()->second.clips.at(0);
    EXPECT_EQ(clip.kind, c.kind) << c.meta;
    EXPECT_EQ(clip.page, c.page) << c.meta;
    EXPECT_EQ(clip.location, c.location) << c.meta;
    EXPECT_EQ(clip.added, c.added) << c.meta;
    // raw keeps the meta line when its date could not be read, so its content is not lost. A dated
    // clip leaves it empty.
    EXPECT_EQ(clip.raw, c.added ? "" : c.meta) << c.meta;
  }
}

TEST(KindleClippings, TitleLinesNameTheBookAndItsAuthor) {
  // The last balanced pair of brackets holds the author, so (Series 2) stays in the title and the
  // nested (ed.) stays with the author. A line that is all brackets is a title, since a book needs
  // one, and an unmatched bracket is plain text. The byte order mark, the direction mark at the
  // end and doubled spaces are removed, or the same book could get two keys.
  const std::pair<std::string, std::pair<std::string, std::string>> cases[] = {
      {"\uFEFFThe Book (An Author)", {"The Book", "An Author"}},
      {"The  Book (Series 2) (An Author)\u200E", {"The Book (Series 2)", "An Author"}},
      {"The Book (Author, An (ed.))", {"The Book", "Author, An (ed.)"}},
      {"(An Author)", {"(An Author)", ""}},
      {"The Book ()", {"The Book", ""}},
      {"The Book An Author)", {"The Book An Author)", ""}},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(title_and_author(line), expected) << line;
  // The author is part of the key, so books with the same title by different authors stay apart.
  // Without an author no dash is left hanging.
  EXPECT_EQ(book_key("The Book", "An Author"), "The Book \u2014 An Author");
  EXPECT_EQ(book_key("The Book", ""), "The Book");
}

TEST(KindleClippings, EntriesAreCutAtSeparatorsAndBadOnesCounted) {
  const std::string meta = "- Your Highlight at location 5 | Added on Friday, January 5, 2024 10:30:00 AM\r\n";
  const std::string text =
      "\uFEFFA (X)\r\n" + meta + "\r\nfirst\r\n  second  \r\n==========\r\n"  // kept, two lines
      "B (Y)\r\nno dash here\r\n\r\ntext\r\n= ========= \r\n"                  // not quite a separator: one entry
      "==========\r\n"
      "C\r\n\r\n\r\ntext\r\n==========\r\n"                                      // blank meta line: skipped
      "C\r\n- Your Highlight | nothing readable\r\n\r\ntext\r\n==========\r\n"  // skipped
      "A (X)\r\n" + meta + "\r\n\r\n==========\r\n"                              // empty highlight: dropped
      "A (X)\r\n" + meta + "\r\n<You have reached the clipping limit for this item>\r\n==========\r\n"
      "A (Z)\r\n- Your Bookmark at location 9\r\n\r\n==========\r\n"            // a bookmark needs no text
      "\r\n\r\n==========\r\n"                                                   // nothing: not counted
      "A (X)\r\n- Your Note at location 6\r\n\r\nlast, without a separator";
  const auto parsed = parse_clippings(text, parser());
  // The three are the entry without a dash line, the one with a blank meta line and the one whose
  // meta line gives nothing. The empty highlight, the notice about the clipping limit and the
  // wholly empty entry disappear uncounted.
  EXPECT_EQ(parsed.skipped, 3u);
  ASSERT_EQ(parsed.books.size(), 2u);
  const auto& a = parsed.books.at("A \u2014 X");
  // Four entries carry this title and author. The empty highlight and the limit notice are
  // dropped, which leaves the first entry and the last.
  ASSERT_EQ(a.clips.size(), 2u);
  // CRLF becomes LF and the spaces at the end go, but the indent of the second line stays.
  EXPECT_EQ(a.clips[0].text, "first\n  second");
  EXPECT_EQ(a.clips[1].kind, Kind::note);
  EXPECT_EQ(a.clips[1].text, "last, without a separator");
  EXPECT_EQ(parsed.books.at("A \u2014 Z").clips.at(0).kind, Kind::bookmark);
}

// Builds a clip with an empty raw text, as a dated meta line would leave it. The argument order
// differs from the field order of Clip: page and date come last here so that they can be left out.
Clip clip(Kind kind, std::optional<std::pair<std::uint32_t, std::uint32_t>> location, std::string text,
          std::optional<std::int64_t> added = std::nullopt, std::optional<std::string> page = std::nullopt) {
  return Clip{kind, std::move(page), location, added, "", std::move(text)};
}

TEST(KindleMerge, ClipsReadAgainOrExtendedShowOnce) {
  const auto loc = [](std::uint32_t a, std::uint32_t b) { return std::optional(std::pair{a, b}); };
  const std::string fox = "The quick brown fox";
  const std::string longer = "The quick brown fox jumps over the lazy dog";
  // Highlights fold when their locations overlap and one text holds the other, whichever was read
  // first: 10-12 and 11-13 leave the longer fox text. Overlap alone is not enough, so the Greek
  // letters at 10-12 and 12-14 both stay. Notes fold when their texts match apart from white
  // space, and the first spelling is kept. Bookmarks need the same range: 120-120 and 120-121 stay
  // two.
  const struct {
    std::vector<Clip> in;
    // The order counts as well. In the last case the highlight at 50-52 and the note at 50-50
    // share their start and page, so the dates decide, 5 before 9. The end of the range plays no
    // part, or the note would come first.
    std::vector<std::string> texts;
  } cases[] = {
      {{clip(Kind::highlight, loc(10, 12), fox, 1), clip(Kind::highlight, loc(11, 13), longer, 2)}, {longer}},
      {{clip(Kind::highlight, loc(10, 12), longer, 1), clip(Kind::highlight, loc(10, 12), fox, 2)}, {longer}},
      {{clip(Kind::highlight, loc(10, 12), "Alpha beta gamma delta epsilon", 1),
        clip(Kind::highlight, loc(12, 14), "Zeta eta theta iota kappa lambda", 2)},
       {"Alpha beta gamma delta epsilon", "Zeta eta theta iota kappa lambda"}},
      // Shared first 20 characters: the same highlight, the longer text stays.
      {{clip(Kind::highlight, loc(10, 12), "Twenty characters!! and then one ending", 1),
        clip(Kind::highlight, loc(10, 12), "Twenty characters!! and another, longer ending", 2)},
       {"Twenty characters!! and another, longer ending"}},
      {{clip(Kind::note, loc(5, 5), "same  note\n"), clip(Kind::note, loc(5, 5), "same note")}, {"same  note\n"}},
      {{clip(Kind::note, loc(5, 5), "one"), clip(Kind::note, loc(5, 5), "two")}, {"one", "two"}},
      {{clip(Kind::bookmark, loc(120, 120), ""), clip(Kind::bookmark, loc(120, 121), "")}, {"", ""}},
      {{clip(Kind::bookmark, loc(120, 120), ""), clip(Kind::bookmark, loc(120, 120), "")}, {""}},
      {{clip(Kind::highlight, loc(714, 182), "backwards"), clip(Kind::highlight, loc(714, 182), "backwards")},
       {"backwards"}},
      // No location: the page decides the place; no page at all is one place.
      {{clip(Kind::note, std::nullopt, "n", 1, "4"), clip(Kind::note, std::nullopt, "n", 2, "4")}, {"n"}},
      {{clip(Kind::note, loc(3, 3), "n", 1), clip(Kind::note, std::nullopt, "n", 2)}, {"n"}},
      // Reading order: location, then numeric page (roman after), then date, then text.
      {{clip(Kind::highlight, std::nullopt, "roman page", 1, "xiv"),
        clip(Kind::highlight, std::nullopt, "page ten", 1, "10-11"),
        clip(Kind::note, loc(50, 50), "note after", 9, "3"),
        clip(Kind::highlight, loc(50, 52), "highlight first", 5, "3")},
       {"highlight first", "note after", "page ten", "roman page"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> texts;
    for (const auto& kept : merge(c.in)) texts.push_back(kept.text);
    EXPECT_EQ(texts, c.texts) << c.in.front().text;
  }
}

TEST(KindleMerge, StateTextRoundTripsAndRefusesUnknownKinds) {
  Books books;
  // One clip has a page, location and date but no raw text, the other has only the raw text, so
  // each optional field is seen both written and left out.
  books["A \u2014 X"] = Book{"A", "X", {clip(Kind::highlight, std::pair{1u, 2u}, "t\u00e9xt", 7, "3"),
                                        Clip{Kind::note, std::nullopt, std::nullopt, std::nullopt, "raw meta", ""}}};
  const auto text = state_text(books);
  // Compared as exact text, which fixes the order of the keys too. Missing parts and an empty raw
  // leave out their key, while an empty text is still written.
  EXPECT_EQ(text,
            "{\"A \u2014 X\":{\"title\":\"A\",\"author\":\"X\",\"clips\":[{\"kind\":\"highlight\",\"page\":\"3\","
            "\"location\":[1,2],\"added\":7,\"text\":\"t\u00e9xt\"},{\"kind\":\"note\",\"raw\":\"raw meta\","
            "\"text\":\"\"}]}}");
  EXPECT_EQ(books_from_state(text), books);
  // A clip that can't be read refuses the whole text; it is not dropped in silence, which would
  // lose it at the next save.
  EXPECT_FALSE(books_from_state(R"({"A":{"title":"A","author":"","clips":[{"kind":"clip"}]}})"));
  // The author key has to be there even when its value is empty, as in the text above.
  EXPECT_FALSE(books_from_state(R"({"A":{"title":"A","clips":[]}})"));
  // The top level must be an object, since its keys are the book keys.
  EXPECT_FALSE(books_from_state("[]"));
}

TEST(KindleBooks, DocumentsQuoteHighlightsAndListBookmarks) {
  // book_doc writes stored seconds as wall-clock time, so the zone must hold while it renders: the
  // header gets 10:30 with the offset +01:00.
  ScopedZone zone("XYZ-1");
  const Book book{"A", "X",
                  {clip(Kind::highlight, std::pair{100u, 102u}, "line one  \nline two", local(2024, 1, 5, 10, 30), "7"),
                   clip(Kind::note, std::pair{101u, 101u}, "my note"),
                   clip(Kind::bookmark, std::pair{120u, 120u}, ""),
                   Clip{Kind::bookmark, std::nullopt, std::nullopt, std::nullopt, "Your Bookmark somewhere", ""}}};
  // Bookmarks are not in the header's counts and come last as a list; one without a place shows
  // its raw meta line instead. Each line of a highlight gets its own quote sign and loses its
  // trailing spaces. The range 100 to 102 is shown with a dash, while 101 to 101 is shown as one
  // number.
  EXPECT_EQ(book_doc(book).render(),
            "---\nservice: \"Kindle highlights\"\ntitle: \"A\"\nauthor: \"X\"\nhighlights: 1\nnotes: 1\n"
            "last_added: \"2024-01-05T10:30:00+01:00\"\n---\n\n# A \u2014 X\n\n"
            "> line one\n> line two\n\n_page 7 \u00b7 location 100\u2013102 \u00b7 added 2024-01-05 10:30_\n\n"
            "**Note:** my note\n\n_location 101_\n\n"
            "## Bookmarks\n\n- location 120\n- Your Bookmark somewhere\n");
}

}  // namespace
}  // namespace pemrik_core::testing
