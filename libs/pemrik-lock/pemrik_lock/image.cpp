/*
 * Runs gocryptfs and fusermount3 to make, mount and unmount the encrypted image, and works out a
 * drive's state from file metadata. Nothing is remembered between calls: whether and where the
 * image is mounted is read afresh from the kernel's mount table by attached_device, on which
 * attach, detach and let_go rely. Passphrases go to gocryptfs over standard input. Nothing here
 * takes a lock, so callers that change a drive must keep others out themselves.
 */
#include "pemrik_lock/image.hpp"

#include "pemrik_lock/mountinfo.hpp"
#include "pemrik_lock/places.hpp"
#include "pemrik_lock/tool.hpp"

#include <fmt/format.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <thread>

namespace pemrik_lock {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kGocryptfs = "gocryptfs";
constexpr std::string_view kFusermount = "fusermount3";
// gocryptfs's exit status for a passphrase that doesn't open the image.
constexpr int kPasswordIncorrect = 12;

// A program that can't be started means this computer lacks what an encrypted drive needs.
Error start_failure(const Error& error) {
  // Only a missing or forbidden program becomes Unsupported; any other failure is passed on as it
  // came.
  if (const auto* io = error.get_if<error::Io>();
      io && (io->code == std::errc::no_such_file_or_directory || io->code == std::errc::permission_denied))
    return error::Unsupported{};
  return error;
}

// Busy is told only by the words in the tool's error text; with other wording, unmount would give
// up at its first failure.
bool is_busy(const Error& error) {
  const auto* failed = error.get_if<error::Failed>();
  return failed && failed->text.find("Device or resource busy") != std::string::npos;
}

// The path with its links resolved, or as given when that fails.
fs::path resolved(const fs::path& path) {
  std::error_code ignored;
  auto out = fs::canonical(path, ignored);
  return ignored ? path : out;
}

// gocryptfs names the mount's source after the cipher folder, with each comma shown as "_".
std::string as_mount_source(std::string text) {
  // For example "/home/a,b.encrypted" becomes "/home/a_b.encrypted". Both sides of a comparison
  // must go through this.
  for (char& c : text)
    if (c == ',') c = '_';
  return text;
}

// Whether the folder holds no entry at all. A missing folder counts as empty.
Result<bool> is_empty_folder(const fs::path& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (!listing) {
    if (errno == ENOENT) return true;
    return fail(Error::from_errno(errno));
  }
  bool empty = true;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      empty = false;
      break;
    }
  }
  ::closedir(listing);
  return empty;
}

// Unmounts what is mounted at the folder, trying again while it is busy.
Status unmount(const fs::path& mount, const std::function<bool()>& gone) {
  const tool::Command command{std::string(kFusermount), {"-u", mount.string()}};
  for (int tries = 1;; ++tries) {
    auto ran = tool::run(command);
    if (ran) return {};
    // The mount may have gone although the tool reported a failure, which is as good as success.
    // An empty `gone` skips this look.
    if (gone && gone()) return {};
    if (!is_busy(ran.error())) return ran;
    // Checked before the pause, so the last try isn't followed by a wait: 8 tries have 7 pauses of
    // 750 ms, 5.25 seconds in all besides the tool's own time.
    if (tries == kBusyTries) return fail(error::InUse{});
    std::this_thread::sleep_for(kBusyPause);
  }
}

bool same_folder(const fs::path& a, const fs::path& b) {
  // Normalizing still matters for a path that couldn't be resolved: "/a/./b" then equals "/a/b".
  return resolved(a).lexically_normal() == resolved(b).lexically_normal();
}

}  // namespace

std::string_view state_name(State state) {
  switch (state) {
    case State::Plain: return "plain";
    case State::Locked: return "locked";
    case State::Unlocked: return "unlocked";
  }
  return "plain";
}

State state(const fs::path& drive) { return state(places(drive)); }

State state(const Places& at) {
  struct stat image {};
  if (::stat(at.image.c_str(), &image) != 0) return State::Plain;
  struct stat root {};
  struct stat parent {};
  const fs::path above = at.root.parent_path();
  // A folder on another device than its parent is a mount point. The root directory is its own
  // parent, so it is left out of the comparison.
  if (above != at.root && ::stat(at.root.c_str(), &root) == 0 && ::stat(above.c_str(), &parent) == 0 &&
      root.st_dev != parent.st_dev)
    return State::Unlocked;
  struct stat settings {};
  // A drive's settings found in the unmounted folder mean the plain drive is still there, so
  // during an encryption it reads as Plain although the image already exists.
  const fs::path config = at.root / ".pemrik" / "config.toml";
  if (::stat(config.c_str(), &settings) == 0 && S_ISREG(settings.st_mode)) return State::Plain;
  return State::Locked;
}

