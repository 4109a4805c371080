#include "pemrik_lock/lock.hpp"

#include "pemrik_lock/keys.hpp"
#include "pemrik_lock/places.hpp"
#include "pemrik_lock/tally.hpp"
#include "pemrik_lock/tool.hpp"

#include "pemrik_core/drive.hpp"
#include "pemrik_core/files.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pemrik_lock {
namespace fs = std::filesystem;
using pemrik_secrets::SecretStore;
namespace {

bool exists_following(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool exists_not_following(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

Error from_core(const pemrik_core::Error& error) {
  if (const auto* io = error.get_if<pemrik_core::error::Io>(); io && io->code) return Error::io(io->code);
  return error::Drive{error};
}

Status write_marker(const Places& at) {
  if (auto written = pemrik_core::files::write_atomic(at.marker, kMarkerText, pemrik_core::files::Privacy::Shared);
      !written)
    return fail(from_core(written.error()));
  return {};
}

void remove_marker(const Places& at) { ::unlink(at.marker.c_str()); }

// Holds the drive's work lock: an exclusive lock on the folder that holds the drive, its image
// and its marker, taken while the drive is encrypted, attached, detached or marked. That
// folder is there before an encryption makes the image and stays put while the drive folder
// is moved aside, so a lock or an attach asked for by another thread or process at any
// moment of an encryption waits for it, and an attach decided on a look at the drive can't
// follow a lock another one finished meanwhile. Holds nothing when the folder can't be
// opened or locked (a file system without locks).
class DriveGuard {
public:
  explicit DriveGuard(const Places& at)
      : fd_(::open(at.image.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~DriveGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  DriveGuard(const DriveGuard&) = delete;
  DriveGuard& operator=(const DriveGuard&) = delete;

private:
  int fd_;
};

// Attaches the image at the drive folder. When that fails but the drive reads as attached
// now, another process attached it meanwhile, and the drive is there to work on.
Status attach_at_root(const Places& at, std::string_view key) {
  auto attached = attach(at.image, at.root, key);
  if (!attached && state(at) == State::Unlocked) return {};
  return attached;
}

// Mounts the new image beside the drive, copies the drive into it, checks the copy and
// unmounts it again; the first failure of these.
Status fill_image(const Places& at, std::string_view key) {
  std::error_code made;
  fs::create_directories(at.staging, made);
  if (made) return fail(Error::io(made));
  if (auto attached = attach(at.image, at.staging, key); !attached) return attached;
  Status outcome = tool::run({"cp", {"-a", "-T", at.root.string(), at.staging.string()}});
  if (outcome) {
    auto source = tally(at.root);
    auto copy = tally(at.staging);
    if (!source) outcome = fail(source.error());
    else if (!copy) outcome = fail(copy.error());
    else if (*source != *copy)
      outcome = fail(error::Failed{fmt::format("the encrypted copy doesn't match ({} files vs {}); nothing was changed",
                                               copy->files, source->files)});
  }
  auto detached = detach(at.image, at.staging);
  if (outcome && !detached) outcome = detached;
  return outcome;
}

}  // namespace

Status ensure_unlocked(const fs::path& drive, const SecretStore& secrets) {
  // Every command that opens the drive asks first, and nearly always no encrypted image lies
  // beside it: a plain drive is told by that one look, before the other places are named.
  const auto real = pemrik_core::drive::real_root(drive);
  struct stat image {};
  if (::stat(pemrik_core::drive::encrypted_image(real ? *real : drive).c_str(), &image) != 0) return {};
  const Places at = places(drive);
  const State now = state(at);
  if (now == State::Unlocked) {
    if (!exists_following(at.marker)) return {};
    // The marker wins: the lock that wrote it is finished here. An unlock running now holds
    // the guard until its marker is gone, so it is waited for and then seen through.
    {
      const DriveGuard guard(at);
      if (state(at) == State::Unlocked && exists_following(at.marker)) (void)let_go(at.image);
      if (exists_following(at.marker)) return fail(error::LockedByYou{});
    }
    // Looked at again without the guard, which the attach below takes for itself.
    return ensure_unlocked(drive, secrets);
  }
  if (now != State::Locked) return {};
  if (exists_following(at.marker)) return fail(error::LockedByYou{});
  auto key = secrets.get(at.key_item);
  if (!key) return fail(error::Secrets{key.error()});
  if (!*key) return fail(error::NoKey{});
  // The keychain may take a while; the drive is looked at again under the guard, since the
  // user may have locked it, or an encryption attached it, in that time.
  const DriveGuard guard(at);
  if (state(at) != State::Locked) return {};
  if (exists_following(at.marker)) return fail(error::LockedByYou{});
  return attach_at_root(at, **key);
}

Status require_unlocked(const fs::path& drive) {
  const Places at = places(drive);
  const State now = state(at);
  // Attached beside the marker is a lock cut short: nothing serves that drive either.
  if (now == State::Locked || (now == State::Unlocked && exists_following(at.marker))) return fail(error::LockedByYou{});
  return {};
}

Status lock(const fs::path& drive) {
  const Places at = places(drive);
  const DriveGuard guard(at);
  switch (state(at)) {
    case State::Plain: return {};
    case State::Locked:
      if (auto written = write_marker(at); !written) return written;
      if (attached_device(at.image)) return detach(at.image, at.root);
      return {};
    case State::Unlocked: {
      if (auto written = write_marker(at); !written) return written;
      auto detached = detach(at.image, at.root);
      if (!detached) remove_marker(at);
      return detached;
    }
  }
  return {};
}

Status unlock(const fs::path& drive, const SecretStore& secrets) {
  const Places at = places(drive);
  const DriveGuard guard(at);
  // The marker goes only once the drive is attached: a refused keychain or a key that no
  // longer opens the image leaves the drive locked, as the user left it.
  if (state(at) == State::Locked) {
    auto key = secrets.get(at.key_item);
    if (!key) return fail(error::Secrets{key.error()});
    if (!*key) return fail(error::NoKey{});
    if (auto attached = attach_at_root(at, **key); !attached) return attached;
  }
  remove_marker(at);
  return {};
}

Result<RecoveryUnlock> unlock_with_recovery_key(const fs::path& drive, std::string_view typed,
                                                const SecretStore& secrets) {
  const Places at = places(drive);
  const std::string key = normalize(typed);
  const DriveGuard guard(at);
  const State before = state(at);
  if (before == State::Plain) return fail(error::Failed{"this drive isn't encrypted"});
  // Nothing but a letter or digit, or more than a key can be, opens no image.
  if (key.empty() || key.size() > tool::kMaxPassphrase) return fail(error::WrongKey{});
  if (before == State::Locked) {
    if (auto released = let_go(at.image); !released) return fail(released.error());
  }
  // The key is checked in every state, so a key that doesn't open the image is never kept.
  if (auto checked = check_key(at.image, key); !checked) return fail(checked.error());
  if (state(at) == State::Locked) {
    if (auto attached = attach_at_root(at, key); !attached) return fail(attached.error());
  }
  // The drive is open now: the marker goes whether or not the store keeps the key, so that the
  // window and every process agree that it is.
  remove_marker(at);
  RecoveryUnlock done;
  if (auto stored = secrets.set(at.key_item, key); !stored) done.key_not_kept = error::Secrets{stored.error()};
  return done;
}

Result<Encrypted> encrypt(const fs::path& drive, const SecretStore& secrets, const ImageOptions& options) {
  const Places at = places(drive);
  // Held from the first look to the end: a lock asked for meanwhile (by another process, whose
  // commands this one's work lock doesn't hold back) waits, then locks the drive this made,
  // instead of finding a plain drive with nothing to lock while the key is stored or the
  // image made, and leaving it encrypted and open.
  const DriveGuard guard(at);
  if (state(at) != State::Plain || exists_not_following(at.image)) return fail(error::AlreadyEncrypted{});
  if (auto opened = pemrik_core::Drive::open(at.root); !opened) return fail(error::Drive{opened.error()});
  if (!supported()) return fail(error::Unsupported{});
  auto key = new_key();
  if (!key) return fail(key.error());
  if (auto stored = secrets.set(at.key_item, *key); !stored) return fail(error::Secrets{stored.error()});

  Status filled = create_image(at.image, *key, options);
  if (filled) filled = fill_image(at, *key);
  ::rmdir(at.staging.c_str());
  auto forget = [&] {
    std::error_code ignored;
    fs::remove_all(at.image, ignored);
    (void)secrets.remove(at.key_item);
  };
  if (!filled) {
    forget();
    return fail(filled.error());
  }
  // Copying the drive's own folder into the mounted image gave the cipher folder that
  // folder's mode; it is the owner's alone.
  ::chmod(at.image.c_str(), 0700);

  // From the drive folder's move aside until the image is attached there, the drive reads as
  // locked without a marker: the guard keeps anything else from attaching it in that time.
  struct stat before {};
  if (::stat(at.root.c_str(), &before) != 0) return fail(Error::from_errno(errno));
  const fs::path plain_copy = free_path(at.plain_copy);
  if (::rename(at.root.c_str(), plain_copy.c_str()) != 0) return fail(Error::from_errno(errno));
  // The plain copy holds everything the drive held, unencrypted: only its owner may open it.
  ::chmod(plain_copy.c_str(), 0700);
  if (::mkdir(at.root.c_str(), 0700) != 0) return fail(Error::from_errno(errno));
  if (auto attached = attach(at.image, at.root, *key); !attached) {
    ::rmdir(at.root.c_str());
    if (::rename(plain_copy.c_str(), at.root.c_str()) == 0) ::chmod(at.root.c_str(), before.st_mode & 07777);
    forget();
    return fail(attached.error());
  }
  if (auto opened = pemrik_core::Drive::open(at.root); !opened) return fail(error::Drive{opened.error()});
  return Encrypted{std::move(*key), plain_copy};
}

}  // namespace pemrik_lock
