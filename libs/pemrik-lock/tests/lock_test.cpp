// Encrypting, locking and unlocking real drives: gocryptfs images mounted over FUSE, with the
// keys in an in-memory store.
#include "pemrik_lock/lock.hpp"

#include "lock_fixture.hpp"

#include "pemrik_lock/tally.hpp"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <regex>
#include <thread>

namespace pemrik_lock::testing {
namespace {

// Every file below the folder, read whole, joined.
std::string every_byte_below(const fs::path& folder) {
  std::string out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    out += entry.path().filename().string() + "\n";
    if (entry.is_regular_file()) out += read(entry.path());
  }
  return out;
}

bool is_empty_folder(const fs::path& folder) { return fs::is_directory(folder) && fs::is_empty(folder); }

using LockDrive = LockTest;

TEST_F(LockDrive, EncryptKeepsTheDriveAtItsFolderAndNothingReadableInTheImage) {
  fs::create_symlink("plans.md", root_ / "persona" / "latest.md");
  const auto done = encrypt_now();
  EXPECT_TRUE(std::regex_match(done.recovery_key, std::regex("^([0-9A-F]{4}-){11}[0-9A-F]{4}$"))) << done.recovery_key;
  EXPECT_EQ(secrets_.all(), (std::map<std::string, std::string>{{"drive-key:" + root_.string(), done.recovery_key}}));
  EXPECT_EQ(state(root_), State::Unlocked);
  EXPECT_EQ(read(root_ / "persona" / "plans.md"), kSecretText);
  EXPECT_EQ(fs::read_symlink(root_ / "persona" / "latest.md"), "plans.md");
  EXPECT_TRUE(pemrik_core::Drive::open(root_));

  EXPECT_EQ(done.plain_copy, folder_.path() / "Pemrik (unencrypted copy)");
  EXPECT_EQ(mode_of(done.plain_copy), 0700u);
  EXPECT_EQ(read(done.plain_copy / "persona" / "plans.md"), kSecretText);
  EXPECT_EQ(mode_of(at().image), 0700u);
  EXPECT_FALSE(fs::exists(at().staging));
  const std::string cipher = every_byte_below(at().image);
  EXPECT_EQ(cipher.find("plans"), std::string::npos);
  EXPECT_EQ(cipher.find("spring"), std::string::npos);
  EXPECT_EQ(cipher.find("persona"), std::string::npos);
}

TEST_F(LockDrive, APlainCopyNameTakenGivesTheNextNumber) {
  fs::create_directories(folder_.path() / "Pemrik (unencrypted copy)");
  write(folder_.path() / "Pemrik (unencrypted copy) 2", "taken too");
  EXPECT_EQ(encrypt_now().plain_copy, folder_.path() / "Pemrik (unencrypted copy) 3");
}

TEST_F(LockDrive, EncryptRefusesWhatIsNotAPlainDriveAndMakesNothing) {
  const fs::path not_a_drive = folder_.path() / "Photos";
  write(not_a_drive / "cat.jpg", "meow");
  auto refused = encrypt(not_a_drive, secrets_, options_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "no Pemrik drive at " + not_a_drive.string() + " (make one with Create my drive in the Pemrik window first)");
  EXPECT_FALSE(fs::exists(folder_.path() / "Photos.encrypted"));
  EXPECT_TRUE(secrets_.all().empty());

  fs::create_directories(at().image);
  refused = encrypt(root_, secrets_, options_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "the drive is already encrypted");
  fs::remove(at().image);

  encrypt_now();
  refused = encrypt(root_, secrets_, options_);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<error::AlreadyEncrypted>());
}