bool supported() {
  struct stat device {};
  return tool::on_path(kGocryptfs) && tool::on_path(kFusermount) && ::stat("/dev/fuse", &device) == 0 &&
         S_ISCHR(device.st_mode) && ::access("/dev/fuse", R_OK | W_OK) == 0;
}

Status create_image(const fs::path& image, std::string_view passphrase, const ImageOptions& options) {
  if (!supported()) return fail(error::Unsupported{});
  // Fails when the folder exists, so an image already there is never initialized again.
  if (::mkdir(image.c_str(), 0700) != 0) return fail(Error::from_errno(errno));
  // The umask may have taken bits off; the folder is the owner's alone.
  ::chmod(image.c_str(), 0700);
  // Arguments can be seen in the process list; standard input can't.
  tool::Command command{std::string(kGocryptfs), {"-init", "-q", "-passfile", "/dev/stdin"}};
  if (options.scrypt_cost_log2) {
    command.arguments.push_back("-scryptn");
    command.arguments.push_back(std::to_string(*options.scrypt_cost_log2));
  }
  command.arguments.push_back(image.string());
  auto made = tool::run(command, passphrase);
  if (!made) return fail(start_failure(made.error()));
  return {};
}

std::optional<fs::path> attached_device(const fs::path& image) {
  // A table that can't be read gives the same answer as an image that isn't mounted.
  auto table = mountinfo::read_table();
  if (!table) return std::nullopt;
  const std::string wanted = as_mount_source(resolved(image).string());
  for (const auto& mount : mountinfo::parse(*table)) {
    if (mount.type != "fuse.gocryptfs") continue;
    // The source is compared as written, since a name whose commas were replaced may not exist on
    // disk, and then resolved, for an image mounted through a link.
    if (as_mount_source(mount.source) == wanted || as_mount_source(resolved(mount.source).string()) == wanted)
      return fs::path(mount.mount_point);
  }
  return std::nullopt;
}

Status let_go(const fs::path& image) {
  auto device = attached_device(image);
  if (!device) return {};
  return tool::run({std::string(kFusermount), {"-u", device->string()}});
}

Status attach(const fs::path& image, const fs::path& mount, std::string_view passphrase) {
  if (!supported()) return fail(error::Unsupported{});
  std::error_code made;
  fs::create_directories(mount, made);
  if (made) return fail(Error::io(made));
  // Success here says nothing about the passphrase, which hasn't been tried; check_key is what
  // tests one.
  if (auto device = attached_device(image); device && same_folder(*device, mount)) return {};
  // Released before the emptiness check, so the check sees the folder itself.
  if (auto released = let_go(image); !released) return released;
  auto empty = is_empty_folder(mount);
  if (!empty) return fail(empty.error());
  if (!*empty)
    return fail(error::Failed{fmt::format(
        "the drive folder {} isn't empty, so the encrypted drive can't be opened over it \u2014 move what is in "
        "it elsewhere and try again",
        mount.string())});
  const tool::Command command{std::string(kGocryptfs), {"-q", "-passfile", "/dev/stdin", image.string(), mount.string()}};
  // Unlike a plain run, this gives back the exit status, needed to tell a wrong passphrase from
  // other failures.
  auto ended = tool::start(command, passphrase);
  if (!ended) return fail(start_failure(ended.error()));
  if (ended->status == kPasswordIncorrect) return fail(error::WrongKey{});
  if (ended->status != 0) return fail(tool::failed(command, *ended));
  return {};
}

Status detach(const fs::path& image, const fs::path& mount) {
  const auto device = attached_device(image);
  const fs::path target = device ? *device : mount;
  std::function<bool()> gone;
  // Set only when the table showed the mount; otherwise its absence there would prove nothing and
  // turn a failed unmount into success.
  if (device) gone = [&] { return !attached_device(image).has_value(); };
  return unmount(target, gone);
}

Status check_key(const fs::path& image, std::string_view passphrase) {
  if (!supported()) return fail(error::Unsupported{});
  std::string pattern = (fs::temp_directory_path() / "pemrik-key-check-XXXXXX").string();
  // Replaces the X's in place, so `pattern` holds the real folder name afterwards.
  if (!::mkdtemp(pattern.data())) return fail(Error::from_errno(errno));
  const fs::path trial = pattern;
  const tool::Command command{std::string(kGocryptfs),
                              {"-ro", "-q", "-passfile", "/dev/stdin", image.string(), trial.string()}};
  auto ended = tool::start(command, passphrase);
  // Collected instead of returned at once, so that the trial folder is removed on every path. A
  // right key still gives an error when the trial mount can't be unmounted.
  Status outcome;
  if (!ended) outcome = fail(start_failure(ended.error()));
  else if (ended->status == kPasswordIncorrect) outcome = fail(error::WrongKey{});
  else if (ended->status != 0) outcome = fail(tool::failed(command, *ended));
  else outcome = unmount(trial, {});
  // Left in place only while something is still mounted there.
  ::rmdir(trial.c_str());
  return outcome;
}

}  // namespace pemrik_lock
