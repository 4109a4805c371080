#include "pemrik_desktop/originals.hpp"

#include "pemrik_desktop/cloud.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/cached_secrets.hpp"

#include "pemrik_sync/endpoints.hpp"
#include "pemrik_sync/live/provider.hpp"

#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core/standins.hpp"

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace pemrik_desktop {
namespace {

using pemrik_core::Drive;
using pemrik_core::VPath;
using SecretStore = pemrik_secrets::SecretStore;
namespace standins = pemrik_core::standins;

// The secret store the hooks read the cloud keys from; the keychain until one is installed.
struct HookSecrets {
  std::mutex lock;
  std::shared_ptr<const SecretStore> store;
};
HookSecrets& hook_secrets() {
  static HookSecrets held;
  return held;
}
std::shared_ptr<const SecretStore> secrets_in_use() {
  auto& held = hook_secrets();
  std::lock_guard hold(held.lock);
  if (!held.store) held.store = std::make_shared<secrets::Secrets>();
  return held.store;
}

pemrik_core::Status imported(std::string sentence) { return pemrik_core::fail(pemrik_core::error::Import{std::move(sentence)}); }

// The trims running on their own workers, by drive folder: present while a worker runs, with
// the path to spare in one more run when another was asked for meanwhile. Never destroyed, so
// a worker still running when the program ends finds it.
struct Trims {
  std::mutex lock;
  std::condition_variable idle;
  std::map<std::filesystem::path, std::optional<std::optional<VPath>>> running;
};
Trims& trims() {
  static Trims* running = new Trims;
  return *running;
}

void trim_until_done(const Drive& drive, std::optional<VPath> spare) {
  Trims& all = trims();
  for (;;) {
    (void)trim_originals(drive, spare);
    std::lock_guard hold(all.lock);
    auto at = all.running.find(drive.root());
    if (!at->second) {
      all.running.erase(at);
      all.idle.notify_all();
      return;
    }
    spare = std::move(*at->second);
    at->second.reset();
  }
}

}  // namespace

pemrik_core::Status fetch_cloud_original(const Drive& drive, const VPath& path,
                                         const pemrik_core::cloud_store::ProgressSink& progress) {
  auto settings = drive.config();
  if (!settings) return imported(err(settings.error()));
  if (settings->storage.location == pemrik_core::config::StorageLocation::ThisComputer) return {};
  const auto secrets = secrets_in_use();
  auto id = cloud_identity(drive, false);
  if (!id) return imported(id.error());
  auto key = cloud_key(*secrets, *id, false);
  if (!key) return imported(key.error());
  auto store = cloud_store(settings->storage, *id, std::nullopt, *secrets);
  if (!store) return imported(store.error());
  if (auto fetched = standins::fetch(drive, path, **store, *key, progress); !fetched) return imported(err(fetched.error()));
  return {};
}

std::expected<void, std::string> trim_originals(const Drive& drive, const std::optional<VPath>& spare) {
  auto settings = drive.config();
  if (!settings) return std::unexpected(err(settings.error()));
  if (settings->storage.location == pemrik_core::config::StorageLocation::ThisComputer) return {};
  auto status = standins::status(drive);
  if (!status) return std::unexpected(err(status.error()));
  if (!status->settings.optimize) return {};
  const auto secrets = secrets_in_use();
  auto id = cloud_identity(drive, false);
  if (!id) return std::unexpected(id.error());
  auto key = cloud_key(*secrets, *id, false);
  if (!key) return std::unexpected(key.error());
  auto again = drive.config();
  if (!again) return std::unexpected(err(again.error()));
  auto store = cloud_store(again->storage, *id, std::nullopt, *secrets);
  if (!store) return std::unexpected(store.error());
  if (auto freed = standins::enforce(drive, **store, *key, spare); !freed) return std::unexpected(err(freed.error()));
  return {};
}

pemrik_core::Status trim_after_open(const Drive& drive, const VPath& path) {
  Trims& all = trims();
  std::lock_guard hold(all.lock);
  auto [at, fresh] = all.running.try_emplace(drive.root());
  if (!fresh) {
    // The running worker trims once more afterwards, sparing this original.
    at->second = path;
    return {};
  }
  try {
    std::thread(trim_until_done, drive, std::optional<VPath>(path)).detach();
  } catch (const std::system_error& e) {
    all.running.erase(at);
    return imported(err(e));
  }
  return {};
}

void wait_for_trims(const Drive& drive) {
  Trims& all = trims();
  std::unique_lock hold(all.lock);
  all.idle.wait(hold, [&] { return !all.running.contains(drive.root()); });
}

void install_originals_hooks(std::shared_ptr<const SecretStore> secrets) {
  {
    auto& held = hook_secrets();
    std::lock_guard hold(held.lock);
    held.store = std::move(secrets);
  }
  standins::set_fetcher(fetch_cloud_original);
  standins::set_trimmer(trim_after_open);
}

void install_live() {
  static const bool installed = [] {
    auto endpoints = pemrik_sync::endpoints_from_environment();
    if (!endpoints) std::fprintf(stderr, "pemrik: %s\n", endpoints.error().message().c_str());
    auto store = std::make_shared<const secrets::Secrets>();
    pemrik_core::live::install_global(std::make_shared<const pemrik_sync::live::LiveProvider>(
        std::move(store), endpoints ? std::move(*endpoints) : pemrik_sync::Endpoints::defaults()));
    return true;
  }();
  (void)installed;
}

}  // namespace pemrik_desktop