TEST_F(LockDrive, ACopyThatDoesntMatchLeavesNothingBehind) {
  struct Case {
    std::string after_copy;  // run by the stand-in cp after the real one; $1 the drive, $2 the copy
    std::string sentence;
  };
  const auto files = tally(root_)->files;
  const Case cases[] = {
      {R"(echo late > "$1/persona/late.md")",
       fmt::format("the encrypted copy doesn't match ({} files vs {}); nothing was changed", files, files + 1)},
      {R"(printf x >> "$2/persona/plans.md")",
       fmt::format("the encrypted copy doesn't match ({} files vs {}); nothing was changed", files, files)},
  };
  const std::string real_cp = found("cp");
  for (const auto& c : cases) {
    PathShims shims(folder_.path() / "shims");
    shims.add("cp", real_cp + " \"$@\" || exit $?\nset -- \"$3\" \"$4\"\n" + c.after_copy + "\n");
    auto refused = encrypt(root_, secrets_, options_);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), c.sentence);
    EXPECT_FALSE(fs::exists(at().image));
    EXPECT_FALSE(fs::exists(at().staging));
    EXPECT_FALSE(fs::exists(at().plain_copy));
    EXPECT_TRUE(secrets_.all().empty());
    EXPECT_EQ(state(root_), State::Plain);
    EXPECT_EQ(read(root_ / "persona" / "plans.md"), kSecretText);
    fs::remove(root_ / "persona" / "late.md");
  }
}

// An image named as earlier builds named it ("{name}.sparsebundle") is still the drive's.
TEST_F(LockDrive, AnImageUnderTheEarlierNameLocksAndUnlocks) {
  encrypt_now();
  EXPECT_EQ(at().image, folder_.path() / "Pemrik.encrypted");
  ASSERT_TRUE(lock(root_));
  fs::rename(folder_.path() / "Pemrik.encrypted", folder_.path() / "Pemrik.sparsebundle");
  EXPECT_EQ(at().image, folder_.path() / "Pemrik.sparsebundle");
  EXPECT_EQ(state(root_), State::Locked);
  ASSERT_TRUE(unlock(root_, secrets_));
  EXPECT_EQ(state(root_), State::Unlocked);
  EXPECT_EQ(read(root_ / "persona" / "plans.md"), kSecretText);
  ASSERT_TRUE(lock(root_));
  EXPECT_TRUE(is_empty_folder(root_));
  EXPECT_FALSE(fs::exists(folder_.path() / "Pemrik.encrypted"));
}

TEST_F(LockDrive, LockLeavesTheMarkerAndAnEmptyFolderUntilUnlocked) {
  const auto done = encrypt_now();
  ASSERT_TRUE(lock(root_));
  EXPECT_EQ(read(at().marker), "locked by you\n");
  EXPECT_EQ(fs::file_size(at().marker), 14u);
  EXPECT_TRUE(is_empty_folder(root_));
  EXPECT_EQ(state(root_), State::Locked);
  EXPECT_FALSE(attached_device(at().image));

  // The user's lock holds even though the key is at hand.
  auto refused = ensure_unlocked(root_, secrets_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "your drive is locked \u2014 unlock it in the Pemrik window");

  ASSERT_TRUE(unlock(root_, secrets_));
  EXPECT_FALSE(fs::exists(at().marker));
  EXPECT_EQ(state(root_), State::Unlocked);
  EXPECT_EQ(read(root_ / "persona" / "plans.md"), kSecretText);
  EXPECT_TRUE(ensure_unlocked(root_, secrets_));

  // An unlock that can't attach the drive leaves it locked as the user left it, so nothing
  // attaches it later behind their back: without the key, with a key that no longer opens it,
  // with a keychain that refuses.
  ASSERT_TRUE(lock(root_));
  ASSERT_TRUE(secrets_.remove(at().key_item));
  refused = unlock(root_, secrets_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "the drive is locked and this computer doesn't have its key \u2014 unlock it with your recovery key");
  ASSERT_TRUE(secrets_.set(at().key_item, "0000-1111-2222-3333-4444-5555-6666-7777-8888-9999-AAAA-BBBB"));
  EXPECT_TRUE(unlock(root_, secrets_).error().is<error::WrongKey>());
  secrets_.failing = true;
  EXPECT_EQ(unlock(root_, secrets_).error().message(), "keyring: the keyring is locked");
  secrets_.failing = false;
  ASSERT_TRUE(secrets_.set(at().key_item, done.recovery_key));
  EXPECT_TRUE(fs::exists(at().marker));
  EXPECT_TRUE(ensure_unlocked(root_, secrets_).error().is<error::LockedByYou>());
  EXPECT_EQ(state(root_), State::Locked);
  ASSERT_TRUE(unlock(root_, secrets_));
  EXPECT_FALSE(fs::exists(at().marker));
  EXPECT_EQ(state(root_), State::Unlocked);

  // A store that fails is told as its own sentence.
  ASSERT_TRUE(lock(root_));
  fs::remove(at().marker);
  secrets_.failing = true;
  EXPECT_EQ(ensure_unlocked(root_, secrets_).error().message(), "keyring: the keyring is locked");
}

