/*
 * Turns a picked mail folder or archive into filed emails. The import sorts entry names into
 * mailboxes and loose .eml files, then streams each mailbox through a reader that rewrites its
 * envelope lines into one fixed separator plus a label header, which the mbox splitter then cuts
 * into messages. Loose emails go one by one through a single shared filer after the mailboxes. One
 * owner's account serves the whole import: it is settled by the first message start that needs it,
 * so the order in which mailboxes are visited matters.
 */
#include "pemrik_core/ingest/mail.hpp"

#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/mbox.hpp"
#include "pemrik_core/ingest/read/fixed_pattern.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <tuple>
#include <vector>

namespace pemrik_core::ingest::mail {
namespace {

constexpr std::string_view kNotAnExport =
    "this doesn't look like a mailbox export: pick the folder Apple Mail's Export Mailbox saved, a Thunderbird "
    "mail folder, or a .mbox file";
// Has the seven words that `looks_like_separator` asks for, with MAILER-DAEMON standing where it
// would otherwise want an "@".
constexpr std::string_view kEnvelope = "From MAILER-DAEMON Thu Jan 01 00:00:00 1970";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// How much of a mailbox's start tells whether it is one and whose it is.
constexpr std::size_t kHead = 65'536;
constexpr std::size_t kChunk = 8192;

// Files that sit beside mailboxes in mail folders and exports and are no mailboxes.
constexpr std::array<std::string_view, 32> kNotMailboxes = {
    "msf", "plist", "dat",  "json", "jsonlz4", "mozlz4", "sqlite", "sqlite-wal", "sqlite-shm", "db", "html",
    "htm", "js",    "css",  "xml",  "rdf",     "txt",    "md",     "csv",        "log",        "ini", "lock",
    "png", "jpg",   "jpeg", "gif",  "pdf",     "zip",    "emlx",   "toc",        "bak",        "tmp"};

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '\v'; }
bool all_space(std::string_view text) { return std::all_of(text.begin(), text.end(), is_ascii_space); }

using unicode::ascii_lower;

// `name` is absent for a bare file called mbox. `explicit_box` is set when the file name itself
// claims to be a mailbox: such an entry is filed whatever its first line is and gets a warning
// when it can't be read, while other entries must open with "From " and are passed over silently.
struct Mailbox {
  std::optional<std::string> name;
  std::string entry;
  bool explicit_box = false;
};

// One report added to the import's: the counts summed, its warnings under the mailbox's name.
void add(filing::Report& into, const filing::Report& from, std::string_view name) {
  into.add_counts(from);
  // Email numbers start again at 1 in each mailbox, so "email #3: ..." only makes sense with the
  // mailbox's name before it.
  for (const auto& warning : from.warnings) into.warnings.push_back(fmt::format("{}: {}", name, warning));
}

// Up to the first 64 KiB of a stream; `ended` tells whether that was all of it.
Result<std::string> read_head(filing::archive::Reader& reader, bool& ended) {
  std::string head(kHead, '\0');
  std::size_t filled = 0;
  ended = false;
  // A reader may give fewer bytes than asked for, so only a read of 0 means the end. A mailbox of
  // exactly 64 KiB leaves `ended` false, and the next read finds the end.
  while (filled < head.size()) {
    auto got = reader.read(head.data() + filled, head.size() - filled);
    if (!got) return fail(got.error());
    if (*got == 0) {
      ended = true;
      break;
    }
    filled += *got;
  }
  head.resize(filled);
  return head;
}

}  // namespace

bool is_envelope(std::string_view line) {
  // "From - Mon Jan  1 ..." is read as if its sender were MAILER-DAEMON.
  std::size_t at = 0;
  while (at < line.size() && !is_ascii_space(line[at])) ++at;
  // For "From - Mon Jan 1 10:00:00 2024" `at` is 4 and `sender` is 5. The dash must stand alone,
  // so "From -x ..." is not rewritten; here the line is tested as "From MAILER-DAEMON Mon Jan 1
  // 10:00:00 2024".
  std::size_t sender = at;
  while (sender < line.size() && is_ascii_space(line[sender])) ++sender;
  if (line.substr(0, at) == "From" && line.substr(sender).starts_with("-") &&
      (sender + 1 == line.size() || is_ascii_space(line[sender + 1])))
    return mbox::looks_like_separator(std::string(line.substr(0, sender)) + "MAILER-DAEMON" +
                                      std::string(line.substr(sender + 1)));
  return mbox::looks_like_separator(line);
}

