/*
 * Exercises the libsecret store against a real Secret Service and, through `secret-tool`, looks at
 * the same items from outside. The fixture's tests run only when `PEMRIK_SECRET_SERVICE` is set,
 * and the test of a missing bus only when it isn't, so one process never runs both kinds. Each
 * keyring test removes the names it wrote, since the items live in the shared service and not in
 * the fixture.
 */
#include "pemrik_secrets/secret_store.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace pemrik_secrets {
namespace {

// These run against the Secret Service that the pemrik_secrets_keychain test starts.
class Keychain : public ::testing::Test {
protected:
  void SetUp() override {
    if (!std::getenv("PEMRIK_SECRET_SERVICE")) GTEST_SKIP() << "runs inside the keyring session of pemrik_secrets_keychain";
  }
  // Qualified because the fixture has the same name and would be found first.
  pemrik_secrets::Keychain store_;
};

// A shell command's standard output.
std::string shell(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  ::pclose(pipe);
  return out;
}

// The value read, or the error's text in its place.
std::optional<std::string> read(const SecretStore& store, std::string_view name) {
  auto got = store.get(name);
  if (!got) return "error: " + got.error().message();
  return *got;
}

// How many items secret-tool finds for the name.
int items_named(const std::string& name) {
  const std::string listing =
      shell("secret-tool search --all service org.pemrik.Desktop account '" + name + "' 2>&1");
  // Each item starts with a bracketed line. The loop counts brackets after a newline and the check
  // below adds one at the very start: "[/1]\nlabel = a\n[/2]" gives 1 + 1 = 2.
  int count = 0;
  for (std::size_t at = listing.find("\n["); at != std::string::npos; at = listing.find("\n[", at + 1)) ++count;
  if (listing.starts_with("[")) ++count;
  return count;
}

TEST_F(Keychain, SetGetAndRemoveOneItemPerName) {
  EXPECT_EQ(read(store_, "github:nobody"), std::optional<std::string>());
  EXPECT_TRUE(store_.remove("github:nobody"));
  ASSERT_TRUE(store_.set("github:ann", "first token"));
  ASSERT_TRUE(store_.set("github:ann", "second token \u00e9"));
  EXPECT_EQ(read(store_, "github:ann"), std::optional<std::string>("second token \u00e9"));
  EXPECT_EQ(items_named("github:ann"), 1);
  EXPECT_EQ(shell("secret-tool lookup service org.pemrik.Desktop account github:ann"), "second token \u00e9");
  ASSERT_TRUE(store_.remove("github:ann"));
  EXPECT_EQ(read(store_, "github:ann"), std::optional<std::string>());
  EXPECT_EQ(items_named("github:ann"), 0);
}

TEST_F(Keychain, AnItemPlantedBySecretToolIsFoundReplacedAndRemoved) {
  // `printf` adds no newline, so the stored secret is exactly "planted".
  ASSERT_EQ(std::system("printf planted | secret-tool store --label=planted service org.pemrik.Desktop "
                        "account account:session"),
            0);
  EXPECT_EQ(read(store_, "account:session"), std::optional<std::string>("planted"));
  ASSERT_TRUE(store_.set("account:session", "ours"));
  // Would be 2 if `set` didn't clear the planted item before storing its own.
  EXPECT_EQ(items_named("account:session"), 1);
  EXPECT_EQ(read(store_, "account:session"), std::optional<std::string>("ours"));
  ASSERT_TRUE(store_.remove("account:session"));
  EXPECT_EQ(items_named("account:session"), 0);
}

TEST_F(Keychain, EightThreadsAtOnce) {
  std::vector<std::thread> threads;
  // One slot per thread, so the counts need no lock; they are read only after the joins.
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    // `t` is copied because the loop goes on changing it while the thread runs.
    threads.emplace_back([&, t] {
      const std::string name = "thread:" + std::to_string(t);
      for (int round = 0; round < 5; ++round) {
        const std::string value = name + " round " + std::to_string(round);
        if (!store_.set(name, value)) ++failures[t];
        auto read = store_.get(name);
        if (!read || *read != std::optional<std::string>(value)) ++failures[t];
      }
      if (!store_.remove(name)) ++failures[t];
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(8, 0));
  for (int t = 0; t < 8; ++t) EXPECT_EQ(items_named("thread:" + std::to_string(t)), 0);
}

TEST(KeychainWithoutService, NoSessionBusIsAKeychainErrorNotAbsence) {
  if (std::getenv("PEMRIK_SECRET_SERVICE")) GTEST_SKIP() << "needs a process without a session bus";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pemrik-test-bus", 1);
  ::unsetenv("DISPLAY");
  const pemrik_secrets::Keychain store;
  auto read = store.get("github:ann");
  // An absent secret would be a success holding nothing, which fails here.
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().is<error::Service>()) << read.error().debug();
  EXPECT_TRUE(read.error().message().starts_with("keyring: ")) << read.error().message();
  // Fails already in the clearing step, before anything is stored.
  EXPECT_FALSE(store.set("github:ann", "x"));
  EXPECT_FALSE(store.remove("github:ann"));
}

TEST(SecretKey, LowerCasesTheAccountOnly) {
  EXPECT_EQ(secret_key("google", "Ann@Example.com"), "google:ann@example.com");
  // The capital is outside ASCII, so lower-casing by bytes alone would miss it.
  EXPECT_EQ(secret_key("github", "\u00c4NN"), "github:\u00e4nn");
  EXPECT_EQ(secret_key("github", "Ann"), secret_key("github", "aNN"));
}

}  // namespace
}  // namespace pemrik_secrets
