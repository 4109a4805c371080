// The encryption and lock commands end to end: real gocryptfs images mounted over FUSE, the
// keys in an in-memory store, or in a real Secret Service for the Keyring tests.
#include "pemrik_desktop/cached_secrets.hpp"
#include "pemrik_desktop_testing/harness.hpp"

#include "pemrik_core/computer/index.hpp"
#include "pemrik_lock/lock.hpp"
#include "pemrik_lock_testing/lock_testing.hpp"
#include "pemrik_secrets_testing/memory_secrets.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

namespace pemrik_desktop {
namespace {

namespace fs = std::filesystem;
using testing::Harness;

constexpr std::string_view kPlans = "Ann's plans for the spring";
const std::string kLockedByYou = "your drive is locked \u2014 unlock it in the Pemrik window";
const std::string kNoKey =
    "the drive is locked and this computer doesn't have its key \u2014 unlock it with your recovery key";

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string locked_status(const Harness& harness, std::string_view locked) {
  return R"({"root":")" + harness.root().string() + R"(","exists":false,"locked":")" + std::string(locked) +
         R"(","vaults":[],"total_bytes":0,"total_files":0})";
}

std::string shell(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  for (std::size_t got; pipe && (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
  if (pipe) ::pclose(pipe);
  return out;
}

// Waits (ten seconds at most) until `done` holds; whether it did.
template <class Done>
bool eventually(Done done) {
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10); !done();) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(EncryptionStatus, APlainDriveSaysSoAtOnce) {
  Harness harness;
  const auto called = harness.call("encryption_status");
  EXPECT_TRUE(called.before_return);
  EXPECT_EQ(called.answer,
            Answer::value(std::string(R"({"state":"plain","supported":)") + (pemrik_lock::supported() ? "true}" : "false}")));
}

TEST(LockCommandsOnAPlainDrive, LockChangesNothingAndARecoveryKeyHasNothingToOpen) {
  Harness harness;
  EXPECT_EQ(harness.call("lock_drive").answer, Answer::null());
  EXPECT_FALSE(fs::exists(harness.folder() / ".Pemrik.locked"));
  EXPECT_EQ(harness.call("unlock_drive", R"({"recoveryKey": "ABCD-1234"})").answer,
            Answer::error("this drive isn't encrypted"));
  EXPECT_EQ(harness.call("unlock_drive", R"({"recoveryKey": null})").answer, Answer::null());
}

// A drive made by the harness with a note in it, each test's own store of secrets.
class LockCommands : public ::testing::Test {
protected:
  void SetUp() override {
    if (auto why = pemrik_lock::testing::why_no_fuse()) GTEST_SKIP() << "mounts encrypted drives, but " << *why;
    Harness::Options options;
    options.secrets = store();
    harness_ = std::make_unique<Harness>(std::move(options));
    std::ofstream(harness_->root() / "persona" / "plans.md") << kPlans;
  }

  virtual std::shared_ptr<const pemrik_secrets::SecretStore> store() { return memory_; }

  // Encrypts through the command; the recovery key it answered.
  std::string encrypt() {
    const auto answer = harness_->call("encrypt_drive").answer;
    EXPECT_TRUE(answer.ok()) << answer.body;
    if (!answer.ok()) return {};
    const auto outcome = nlohmann::json::parse(answer.body);
    EXPECT_EQ(answer.body, R"({"recovery_key":")" + outcome["recovery_key"].get<std::string>() + R"(","backup":")" +
                               (harness_->folder() / "Pemrik (unencrypted copy)").string() + R"("})");
    return outcome["recovery_key"];
  }
  std::string status() { return harness_->call("drive_status").answer.body; }
  std::string item() const { return "drive-key:" + harness_->root().string(); }
  fs::path marker() const { return harness_->folder() / ".Pemrik.locked"; }

  std::shared_ptr<pemrik_secrets::testing::MemorySecrets> memory_ = std::make_shared<pemrik_secrets::testing::MemorySecrets>();
  std::unique_ptr<Harness> harness_;
};