// A store whose answer comes only after the user has clicked Lock: the keychain is slow, and
// another thread locks the drive while it is asked.
class LockedWhileAsked final : public pemrik_secrets::SecretStore {
public:
  LockedWhileAsked(const pemrik_secrets::SecretStore& inner, fs::path drive)
      : inner_(inner), drive_(std::move(drive)) {}
  pemrik_secrets::Result<std::optional<std::string>> get(std::string_view name) const override {
    locked = lock(drive_).has_value();
    return inner_.get(name);
  }
  pemrik_secrets::Status set(std::string_view name, std::string_view value) const override {
    return inner_.set(name, value);
  }
  pemrik_secrets::Status remove(std::string_view name) const override { return inner_.remove(name); }

  mutable bool locked = false;

private:
  const pemrik_secrets::SecretStore& inner_;
  fs::path drive_;
};

TEST_F(LockDrive, ALockWhileTheKeyIsFetchedIsNeverUndoneByTheAttach) {
  encrypt_now();
  // Detached by something other than the lock: the next look attaches it again.
  ASSERT_TRUE(lock(root_));
  fs::remove(at().marker);
  ASSERT_EQ(state(root_), State::Locked);

  const LockedWhileAsked asked(secrets_, root_);
  auto refused = ensure_unlocked(root_, asked);
  ASSERT_TRUE(asked.locked);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<error::LockedByYou>()) << refused.error().message();
  EXPECT_TRUE(fs::exists(at().marker));
  EXPECT_EQ(state(root_), State::Locked);
  EXPECT_FALSE(attached_device(at().image));
}

