/*
 * Check contact import at three levels: property lines parsed into a Contact, a Contact rendered
 * as Markdown, and whole zip archives imported into a drive. The in-memory tests go through
 * card(), while the last test goes through connectors::import and reads back the files it wrote.
 * Its runs share one drive, so the later ones are judged against what the first left there.
 */
#include "pemrik_core/ingest/contacts.hpp"

#include "fixture.hpp"

#include "pemrik_core/connectors.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core_testing/zip_archive.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace pemrik_core::testing {
namespace {

using namespace ingest::contacts;
using ingest::calendar::Line;
using ingest::calendar::parse_line;

// Splits at newlines alone, without joining folded lines, so a property in the test text must sit
// on one line. Lines that parse_line rejects are dropped, and no BEGIN or END is needed.
Contact card(std::string_view text) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (auto line = parse_line(text.substr(start, end - start))) lines.push_back(*line);
    start = end + 1;
  }
  return contact_from(lines);
}

TEST(Cards, LabelsSchemesAndDuplicates) {
  const auto contact = card(
      "item1.EMAIL;TYPE=INTERNET;TYPE=HOME:ana@x.org\nitem1.X-ABLABEL:_$!<Other>!$_\nEMAIL;TYPE=internet:MAILTO:b@x.org\n"
      "TEL;TYPE=CELL,VOICE;pref:tel:+1 555\nTEL;TYPE=X-Main:+1 556\nTEL:+1 555\nitem2.TEL:7\nitem2.X-ABLABEL:Gym locker\n"
      "N:Lee;Ann;;Dr.;\nORG:Acme;;Sales\nADR;TYPE=WORK:;;1 Main St;Springfield;IL;62701;USA\n"
      "X-SOCIALPROFILE;TYPE=twitter;x-user=ann:\nCATEGORIES:myContacts,starred,Friends,Friends\n"
      "UID:urn:uuid:urn:uuid:u1\nPHOTO;ENCODING=b:QUJD\nNOTE:One\\nTwo\\, three ");
  // The item1 group ties the X-ABLABEL to its address, and that label wins over TYPE=HOME.
  // INTERNET alone gives no label, and the mailto scheme is removed whatever its case.
  EXPECT_EQ(contact.emails, (std::vector<Labelled>{{"ana@x.org", "Other"}, {"b@x.org", ""}}));
  // Removing tel: makes the third TEL equal to the first, so it is dropped and the first keeps its
  // mobile label.
  EXPECT_EQ(contact.phones, (std::vector<Labelled>{{"+1 555", "mobile"}, {"+1 556", "main"}, {"7", "Gym locker"}}));
  // There is no FN line, so the name is built from N, whose parts come as family, given, middle,
  // prefix.
  EXPECT_EQ(contact.name, "Dr. Ann Lee");
  EXPECT_EQ(contact.display_name(), "Dr. Ann Lee");
  EXPECT_EQ(contact.organization, "Acme, Sales");
  // Region and postal code are joined by a space, the other filled parts by commas.
  EXPECT_EQ(contact.addresses, (std::vector<Labelled>{{"1 Main St, Springfield, IL 62701, USA", "work"}}));
  EXPECT_EQ(contact.profiles, (std::vector<Labelled>{{"ann", "twitter"}}));
  EXPECT_EQ(contact.groups, (std::vector<std::string>{"Starred", "Friends"}));
  EXPECT_EQ(contact.uid, "u1");
  EXPECT_EQ(contact.notes, std::vector<std::string>{"One\nTwo, three"});

  // The later ORG line wins even though its parts are all empty.
  EXPECT_EQ(card("ORG:Acme\nORG:;;").organization, std::nullopt);
  EXPECT_EQ(card("TITLE:Boss\nROLE:Chief").title, "Boss");
  EXPECT_EQ(card("ROLE:Chief").title, "Chief");
  EXPECT_TRUE(card("KIND:GROUP\nMEMBER:urn:uuid:m1").is_group);
  EXPECT_EQ(card("X-ADDRESSBOOKSERVER-MEMBER:urn:uuid:m1").members, std::vector<std::string>{"m1"});
  EXPECT_EQ(card("NOTE:x").display_name(), "Unnamed contact");
  EXPECT_EQ(card("TEL:+44 1").display_name(), "+44 1");
  // A blank nickname is passed over, and a nickname comes before an email address.
  EXPECT_EQ(card("NICKNAME: , Bo\nEMAIL:b@x.org").display_name(), "Bo");
}

