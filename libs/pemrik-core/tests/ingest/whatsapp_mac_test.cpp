/*
 * Checks how chats from WhatsApp on the Mac get their names, lines and sync positions. `Names`
 * resolves an identity through several tables, `shown` turns a message row into its line of text
 * by the row's kind, and the sync helpers label chats and store a `Cursor` as JSON. The tests
 * build tables and rows in memory, so no database is opened.
 */
#include "pemrik_core/ingest/whatsapp_mac.hpp"
#include "pemrik_core/ingest/whatsapp_mac_sync.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::ingest::whatsapp_mac {
namespace {

// A person may be known by a linked identity ending in "@lid", by a phone number, or by both.
// `person` follows the link to the phone where there is one and otherwise returns the identity
// unchanged. `of` looks under both, so 77 finds the name stored under its phone.
TEST(WhatsAppMacNames, ThePersonIsNamedByTheFirstTableThatKnowsThem) {
  Names names;
  names.phone_of = {{"77@lid", "491701@s.whatsapp.net"}, {"88@lid", "491702@s.whatsapp.net"}};
  names.address_book = {{"491701@s.whatsapp.net", "  Ana   Lima "}};
  names.chat_titles = {{"491702@s.whatsapp.net", "Ben"}, {"88@lid", "Ben (linked)"}};
  names.profile_names = {{"491703@s.whatsapp.net", "Cleo"}};
  EXPECT_EQ(names.person("77@lid"), "491701@s.whatsapp.net");
  EXPECT_EQ(names.person("99@lid"), "99@lid");
  EXPECT_EQ(names.of("77@lid"), "Ana Lima");
  // In one table the linked identity itself comes before its phone number.
  EXPECT_EQ(names.of("88@lid"), "Ben (linked)");
  EXPECT_EQ(names.of("491702@s.whatsapp.net"), "Ben");
  EXPECT_EQ(names.of("491703@s.whatsapp.net"), "Cleo");
  // With no name in any table a phone number serves as the name, but only if it is all digits:
  // "12a" gives "Unknown", as does a linked identity without a phone.
  EXPECT_EQ(names.of("491704@s.whatsapp.net"), "+491704");
  EXPECT_EQ(names.of("12a@s.whatsapp.net"), "Unknown");
  EXPECT_EQ(names.of("99@lid"), "Unknown");
}

// A case expecting nothing means that the row gives no line at all, which holds for text made only
// of spaces and direction marks and for kinds 6 and 10, even when they carry text.
TEST(WhatsAppMacLines, EveryKindOfMessageShowsItsText) {
  struct Case {
    std::int64_t kind;
    std::optional<std::string> text, title, vcard;
    std::optional<double> latitude, longitude;
    std::optional<std::string> shown;
  };
  // For a photo the title is the caption, and the text is used only without one. For a file (kind
  // 8) the text is its name and the title its caption, which is left out when it only repeats the
  // name. Without a text the title becomes the name. A position of 0, 0 counts as no position, so
  // the link is left out.
  const std::vector<Case> cases = {
      {0, "\u200e hello \u200f", {}, {}, {}, {}, "hello"},
      {0, "\u200e \u200f", {}, {}, {}, {}, std::nullopt},
      {1, "ignored", "beach!", {}, {}, {}, "_photo_\nbeach!"},
      {1, "caption", {}, {}, {}, {}, "_photo_\ncaption"},
      {2, {}, {}, {}, {}, {}, "_video_"},
      {3, "x", {}, {}, {}, {}, "_voice message_"},
      {4, {}, {}, " Ana\n Lima ", {}, {}, "_contact: Ana Lima_"},
      {4, {}, {}, {}, {}, {}, "_contact_"},
      {5, {}, {}, {}, 52.5, 13.25, "[location](https://maps.google.com/?q=52.500000,13.250000)"},
      {5, {}, {}, {}, 0.0, 0.0, "_location_"},
      {6, "x", {}, {}, {}, {}, std::nullopt},
      {10, "x", {}, {}, {}, {}, std::nullopt},
      {8, "plan.pdf", "plan.pdf", {}, {}, {}, "_file: plan.pdf_"},
      {8, "plan.pdf", "The plan", {}, {}, {}, "_file: plan.pdf_\nThe plan"},
      {8, {}, "The plan", {}, {}, {}, "_file: The plan_"},
      {8, {}, {}, {}, {}, {}, "_file_"},
      {11, {}, "funny", {}, {}, {}, "_GIF_\nfunny"},
      {14, "gone", {}, {}, {}, {}, "_This message was deleted_"},
      {15, {}, {}, {}, {}, {}, "_sticker_"},
      {46, "Lunch?", {}, {}, {}, {}, "_poll_\nLunch?"},
  };
  for (const auto& c : cases) {
    // A new row for each case keeps fields of the case before from slipping in.
    Row row;
    row.kind = c.kind;
    row.text = c.text;
    row.title = c.title;
    row.vcard = c.vcard;
    row.latitude = c.latitude;
    row.longitude = c.longitude;
    EXPECT_EQ(shown(row), c.shown) << c.kind << " " << c.text.value_or("-");
  }
}

// The label is a short addition that tells two chats of one name apart. A phone number is given
// whole, a group by the last six digits of its id, and others by what stands before the "@".
TEST(WhatsAppMacSync, LabelsTellChatsOfOneNameApart) {
  EXPECT_EQ(chat_label("4915112345@s.whatsapp.net"), "+4915112345");
  EXPECT_EQ(chat_label("120363021234567890@g.us"), "567890");
  EXPECT_EQ(chat_label("abc@lid"), "abc");
  EXPECT_EQ(chat_label("no-at"), "no-at");
}

// A cursor that can't be read counts as empty instead of raising an error, so bad input looks the
// same as having no cursor yet.
TEST(WhatsAppMacSync, CursorsReadBackOrCountAsEmpty) {
  const Cursor full{42, "1@2 -", "chats,groups"};
  EXPECT_EQ(cursor_json(full), R"({"last":42,"stamp":"1@2 -","services":"chats,groups"})");
  EXPECT_EQ(read_cursor(cursor_json(full)), full);
  // The fields are also accepted as a plain array, where the order last, stamp, services gives
  // them their meaning.
  EXPECT_EQ(read_cursor(R"([42,"1@2 -","chats,groups"])"), full);
  // Missing fields keep their defaults and unknown ones are ignored.
  EXPECT_EQ(read_cursor(R"({"stamp":"s","other":1})"), (Cursor{0, "s", ""}));
  // One wrong part discards everything: text after the object, a number given as a string, or an
  // array that is too short. No half-filled cursor comes back.
  for (const char* bad : {"", "{", R"({"last":1} x)", R"({"last":"1"})", "7", "[1,2]"})
    EXPECT_EQ(read_cursor(bad), Cursor{}) << bad;
  // "background" is left out of the text, so on its own it gives an empty one.
  EXPECT_EQ(services_text({"background", "groups", "chats"}), "groups,chats");
  EXPECT_EQ(services_text({"background"}), "");
}

}  // namespace
}  // namespace pemrik_core::ingest::whatsapp_mac
