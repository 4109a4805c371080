/*
 * Checks how mailbox files are prepared for import. Folder names, labels, ranks and the account
 * come from paths and from the first headers. Labelled then wraps the bytes and gives each message
 * a uniform envelope and, if asked, a label header, and the mbox Splitter reads messages from that
 * stream. The stream tests cut the input at many places, because the result must not depend on how
 * the bytes arrive.
 */
#include "pemrik_core/ingest/mail.hpp"

#include "pemrik_core/ingest/mbox.hpp"
#include "pemrik_core_testing/trickle.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::testing {
namespace {

using namespace ingest::mail;

TEST(MailFolders, MailboxPathsComeFromNamesAndTheirFolders) {
  // A file called mbox takes its folder's name, and parent folders count only if they carry a
  // mailbox suffix, so Export and Local Folders vanish. A name that is nothing but a suffix is
  // kept, or .sbd would become an empty part.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Inbox.mbox/mbox", "Inbox"},
      {"Export/Work.mbox/Projects.mbox/mbox", "Work/Projects"},
      {"Local Folders/Inbox.sbd/Work", "Inbox/Work"},
      {"Mail/Local Folders/Inbox", "Inbox"},
      {"ImapMail/imap.example.com/INBOX", "INBOX"},
      {"Inbox", "Inbox"},
      {"Archive.MBOX", "Archive"},
      {"old.mbx", "old"},
      {"mbox", std::nullopt},
      {"x/.sbd/Deep", ".sbd/Deep"},
  };
  for (const auto& [entry, name] : cases) EXPECT_EQ(mailbox_name(entry), name) << entry;
  EXPECT_EQ(strip_box(".mbox"), ".mbox");
  EXPECT_EQ(strip_box("Sent.SBD"), "Sent");
  EXPECT_EQ(strip_box("Notes"), "Notes");
}

TEST(MailFolders, LabelsAndPriorities) {
  // The comma has to go because X-Gmail-Labels separates labels with commas; left in, one folder
  // would read as two labels.
  EXPECT_EQ(label("Work, Projects"), "Work Projects");
  EXPECT_EQ(label("  Inbox/Work\t\tStuff "), "Inbox/Work Stuff");
  // The last part of the path decides, whatever the case: inboxes rank 0, sent, drafts and outbox
  // folders rank 2, and the others, or no path at all, rank 1.
  const std::pair<std::optional<std::string>, int> cases[] = {
      {"INBOX", 0}, {"Local/Inbox", 0}, {"Sent Messages", 2}, {"Gmail/Sent Mail", 2}, {"Drafts", 2},
      {"Outbox", 2}, {"Sent Items", 2}, {"Work", 1}, {std::nullopt, 1}};
  for (const auto& [path, rank] : cases) EXPECT_EQ(priority(path), rank) << path.value_or("(none)");
}

