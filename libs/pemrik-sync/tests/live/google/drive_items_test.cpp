/*
 * Pins down the pure functions that turn Drive's JSON into items, tree names and descriptions, and
 * search terms into a Drive query. The tests call them directly on hand-written values, mostly as
 * tables of input and expected result, with no account or request involved. Together the tables
 * fix the edge cases: malformed sizes, missing names, unexportable types and characters that need
 * escaping.
 */
#include "pemrik_sync/live/google/drive_items.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pemrik_sync::live::google {
namespace {

using nlohmann::json;
using pemrik_core::live::Terms;

TEST(DriveItems, SizesAreReadOnlyFromPlainDecimalText) {
  // The largest 64-bit value is accepted and the next one, ending in 616, gives no size instead of
  // wrapping round to 0. One leading plus is allowed, but a plus alone, a space or an exponent is
  // not, and neither is a JSON number: the size must be text.
  const struct {
    json size;
    std::optional<std::uint64_t> want;
  } cases[] = {
      {"12", 12},
      {"+7", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"+", std::nullopt},
      {"1e3", std::nullopt},
      {" 5", std::nullopt},
      {5, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(item_of(json{{"id", "a"}, {"size", c.size}}).size, c.want) << c.size.dump();
  }
  // JSON that is not an object gives an empty Item and no exception.
  EXPECT_EQ(item_of(json::array()), Item{});
  const Item full = item_of(json{{"id", "f1"},
                                 {"mimeType", "application/vnd.google-apps.folder"},
                                 {"modifiedTime", "2024-03-01T10:00:00.000Z"},
                                 {"webViewLink", "https://drive.google.com/x"}});
  EXPECT_TRUE(full.is_folder());
  EXPECT_EQ(full.modified, "2024-03-01T10:00:00.000Z");
  EXPECT_EQ(full.link, "https://drive.google.com/x");
}

TEST(DriveItems, GoogleDocumentsAreNamedByTheirExportAndUnfetchableTypesLeftOut) {
  // The export's extension is added unless the name already ends in it in any letter case, so
  // "plan.DOCX" stays as it is. A slash would split a path, so "a/b" becomes "a b". A form has no
  // export and a file without a name cannot be addressed, so both give nothing.
  const struct {
    json file;
    std::optional<std::string> want;
  } cases[] = {
      {{{"name", "Plan"}, {"mimeType", "application/vnd.google-apps.document"}}, "Plan.docx"},
      {{{"name", "plan.DOCX"}, {"mimeType", "application/vnd.google-apps.document"}}, "plan.DOCX"},
      {{{"name", "Budget"}, {"mimeType", "application/vnd.google-apps.spreadsheet"}}, "Budget.xlsx"},
      {{{"name", "Sketch"}, {"mimeType", "application/vnd.google-apps.drawing"}}, "Sketch.pdf"},
      {{{"name", "Survey"}, {"mimeType", "application/vnd.google-apps.form"}}, std::nullopt},
      {{{"name", "a/b"}, {"mimeType", "application/vnd.google-apps.folder"}}, "a b"},
      {{{"name", "notes.txt"}}, "notes.txt"},
      {{{"mimeType", "text/plain"}}, std::nullopt},
      {json::array(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(drive_name(c.file), c.want) << c.file.dump();
}

TEST(DriveItems, WhatIsNotReadIsDescribedByItsKindAndSize) {
  // Sizes are counted in powers of 1000, so 40'000'000 bytes read as 40.0 MB, and an unknown size
  // is left out with its comma. The kind comes from the whole word before the slash: "audio" alone
  // matches while "videos/x" falls back to "file". Archive types are matched with their letter
  // case, as "application/ZIP" shows.
  const struct {
    std::string mime;
    std::optional<std::uint64_t> size;
    std::string want;
  } cases[] = {
      {"application/pdf", 40'000'000, "(file, 40.0 MB \u2014 open it in Drive)"},
      {"video/mp4", 2'000'000'000, "(video, 2.0 GB \u2014 open it in Drive)"},
      {"application/zip", 50'000'000, "(archive, 50.0 MB \u2014 open it in Drive)"},
      {"application/x-tar", std::nullopt, "(archive \u2014 open it in Drive)"},
      {"application/x-7z-compressed", 1, "(archive, 1 B \u2014 open it in Drive)"},
      {"application/ZIP", std::nullopt, "(file \u2014 open it in Drive)"},
      {"audio", std::nullopt, "(audio \u2014 open it in Drive)"},
      {"videos/x", std::nullopt, "(file \u2014 open it in Drive)"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(c.mime, c.size), c.want) << c.mime;
}

TEST(DriveItems, SearchWordsBecomeEscapedFullTextConditions) {
  // The expected text is escaped twice, once for C++ and once for Drive. Drive receives it\'s and
  // a\\b between its single quotes, so a quote or backslash in a word cannot end the quoted text
  // early.
  EXPECT_EQ(search_query(Terms{Terms::Form::All, {"it's", "a\\b"}}),
            "trashed = false and (fullText contains 'it\\'s' and fullText contains 'a\\\\b')");
  EXPECT_EQ(search_query(Terms{Terms::Form::Any, {"plan", "budget"}}),
            "trashed = false and (fullText contains 'plan' or fullText contains 'budget')");
}

}  // namespace
}  // namespace pemrik_sync::live::google