std::string strip_box(std::string_view name) {
  // ASCII lowering keeps the length, so the sizes also fit the name as given. The size checks
  // leave a name that is nothing but ".mbox" or ".sbd" as it is, rather than making it empty.
  const std::string lower = ascii_lower(name);
  if (lower.size() > 5 && lower.ends_with(".mbox")) return std::string(name.substr(0, name.size() - 5));
  if (lower.size() > 4 && (lower.ends_with(".mbx") || lower.ends_with(".sbd")))
    return std::string(name.substr(0, name.size() - 4));
  return std::string(name);
}

// Walks from the file name upwards for as long as the folders are mail folders. "Local
// Folders/Inbox.sbd/Work" collects Work, then Inbox, stops at "Local Folders" and comes out as
// "Inbox/Work". In "Export/Inbox.mbox/mbox" the last name adds nothing, so the result is "Inbox".
std::optional<std::string> mailbox_name(std::string_view entry) {
  std::vector<std::string_view> names;
  std::size_t start = 0;
  for (;;) {
    const auto slash = entry.find('/', start);
    // Without a further slash the count is huge, and `substr` cuts it to the rest of the entry.
    names.push_back(entry.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  std::vector<std::string> added;
  if (ascii_lower(names.back()) != "mbox") added.push_back(strip_box(names.back()));
  // The test lowers `i` before the body runs, so the first folder looked at is the one just above
  // the file, and a lone file name skips the loop.
  for (std::size_t i = names.size() - 1; i-- > 0;) {
    const std::string lower = ascii_lower(names[i]);
    if (!lower.ends_with(".mbox") && !lower.ends_with(".sbd")) break;
    added.push_back(strip_box(names[i]));
  }
  if (added.empty()) return std::nullopt;
  std::string out;
  for (auto it = added.rbegin(); it != added.rend(); ++it) {
    if (!out.empty()) out += '/';
    out += *it;
  }
  return out;
}

// Gmail's label header separates labels with commas, so a comma left in would split one mailbox's
// path into two labels. "Work, old/Bills" becomes "Work old/Bills"; slashes stay.
std::string label(std::string_view path) {
  std::string commas(path);
  std::replace(commas.begin(), commas.end(), ',', ' ');
  std::string out;
  for (const auto& word : unicode::split_white_space(commas)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

// Only the last name of the path counts: "Inbox/Work" is 1, not 0. The import sorts by this
// number, and it also decides whether the owner is looked for as a recipient or as the sender.
int priority(const std::optional<std::string>& path) {
  if (!path) return 1;
  const auto slash = path->rfind('/');
  const std::string last = unicode::lower(slash == std::string::npos ? *path : path->substr(slash + 1));
  if (last == "inbox") return 0;
  for (std::string_view sent : {"sent", "drafts", "outbox", "sent mail", "sent items", "sent messages"})
    if (last == sent) return 2;
  return 1;
}

std::optional<std::string> account_in(std::string_view head, bool sent) {
  static const FixedPattern kAddress("[A-Za-z0-9._%+'-]+@[A-Za-z0-9-]+(?:\\.[A-Za-z0-9-]+)*\\.[A-Za-z]{2,}");
  head = head.substr(0, kHead);
  const auto plain = head.find("\n\n"), crlf = head.find("\r\n\r\n");
  // With neither kind of blank line present both positions are `npos`, and the whole head is
  // searched.
  head = head.substr(0, std::min(plain, crlf));
  const std::string text = unicode::valid_utf8(head);
  std::vector<std::pair<std::string, std::string>> headers;
  for (const auto line : unicode::split_lines(text)) {
    if (line.starts_with("From ") && headers.empty()) continue;
    // A folded header goes on in lines that begin with white space; they are joined to the value
    // before them, so an address on the second line of a long To is still found.
    if (line.starts_with(" ") || line.starts_with("\t")) {
      if (!headers.empty()) {
        headers.back().second += ' ';
        headers.back().second += unicode::ascii_trim(line);
      }
      continue;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    headers.emplace_back(ascii_lower(unicode::ascii_trim(line.substr(0, colon))), std::string(unicode::ascii_trim(line.substr(colon + 1))));
  }
  static constexpr std::array<std::string_view, 4> kReceived = {"delivered-to", "x-original-to", "to", "from"};
  // In sent mail the recipients are other people, so only the last entry, "from", is kept.
  const auto names = sent ? std::span(kReceived).subspan(3) : std::span(kReceived);
  // The outer loop runs over the wanted names, so their order wins over the order in the message:
  // a Delivered-To below a To is still taken first. A header without an address falls through to
  // the next one.
  for (const auto name : names) {
    for (const auto& [header, value] : headers) {
      if (header != name) continue;
      if (const auto match = kAddress.find(value)) return ascii_lower(match->group(value, 0));
    }
  }
  return std::nullopt;
}

// --- the reader ----------------------------------------------------------------------------

Labelled::Labelled(std::string head, filing::archive::Reader* rest, std::optional<std::string> label)
    : head_(std::move(head)), rest_(rest), buffer_(new char[kChunk]), label_(std::move(label)) {}

Labelled::~Labelled() = default;

// The view points into `head_` or `buffer_` and lasts only until the next call. A piece may end
// without a line feed at the limit, at the end of the head or at the end of a chunk, so the caller
// has to join pieces into a line.
Result<std::string_view> Labelled::take(std::size_t limit) {
  const auto cut = [&](std::string_view from) {
    from = from.substr(0, limit);
    const auto newline = from.find('\n');
    return newline == std::string_view::npos ? from : from.substr(0, newline + 1);
  };
  if (head_at_ < head_.size()) {
    const auto piece = cut(std::string_view(head_).substr(head_at_));
    head_at_ += piece.size();
    return piece;
  }
  if (!head_.empty()) {
    // The start is used up; what it held was copied by the caller before this call.
    std::string().swap(head_);
    head_at_ = 0;
  }
  if (rest_ == nullptr || ended_) return std::string_view();
  if (position_ == filled_) {
    auto got = rest_->read(buffer_.get(), kChunk);
    if (!got) return fail(got.error());
    if (*got == 0) {
      // Remembered, so that `rest_` is not read again after its end.
      ended_ = true;
      return std::string_view();
    }
    position_ = 0;
    filled_ = *got;
  }
  const auto piece = cut(std::string_view(buffer_.get() + position_, filled_ - position_));
  position_ += piece.size();
  return piece;
}

// Makes the output for one input line, or for one piece of a very long line. `out_` is left empty
// only at the end of the mailbox, which `read` relies on to report the end.
Status Labelled::produce() {
  out_.clear();
  out_at_ = 0;
  while (out_.empty()) {
    if (in_long_line_) {
      // The rest of a line too long to hold passes through as it is.
      auto piece = take(kChunk);
      if (!piece) return fail(piece.error());
      if (piece->empty()) return {};
      out_.assign(*piece);
      // Blankness is gathered over all the pieces, since the line after this one may be an
      // envelope only if the whole long line was white space.
      long_line_blank_ = long_line_blank_ && all_space(*piece);
      if (piece->back() == '\n') {
        in_long_line_ = false;
        previous_blank_ = long_line_blank_;
        previous_empty_ = false;
      }
      return {};
    }
    line_.clear();
    // Stops at a line feed or at 64 KiB, whichever comes first, which bounds the memory a single
    // line can take.
    while (line_.size() < kHead && (line_.empty() || line_.back() != '\n')) {
      auto piece = take(kHead - line_.size());
      if (!piece) return fail(piece.error());
      if (piece->empty()) break;
      line_ += *piece;
    }
    if (line_.empty()) return {};
    if (first_) {
      first_ = false;
      if (line_.starts_with(kByteOrderMark)) line_.erase(0, kByteOrderMark.size());
    }
    in_long_line_ = line_.back() != '\n' && line_.size() >= kHead;
    const bool blank = all_space(line_);
    // Goes round again with `out_` still empty; returning here would look like the end of the
    // mailbox.
    if (!seen_text_ && blank && !in_long_line_) continue;
    std::string_view bare = line_;
    if (bare.ends_with("\n")) bare.remove_suffix(1);
    // `previous_blank_` starts out true, so an envelope on the very first line counts. A "From
    // ..." line in the middle of a paragraph has text before it and passes through as text.
    const bool envelope = previous_blank_ && !in_long_line_ && is_envelope(bare);
    // The first line with text gets a separator even when it is no envelope, so a mailbox that
    // starts straight with "Subject: hi" still opens properly; that line itself is kept below.
    if (envelope || !seen_text_) {
      const std::string_view ending = line_.size() > 1 && line_.ends_with("\r\n") ? "\r\n" : "\n";
      // The splitter counts only an empty line as the blank line before a separator.
      if (seen_text_ && !previous_empty_) out_ += '\n';
      out_ += kEnvelope;
      out_ += ending;
      if (label_) {
        out_ += "X-Gmail-Labels: ";
        out_ += *label_;
        out_ += ending;
      }
    }
    seen_text_ = true;
    // A real envelope is dropped, as the fixed separator has taken its place.
    if (!envelope) out_ += line_;
    long_line_blank_ = blank;
    previous_blank_ = blank && !in_long_line_;
    previous_empty_ = !in_long_line_ && (line_ == "\n" || line_ == "\r\n");
  }
  return {};
}

// Gives at most what is left of one produced line, so a short count is normal and 0 means the end,
// or a `size` of 0.
Result<std::size_t> Labelled::read(char* into, std::size_t size) {
  if (size == 0) return 0;
  if (out_at_ == out_.size()) {
    if (auto made = produce(); !made) return fail(made.error());
    if (out_.empty()) return 0;
  }
  const std::size_t n = std::min(size, out_.size() - out_at_);
  std::memcpy(into, out_.data() + out_at_, n);
  out_at_ += n;
  return n;
}

// --- the connector ---------------------------------------------------------------------------

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target) {
  std::vector<Mailbox> mailboxes;
  std::vector<std::string> loose;
  for (const auto& entry : picked.names()) {
    bool hidden = false;
    std::size_t start = 0;
    for (;;) {
      const auto slash = entry.find('/', start);
      const std::string_view name = std::string_view(entry).substr(start, slash - start);
      // One hidden folder anywhere in the path is enough to leave the entry out.
      hidden = hidden || name.starts_with(".") || name == "__MACOSX";
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    if (hidden) continue;
    const std::string last = ascii_lower(filing::archive::file_name(entry));
    const auto dot = last.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : last.substr(dot + 1);
    if (extension == "eml") {
      loose.push_back(entry);
      continue;
    }
    const bool explicit_box = last == "mbox" || extension == "mbox" || extension == "mbx";
    if (!explicit_box) {
      if (last == "table_of_contents") continue;
      // Only listed endings are refused by name. "Inbox.msf" goes, while "Archive.2023" stays a
      // candidate and is judged by its first bytes when it is opened.
      if (dot != std::string::npos &&
          std::find(kNotMailboxes.begin(), kNotMailboxes.end(), extension) != kNotMailboxes.end())
        continue;
    }
    mailboxes.push_back(Mailbox{mailbox_name(entry), entry, explicit_box});
  }
  // Inboxes come first because the first mailbox with content settles the account, and received
  // mail names the owner in its delivery headers. Name and entry break ties, which keeps the order
  // independent of the archive's own.
  std::sort(mailboxes.begin(), mailboxes.end(), [](const Mailbox& a, const Mailbox& b) {
    return std::forward_as_tuple(priority(a.name), a.name, a.entry) <
           std::forward_as_tuple(priority(b.name), b.name, b.entry);
  });
  std::sort(loose.begin(), loose.end());

  filing::Report report;
  bool found = false;
  std::optional<std::string> account;
  // Looks at the bytes only on the first call; later calls return the same account whatever they
  // are given.
  const auto decide = [&](std::string_view bytes, bool sent) -> const std::string& {
    if (!account) account = filing::account(target, account_in(bytes, sent));
    return *account;
  };

  for (const auto& mailbox : mailboxes) {
    const std::string shown = mailbox.name.value_or(mailbox.entry);
    // A filing failure has to end the import, but an error returned from the callback would become
    // at most a warning below. It is therefore kept here while the callback returns normally.
    std::optional<Error> fatal;
    auto streamed = picked.stream(mailbox.entry, [&](filing::archive::Reader& reader) -> Result<bool> {
      bool ended = false;
      auto head = read_head(reader, ended);
      if (!head) return fail(head.error());
      std::string_view start = *head;
      if (start.starts_with(kByteOrderMark)) start.remove_prefix(kByteOrderMark.size());
      if (!mailbox.explicit_box && !start.starts_with("From ")) return false;
      // Set before the check for emptiness, so an export holding only an empty Inbox.mbox gives an
      // empty report rather than an error.
      found = true;
      if (ended && all_space(*head)) return true;
      // Must come before the head is moved into `labelled`, since the owner is read from those
      // bytes.
      const std::string& owner = decide(*head, priority(mailbox.name) == 2);
      std::optional<std::string> tag;
      if (mailbox.name) {
        if (auto text = label(*mailbox.name); !text.empty()) tag = std::move(text);
      }
      // The head has already been taken from the reader, so it is handed over to be read first;
      // when it was the whole mailbox there is nothing left to read after it.
      Labelled labelled(std::move(*head), ended ? nullptr : &reader, std::move(tag));
      auto filed = mbox::import_mbox_from(drive, labelled, "mail", target.vault, owner);
      if (!filed) {
        fatal = filed.error();
        return true;
      }
      add(report, *filed, shown);
      return true;
    });
    if (fatal) return fail(*fatal);
    if (!streamed && mailbox.explicit_box)
      report.warnings.push_back(fmt::format("{}: {}", mailbox.entry, streamed.error().message()));
  }

  std::optional<mbox::EmailImporter> filer;
  for (const auto& entry : loose) {
    // Checked before reading, so an oversized email is never loaded into memory.
    if (auto size = picked.size(entry); size && *size > mbox::kMaxMessage) {
      found = true;
      report.warnings.push_back(fmt::format("{}: the email is over 256 MB, so it was left out", entry));
      continue;
    }
    auto bytes = picked.read(entry);
    if (!bytes) {
      report.warnings.push_back(fmt::format("{}: {}", entry, bytes.error().message()));
      continue;
    }
    found = true;
    const std::string_view folder = filing::archive::file_name(filing::archive::parent(entry));
    // Opened at the first email that could be read and shared by the rest; an import without loose
    // emails opens none here.
    if (!filer) {
      auto opened = mbox::EmailImporter::open_for(drive, "mail", target.vault, decide(*bytes, false));
      if (!opened) return fail(opened.error());
      filer.emplace(std::move(*opened));
    }
    // The label is the name of the folder directly above: "Export/Work.mbox/1.eml" gets "Work". It
    // goes in front as the first header, after the account was looked up in the bytes as they
    // came.
    if (!folder.empty()) bytes->insert(0, fmt::format("X-Gmail-Labels: {}\r\n", label(strip_box(folder))));
    auto filed = mbox::import_message(*filer, *bytes, report);
    if (filed) continue;
    // A closed drive would fail every later email too, so it ends the import; other failures cost
    // only the one email.
    if (filed.error().is<error::Closed>()) return fail(filed.error());
    report.warnings.push_back(fmt::format("{}: {}", entry, filed.error().message()));
  }
  if (filer) {
    // These emails are filed singly, and the state is saved once, after the last of them.
    if (auto saved = filer->save(); !saved) return fail(saved.error());
  }
  if (!found) return fail(error::Import{std::string(kNotAnExport)});
  return report;
}

}  // namespace pemrik_core::ingest::mail
