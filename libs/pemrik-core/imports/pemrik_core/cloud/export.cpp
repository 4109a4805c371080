/*
 * Writes a drive as one sealed file and restores such a file into a folder. On export the listed
 * rows are packed through libzip callbacks into an unnamed temporary file, which is then read back
 * in chunks, sealed and written out behind a magic and a salt. Import runs the same path
 * backwards: it opens the frames into a temporary archive, unpacks that into a staging folder and
 * publishes the folder last. Both directions number their frames from 0 and end on an empty frame,
 * so the two loops must change together. While an archive is packed, its entries share one read
 * buffer and one progress count, which relies on libzip reading them one after another.
 */
#include "pemrik_core/cloud/export.hpp"

#include "pemrik_core/cloud/pull.hpp"
#include "pemrik_core/cloud/snapshot.hpp"
#include "pemrik_core/cloud_store/links.hpp"
#include "pemrik_core/cloud_store/place.hpp"
#include "pemrik_core/cloud_store/records.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/standins.hpp"

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

namespace pemrik_core::cloud {

namespace fs = std::filesystem;

namespace {

// The largest 32-bit size, 4,294,967,295 bytes. A file of exactly this size still packs; one byte
// more is refused before its entry is added.
constexpr std::uint64_t kLargestEntry = 0xFFFFFFFFull;
// The longest sealed frame that import accepts: one full piece plus what sealing adds to it.
constexpr std::size_t kFrameLimit = cloud_store::kPieceSize + cloud_store::kSealOverhead;
// 1980-01-01 00:00:00 in the zip date format.
constexpr std::uint16_t kFirstDosDate = (1 << 5) | 1;

Error end_of_file() { return Error::io(std::string("failed to fill whole buffer")); }

// An unnamed file in the system's temporary folder; it vanishes when closed.
Result<files::Descriptor> unnamed_file() {
  std::error_code ignored;
  fs::path folder = fs::temp_directory_path(ignored);
  // With an error code given, the lookup answers an empty path on failure instead of throwing.
  if (folder.empty()) folder = "/tmp";
  // O_TMPFILE creates the file without a directory entry, so the unsealed archive never has a name
  // to clean up, even after a crash. A filesystem that cannot do this makes the call fail, and
  // that error is passed on.
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return fail(Error::from_errno(errno));
  return files::Descriptor(fd);
}

// The position of a frame as eight bytes, lowest first: frame 258 gives 02 01 and then six zero
// bytes. Sealing and opening must both pass the same number for the same frame.
std::string frame_number(std::uint64_t i) {
  std::string out(8, '\0');
  for (int b = 0; b < 8; ++b) out[b] = static_cast<char>((i >> (8 * b)) & 0xFF);
  return out;
}

// A write may take fewer bytes than it was offered, so the view shrinks by what was taken until it
// is empty. An interrupted call is simply repeated.
Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(Error::from_errno(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Reads exactly `count` bytes; how many were there before the end.
Result<std::size_t> read_exactly(int fd, char* into, std::size_t count) {
  // Reaching the end early is not an error here: the count comes back short, and the caller
  // decides whether that means a cut-off file or, after the last frame, the expected end.
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::read(fd, into + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(Error::from_errno(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// The zip date and time of a moment, from its UTC fields.
std::pair<std::uint16_t, std::uint16_t> dos_stamp(std::int64_t seconds) {
  std::tm utc{};
  const time_t moment = static_cast<time_t>(seconds);
  // The year has seven bits counted from 1980, so 2107 is the last that fits. A moment outside
  // that span becomes the first zip date instead of wrapping to a wrong year.
  if (::gmtime_r(&moment, &utc) == nullptr || utc.tm_year + 1900 < 1980 || utc.tm_year + 1900 > 2107)
    return {0, kFirstDosDate};
  // Five bits of hours, six of minutes and five of half seconds. 13:45:31 becomes 13 * 2048 + 45 *
  // 32 + 15 = 28079, and since 31 / 2 drops the odd second, it is restored as 13:45:30.
  const auto time = static_cast<std::uint16_t>((utc.tm_hour << 11) | (utc.tm_min << 5) | (utc.tm_sec / 2));
  // 2024-03-15 becomes 44 * 512 + 3 * 32 + 15 = 22639. The C month counts from 0 and the zip month
  // from 1.
  const auto date = static_cast<std::uint16_t>(((utc.tm_year + 1900 - 1980) << 9) | ((utc.tm_mon + 1) << 5) | utc.tm_mday);
  return {time, date};
}

// The moment a zip date and time name, read as UTC; none when they are no real time.
std::optional<std::int64_t> from_dos(std::uint16_t time, std::uint16_t date) {
  // The reverse of dos_stamp: 22639 gives 22639 >> 9 = 44, so 2024, then month 3 and day 15. The
  // bit fields can also hold values no calendar has, such as month 0 or minute 63, so each is
  // checked below.
  const int year = 1980 + (date >> 9), month = (date >> 5) & 15, day = date & 31;
  const int hour = time >> 11, minute = (time >> 5) & 63, second = (time & 31) * 2;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // February 29 passes for 2024 but not for 2023, nor for 2100, which is divisible by 100 and not
  // by 400. Without this check timegm would quietly roll such a day over into March.
  if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return std::nullopt;
  if (hour >= 24 || minute >= 60 || second >= 60) return std::nullopt;
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  // timegm takes the fields as UTC, where mktime would shift them by the local zone of the
  // computer.
  return static_cast<std::int64_t>(::timegm(&fields));
}

// Put together byte by byte, so the result depends neither on the byte order of the machine nor on
// the alignment of the pointer.
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t le64(const unsigned char* p) { return le32(p) | (static_cast<std::uint64_t>(le32(p + 4)) << 32); }

// Reads at an offset without moving the position of the descriptor, which is shared with its
// duplicates. Unlike read_exactly, it counts an early end of the file as failure.
bool read_at(int fd, std::uint64_t offset, unsigned char* into, std::size_t count) {
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::pread(fd, into + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// The zip date and time of every entry as the central directory records them, in its order.
// The zip library turns them into a moment through local time, which an archive dated in
// UTC must not go through. None when the directory cannot be read.
std::optional<std::vector<std::pair<std::uint16_t, std::uint16_t>>> dos_stamps(int fd) {
  struct stat info {};
  // 22 bytes is the length of an end record without a comment, so anything shorter cannot be a zip
  // archive.
  if (::fstat(fd, &info) != 0 || info.st_size < 22) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // The end record may be followed by a comment of up to 65535 bytes, so it must begin somewhere
  // in this tail.
  const std::uint64_t tail_size = std::min<std::uint64_t>(size, 22 + 65535);
  std::vector<unsigned char> tail(tail_size);
  if (!read_at(fd, size - tail_size, tail.data(), tail.size())) return std::nullopt;
  std::optional<std::uint64_t> end;
  // Searches backwards from the last place where a whole record fits, down to and including 0.
  // With a tail of 100 bytes the first place tried is 78, which keeps the fixed fields read below
  // inside the buffer.
  for (std::uint64_t at = tail_size - 22 + 1; at-- > 0;)
    if (le32(&tail[at]) == 0x06054b50) {
      end = at;
      break;
    }
  if (!end) return std::nullopt;
  std::uint64_t count = le16(&tail[*end + 10]);
  std::uint64_t directory_size = le32(&tail[*end + 12]);
  std::uint64_t directory = le32(&tail[*end + 16]);
  const std::uint64_t end_offset = size - tail_size + *end;
  // A field filled with ones says that the real value did not fit and stands in the Zip64 record.
  // The 20-byte locator directly before the end record holds the offset of that record.
  if ((count == 0xFFFF || directory_size == 0xFFFFFFFF || directory == 0xFFFFFFFF) && end_offset >= 20) {
    unsigned char locator[20];
    if (!read_at(fd, end_offset - 20, locator, sizeof locator) || le32(locator) != 0x07064b50) return std::nullopt;
    unsigned char record[56];
    if (!read_at(fd, le64(locator + 8), record, sizeof record) || le32(record) != 0x06064b50) return std::nullopt;
    count = le64(record + 32);
    directory_size = le64(record + 40);
    directory = le64(record + 48);
  }
  // Subtracting only after the first comparison keeps the sum from overflowing. As an entry takes
  // at least 46 bytes, a directory of 920 bytes can list at most 20, which bounds the count before
  // memory is reserved for it.
  if (directory > size || directory_size > size - directory || count > directory_size / 46) return std::nullopt;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> out;
  out.reserve(count);
  std::uint64_t at = directory;
  for (std::uint64_t i = 0; i < count; ++i) {
    unsigned char header[46];
    if (at + 46 > directory + directory_size || !read_at(fd, at, header, sizeof header) || le32(header) != 0x02014b50)
      return std::nullopt;
    out.emplace_back(le16(header + 12), le16(header + 14));
    // The name, the extra field and the comment follow the fixed 46 bytes, and their lengths vary
    // from entry to entry.
    at += 46ull + le16(header + 28) + le16(header + 30) + le16(header + 32);
  }
  return out;
}

// The zip archive's own file: the unnamed temporary file, read and written at offsets.
struct ArchiveFile {
  // Borrowed from the caller: the callback never closes it, because the archive is still read
  // through it after libzip is done.
  int fd = -1;
  std::uint64_t read_at = 0;
  std::uint64_t write_at = 0;
  zip_error_t error{};
};

// A failed fstat counts as an empty file.
std::uint64_t file_size(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// Must follow the failed call directly, since it takes the cause from errno. The -1 it returns is
// how a source callback reports failure to libzip.
zip_int64_t system_failure(zip_error_t& error, int code) {
  zip_error_set(&error, code, errno);
  return -1;
}

// Answers the commands libzip sends for the archive as a whole. Reading and writing keep separate
// positions and use pread and pwrite, so neither disturbs the other or the descriptor's own
// position.
zip_int64_t archive_file(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto& file = *static_cast<ArchiveFile*>(state);
  switch (command) {
    case ZIP_SOURCE_SUPPORTS:
      // libzip learns from this list which commands it may send; the write commands are what make
      // the source usable for a new archive. The -1 ends the list.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE,
                                            ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
                                            ZIP_SOURCE_REMOVE, -1);
    case ZIP_SOURCE_OPEN:
      file.read_at = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      for (;;) {
        const ssize_t n = ::pread(file.fd, data, length, static_cast<off_t>(file.read_at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return system_failure(file.error, ZIP_ER_READ);
        file.read_at += static_cast<std::uint64_t>(n);
        return n;
      }
    }
    // Nothing is left to do: written bytes went straight into the file, and the descriptor and the
    // state belong to the caller.
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
    case ZIP_SOURCE_COMMIT_WRITE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = file_size(file.fd);
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&file.error, data, length);
    case ZIP_SOURCE_SEEK: {
      // Works out the new position from the start, the current place or the end of the file, and
      // fails with the error set when it would fall outside the file.
      const zip_int64_t to = zip_source_seek_compute_offset(file.read_at, file_size(file.fd), data, length, &file.error);
      if (to < 0) return -1;
      file.read_at = static_cast<std::uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(file.read_at);
    // Starting, undoing and removing come to the same thing here, an empty file with writing back
    // at 0.
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
      if (::ftruncate(file.fd, 0) != 0) return system_failure(file.error, ZIP_ER_WRITE);
      file.write_at = 0;
      return 0;
    case ZIP_SOURCE_WRITE: {
      const char* bytes = static_cast<const char*>(data);
      std::uint64_t done = 0;
      // The position moves on only after the whole request is written, so each round adds what is
      // already done to the offset.
      while (done < length) {
        const ssize_t n = ::pwrite(file.fd, bytes + done, length - done, static_cast<off_t>(file.write_at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return system_failure(file.error, ZIP_ER_WRITE);
        done += static_cast<std::uint64_t>(n);
      }
      file.write_at += done;
      return static_cast<zip_int64_t>(done);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
      const zip_int64_t to = zip_source_seek_compute_offset(file.write_at, file_size(file.fd), data, length, &file.error);
      if (to < 0) return -1;
      file.write_at = static_cast<std::uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
      return static_cast<zip_int64_t>(file.write_at);
    default:
      zip_error_set(&file.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// What the packing of every entry shares: progress and the first failure of our own.
struct Packing {
  // The one buffer every entry is read through: the archive is written an entry at a time.
  cloud_store::Bytes chunk;
  // The totals are filled in before packing starts; the entry callbacks then only raise the done
  // counts.
  cloud_store::Progress done;
  cloud_store::ProgressSink progress;
  // libzip reports a failed source only by its own codes, so the real cause is kept here for pack
  // to return.
  std::optional<Error> failure;
  void report() {
    if (progress) progress(done);
  }
};

// One drive file read into its zip entry in chunks of at most 4 MiB while the archive is
// written; at its end the file must still be as it was listed.
struct EntryFile {
  // Not owned; the shared state must outlive the entry.
  Packing* packing = nullptr;
  std::filesystem::path root;  // the drive's, which the file is opened from
  Row row;
  files::Descriptor fd;
  // How much of the held bytes libzip has taken. The buffer is refilled once the two counts are
  // equal.
  std::size_t served = 0;
  std::size_t held = 0;  // bytes of the shared buffer that are this entry's
  zip_error_t error{};

  // Keeps the first cause only, as later failures may just follow from it, and gives libzip a
  // plain read error so that it stops.
  zip_int64_t refuse(Error why) {
    if (!packing->failure) packing->failure = std::move(why);
    zip_error_set(&error, ZIP_ER_READ, 0);
    return -1;
  }
};

zip_int64_t entry_file(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto& entry = *static_cast<EntryFile*>(state);
  switch (command) {
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    case ZIP_SOURCE_OPEN: {
      // From the drive's root, so a link swapped in since the listing is not followed.
      auto opened = cloud_store::open_inside(entry.root, entry.row.real);
      if (!opened) return entry.refuse(opened.error());
      entry.fd = std::move(*opened);
      entry.served = entry.held = 0;
      return 0;
    }
    case ZIP_SOURCE_READ: {
      // The file was already let go at its end, so a further read answers the end again rather
      // than repeating the check and counting the file twice.
      if (!entry.fd) return 0;
      cloud_store::Bytes& chunk = entry.packing->chunk;
      // libzip asks for pieces of its own size, which may be far smaller than a chunk. A 4 MiB
      // chunk asked for in steps of 8192 bytes serves 512 calls before the file is read again.
      if (entry.served == entry.held) {
        if (auto ok = cloud_store::read_chunk(entry.fd.get(), chunk); !ok) return entry.refuse(ok.error());
        entry.served = 0;
        entry.held = chunk.size();
        if (chunk.empty()) {
          // The zip library may close its sources only when the whole archive is written, so
          // the file is let go here, at its end, once what was read is known to be the file
          // as listed.
          struct stat now {};
          // Asked of the open descriptor, before it is closed, so the answer concerns the very
          // file that was read and not whatever its path names by now.
          const bool stated = ::fstat(entry.fd.get(), &now) == 0;
          (void)entry.fd.close();
          if (!stated || static_cast<std::uint64_t>(now.st_ino) != entry.row.metadata.inode ||
              static_cast<std::uint64_t>(now.st_size) != entry.row.metadata.size ||
              now.st_mtim.tv_sec != entry.row.metadata.modified_seconds ||
              now.st_mtim.tv_nsec != entry.row.metadata.modified_nanos)
            return entry.refuse(cloud_store::problem(kChangedDuringExport));
          ++entry.packing->done.files_done;
          entry.packing->report();
          return 0;
        }
        // Counts bytes as read from the drive, before compression, to match the totals taken from
        // the listing.
        entry.packing->done.bytes_done += chunk.size();
        entry.packing->report();
      }
      const std::size_t count = std::min<std::size_t>(length, entry.held - entry.served);
      std::memcpy(data, chunk.data() + entry.served, count);
      entry.served += count;
      return static_cast<zip_int64_t>(count);
    }
    case ZIP_SOURCE_CLOSE:
      (void)entry.fd.close();
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      // The listed size is announced, not the present one; the check at the end of reading catches
      // a file that no longer agrees.
      st->size = entry.row.metadata.size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&entry.error, data, length);
    case ZIP_SOURCE_FREE:
      (void)entry.fd.close();
      return 0;
    default:
      zip_error_set(&entry.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// The message text belongs to the archive, so this must be called before the archive is discarded.
Error zip_failure(zip_t* archive) { return cloud_store::json_error(zip_strerror(archive)); }

// Packs the rows into a zip archive in the unnamed file.
Status pack(const std::vector<Row>& rows, const Drive& drive, int fd, Packing& packing) {
  // The archive's source points at this local, so the archive must be closed or discarded before
  // the function returns.
  ArchiveFile file;
  file.fd = fd;
  zip_error_init(&file.error);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(archive_file, &file, &error);
  if (source == nullptr) return fail(cloud_store::json_error(zip_error_strerror(&error)));
  zip_t* archive = zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    // A failed open leaves the source with the caller; after a successful one the archive owns it.
    zip_source_free(source);
    return fail(cloud_store::json_error(zip_error_strerror(&error)));
  }
  // The entries' sources must live until the archive is closed, when their bytes are read.
  std::vector<std::unique_ptr<EntryFile>> entries;
  // Each failure after the open must leave through here. It drops the archive without writing it,
  // while the entries its sources point at are still alive.
  auto abandon = [&](Error why) -> Status {
    zip_discard(archive);
    return fail(std::move(why));
  };
  for (const auto& row : rows) {
    if (auto ok = cloud_store::no_links(drive.root(), row.real); !ok) return abandon(ok.error());
    zip_int64_t index = -1;
    // Folders keep this fixed first date; only files carry their own time.
    std::pair<std::uint16_t, std::uint16_t> stamp{0, kFirstDosDate};
    if (row.metadata.is_folder()) {
      index = zip_dir_add(archive, row.key.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      if (row.metadata.size > kLargestEntry)
        return abandon(cloud_store::json_error(row.key + " is larger than 4 GB, the most one file of an export can hold"));
      auto entry = std::make_unique<EntryFile>();
      entry->packing = &packing;
      entry->root = drive.root();
      entry->row = row;
      zip_error_init(&entry->error);
      zip_source_t* content = zip_source_function(archive, entry_file, entry.get());
      if (content == nullptr) return abandon(zip_failure(archive));
      index = zip_file_add(archive, row.key.c_str(), content, ZIP_FL_ENC_UTF_8);
      // The archive takes over the content only when the add succeeds, so on failure it is freed
      // here, while the entry it points at still exists.
      if (index < 0) {
        zip_source_free(content);
        return abandon(zip_failure(archive));
      }
      entries.push_back(std::move(entry));
      if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0)
        return abandon(zip_failure(archive));
      stamp = dos_stamp(row.metadata.modified_seconds);
    }
    if (index < 0) return abandon(zip_failure(archive));
    // The stamp is set as raw zip fields, because handing libzip a moment would send it through
    // local time.
    if (zip_file_set_dostime(archive, static_cast<zip_uint64_t>(index), stamp.first, stamp.second, 0) != 0)
      return abandon(zip_failure(archive));
  }
  // The files are opened, read and compressed only now, so a file that changed or cannot be read
  // shows up here. A failed close leaves the archive allocated, and it must still be discarded.
  if (zip_close(archive) != 0) {
    Error why = packing.failure ? *packing.failure : zip_failure(archive);
    return abandon(std::move(why));
  }
  return {};
}

Status export_impl(const Drive& drive, const fs::path& path, bool no_passphrase, const ExportKey& make_key,
                   const cloud_store::ProgressSink& progress, Existing existing) {
  // Held until the function returns, so the lock covers the listing as well as the reading of the
  // files.
  auto guard = standins::lock(drive);
  if (!guard) return fail(guard.error());
  if (auto ok = require_originals(drive); !ok) return ok;
  if (no_passphrase) return fail(cloud_store::problem(kNoPassphrase));
  auto rows = included(drive);
  if (!rows) return fail(rows.error());
  Packing packing;
  packing.progress = progress;
  // The totals are complete before the first report, so progress has a fixed end from the start.
  // Folders count neither as files nor as bytes.
  for (const auto& row : *rows) {
    if (row.metadata.is_folder()) continue;
    ++packing.done.files_total;
    packing.done.bytes_total += row.metadata.size;
  }
  packing.report();

  auto archive = unnamed_file();
  if (!archive) return fail(archive.error());
  if (auto ok = pack(*rows, drive, archive->get(), packing); !ok) return ok;
  if (::lseek(archive->get(), 0, SEEK_SET) != 0) return fail(Error::from_errno(errno));

  // Each export draws a new salt, so the same passphrase gives a different key each time. The slow
  // derivation comes after packing and is not spent on an export that fails there.
  auto salt = cloud_store::random(kExportSaltSize);
  if (!salt) return fail(salt.error());
  auto key = make_key(*salt);
  if (!key) return fail(key.error());
  const fs::path whole = fs::absolute(path).lexically_normal();
  const fs::path folder = whole.parent_path();
  // A path such as exports/ ends without a file name and is refused, as is one without a folder to
  // write in.
  if (whole.filename().empty() || folder.empty()) return fail(cloud_store::problem(kChooseExportFolder));
  auto out = cloud_store::TemporaryFile::beside(folder);
  if (!out) return fail(out.error());
  // The salt is stored unsealed because import needs it to make the key. With the 8-byte magic it
  // fills the first 24 bytes.
  if (auto ok = out->write(std::string(kExportMagic) + *salt); !ok) return ok;
  cloud_store::Bytes chunk;
  // The empty chunk at the end of the archive is sealed and written too, before the loop stops. An
  // archive read in two chunks therefore gives three frames, and import can tell a finished export
  // from one cut off between frames.
  for (std::uint64_t i = 0;; ++i) {
    if (auto ok = cloud_store::read_chunk(archive->get(), chunk); !ok) return ok;
    auto sealed = cloud_store::seal(*key, frame_number(i), chunk);
    if (!sealed) return fail(sealed.error());
    // The length covers the sealed bytes, overhead included, and is written lowest byte first, as
    // le32 reads it.
    const auto n = static_cast<std::uint32_t>(sealed->size());
    const char length[4] = {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                            static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 24) & 0xFF)};
    if (auto ok = out->write({length, 4}); !ok) return ok;
    if (auto ok = out->write(*sealed); !ok) return ok;
    if (chunk.empty()) break;
  }
  if (auto ok = out->flush(); !ok) return ok;
  if (auto ok = existing == Existing::Replace ? out->place(whole) : out->place_new(whole); !ok) {
    const auto* io = ok.error().get_if<error::Io>();
    return fail(cloud_store::problem("Could not save the export: " + (io ? io->code.message() : ok.error().message())));
  }
  return {};
}

// Turns the frames after the salt into the plain archive in the unnamed file.
Status unseal_frames(int in, const cloud_store::Key& key, int archive) {
  cloud_store::Bytes sealed;
  for (std::uint64_t i = 0;; ++i) {
    unsigned char length[4];
    auto got = read_exactly(in, reinterpret_cast<char*>(length), 4);
    // A file that stops where a length is due has lost its closing frame, since a complete export
    // leaves the loop before reading past it.
    if (!got || *got < 4) return fail(cloud_store::problem(kExportIncomplete));
    const std::uint32_t n = le32(length);
    // Even an empty chunk seals to the overhead, so a smaller length is impossible. The upper
    // limit is checked before the buffer grows, which keeps a damaged length from asking for up to
    // 4 GiB.
    if (n < cloud_store::kSealOverhead || n > kFrameLimit) return fail(cloud_store::problem(kExportDamaged));
    sealed.resize(n);
    auto body = read_exactly(in, sealed.data(), n);
    if (!body) return fail(body.error());
    if (*body < n) return fail(end_of_file());
    // A wrong key and altered bytes both show up as a frame that does not open, so one message
    // covers the two.
    auto plain = open(key, frame_number(i), sealed);
    if (!plain) return fail(cloud_store::problem(kWrongPassphrase));
    if (plain->empty()) break;
    if (auto ok = write_all(archive, *plain); !ok) return ok;
  }
  // The empty frame must be the last thing in the file; a single byte after it is enough to refuse
  // the import.
  char extra;
  auto more = read_exactly(in, &extra, 1);
  if (!more) return fail(more.error());
  if (*more != 0) return fail(cloud_store::problem(kExtraData));
  return {};
}

// Lets a unique_ptr close an opened entry on every way out of the loop, before the archive itself
// is discarded.
struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Restores every entry of the archive into the staging folder.
Status unpack(int fd, const fs::path& folder, const cloud_store::ProgressSink& progress) {
  const auto stamps = dos_stamps(fd);
  files::Descriptor copy(::dup(fd));
  if (!copy) return fail(Error::from_errno(errno));
  int code = 0;
  zip_t* archive = zip_fdopen(copy.get(), ZIP_RDONLY, &code);
  if (archive == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const Error why = cloud_store::json_error(zip_error_strerror(&error));
    zip_error_fini(&error);
    return fail(why);
  }
  (void)copy.release();  // the archive's now
  const std::unique_ptr<zip_t, decltype(&zip_discard)> held(archive, &zip_discard);
  const auto count = static_cast<zip_uint64_t>(zip_get_num_entries(archive, 0));
  // Stamps are matched to entries by index, which holds only if both readings found the same
  // number. Otherwise the files are restored without their recorded times.
  const bool dated = stamps && stamps->size() == count;

  cloud_store::Progress done;
  // A first pass only adds up the totals, so the first report already shows the full amount of
  // work.
  for (zip_uint64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, i, 0);
    if (name == nullptr) return fail(zip_failure(archive));
    const std::string_view text = name;
    if (text.ends_with('/') || text.ends_with('\\')) continue;
    zip_stat_t st;
    if (zip_stat_index(archive, i, 0, &st) != 0) return fail(zip_failure(archive));
    ++done.files_total;
    done.bytes_total += st.size;
  }
  auto report = [&] {
    if (progress) progress(done);
  };
  report();

  cloud_store::Bytes chunk;
  for (zip_uint64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, i, 0);
    if (name == nullptr) return fail(zip_failure(archive));
    std::string_view text = name;
    const bool folder_entry = text.ends_with('/') || text.ends_with('\\');
    std::string_view stripped = text;
    while (stripped.ends_with('/')) stripped.remove_suffix(1);
    // The name from the archive is turned into a path under the staging folder before anything is
    // created for it, and a refused name ends the import.
    auto real = cloud_store::restore_path(folder, stripped);
    if (!real) return fail(real.error());
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, i, 0, &system, &attributes) != 0) return fail(zip_failure(archive));
    // For entries made on Unix the upper 16 bits hold the file mode. A link with mode 0xA1FF
    // matches, while a plain file with 0x81A4 leaves only 0x8000 under the mask and passes.
    if (system == ZIP_OPSYS_UNIX && ((attributes >> 16) & 0xA000) == 0xA000) return fail(cloud_store::problem(kExportLinks));
    if (folder_entry) {
      if (auto ok = files::create_folders(*real); !ok) return ok;
      continue;
    }
    if (!real->has_parent_path()) return fail(cloud_store::problem(kInvalidSavedFolder));
    if (auto ok = files::create_folders(real->parent_path()); !ok) return ok;
    zip_stat_t st;
    if (zip_stat_index(archive, i, 0, &st) != 0) return fail(zip_failure(archive));
    auto out = cloud_store::TemporaryFile::create_new(*real);
    if (!out) return fail(out.error());
    std::unique_ptr<zip_file_t, ZipFileClose> entry(zip_fopen_index(archive, i, 0));
    if (!entry) return fail(zip_failure(archive));
    // Never more than the recorded size is read: a small entry cannot unpack into a huge file.
    std::uint64_t left = st.size;
    // An empty entry skips the loop and goes straight to the closing read, but still gets its
    // file.
    while (left > 0) {
      chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(cloud_store::kPieceSize, left)));
      const zip_int64_t n = zip_fread(entry.get(), chunk.data(), chunk.size());
      if (n < 0) return fail(cloud_store::json_error(zip_file_strerror(entry.get())));
      if (n == 0) return fail(cloud_store::json_error(std::string(text) + " is shorter than the archive records"));
      chunk.resize(static_cast<std::size_t>(n));
      if (auto ok = out->write(chunk); !ok) return ok;
      left -= static_cast<std::uint64_t>(n);
      done.bytes_done += static_cast<std::uint64_t>(n);
      report();
    }
    // The end is read once more so that the zip library checks the entry's checksum.
    char after;
    // One byte is asked for where none should be left: 0 means the entry ended as recorded, a
    // positive count means it is longer, and a negative one includes a checksum that does not
    // match.
    const zip_int64_t rest = zip_fread(entry.get(), &after, 1);
    if (rest < 0) return fail(cloud_store::json_error(zip_file_strerror(entry.get())));
    if (rest > 0) return fail(cloud_store::json_error(std::string(text) + " is longer than the archive records"));
    if (dated) {
      if (auto moment = from_dos((*stamps)[i].first, (*stamps)[i].second)) {
        // Set after the last write, since writing would move the modification time to the present.
        if (auto ok = out->set_time(*moment); !ok) return ok;
      }
    }
    if (auto ok = out->flush(); !ok) return ok;
    if (auto ok = out->keep(); !ok) return ok;
    ++done.files_done;
    report();
  }
  return {};
}

}  // namespace

// The iteration count is part of the format: an export made with another count would give a
// different key and could not be opened.
Result<cloud_store::Key> export_key(std::string_view passphrase, std::string_view salt) {
  cloud_store::Key key;
  if (!hash::pbkdf2_sha256(passphrase, salt, kExportIterations, key.bytes))
    return fail(cloud_store::problem(cloud_store::kNoDerivation));
  return key;
}

Status export_drive(const Drive& drive, const fs::path& file, std::string_view passphrase,
                    const cloud_store::ProgressSink& progress, Existing existing) {
  const std::string kept(passphrase);
  // An empty passphrase travels as a flag, so it is refused only after the lock and the check for
  // originals. The lambda may hold the copy by reference because the key is made before this call
  // returns.
  return export_impl(
      drive, file, passphrase.empty(), [&](std::string_view salt) { return export_key(kept, salt); }, progress,
      existing);
}

// The caller brings its own way to make the key, so there is no passphrase to be missing.
Status export_drive_with(const Drive& drive, const fs::path& file, const ExportKey& key,
                         const cloud_store::ProgressSink& progress, Existing existing) {
  return export_impl(drive, file, false, key, progress, existing);
}

Result<Drive> import_drive(const fs::path& file, const fs::path& target, std::string_view passphrase,
                           const cloud_store::ProgressSink& progress) {
  const std::string kept(passphrase);
  return import_drive_with(
      file, target, [&](std::string_view salt) { return export_key(kept, salt); }, progress);
}

// The order matters: every frame must open and every entry must be unpacked into the staging
// folder before publish is called, so a failure on the way never reaches that step.
Result<Drive> import_drive_with(const fs::path& file, const fs::path& target, const ExportKey& key,
                                const cloud_store::ProgressSink& progress) {
  auto folder = staging(target);
  if (!folder) return fail(folder.error());
  files::Descriptor in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return fail(Error::from_errno(errno));
  char head[24];
  // The magic is read and compared on its own, so a foreign file is named as such before the salt
  // is read and the slow key derivation is run.
  auto got = read_exactly(in.get(), head, 8);
  if (!got) return fail(got.error());
  if (*got < 8) return fail(end_of_file());
  if (std::string_view(head, 8) != kExportMagic) return fail(cloud_store::problem(kNotAnExport));
  got = read_exactly(in.get(), head + 8, 16);
  if (!got) return fail(got.error());
  if (*got < 16) return fail(end_of_file());
  auto made = key(std::string_view(head + 8, 16));
  if (!made) return fail(made.error());

  auto archive = unnamed_file();
  if (!archive) return fail(archive.error());
  // The whole archive is opened first because a zip directory stands at the end, so no entry can
  // be looked up until the last frame is in.
  if (auto ok = unseal_frames(in.get(), *made, archive->get()); !ok) return fail(ok.error());
  // Writing the frames left the position at the end of the archive, and the duplicate made in
  // unpack shares that position.
  if (::lseek(archive->get(), 0, SEEK_SET) != 0) return fail(Error::from_errno(errno));
  if (auto ok = unpack(archive->get(), folder->path(), progress); !ok) return fail(ok.error());
  return publish(*folder, target);
}

}  // namespace pemrik_core::cloud
