#include "pemrik_core/cloud_store/links.hpp"

#include "pemrik_core/cloud_store/keys.hpp"
#include "pemrik_core/vpath.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace pemrik_core::cloud_store {

namespace {

constexpr std::string_view kPrivatePrefix = ".pemrik/";

// The parsed names when the text is exactly what writing them back gives.
Result<std::vector<std::string>> canonical_names(std::string_view text, bool& canonical) {
  auto parsed = vpath::parse(text);
  if (!parsed) return fail(parsed.error());
  std::string back;
  for (const auto& name : parsed->names()) {
    if (!back.empty()) back += '/';
    back += name;
  }
  canonical = back == text;
  return parsed->names();
}

bool private_record(const std::vector<std::string>& names) {
  if (names.size() == 1)
    return names[0] == "activity.jsonl" || names[0] == "removed.json" || names[0] == "config.toml" ||
           names[0] == "modes.json";
  if (names.size() >= 2 && names[0] == "text") return std::string_view(names.back()).ends_with(".txt");
  if (names.size() != 2) return false;
  if (names[0] == "index") return names[1] == "faces.sqlite" || names[1] == "photos.sqlite";
  if (names[0] != "previews" && names[0] != "chats" && names[0] != "state") return false;
  return names[1] != "text-version" && !std::string_view(names[1]).ends_with(".lock");
}

}  // namespace

Status no_links(const std::filesystem::path& root, const std::filesystem::path& path) {
  auto part = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r) {
    // A trailing separator of the root adds an empty last component; it matches anything.
    if (r->empty() && std::next(r) == root.end()) break;
    if (part == path.end() || *part != *r) return fail(problem(kOutsideDrive));
    ++part;
  }
  std::filesystem::path current = root;
  for (; part != path.end(); ++part) {
    if (part->empty()) continue;
    current /= *part;
    struct stat info {};
    if (::lstat(current.c_str(), &info) == 0) {
      if (S_ISLNK(info.st_mode)) return fail(problem(kThroughLinks));
      continue;
    }
    // Nothing below a missing name exists either, so no link can be on the way.
    if (errno == ENOENT || errno == ENOTDIR) break;
    return fail(Error::from_errno(errno));
  }
  return {};
}

Result<files::Descriptor> open_inside(const std::filesystem::path& root, const std::filesystem::path& file) {
  auto opened = files::open_beneath(root, file, O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (opened) {
    // Reads wait on data as usual; the open only had to pass a named pipe by.
    const int flags = ::fcntl(opened->get(), F_GETFL);
    if (flags >= 0) (void)::fcntl(opened->get(), F_SETFL, flags & ~O_NONBLOCK);
    return opened;
  }
  return fail(beneath_failure(opened.error()));
}

Error beneath_failure(const Error& failure) {
  const auto* io = failure.get_if<error::Io>();
  if (io && io->code == std::errc::cross_device_link) return problem(kOutsideDrive);
  // A link on the way is ELOOP; ENOTDIR is a file standing where a folder is needed.
  if (io && io->code == std::errc::too_many_symbolic_link_levels) return problem(kThroughLinks);
  return failure;
}

Status check_copy_path(std::string_view copy_path) {
  bool canonical = false;
  if (copy_path.starts_with(kPrivatePrefix)) {
    auto names = canonical_names(copy_path.substr(kPrivatePrefix.size()), canonical);
    if (!names) return fail(names.error());
    if (!canonical) return fail(problem(kInvalidPrivatePath));
    if (!private_record(*names)) return fail(problem(kUnsupportedPrivate));
    return {};
  }
  auto names = canonical_names(copy_path, canonical);
  if (!names) return fail(names.error());
  if (names->empty() || !canonical) return fail(problem(kInvalidCopyPath));
  return {};
}

Result<std::filesystem::path> restore_path(const std::filesystem::path& root, std::string_view copy_path) {
  if (auto ok = check_copy_path(copy_path); !ok) return fail(ok.error());
  std::filesystem::path real = root;
  // The checked text is names joined by "/", so it joins onto the root as it stands.
  real /= std::string(copy_path);
  if (auto ok = no_links(root, real); !ok) return fail(ok.error());
  return real;
}

}  // namespace pemrik_core::cloud_store