TEST_F(LockDrive, AnAttachAskedForWhileTheDriveIsEncryptedWaitsForTheEncryption) {
  using namespace std::chrono_literals;
  // The stand-in holds the encryption's own mount at the drive folder until told to go on (or
  // for half a minute, so that a failed check doesn't hang the test): the folder has been
  // moved aside and the drive reads as locked, without a marker.
  const fs::path flags = folder_.path() / "flags";
  fs::create_directories(flags);
  PathShims shims(folder_.path() / "shims");
  shims.add("gocryptfs", fmt::format("for last; do :; done\n"
                                     "if [ \"$last\" = '{0}' ] && mkdir '{1}/first' 2>/dev/null; then\n"
                                     "  : > '{1}/started'\n"
                                     "  i=0; while [ ! -e '{1}/go' ] && [ $i -lt 1500 ]; do sleep 0.02; i=$((i+1)); done\n"
                                     "fi\n"
                                     "exec {2} \"$@\"\n",
                                     root_.string(), flags.string(), found("gocryptfs")));
  auto encrypting = std::async(std::launch::async, [&] { return encrypt(root_, secrets_, options_); });
  for (auto end = std::chrono::steady_clock::now() + 60s;
       !fs::exists(flags / "started") && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(fs::exists(flags / "started"));
  ASSERT_EQ(state(root_), State::Locked);

  auto asked = std::async(std::launch::async, [&] { return ensure_unlocked(root_, secrets_); });
  // Time for an attach that doesn't wait to mount a second time over the drive folder.
  EXPECT_EQ(asked.wait_for(1s), std::future_status::timeout);
  write(flags / "go", "");
  auto done = encrypting.get();
  ASSERT_TRUE(done) << done.error().message();
  auto attached = asked.get();
  EXPECT_TRUE(attached) << attached.error().message();
  EXPECT_EQ(read(root_ / "persona" / "plans.md"), kSecretText);

  // One mount only: the lock leaves nothing attached.
  ASSERT_TRUE(lock(root_));
  EXPECT_EQ(state(root_), State::Locked);
  EXPECT_FALSE(attached_device(at().image));
}

// A lock asked for while the drive is copied into its new image (from another process, say):
// it waits for the encryption and then locks the encrypted drive, instead of answering that
// a plain drive has nothing to lock.
TEST_F(LockDrive, ALockAskedForDuringTheEncryptionLocksTheDriveItMade) {
  using namespace std::chrono_literals;
  const fs::path go = folder_.path() / "go";
  PathShims shims(folder_.path() / "shims");
  shims.add("cp", "i=0; while [ ! -e '" + go.string() + "' ] && [ $i -lt 1500 ]; do sleep 0.02; i=$((i+1)); done\n" +
                      found("cp") + " \"$@\"\n");
  auto encrypting = std::async(std::launch::async, [&] { return encrypt(root_, secrets_, options_); });
  for (auto end = std::chrono::steady_clock::now() + 60s; !fs::exists(at().staging) && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(fs::exists(at().staging));
  auto locking = std::async(std::launch::async, [&] { return lock(root_); });
  EXPECT_EQ(locking.wait_for(500ms), std::future_status::timeout);
  write(go, "");
  auto done = encrypting.get();
  ASSERT_TRUE(done) << done.error().message();
  auto locked = locking.get();
  EXPECT_TRUE(locked) << locked.error().message();
  EXPECT_EQ(state(root_), State::Locked);
  EXPECT_EQ(read(at().marker), "locked by you\n");
  EXPECT_FALSE(attached_device(at().image));
}

// A keyring that tells the test when the encryption stores its key (the encryption's first
// step after its looks, before any image exists) and then takes a while, as one that asks.
class SlowKeyring final : public pemrik_secrets::SecretStore {
public:
  SlowKeyring(const pemrik_secrets::SecretStore& inner, int told) : inner_(inner), told_(told) {}
  pemrik_secrets::Result<std::optional<std::string>> get(std::string_view name) const override {
    return inner_.get(name);
  }
  pemrik_secrets::Status set(std::string_view name, std::string_view value) const override {
    if (::write(told_, "k", 1) != 1) {}
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return inner_.set(name, value);
  }
  pemrik_secrets::Status remove(std::string_view name) const override { return inner_.remove(name); }

private:
  const pemrik_secrets::SecretStore& inner_;
  int told_;
};

// "Lock now" from another process at moments from the start of an encryption to its end, at
// gocryptfs's own key-stretching cost: the first moments come while the key is stored and
// the image made. Every run ends with the drive locked (marker, nothing mounted) or the lock
// refused with a sentence; none with an encrypted drive left open.
TEST_F(LockDrive, ALockFromAnotherProcessAtAnyMomentOfAnEncryptionEndsLocked) {
  using namespace std::chrono_literals;
  for (const int tenths : {0, 2, 4, 6, 8, 10}) {
    SCOPED_TRACE(fmt::format("lock sent {} ms after the encryption began", tenths * 100));
    const fs::path drive = folder_.path() / fmt::format("Drive {}", tenths);
    ASSERT_TRUE(pemrik_core::Drive::create(drive));
    write(drive / "persona" / "plans.md", std::string(kSecretText));
    int go[2], said[2];
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(said, O_CLOEXEC), 0);
    const pid_t locker = ::fork();
    ASSERT_GE(locker, 0);
    if (locker == 0) {
      // The other process: waits for the encryption to begin, then for its moment, then locks.
      char byte = 0;
      if (::read(go[0], &byte, 1) != 1) ::_exit(2);
      std::this_thread::sleep_for(std::chrono::milliseconds(100 * tenths));
      const auto locked = lock(drive);
      const std::string sentence = locked ? std::string() : locked.error().message();
      if (::write(said[1], sentence.data(), sentence.size()) < 0) {}
      ::_exit(locked ? 0 : 1);
    }
    ::close(go[0]);
    ::close(said[1]);
    const SlowKeyring keyring(secrets_, go[1]);
    auto done = encrypt(drive, keyring);
    ::close(go[1]);
    std::string sentence;
    char buffer[512];
    for (ssize_t n; (n = ::read(said[0], buffer, sizeof buffer)) > 0;) sentence.append(buffer, static_cast<std::size_t>(n));
    ::close(said[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(locker, &status, 0), locker);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_TRUE(done) << done.error().message();
    const Places where = places(drive);
    if (WEXITSTATUS(status) == 0) {
      EXPECT_EQ(read(where.marker), "locked by you\n");
      EXPECT_EQ(state(drive), State::Locked);
      EXPECT_FALSE(attached_device(where.image));
      EXPECT_TRUE(is_empty_folder(drive));
    } else {
      // Refused: only ever with its sentence, the drive left open as the user sees it.
      ASSERT_EQ(WEXITSTATUS(status), 1);
      EXPECT_FALSE(sentence.empty());
      EXPECT_FALSE(fs::exists(where.marker));
      EXPECT_EQ(state(drive), State::Unlocked);
    }
  }
}

TEST_F(LockDrive, LockAndEnsureOnAPlainDriveTouchNothing) {
  EXPECT_TRUE(lock(root_));
  EXPECT_TRUE(ensure_unlocked(root_, secrets_));
  EXPECT_FALSE(fs::exists(at().marker));
  EXPECT_EQ(secrets_.gets, 0);
  auto refused = unlock_with_recovery_key(root_, "AAAA-BBBB", secrets_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "this drive isn't encrypted");
}

TEST_F(LockDrive, ARecoveryKeyInAnyFormUnlocksAndIsKeptNormalised) {
  const auto done = encrypt_now();
  ASSERT_TRUE(lock(root_));
  ASSERT_TRUE(secrets_.remove(at().key_item));
  std::string typed;
  for (char c : done.recovery_key)
    if (c != '-') typed += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  typed.insert(10, "  ");
  ASSERT_TRUE(unlock_with_recovery_key(root_, typed, secrets_));
  EXPECT_EQ(state(root_), State::Unlocked);
  EXPECT_FALSE(fs::exists(at().marker));
  EXPECT_EQ(secrets_.all().at(at().key_item), done.recovery_key);
  EXPECT_EQ(read(root_ / "persona" / "plans.md"), kSecretText);
}

// A store that won't keep the key (a locked keyring whose prompt was dismissed): the right
// recovery key still opens the drive and takes the marker away, and says what wasn't kept.
TEST_F(LockDrive, ARecoveryKeyOpensTheDriveWhenTheStoreWontKeepIt) {
  const auto done = encrypt_now();
  ASSERT_TRUE(lock(root_));
  ASSERT_TRUE(secrets_.remove(at().key_item));
  secrets_.failing = true;
  auto opened = unlock_with_recovery_key(root_, done.recovery_key, secrets_);
  ASSERT_TRUE(opened) << opened.error().message();
  ASSERT_TRUE(opened->key_not_kept);
  EXPECT_EQ(opened->key_not_kept->message(), "keyring: the keyring is locked");
  EXPECT_EQ(state(root_), State::Unlocked);
  EXPECT_FALSE(fs::exists(at().marker));
  EXPECT_TRUE(ensure_unlocked(root_, secrets_));
  EXPECT_EQ(read(root_ / "persona" / "plans.md"), kSecretText);
  secrets_.failing = false;
  EXPECT_TRUE(secrets_.all().empty());

  ASSERT_TRUE(lock(root_));
  opened = unlock_with_recovery_key(root_, done.recovery_key, secrets_);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_FALSE(opened->key_not_kept);
  EXPECT_EQ(secrets_.all().at(at().key_item), done.recovery_key);
}

// A lock cut short between writing its marker and detaching: the marker wins. The drive is let
// go and nothing attaches it, with the key at hand, until the user unlocks it; held open, it
// can't be let go, and still nothing is served from it.
TEST_F(LockDrive, ADriveFoundAttachedBesideItsMarkerIsLockedByYou) {
  encrypt_now();
  EXPECT_TRUE(require_unlocked(root_));
  write(at().marker, kMarkerText);
  ASSERT_EQ(state(root_), State::Unlocked);
  // The programs that can't attach a drive name it as locked too.
  EXPECT_TRUE(require_unlocked(root_).error().is<error::LockedByYou>());
  for (int look = 0; look < 2; ++look) {
    auto refused = ensure_unlocked(root_, secrets_);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is<error::LockedByYou>()) << refused.error().debug();
    EXPECT_EQ(state(root_), State::Locked);
    EXPECT_FALSE(attached_device(at().image));
  }
  ASSERT_TRUE(unlock(root_, secrets_));
  EXPECT_EQ(state(root_), State::Unlocked);
  EXPECT_FALSE(fs::exists(at().marker));

  write(at().marker, kMarkerText);
  {
    FileHolder holder(root_ / "persona" / "plans.md");
    ASSERT_TRUE(holder.running());
    EXPECT_TRUE(ensure_unlocked(root_, secrets_).error().is<error::LockedByYou>());
    EXPECT_EQ(state(root_), State::Unlocked);
  }
  EXPECT_TRUE(ensure_unlocked(root_, secrets_).error().is<error::LockedByYou>());
  EXPECT_EQ(state(root_), State::Locked);
}

TEST_F(LockDrive, AWrongRecoveryKeyIsNeverKeptLockedOrNot) {
  const auto done = encrypt_now();
  const std::string wrong = "0000-1111-2222-3333-4444-5555-6666-7777-8888-9999-AAAA-BBBB";
  // Attached: the key is still checked before it is kept.
  auto refused = unlock_with_recovery_key(root_, wrong, secrets_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "that key doesn't unlock the drive");
  EXPECT_EQ(secrets_.all().at(at().key_item), done.recovery_key);
  EXPECT_EQ(state(root_), State::Unlocked);

  ASSERT_TRUE(lock(root_));
  ASSERT_TRUE(secrets_.remove(at().key_item));
  for (const std::string& key : {wrong, std::string("---")}) {
    refused = unlock_with_recovery_key(root_, key, secrets_);
    ASSERT_FALSE(refused) << key;
    EXPECT_TRUE(refused.error().is<error::WrongKey>()) << refused.error().debug();
  }
  EXPECT_TRUE(secrets_.all().empty());
  EXPECT_EQ(state(root_), State::Locked);
  EXPECT_TRUE(fs::exists(at().marker));
}

TEST_F(LockDrive, AFileHeldOpenKeepsTheDriveUnlockedWithoutAMarker) {
  encrypt_now();
  FileHolder holder(root_ / "persona" / "plans.md");
  ASSERT_TRUE(holder.running());
  const auto start = std::chrono::steady_clock::now();
  auto refused = lock(root_);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "something is still using your drive (an app with a file open?) \u2014 close it and try again");
  EXPECT_GE(waited, (kBusyTries - 1) * kBusyPause);
  EXPECT_EQ(state(root_), State::Unlocked);
  EXPECT_FALSE(fs::exists(at().marker));
  EXPECT_EQ(read(root_ / "persona" / "plans.md"), kSecretText);
}