TEST(Cards, QuotedPrintableAndCharacterSets) {
  const auto note = [](std::string_view line) { return value_of(*parse_line(line)); };
  EXPECT_EQ(note("NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Jos=C3=A9"), "José");
  EXPECT_EQ(note("NOTE;QUOTED-PRINTABLE;CHARSET=ISO-8859-1:Jos=E9"), "José");
  // Broken escapes lose just the equals sign: ZZ is not hex and the final 4 lacks a second digit,
  // so both stay as text.
  EXPECT_EQ(note("NOTE;QUOTED-PRINTABLE:a=ZZb=4"), "aZZb4");
  EXPECT_EQ(note("NOTE:a=41"), "a=41");
}

TEST(Cards, Dates) {
  using Params = std::vector<std::pair<std::string, std::string>>;
  // A date that doesn't exist, such as month 13, comes back as written, and free text just has its
  // spaces tidied. February 29 is valid without a year, and the omitted year matches 1604 despite
  // the space before it.
  const std::tuple<const char*, Params, const char*> cases[] = {
      {"--0415", {}, "15 April"},
      {"--0229", {}, "29 February"},
      {"1985-04-15", {}, "15 April 1985"},
      {"19850415T000000Z", {}, "15 April 1985"},
      {"1604-04-15", {{"X-APPLE-OMIT-YEAR", " 1604"}}, "15 April"},
      {"--1332", {}, "--1332"},
      {" April   15th ", {}, "April 15th"},
      {"19851315", {}, "19851315"},
  };
  for (const auto& [value, params, expected] : cases) EXPECT_EQ(date_text(value, params), expected) << value;
  EXPECT_EQ(apple_label(" _$!<Mobile>!$_ "), "Mobile");
  EXPECT_EQ(apple_label("Gym  locker"), "Gym locker");
  // The Apple address book marks a date without a year on the date's own line, and labels its
  // other dates through the line's group.
  EXPECT_EQ(card("BDAY;X-APPLE-OMIT-YEAR=1604;VALUE=date:1604-04-15\n"
                 "item1.X-ABDATE;X-APPLE-OMIT-YEAR=1604:1604-11-02\nitem1.X-ABLABEL:_$!<Anniversary>!$_\n"
                 "item2.X-ABDATE;type=pref:2010-06-01\nANNIVERSARY:19990704")
                .dates,
            (std::vector<Labelled>{{"15 April", "Birthday"}, {"2 November", "Anniversary"}, {"1 June 2010", "Date"},
                                   {"4 July 1999", "Anniversary"}}));
}

TEST(Cards, Document) {
  auto contact = card("FN:Ann Lee\nTITLE:Boss\nORG:Acme\nEMAIL;TYPE=WORK:a@x.org\nTEL:1\nURL:https://a.org\n"
                      "BDAY:19850415\nNICKNAME:Annie,Al\nCATEGORIES:Friends\nNOTE:First\nNOTE:Second");
  EXPECT_EQ(contact_doc(contact, "Ann Lee").render(),
            "---\nservice: \"Contacts\"\nname: \"Ann Lee\"\nemails: [\"a@x.org\"]\nphones: [\"1\"]\n"
            "organization: \"Acme\"\ngroups: [\"Friends\"]\n---\n\n# Ann Lee\n\nBoss at Acme\n\n- Email (work): a@x.org\n- Phone: 1\n"
            "- Website: https://a.org\n- Birthday: 15 April 1985\n- Nickname: Annie, Al\n\n- Groups: Friends\n\n"
            "## Notes\n\nFirst\n\nSecond\n");
  EXPECT_EQ(contact_doc(card("FN:Bo"), "Bo").render(), "---\nservice: \"Contacts\"\nname: \"Bo\"\n---\n\n# Bo\n");
}

