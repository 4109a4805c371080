/*
 * Reads a file's bytes up to the document cap, refuses binary content and gives text, decoding
 * only where the bytes are not already clean UTF-8. One way starts from a walked candidate and may
 * read its extracted text instead; the others open a name below a folder's descriptor. The last of
 * these works in two steps on buffers shared by the whole thread: the bytes are read first, then
 * `check_opened` settles what the text is. A release guard travels with the result and frees
 * buffers that grew large.
 */
#include "pemrik_core/recall/file_text.hpp"

#include "pemrik_core/extract/budget.hpp"
#include "pemrik_core/extract/encoding.hpp"
#include "pemrik_core/extract/kind.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/walk/text_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pemrik_core::recall {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";  // a byte-order mark

}  // namespace

std::optional<std::string> passage_text(const Drive& drive, const disk::WalkItem& candidate, bool text_in_place) {
  std::filesystem::path file = candidate.real;
  if (!text_in_place) {
    auto target = walk::text_target_with(drive, candidate.path, candidate.real, false);
    if (!target) return std::nullopt;
    file = std::move(target->file);
  }
  auto read = disk::read_start(drive.disk(), file, extract::kMaxDocument);
  if (!read) return std::nullopt;
  std::string& bytes = *read;
  const auto kind = extract::classify(candidate.real);
  // The kind is that of the candidate's own path, even where `file` is another one. Kinds other
  // than these two skip the binary test.
  if ((kind == extract::FileKind::PlainText || kind == extract::FileKind::Unknown) && extract::is_binary(bytes))
    return std::nullopt;
  return extract::decode_text(std::move(bytes));
}

namespace {

// Whether bytes read are their own text, as decoding would give it (well-formed UTF-8
// without a byte-order mark), and then whether a character past Latin-1 is in them.
std::optional<bool> as_read(std::string_view read) {
  const unicode::Utf8Prefix checked = unicode::utf8_prefix(read);
  // A shorter prefix means ill-formed bytes, and a byte-order mark would be left in the text;
  // either way decoding has to run.
  if (checked.length != read.size() || read.starts_with(kUtf8Mark)) return std::nullopt;
  return checked.past_latin1;
}

}  // namespace

std::optional<NamedText> passage_text_at(int folder, std::string_view name) {
  // Without O_NONBLOCK, opening a pipe with no writer would wait; O_NOCTTY keeps a terminal from
  // becoming the process's own.
  auto opened = files::open_name_at(folder, name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!opened) return std::nullopt;
  struct stat info {};
  if (::fstat(opened->get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  auto read = files::read_opened(opened->get(), extract::kMaxDocument, info);
  if (!read || extract::is_binary(*read)) return std::nullopt;
  if (const auto past_latin1 = as_read(*read))
    return NamedText{std::move(*read), disk::Metadata::from(info), *past_latin1};
  // Decoded text is not scanned again, so `past_latin1` keeps its cautious default of true.
  return NamedText{extract::decode_text(std::move(*read)), disk::Metadata::from(info)};
}

std::optional<disk::Metadata> OpenedText::metadata() const {
  struct stat info {};
  if (::fstat(opened.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return disk::Metadata::from(info);
}

namespace {

// The thread's buffers for `passage_bytes_opened` and `check_opened`: they keep their room from file to file, up
// to a few ordinary files' worth.
constexpr std::size_t kFirstRead = 65'536, kKeptRoom = 16 * kFirstRead;
thread_local std::string opened_buffer, opened_decoded;

}  // namespace

OpenedText::Release::~Release() {
  if (!armed) return;
  // The buffer's size is its room, since reading only ever grows it. Up to 16 × 65,536 = 1,048,576
  // bytes stay; beyond that the swap frees the memory, which clearing would not.
  if (opened_buffer.size() > kKeptRoom) std::string().swap(opened_buffer);
  if (opened_decoded.capacity() > kKeptRoom) std::string().swap(opened_decoded);
}

std::optional<OpenedText> passage_bytes_opened(int folder, std::string_view name, bool short_is_end) {
  auto opened = files::open_name_at(folder, name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!opened) return std::nullopt;
  OpenedText::Release release;  // handed to the text read, else let go here
  std::string& buffer = opened_buffer;
  // Never shrunk between files, so bytes of an earlier file may remain past `filled`; only the
  // first `filled` bytes are this file's.
  if (buffer.size() < kFirstRead) buffer.resize(kFirstRead);
  std::size_t filled = 0;
  for (;;) {
    if (filled == buffer.size()) {
      // A longer file is cut at the cap, not refused.
      if (filled >= extract::kMaxDocument) break;
      buffer.resize(std::min<std::size_t>(extract::kMaxDocument, 2 * buffer.size()));
    }
    const std::size_t asked = buffer.size() - filled;
    const ssize_t got = ::read(opened->get(), buffer.data() + filled, asked);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
    // Saves the extra read that would return 0. Elsewhere a short read may come mid-file, so the
    // loop goes on until that 0.
    if (short_is_end && static_cast<std::size_t>(got) < asked) break;
  }
  const std::string_view read(buffer.data(), filled);
  if (extract::is_binary(read)) return std::nullopt;
  // Moving the guard disarms the local one, so the buffer the view points into outlives this call.
  return OpenedText{std::move(*opened), read, true, std::move(release)};
}

bool check_opened(OpenedText& opened) {
  if (const auto past_latin1 = as_read(opened.text)) {
    opened.past_latin1 = *past_latin1;
    return true;
  }
  // The view now points into the other buffer, so offsets taken in the bytes as read no longer
  // hold; the false result tells the caller so.
  opened_decoded = extract::decode_text(opened.text);
  opened.text = opened_decoded;
  opened.past_latin1 = true;
  return false;
}

}  // namespace pemrik_core::recall