TEST_F(LockCommands, EncryptAnswersTheRecoveryKeyAndTheDriveStaysWhereItWas) {
  const std::string key = encrypt();
  EXPECT_TRUE(std::regex_match(key, std::regex("^([0-9A-F]{4}-){11}[0-9A-F]{4}$"))) << key;
  EXPECT_EQ(memory_->all(), (std::map<std::string, std::string>{{item(), key}}));
  EXPECT_EQ(harness_->call("encryption_status").answer.body, R"({"state":"unlocked","supported":true})");
  EXPECT_NE(status().find(R"("exists":true)"), std::string::npos);
  EXPECT_EQ(read(harness_->root() / "persona" / "plans.md"), kPlans);
  // Nothing of the note, not even its name, is readable in the image.
  for (const auto& entry : fs::recursive_directory_iterator(harness_->folder() / "Pemrik.encrypted")) {
    EXPECT_EQ(entry.path().filename().string().find("plans"), std::string::npos);
    if (entry.is_regular_file()) {
      EXPECT_EQ(read(entry.path()).find("spring"), std::string::npos);
    }
  }
  EXPECT_EQ(harness_->call("encrypt_drive").answer, Answer::error("the drive is already encrypted"));
}

TEST_F(LockCommands, LockLeavesOnlyTheMarkerUntilUnlocked) {
  encrypt();
  EXPECT_EQ(harness_->call("lock_drive").answer, Answer::null());
  EXPECT_EQ(read(marker()), "locked by you\n");
  EXPECT_EQ(fs::file_size(marker()), 14u);
  EXPECT_TRUE(fs::is_empty(harness_->root()));
  EXPECT_EQ(status(), locked_status(*harness_, "you"));
  EXPECT_EQ(harness_->call("encryption_status").answer.body, R"({"state":"locked","supported":true})");
  EXPECT_EQ(harness_->state().drive().error(), kLockedByYou);
  EXPECT_EQ(harness_->call("encrypt_drive").answer, Answer::error(kLockedByYou));

  EXPECT_EQ(harness_->call("unlock_drive", R"({"recoveryKey": null})").answer, Answer::null());
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_EQ(read(harness_->root() / "persona" / "plans.md"), kPlans);
  EXPECT_NE(status().find(R"("exists":true)"), std::string::npos);

  // Without the key only the recovery key will do, and the lock screen is told so; the drive
  // stays locked by you meanwhile, so nothing attaches it once a key turns up.
  EXPECT_EQ(harness_->call("lock_drive").answer, Answer::null());
  ASSERT_TRUE(memory_->remove(item()));
  for (const char* args : {R"({})", R"({"recoveryKey": ""})", R"({"recoveryKey": "  \t"})"})
    EXPECT_EQ(harness_->call("unlock_drive", args).answer, Answer::error(kNoKey)) << args;
  EXPECT_TRUE(fs::exists(marker()));
  EXPECT_EQ(status(), locked_status(*harness_, "you"));
  // Nor does a key kept in the keychain that no longer opens the image take the marker away.
  ASSERT_TRUE(memory_->set(item(), "0000-1111-2222-3333-4444-5555-6666-7777-8888-9999-AAAA-BBBB"));
  EXPECT_EQ(harness_->call("unlock_drive").answer, Answer::error("that key doesn't unlock the drive"));
  EXPECT_TRUE(fs::exists(marker()));
  EXPECT_EQ(status(), locked_status(*harness_, "you"));
}

TEST_F(LockCommands, ADriveUnmountedBehindTheLocksBackIsAttachedByTheNextCommand) {
  encrypt();
  ASSERT_EQ(std::system(("fusermount3 -u '" + harness_->root().string() + "'").c_str()), 0);
  EXPECT_EQ(harness_->call("encryption_status").answer.body, R"({"state":"locked","supported":true})");
  const auto answer = harness_->call("vault_details").answer;
  EXPECT_TRUE(answer.ok()) << answer.body;
  EXPECT_EQ(pemrik_lock::state(harness_->root()), pemrik_lock::State::Unlocked);
  EXPECT_EQ(read(harness_->root() / "persona" / "plans.md"), kPlans);
}