class ContactsImport : public DriveTest {
protected:
  // Each call writes a newly numbered archive, pick0.zip first, and imports it into the same
  // drive.
  Result<filing::Report> run(const std::vector<std::pair<std::string, std::string>>& members) {
    const auto file = picks_.path() / ("pick" + std::to_string(count_++) + ".zip");
    write_file(file, zip_of(members));
    return connectors::import(drive(), "contacts", file, filing::Target{"persona", std::nullopt});
  }
  std::string doc(std::string_view name) const { return read_file(root() / "persona/contacts/me" / name); }
  // Lies outside the drive's root, so new archives don't show in its snapshots.
  TempFolder picks_;
  int count_ = 0;
};

TEST_F(ContactsImport, PeopleMergeAcrossFilesAndGroupsNameTheirMembers) {
  // The soft line break splits the two bytes of é, so the pieces must be joined before the text is
  // read as UTF-8. The nested Agent card must not leak into Ann's, the Same cards have no UID, and
  // the last card lacks its END.
  const std::string first =
      "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Ann Lee\r\nUID:u1\r\nEMAIL:ann@x.org\r\n"
      "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Caf=C3=\r\n=A9 and =\r\nmore\r\n"
      "AGENT:BEGIN:VCARD\r\nBEGIN:VCARD\r\nFN:Agent\r\nEMAIL:agent@x.org\r\nEND:VCARD\r\nTEL:1\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nFN:Same\r\nNOTE:one\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:Same\r\nNOTE:two\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nFN:Same\r\nNOTE:two\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nFN:Cut off\r\n";
  // Meets the first file's Ann through the UID once urn:uuid: is removed, and repeats her address
  // in capitals.
  const std::string second =
      "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann L.\r\nUID:urn:uuid:u1\r\nEMAIL:ANN@x.org\r\nEMAIL:al@x.org\r\n"
      "CATEGORIES:Work\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nX-ADDRESSBOOKSERVER-KIND:group\r\nFN:Climbing\r\n"
      "X-ADDRESSBOOKSERVER-MEMBER:urn:uuid:u1\r\nEND:VCARD\r\n";
  auto report = run({{"Takeout/Contacts/All/All.vcf", first}, {"more.VCARD", second}, {"._More.vcf", "x"}});
  ASSERT_TRUE(report) << report.error().message();
  // Ann Lee, Same and Same (2): the repeated Same card, the group and the cut-off card add
  // nothing.
  EXPECT_EQ(report->added, 3u);
  EXPECT_EQ(doc("Ann Lee.md"),
            "---\nservice: \"Contacts\"\nname: \"Ann Lee\"\nemails: [\"ann@x.org\",\"al@x.org\"]\nphones: [\"1\"]\n"
            "groups: [\"Work\",\"Climbing\"]\n---\n\n# Ann Lee\n\n- Email: ann@x.org\n- Email: al@x.org\n- Phone: 1\n\n"
            "- Groups: Work, Climbing\n\n## Notes\n\nCafé and more\n");
  EXPECT_NE(doc("Same.md").find("one"), std::string::npos);
  EXPECT_NE(doc("Same (2).md").find("two"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(root() / "persona/contacts/me/Same (3).md"));
  EXPECT_FALSE(std::filesystem::exists(root() / "persona/contacts/me/Climbing.md"));

  // Snapshots hold modification times too, so even rewriting a file with the same bytes would
  // show.
  const auto before = snapshot(root());
  auto again = run({{"Takeout/Contacts/All/All.vcf", first}, {"more.VCARD", second}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->unchanged, 3u);
  EXPECT_EQ(snapshot(root()), before);

  // An archive holding just a group is accepted, though it yields no document.
  ASSERT_TRUE(run({{"groups.vcf", "BEGIN:VCARD\nKIND:group\nFN:G\nEND:VCARD\n"}}));
  // One archive has no file with a contacts extension, the other a card without its END.
  for (const auto& members : std::vector<std::vector<std::pair<std::string, std::string>>>{
           {{"a.txt", "BEGIN:VCARD\nFN:x\nEND:VCARD\n"}}, {{"a.vcf", "BEGIN:VCARD\nFN:x\n"}}}) {
    auto refused = run(members);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "this doesn't look like a contacts export: pick the .vcf file your contacts app exported");
  }
  EXPECT_EQ(snapshot(root()), before);
}

}  // namespace
}  // namespace pemrik_core::testing
