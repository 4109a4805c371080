/*
 * Checks the small rules for WhatsApp's exported chats: which file names announce a chat, which
 * texts stand for media, and how chats and messages get their keys. Most are functions of a single
 * text. `message_id` is the exception, because it counts repeats in an `IdCounts` that the caller
 * has to keep for the whole chat.
 */
#include "pemrik_core/ingest/whatsapp_export.hpp"

#include "pemrik_core/hash.hpp"
#include "pemrik_core/ingest/ingest.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::ingest::whatsapp {
namespace {

// A number in parentheses at the end, as in "(2)", is taken for a copy's mark and removed, while
// "(x)" stays part of the name. A name that is empty after the prefix counts as none.
TEST(ChatExport, FileNamesAnnounceTheirChatInTheirLanguage) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"WhatsApp Chat with Ana Lima (2).txt", "Ana Lima"},
      {"Chat de WhatsApp con Luis.txt", "Luis"},
      {"WhatsApp Chat - Trip.zip", "Trip"},
      {"WhatsApp Chat \u2013 Trip.txt", "Trip"},
      {"WhatsApp-Chat mit Oma.TXT", "Oma"},
      {"Czat WhatsApp z Kasia.txt", "Kasia"},
      {"WhatsApp Chat with .txt", std::nullopt},
      {"_chat.txt", std::nullopt},
      {"notes.txt", std::nullopt},
      {"WhatsApp Chat with Ana (x).txt", "Ana (x)"},
  };
  for (const auto& [name, chat] : cases) EXPECT_EQ(chat_from_file_name(name), chat) << name;
  // This name is accepted as a chat's file although it doesn't say whose chat it is, so the two
  // questions need separate functions.
  EXPECT_TRUE(chat_files("_chat.txt"));
  EXPECT_TRUE(chat_files("whatsapp chat with ana.txt"));
  EXPECT_FALSE(chat_files("notes.txt"));
  // Only the last extension goes, whatever its case, and only one of the known kinds; ".json"
  // stays.
  EXPECT_EQ(strip_extension("a.b.ZIP"), "a.b");
  EXPECT_EQ(strip_extension("a.json"), "a.json");
}

// Every omitted note here is also an attachment, but not the reverse: a named file is an
// attachment that may be present. The invisible mark U+200E in front is what lets "Bild
// weggelassen" count as a note, while the English wording passes without it.
TEST(ChatExport, MediaNotesAreToldApartFromWords) {
  struct Case {
    std::string text;
    bool omitted;
    bool attachment;
  };
  const std::vector<Case> cases = {
      {"<Media omitted>", true, true},
      {"\u200eimage omitted", true, true},
      {"image omitted", true, true},
      {"<Medien ausgeschlossen>", true, true},
      {"\u200eBild weggelassen", true, true},
      {"\u200eimagen omitida", true, true},
      {"Bild weggelassen", false, false},  // another language without the mark is someone's words
      {"\u200e<attached: 00000012-PHOTO-2021-03-04-10-11-12.jpg>", false, true},
      {"\u200e<angeh\u00e4ngt: 00000013-AUDIO-2021-03-04-10-11-12.opus>", false, true},
      {"IMG-WA0001.jpg (file attached)", false, true},
      {"null", false, true},
      {"I omitted nothing today", false, false},
      {"see you at 5", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_omitted(c.text), c.omitted) << c.text;
    EXPECT_EQ(is_attachment(c.text), c.attachment) << c.text;
  }
}

// Spaces of any kind shown here, including the no-break space, fold into one, and letters are
// lowered. An e followed by U+0301 and the single letter U+00E9 look alike but differ in bytes, so
// `chat_key` has to bring them to one form.
TEST(ChatExport, KeysIgnoreSpacingCaseAndUnicodeForm) {
  EXPECT_EQ(chat_key("  Ana   Lima "), "ana lima");
  EXPECT_EQ(chat_key("Ana\u00a0LIMA"), "ana lima");
  EXPECT_EQ(chat_key("Jose\u0301"), chat_key("Jos\u00e9"));
  // The older key lowers letters but leaves the accent separate, so for such names it differs from
  // `chat_key` and the two can't be swapped.
  EXPECT_EQ(legacy_key("Jose\u0301"), "jose\u0301");
}

// The id rests on time and author and not on the text, so two messages by one person at the same
// second differ only in the number at the end. That number depends on the order in which messages
// are passed in.
TEST(ChatExport, IdsHashTheTimeAndAuthorAndCountRepeats) {
  const WallClock time{{std::chrono::year(2023), std::chrono::month(1), std::chrono::day(5)}, 14, 3, 0};
  IdCounts counts;
  const auto hash = hash::fnv1a_hex("2023-01-05 14:03:00|Ana");
  EXPECT_EQ(message_id(counts, time, "Ana"), hash + "-1");
  EXPECT_EQ(message_id(counts, time, "Ana"), hash + "-2");
  EXPECT_EQ(message_id(counts, time, ""), hash::fnv1a_hex("2023-01-05 14:03:00|") + "-1");
  // The message without an author in between has a count of its own, so Ana's goes from 2 to 3.
  EXPECT_EQ(message_id(counts, time, "Ana"), hash + "-3");
}

}  // namespace
}  // namespace pemrik_core::ingest::whatsapp