TEST_F(LockCommands, ARecoveryKeyAsTypedUnlocksAndAWrongOneKeepsNothing) {
  const std::string key = encrypt();
  EXPECT_EQ(harness_->call("lock_drive").answer, Answer::null());
  ASSERT_TRUE(memory_->remove(item()));
  EXPECT_EQ(harness_->call("unlock_drive", R"({"recoveryKey": "0000-1111-2222-3333-4444-5555-6666-7777-8888-9999-aaaa-bbbb"})").answer,
            Answer::error("that key doesn't unlock the drive"));
  EXPECT_TRUE(memory_->all().empty());
  EXPECT_EQ(status(), locked_status(*harness_, "you"));

  std::string typed;
  for (char c : key)
    if (c != '-') typed += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(harness_->call("unlock_drive", R"({"recoveryKey": ")" + typed + R"("})").answer, Answer::null());
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_NE(status().find(R"("exists":true)"), std::string::npos);
  EXPECT_TRUE(eventually([&] { return memory_->all() == std::map<std::string, std::string>{{item(), key}}; }));
}

// A keyring whose store waits, as while its own prompt is open, until the test answers for the
// user: kept, or dismissed. Reading and removing answer at once.
class PromptingSecrets final : public pemrik_secrets::SecretStore {
public:
  explicit PromptingSecrets(std::shared_ptr<pemrik_secrets::testing::MemorySecrets> memory) : memory_(std::move(memory)) {}
  pemrik_secrets::Result<std::optional<std::string>> get(std::string_view name) const override { return memory_->get(name); }
  pemrik_secrets::Status remove(std::string_view name) const override { return memory_->remove(name); }
  pemrik_secrets::Status set(std::string_view name, std::string_view value) const override {
    std::unique_lock hold(lock_);
    if (!prompting_) return memory_->set(name, value);
    asked_ = true;
    changed_.notify_all();
    changed_.wait(hold, [&] { return answer_.has_value(); });
    const bool keep = *answer_;
    answer_.reset();
    asked_ = false;
    if (!keep) return pemrik_secrets::fail(pemrik_secrets::error::Service{"the prompt was dismissed"});
    return memory_->set(name, value);
  }
  void prompt(bool on) {
    std::lock_guard hold(lock_);
    prompting_ = on;
  }
  // Whether a store is waiting on the prompt.
  bool asking() const {
    std::lock_guard hold(lock_);
    return asked_;
  }
  void answer(bool keep) {
    std::lock_guard hold(lock_);
    answer_ = keep;
    changed_.notify_all();
  }

private:
  std::shared_ptr<pemrik_secrets::testing::MemorySecrets> memory_;
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  bool prompting_ = false;
  mutable bool asked_ = false;
  mutable std::optional<bool> answer_;
};

class PromptingLockCommands : public LockCommands {
protected:
  std::shared_ptr<const pemrik_secrets::SecretStore> store() override { return prompting_; }
  // A store still waiting when a check failed is answered, so the desktop can finish its tasks.
  void TearDown() override {
    prompting_->prompt(false);
    if (prompting_->asking()) prompting_->answer(false);
  }
  std::shared_ptr<PromptingSecrets> prompting_ = std::make_shared<PromptingSecrets>(memory_);
};

