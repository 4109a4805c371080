// The `mail` connector: the mailboxes of a Thunderbird profile, the folder Apple Mail's Export
// Mailbox saves, any .mbox file and loose .eml files, filed through the mail filer under the
// service folder "mail" with each mailbox's path as its label. Every mailbox is streamed, so
// a mailbox of any size is read one message at a time.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/report.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_core::ingest::mail {

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target);

// An mbox envelope line: a separator, whose sender may also be "-" (as Thunderbird writes).
bool is_envelope(std::string_view line);
// The mailbox path an entry names ("Local Folders/Inbox.sbd/Work" is Inbox/Work); absent for
// a bare file named mbox.
std::optional<std::string> mailbox_name(std::string_view entry);
// The name without a ".mbox", ".mbx" or ".sbd" ending.
std::string strip_box(std::string_view name);
// A mailbox path as one label: commas become spaces, white space runs one space, trimmed.
std::string label(std::string_view path);
// 0 for an inbox, 2 for sent mail, drafts and outboxes, 1 for the rest.
int priority(const std::optional<std::string>& path);
// The owner's address in the first header block of a mailbox's start: delivered-to,
// x-original-to, to, then from (only from in sent mail), in lower case.
std::optional<std::string> account_in(std::string_view head, bool sent);

// Reads one mailbox for the splitter: every envelope line (after a blank line) and the first
// line that holds anything become the plain separator "From MAILER-DAEMON Thu Jan 01 00:00:00
// 1970", followed by "X-Gmail-Labels: {label}" when there is a label; leading blank lines and a
// byte-order mark go. `head` is the start of the mailbox, already read from `rest`.
class Labelled final : public filing::archive::Reader {
public:
  Labelled(std::string head, filing::archive::Reader* rest, std::optional<std::string> label);
  ~Labelled() override;
  Labelled(const Labelled&) = delete;
  Labelled& operator=(const Labelled&) = delete;

  Result<std::size_t> read(char* into, std::size_t size) override;

private:
  // The next input byte run up to and including a line feed, at most `limit` bytes; empty at
  // the end of the mailbox.
  Result<std::string_view> take(std::size_t limit);
  Status produce();

  std::string head_;
  std::size_t head_at_ = 0;
  filing::archive::Reader* rest_;
  std::unique_ptr<char[]> buffer_;
  std::size_t position_ = 0, filled_ = 0;
  bool ended_ = false;
  std::optional<std::string> label_;
  std::string out_;
  std::size_t out_at_ = 0;
  std::string line_;
  bool seen_text_ = false, previous_blank_ = true, previous_empty_ = true, first_ = true;
  bool in_long_line_ = false, long_line_blank_ = true;
};

}  // namespace pemrik_core::ingest::mail