TEST_F(LockDrive, FilesInTheFolderOfALockedDriveAreNeverHiddenUnderIt) {
  encrypt_now();
  ASSERT_TRUE(lock(root_));
  fs::remove(at().marker);
  // Something wrote into the empty folder: a drive without its settings file reads as locked.
  write(root_ / "stray.txt", "keep me");
  ASSERT_EQ(state(root_), State::Locked);
  auto refused = ensure_unlocked(root_, secrets_);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("the drive folder " + root_.string() + " isn't empty"))
      << refused.error().message();
  EXPECT_FALSE(attached_device(at().image));
  EXPECT_EQ(read(root_ / "stray.txt"), "keep me");
}

TEST_F(LockDrive, AnAttachThatAnotherProcessWonCountsAsSuccess) {
  encrypt_now();
  ASSERT_TRUE(lock(root_));
  fs::remove(at().marker);
  // The stand-in mounts the image, then fails as if another process had mounted it first.
  PathShims shims(folder_.path() / "shims");
  shims.add("gocryptfs", found("gocryptfs") + " \"$@\"\necho 'mountpoint is busy' >&2\nexit 1\n");
  EXPECT_TRUE(ensure_unlocked(root_, secrets_));
  EXPECT_EQ(state(root_), State::Unlocked);
}