// The recovery key opens the drive and the unlock answers while the keyring's prompt to keep
// the key is still open: the window, the marker and the mount all say open. The keyring's
// answer comes later: a dismissed prompt is a notice, a kept key opens the next unlock.
TEST_F(PromptingLockCommands, TheUnlockAnswersOnceTheDriveIsOpenAndTheKeyIsKeptAfter) {
  const std::string key = encrypt();
  EXPECT_EQ(harness_->call("lock_drive").answer, Answer::null());
  ASSERT_TRUE(memory_->remove(item()));
  prompting_->prompt(true);
  const std::string args = R"({"recoveryKey": ")" + key + R"("})";
  const auto not_kept = [&] { return harness_->app().events("drive-key-not-kept"); };

  EXPECT_EQ(harness_->call("unlock_drive", args).answer, Answer::null());
  ASSERT_TRUE(eventually([&] { return prompting_->asking(); }));
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_EQ(pemrik_lock::state(harness_->root()), pemrik_lock::State::Unlocked);
  EXPECT_NE(status().find(R"("exists":true)"), std::string::npos);
  EXPECT_EQ(read(harness_->root() / "persona" / "plans.md"), kPlans);
  EXPECT_TRUE(not_kept().empty());

  prompting_->answer(false);
  ASSERT_TRUE(eventually([&] { return !not_kept().empty(); }));
  EXPECT_EQ(not_kept().size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(not_kept()[0].payload),
            "Your drive is open, but its key couldn't be kept in this computer's keyring (keyring: the prompt was "
            "dismissed), so the next unlock asks for the recovery key again.");
  EXPECT_TRUE(memory_->all().empty());
  EXPECT_EQ(pemrik_lock::state(harness_->root()), pemrik_lock::State::Unlocked);

  // Locked again while the prompt is up, then dismissed: the notice doesn't call it open.
  EXPECT_EQ(harness_->call("lock_drive").answer, Answer::null());
  EXPECT_EQ(harness_->call("unlock_drive", args).answer, Answer::null());
  ASSERT_TRUE(eventually([&] { return prompting_->asking(); }));
  EXPECT_EQ(harness_->call("lock_drive").answer, Answer::null());
  prompting_->answer(false);
  ASSERT_TRUE(eventually([&] { return not_kept().size() == 2; }));
  EXPECT_EQ(nlohmann::json::parse(not_kept()[1].payload),
            "Your drive's key couldn't be kept in this computer's keyring (keyring: the prompt was dismissed), so the "
            "next unlock asks for the recovery key again.");
  EXPECT_TRUE(fs::exists(marker()));

  // Kept this time: the next unlock needs no recovery key.
  EXPECT_EQ(harness_->call("unlock_drive", args).answer, Answer::null());
  ASSERT_TRUE(eventually([&] { return prompting_->asking(); }));
  prompting_->answer(true);
  ASSERT_TRUE(eventually([&] { return !memory_->all().empty(); }));
  EXPECT_EQ(memory_->all(), (std::map<std::string, std::string>{{item(), key}}));
  prompting_->prompt(false);
  EXPECT_EQ(harness_->call("lock_drive").answer, Answer::null());
  EXPECT_EQ(harness_->call("unlock_drive").answer, Answer::null());
  EXPECT_EQ(not_kept().size(), 2u);
}

TEST_F(LockCommands, AFileHeldOpenKeepsTheDriveUnlocked) {
  encrypt();
  pemrik_lock::testing::FileHolder holder(harness_->root() / "persona" / "plans.md");
  ASSERT_TRUE(holder.running());
  EXPECT_EQ(harness_->call("lock_drive").answer,
            Answer::error("something is still using your drive (an app with a file open?) \u2014 close it and try again"));
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_NE(status().find(R"("exists":true)"), std::string::npos);
}

