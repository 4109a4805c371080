// A drive whose originals live in the cloud, with a local stand-in store as its bucket: files
// written at fixed times, uploaded as the cloud copy and evicted to stand-ins, and a fetcher
// that brings them back. Shared by the tests of the originals and of album downloads.
#pragma once

#include "pemrik_core/cloud_store/keys.hpp"
#include "pemrik_core/cloud_store/manifest.hpp"
#include "pemrik_core/cloud_store/originals.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/standins.hpp"

#include "drive_fixture.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace pemrik_core::testing {

class OriginalsTest : public DriveTest {
protected:
  void SetUp() override {
    DriveTest::SetUp();
    auto made = cloud_store::StandIn::create(folder_.path() / "cloud");
    ASSERT_TRUE(made);
    store_.emplace(*made);
    key_ = *cloud_store::new_key();
    edit([](config::Config& settings) { settings.storage.location = config::StorageLocation::Cloud; });
    standins::set_fetcher([this](const Drive& d, const VPath& p, const cloud_store::ProgressSink& progress) {
      return standins::fetch(d, p, store(), key_, progress);
    });
  }
  void TearDown() override { standins::set_fetcher(nullptr); }

  cloud_store::StandIn& store() { return *store_; }
  std::filesystem::path real(std::string_view path) const { return root() / std::string(path).substr(1); }

  // Writes a file with a fixed time, in pieces of at most `piece` bytes when uploaded.
  void add(std::string_view path, const std::string& bytes) {
    write_file(real(path), bytes);
    const struct timespec times[2] = {{1'700'000'000, 123'456'789}, {1'700'000'000, 123'456'789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, real(path).c_str(), times, 0), 0);
  }
  // Uploads the files as the cloud copy's manifest, each cut into pieces.
  void upload(const std::vector<std::string>& paths, std::size_t piece = 4 * 1024 * 1024) {
    const cloud_store::Key sealing = *cloud_store::derive_key(key_, cloud_store::kSealingLabel);
    const cloud_store::Key naming = *cloud_store::derive_key(key_, cloud_store::kNamingLabel);
    cloud_store::Manifest manifest;
    manifest.synced = "2026-12-21T00:00:00+00:00";
    for (const auto& path : paths) {
      const std::string bytes = read_file(real(path));
      struct stat info {};
      ASSERT_EQ(::stat(real(path).c_str(), &info), 0);
      cloud_store::SavedFile file{path.substr(1), bytes.size(), info.st_mtim.tv_sec, hash::sha256_hex(bytes), false, {}, false};
      for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const std::string plain = bytes.substr(at, piece);
        const std::string name = cloud_store::content_name(naming, plain);
        auto sealed = cloud_store::seal_content(sealing, name, plain);
        ASSERT_TRUE(sealed && store().put(name, *sealed));
        file.objects.push_back(cloud_store::object(name, *sealed));
      }
      manifest.files.push_back(file);
    }
    auto sealed = cloud_store::seal(sealing, cloud_store::kManifestName, cloud_store::to_json(manifest));
    ASSERT_TRUE(sealed && store().put(cloud_store::kManifestName, *sealed));
  }
  void limit(std::uint64_t bytes, bool optimize = true) { ASSERT_TRUE(standins::configure(drive(), bytes, optimize)); }
  std::uint64_t run_enforce(const std::optional<VPath>& keep = std::nullopt) {
    auto freed = standins::enforce(drive(), store(), key_, keep);
    EXPECT_TRUE(freed) << freed.error().message();
    return freed.value_or(0);
  }
  std::vector<std::string> evicted() {
    std::vector<std::string> out;
    const auto index = standins::load(drive());
    for (const auto& [path, file] : index->evicted)
      if (standins::is_evicted(drive(), path)) out.push_back(path.str());
    return out;
  }

  std::optional<cloud_store::StandIn> store_;
  cloud_store::Key key_;
};

}  // namespace pemrik_core::testing