TEST(MailFolders, AccountIsTheFirstAddressOfTheFirstHeaderBlock) {
  struct Case {
    std::string head;
    bool sent;
    std::optional<std::string> account;
  };
  // In received mail Delivered-To wins even when it stands after To, while sent mail gives the
  // address in From. Folded lines are joined and the address is lower-cased. The search ends at
  // the first blank line, so text in a body can't name the account.
  const std::vector<Case> cases = {
      {"From - Mon Jan  1 10:00:00 2024\nFrom: shop@x.example\nTo: me@home.example\nDelivered-To: Owner@Home.Example\n\n"
       "Delivered-To: late@x.example\n",
       false, "owner@home.example"},
      {"X-Original-To: a@b.example\nTo: c@d.example\n", false, "a@b.example"},
      {"To: Me\n <me@folded.example>\nFrom: f@x.example\n", false, "me@folded.example"},
      {"To: Me <me@x.example>\r\nFrom: Owner <owner@x.example>\r\n\r\n", true, "owner@x.example"},
      {"To: nobody\nFrom: also nobody\n", false, std::nullopt},
      {"Subject: x\n\nTo: after@the.block\n", false, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(account_in(c.head, c.sent), c.account) << c.head;
}

TEST(MailFolders, EnvelopesMayHaveADashForSender) {
  EXPECT_TRUE(is_envelope("From - Mon Jan  1 10:00:00 2024"));
  EXPECT_TRUE(is_envelope("From a@b.c Mon Jan  1 10:00:00 2024"));
  EXPECT_FALSE(is_envelope("From -x Mon Jan  1 10:00:00 2024"));
  // The year is missing, so the line is ordinary text and must not start a message.
  EXPECT_FALSE(is_envelope("From - Mon Jan  1 10:00:00"));
}

// Runs a text through Labelled and gives back all that comes out. The first head bytes are handed
// over directly and the others come from a source that gives step bytes at a time.
std::string labelled(const std::string& text, std::optional<std::string> label, std::size_t head, std::size_t step) {
  // The min is needed because substr throws when its start lies past the end, as it would for head
  // 1000.
  Trickle rest(text.substr(std::min(head, text.size())), step);
  Labelled reader(text.substr(0, head), head < text.size() ? &rest : nullptr, std::move(label));
  std::string out;
  // Smaller than any envelope line, so one line takes several reads and the reader must remember
  // where it was.
  char buffer[5];
  for (;;) {
    auto got = reader.read(buffer, sizeof buffer);
    EXPECT_TRUE(got);
    if (!got || *got == 0) break;
    out.append(buffer, *got);
  }
  return out;
}

TEST(MailFolders, TheReaderGivesEveryMessageAPlainSeparatorAndItsLabel) {
  const std::string envelope = "From MAILER-DAEMON Thu Jan 01 00:00:00 1970";
  struct Case {
    std::string name;
    std::string in;
    std::optional<std::string> label;
    std::string out;
  };
  // Blank lines and a byte order mark at the start are dropped, and an added envelope takes the
  // line ending of the input. An envelope after a line of spaces gets a truly empty line before
  // it; one straight after a header line is content and stays. The mark is a literal of its own
  // because the A after it would be read as part of the hex escape.
  const std::vector<Case> cases = {
      {"dash envelopes", "\n\nFrom - Mon Jan  1 10:00:00 2024\nA: 1\n\nx\n\nFrom - Tue Jan  2 10:00:00 2024\nA: 2\n",
       "Inbox/Work",
       envelope + "\nX-Gmail-Labels: Inbox/Work\nA: 1\n\nx\n\n" + envelope + "\nX-Gmail-Labels: Inbox/Work\nA: 2\n"},
      {"a mailbox without an envelope", "\xEF\xBB\xBF" "A: 1\r\n\r\nbody\r\n", std::nullopt,
       envelope + "\r\nA: 1\r\n\r\nbody\r\n"},
      {"an envelope after a line of spaces", "From - Mon Jan  1 10:00:00 2024\nA: 1\n  \nFrom - Mon Jan  1 10:00:00 2024\nA: 2",
       std::nullopt, envelope + "\nA: 1\n  \n\n" + envelope + "\nA: 2"},
      {"an envelope not after a blank line stays", "From - Mon Jan  1 10:00:00 2024\nA: 1\nFrom - Mon Jan  1 10:00:00 2024\n",
       std::nullopt, envelope + "\nA: 1\nFrom - Mon Jan  1 10:00:00 2024\n"},
      {"only white space", " \n\t\n", "Inbox", ""},
  };
  for (const auto& c : cases) {
    // 0 leaves all input to the source, 3 cuts inside the first lines or just after the byte order
    // mark, and 1000 covers the whole text, so there is no source.
    for (std::size_t head : {std::size_t{0}, std::size_t{3}, std::size_t{1000}}) {
      for (std::size_t step : {std::size_t{1}, std::size_t{64}}) {
        EXPECT_EQ(labelled(c.in, c.label, head, step), c.out) << c.name << " head " << head << " step " << step;
      }
    }
  }
}

TEST(MailFolders, TheSplitterCutsWhatTheReaderGives) {
  const std::string text =
      "From - Mon Jan  1 10:00:00 2024\nA: 1\n\nx\n  \nFrom - Tue Jan  2 10:00:00 2024\nA: 2\n\ny\n";
  Trickle rest(text, 7);
  Labelled reader("", &rest, std::string("Box"));
  ingest::mbox::Splitter splitter(reader);
  std::vector<std::string> messages;
  // The outer result is false on an error and ends the loop; an empty inner value means there are
  // no more messages.
  while (auto next = splitter.next()) {
    if (!*next) break;
    messages.emplace_back((*next)->bytes);
  }
  // The envelopes are gone and the label leads each message. The first ends in one more line break
  // than its input, from the empty line added after the line of spaces.
  EXPECT_EQ(messages, (std::vector<std::string>{"X-Gmail-Labels: Box\nA: 1\n\nx\n  \n\n", "X-Gmail-Labels: Box\nA: 2\n\ny\n"}));
}

}  // namespace
}  // namespace pemrik_core::testing