TEST_F(LockCommands, ALockWaitsForARunningFolderScanAndThenLocks) {
  encrypt();
  auto drive = harness_->state().drive();
  ASSERT_TRUE(drive) << drive.error();
  // A scan as it runs: the writer lock held and the folder index open on the drive.
  auto scan = pemrik_core::computer::writer(*drive)->lock();
  ASSERT_TRUE(scan);
  auto opened = pemrik_core::computer::open(*drive);
  ASSERT_TRUE(opened) << opened.error().message();
  std::optional index(std::move(*opened));

  auto locking = std::async(std::launch::async, [&] { return harness_->call("lock_drive").answer; });
  ASSERT_EQ(locking.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_FALSE(fs::exists(marker()));  // nothing done yet
  index.reset();
  scan.reset();
  EXPECT_EQ(locking.get(), Answer::null());
  EXPECT_EQ(read(marker()), "locked by you\n");
  EXPECT_TRUE(fs::is_empty(harness_->root()));
}

// "Lock now" while the drive is being encrypted waits for the encryption, then locks the drive
// it made.
TEST_F(LockCommands, ALockAskedForDuringTheEncryptionLocksTheEncryptedDrive) {
  using namespace std::chrono_literals;
  pemrik_lock::testing::PathShims shims(harness_->folder() / "shims");
  const fs::path go = harness_->folder() / "go";
  // The copy into the new image waits to be told to go on (half a minute at most).
  shims.add("cp", "i=0; while [ ! -e '" + go.string() + "' ] && [ $i -lt 1500 ]; do sleep 0.02; i=$((i+1)); done\n" +
                      pemrik_lock::testing::found("cp") + " \"$@\"\n");
  auto encrypting = std::async(std::launch::async, [&] { return harness_->call("encrypt_drive").answer; });
  const fs::path staging = harness_->folder() / ".Pemrik-encrypting";
  for (auto end = std::chrono::steady_clock::now() + 60s; !fs::exists(staging) && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(fs::exists(staging));
  auto locking = std::async(std::launch::async, [&] { return harness_->call("lock_drive").answer; });
  EXPECT_EQ(locking.wait_for(500ms), std::future_status::timeout);
  std::ofstream(go) << "";
  EXPECT_TRUE(encrypting.get().ok());
  EXPECT_EQ(locking.get(), Answer::null());
  EXPECT_EQ(read(marker()), "locked by you\n");
  EXPECT_TRUE(fs::is_empty(harness_->root()));
  EXPECT_EQ(harness_->call("encryption_status").answer.body, R"({"state":"locked","supported":true})");
}

TEST_F(LockCommands, AFailedCopyLeavesNothingBehindAndATakenCopyNameGetsANumber) {
  {
    pemrik_lock::testing::PathShims shims(harness_->folder() / "shims");
    shims.add("cp", pemrik_lock::testing::found("cp") + " \"$@\" && echo late > \"$3/persona/late.md\"\n");
    const auto answer = harness_->call("encrypt_drive").answer;
    EXPECT_FALSE(answer.ok());
    EXPECT_TRUE(std::regex_match(answer.body, std::regex(R"(the encrypted copy doesn't match \((\d+) files vs \d+\); nothing was changed)")))
        << answer.body;
  }
  for (const char* left : {"Pemrik.encrypted", ".Pemrik-encrypting", "Pemrik (unencrypted copy)"})
    EXPECT_FALSE(fs::exists(harness_->folder() / left)) << left;
  EXPECT_TRUE(memory_->all().empty());
  EXPECT_EQ(harness_->call("encryption_status").answer.body, R"({"state":"plain","supported":true})");

  fs::create_directories(harness_->folder() / "Pemrik (unencrypted copy)");
  const auto answer = harness_->call("encrypt_drive").answer;
  ASSERT_TRUE(answer.ok()) << answer.body;
  EXPECT_EQ(nlohmann::json::parse(answer.body)["backup"], (harness_->folder() / "Pemrik (unencrypted copy) 2").string());
}

// The same against the Secret Service that the pemrik_desktop_keyring test starts, through
// the desktop's own cached store.
class KeyringLockCommands : public LockCommands {
protected:
  void SetUp() override {
    if (!std::getenv("PEMRIK_SECRET_SERVICE")) GTEST_SKIP() << "runs inside the keyring session of pemrik_desktop_keyring";
    LockCommands::SetUp();
  }
  void TearDown() override {
    if (harness_) (void)harness_->state().secrets->remove(item());
  }
  std::shared_ptr<const pemrik_secrets::SecretStore> store() override {
    return std::make_shared<secrets::Secrets>();
  }
  std::string lookup() { return shell("secret-tool lookup service org.pemrik.Desktop account '" + item() + "'"); }
};

TEST_F(KeyringLockCommands, TheKeyIsInTheKeychainWhereSecretToolFindsIt) {
  const std::string key = encrypt();
  EXPECT_EQ(lookup(), key);
  EXPECT_EQ(harness_->call("lock_drive").answer, Answer::null());
  EXPECT_EQ(harness_->call("unlock_drive").answer, Answer::null());

  EXPECT_EQ(harness_->call("lock_drive").answer, Answer::null());
  ASSERT_TRUE(harness_->state().secrets->remove(item()));
  EXPECT_EQ(lookup(), "");
  EXPECT_EQ(harness_->call("unlock_drive").answer, Answer::error(kNoKey));
  EXPECT_EQ(status(), locked_status(*harness_, "you"));

  std::string typed = key;
  for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(harness_->call("unlock_drive", R"({"recoveryKey": ")" + typed + R"("})").answer, Answer::null());
  EXPECT_TRUE(eventually([&] { return lookup() == key; }));
}

// The desktop's store over a cache of its own that a restart of the program empties.
class RestartableSecrets final : public pemrik_secrets::SecretStore {
public:
  pemrik_secrets::Result<std::optional<std::string>> get(std::string_view name) const override { return now().get(name); }
  pemrik_secrets::Status set(std::string_view name, std::string_view value) const override { return now().set(name, value); }
  pemrik_secrets::Status remove(std::string_view name) const override { return now().remove(name); }
  void restart() { cache_ = std::make_unique<secrets::Known>(); }

private:
  secrets::Secrets now() const { return secrets::Secrets(keychain_, *cache_); }
  pemrik_secrets::Keychain keychain_;
  std::unique_ptr<secrets::Known> cache_ = std::make_unique<secrets::Known>();
};

// Run by pemrik_desktop_keyring_refused in a Secret Service of its own, since it leaves the
// keyring locked.
class KeyringRefusedLockCommands : public KeyringLockCommands {
protected:
  std::shared_ptr<const pemrik_secrets::SecretStore> store() override { return restartable_; }
  void TearDown() override {}
  std::shared_ptr<RestartableSecrets> restartable_ = std::make_shared<RestartableSecrets>();
};

// After a restart, the keyring locked and its unlock prompt refused (there is no screen to
// show it on): the drive stays locked by you, and the keychain's refusal is the sentence. The
// recovery key then opens it though the keyring can't keep the key, and a notice says so.
TEST_F(KeyringRefusedLockCommands, ARefusedKeyringPromptLeavesTheDriveLockedUntilTheRecoveryKey) {
  const std::string key = encrypt();
  EXPECT_EQ(harness_->call("lock_drive").answer, Answer::null());
  ASSERT_EQ(std::system("gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
                        "--method org.freedesktop.Secret.Service.Lock \"['/org/freedesktop/secrets/collection/login']\" "
                        ">/dev/null"),
            0);
  restartable_->restart();
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(harness_->call("unlock_drive").answer,
              Answer::error("keyring: the keyring is locked and wasn't unlocked, so the secret can't be read"));
    EXPECT_TRUE(fs::exists(marker()));
    EXPECT_EQ(pemrik_lock::state(harness_->root()), pemrik_lock::State::Locked);
    EXPECT_EQ(status(), locked_status(*harness_, "you"));
  }

  EXPECT_EQ(harness_->call("unlock_drive", R"({"recoveryKey": ")" + key + R"("})").answer, Answer::null());
  ASSERT_TRUE(eventually([&] { return !harness_->app().events("drive-key-not-kept").empty(); }));
  const std::string notice = nlohmann::json::parse(harness_->app().events("drive-key-not-kept")[0].payload);
  EXPECT_TRUE(notice.starts_with("Your drive is open, but its key couldn't be kept in this computer's keyring (keyring: "))
      << notice;
  EXPECT_TRUE(notice.ends_with("), so the next unlock asks for the recovery key again.")) << notice;
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_EQ(pemrik_lock::state(harness_->root()), pemrik_lock::State::Unlocked);
  EXPECT_NE(status().find(R"("exists":true)"), std::string::npos);
  EXPECT_EQ(read(harness_->root() / "persona" / "plans.md"), kPlans);
}

}  // namespace
}  // namespace pemrik_desktop
