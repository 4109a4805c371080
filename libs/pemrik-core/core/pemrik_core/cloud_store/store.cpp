#include "pemrik_core/cloud_store/store.hpp"

#include "pemrik_core/cloud_store/links.hpp"
#include "pemrik_core/cloud_store/parallel.hpp"
#include "pemrik_core/cloud_store/place.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/parallel.hpp"
#include "pemrik_core/unicode.hpp"

#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <optional>
#include <cerrno>

namespace pemrik_core::cloud_store {

namespace fs = std::filesystem;

Object object(std::string_view name, std::string_view bytes) {
  return Object{std::string(name), bytes.size(), hash::sha256_hex(bytes)};
}

nlohmann::ordered_json to_json(const Object& object) {
  nlohmann::ordered_json out;
  out["key"] = object.key;
  out["size"] = object.size;
  out["hash"] = object.hash;
  return out;
}

Result<Object> object_from_json(const nlohmann::json& value) {
  auto refuse = [] { return fail(problem("A cloud object record is damaged.")); };
  if (!value.is_object()) return refuse();
  const auto key = value.find("key");
  const auto size = value.find("size");
  const auto hash = value.find("hash");
  if (key == value.end() || size == value.end() || hash == value.end()) return refuse();
  if (!key->is_string() || !size->is_number_unsigned() || !hash->is_string()) return refuse();
  return Object{key->get<std::string>(), size->get<std::uint64_t>(), hash->get<std::string>()};
}

bool is_object_name(std::string_view name) {
  return name.size() == 64 && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

Result<StandIn> StandIn::create(const fs::path& folder) {
  if (auto ok = files::create_folders(folder); !ok) return fail(ok.error());
  return StandIn(folder);
}

Result<fs::path> StandIn::path(std::string_view name) const {
  if (!is_object_name(name)) return fail(problem(kInvalidObjectName));
  fs::path file = folder_ / std::string(name);
  if (auto ok = no_links(folder_, file); !ok) return fail(ok.error());
  return file;
}

namespace {

// Manifests, device manifests and pairing invitations name or guard other objects; every
// other object is a content piece.
bool names_others(std::string_view name) {
  auto starts = [&](std::string_view prefix) {
    if (name.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(name[i])) != prefix[i]) return false;
    return true;
  };
  return starts(kManifestName) || starts(kDeviceManifestPrefix) || starts(kPairingPrefix);
}

std::atomic<std::uint64_t> next_temporary{0};

// A content piece written whole through a sibling with a dot in its name and a rename, not
// flushed on its own: the next manifest's write flushes the whole file system first.
Status write_piece(const fs::path& file, std::string_view bytes) {
  std::string temporary;
  files::Descriptor fd;
  for (int tries = 0; !fd && tries < files::kMaxTemporaryTries; ++tries) {
    temporary = file.native() + "." + std::to_string(::getpid()) + "-" + std::to_string(next_temporary++) + ".tmp";
    fd = files::Descriptor(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, is_private(file) ? 0600 : 0666));
    if (!fd && errno != EEXIST) return fail(Error::from_errno(errno));
  }
  if (!fd) return fail(Error::from_errno(EEXIST));
  for (std::string_view rest = bytes; !rest.empty();) {
    const ssize_t n = ::write(fd.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int number = errno;
      (void)fd.close();
      ::unlink(temporary.c_str());
      return fail(Error::from_errno(number));
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // Starts writing the piece out now, so the flush before the manifest finds little left to
  // do; only a hint, whose failure that flush would report.
  (void)::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  if (!fd.close() || ::rename(temporary.c_str(), file.c_str()) != 0) {
    const int number = errno;
    ::unlink(temporary.c_str());
    return fail(Error::from_errno(number));
  }
  return {};
}

// Flushes every piece written so far to stable storage before an object that names them.
Status flush_store(const fs::path& folder) {
  const files::Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(Error::from_errno(errno));
  if (::syncfs(fd.get()) != 0) return fail(Error::from_errno(errno));
  return {};
}

}  // namespace

Status StandIn::put(std::string_view name, std::string_view bytes) {
  auto file = path(name);
  if (!file) return fail(file.error());
  if (!names_others(name)) return write_piece(*file, bytes);
  if (auto ok = flush_store(folder_); !ok) return ok;
  return files::write_atomic(*file, bytes);
}

Status StandIn::put_verified(std::string_view name, std::string_view bytes) {
  if (auto ok = put(name, bytes); !ok) return ok;
  auto file = path(name);
  if (!file) return fail(file.error());
  auto back = files::read_whole(*file);
  if (!back) return fail(back.error());
  // The same bytes are the same key, size and hash.
  if (!*back || **back != bytes) return fail(problem(kNotVerified));
  return {};
}

Result<Bytes> StandIn::get(std::string_view name) {
  auto file = path(name);
  if (!file) return fail(file.error());
  auto bytes = files::read_whole(*file);
  if (!bytes) return fail(bytes.error());
  if (!*bytes) return fail(error::NotFound{std::string(name)});
  return std::move(**bytes);
}

Result<std::vector<Object>> StandIn::inventory(std::string_view prefix) { return list(prefix); }

Result<std::vector<Object>> StandIn::list(std::string_view prefix) {
  const files::OpenFolder listing = files::open_folder(folder_);
  if (!listing) return fail(Error::from_errno(errno));
  std::vector<std::string> wanted;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    if (entry == nullptr) {
      if (errno != 0) return fail(Error::from_errno(errno));
      break;
    }
    std::string name = unicode::valid_utf8(entry->d_name);
    // Temporary files of whole-file writes and hidden system files all hold a dot.
    if (name.find('.') != std::string::npos) continue;
    // A stray name without a dot, or a link, blocks the listing whatever the prefix; the
    // entry's type tells a link without a status call for every object.
    if (!is_object_name(name)) return fail(problem(kInvalidObjectName));
    bool link = entry->d_type == DT_LNK;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      link = ::fstatat(::dirfd(listing.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
    }
    if (link) return fail(problem(kThroughLinks));
    if (name.starts_with(prefix)) wanted.push_back(std::move(name));
  }
  // Checking and hashing every object is the slow part of listing a folder; objects are
  // taken at once.
  std::vector<std::optional<Object>> found(wanted.size());
  auto hashed = parallel::for_each_at_once(wanted.size(), kWorkers, [&](std::size_t i, unsigned, const std::atomic<bool>&) -> Status {
    auto file = path(wanted[i]);
    if (!file) return fail(file.error());
    auto bytes = files::read_whole(*file);
    if (!bytes) return fail(bytes.error());
    if (*bytes) found[i] = object(wanted[i], **bytes);  // none: removed while listing
    return {};
  });
  if (!hashed) return fail(hashed.error());
  std::vector<Object> objects;
  for (auto& object : found)
    if (object) objects.push_back(std::move(*object));
  std::sort(objects.begin(), objects.end(), [](const Object& a, const Object& b) { return a.key < b.key; });
  return objects;
}

Status StandIn::remove(std::string_view name) {
  auto file = path(name);
  if (!file) return fail(file.error());
  if (::unlink(file->c_str()) == 0 || errno == ENOENT) return {};
  return fail(Error::from_errno(errno));
}

}  // namespace pemrik_core::cloud_store