TEST_F(LockDrive, ThePassphraseIsNeverAnArgumentNorFollowedByALineEnd) {
  const fs::path log = folder_.path() / "log";
  fs::create_directories(log);
  PathShims shims(folder_.path() / "shims");
  shims.add("gocryptfs", "n=$(ls '" + log.string() + "' | wc -l)\n" + "printf '%s\\n' \"$@\" > '" + log.string() +
                             "/args.'$n\n" + "cat > '" + log.string() + "/input.'$n\n" + "exec " + found("gocryptfs") +
                             " \"$@\" < '" + log.string() + "/input.'$n\n");
  const auto done = encrypt_now();
  ASSERT_TRUE(lock(root_));
  ASSERT_TRUE(unlock(root_, secrets_));
  ASSERT_TRUE(unlock_with_recovery_key(root_, done.recovery_key, secrets_));
  int inputs = 0;
  for (const auto& entry : fs::directory_iterator(log)) {
    const std::string text = read(entry.path());
    const std::string name = entry.path().filename().string();
    if (name.starts_with("args.")) {
      EXPECT_EQ(text.find(done.recovery_key), std::string::npos) << text;
      EXPECT_NE(text.find("-passfile\n/dev/stdin\n"), std::string::npos) << text;
    } else {
      ++inputs;
      EXPECT_EQ(text, done.recovery_key) << name;
    }
  }
  // Making the image, mounting it to fill it, mounting it at the drive, unlocking, and the
  // recovery key's trial mount.
  EXPECT_EQ(inputs, 5);
}

TEST_F(LockDrive, WithoutGocryptfsEncryptingAndAttachingAreUnsupported) {
  PathShims shims(folder_.path() / "empty", true);
  EXPECT_FALSE(supported());
  auto refused = encrypt(root_, secrets_, options_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "encrypting the drive needs gocryptfs and FUSE on this computer \u2014 install the gocryptfs package");
  EXPECT_TRUE(secrets_.all().empty());
  EXPECT_FALSE(fs::exists(at().image));

  fs::create_directories(at().image);
  fs::remove(root_ / ".pemrik" / "config.toml");
  ASSERT_TRUE(secrets_.set(at().key_item, "AAAA"));
  EXPECT_TRUE(ensure_unlocked(root_, secrets_).error().is<error::Unsupported>());
}

}  // namespace
}  // namespace pemrik_lock::testing
