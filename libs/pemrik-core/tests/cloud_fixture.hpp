// Drives and stores for the tests of the cloud copy: a drive made for a first run, a local
// folder standing in for its bucket, a master key, and helpers to write dated files, to
// compare whole folders and to run outside programs and the cloud driver.
#pragma once

#include "pemrik_core/cloud_store/keys.hpp"
#include "pemrik_core/cloud_store/store.hpp"
#include "pemrik_core/drive.hpp"

#include "drive_fixture.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pemrik_core::testing {

inline constexpr std::int64_t kSomeTime = 1'700'000'000;

inline void set_time(const std::filesystem::path& file, std::int64_t seconds, long nanos = 0) {
  const struct timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
}

// One file or folder as a test compares it: its kind, content and time in whole seconds.
struct TreeEntry {
  bool folder = false;
  std::string bytes;
  std::int64_t modified = 0;
  bool operator==(const TreeEntry&) const = default;
};
inline void PrintTo(const TreeEntry& entry, std::ostream* out) {
  *out << (entry.folder ? "folder" : "file of " + std::to_string(entry.bytes.size()) + " bytes") << " at "
       << entry.modified;
}

// Everything below a folder by relative path, links as "->" and their target; the names
// given are left out with all they hold.
inline std::map<std::string, TreeEntry> tree(const std::filesystem::path& root,
                                             const std::vector<std::string>& leave_out = {}) {
  std::map<std::string, TreeEntry> out;
  for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator(); ++it) {
    const std::string name = std::filesystem::relative(it->path(), root).string();
    if (std::find(leave_out.begin(), leave_out.end(), name) != leave_out.end()) {
      if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
      continue;
    }
    struct stat info {};
    ::lstat(it->path().c_str(), &info);
    TreeEntry entry;
    entry.modified = info.st_mtim.tv_sec;
    if (S_ISLNK(info.st_mode)) {
      entry.bytes = "-> " + std::filesystem::read_symlink(it->path()).string();
    } else if (S_ISDIR(info.st_mode)) {
      entry.folder = true;
      entry.modified = 0;  // a folder's time changes with what is put in it
    } else {
      entry.bytes = read_file(it->path());
    }
    out.emplace(name, std::move(entry));
  }
  return out;
}

// Runs a shell command; its exit status and standard output.
inline std::pair<int, std::string> run_command(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, {}};
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

inline std::string quoted(const std::filesystem::path& path) {
  std::string out = "'";
  for (char c : path.string()) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// A store that passes every operation to another and lets a test step in: count the
// uploads, change bytes on their way, or do something just before an object is stored.
struct WatchedStore : cloud_store::ObjectStore {
  explicit WatchedStore(cloud_store::ObjectStore& inner) : inner(inner) {}

  cloud_store::ObjectStore& inner;
  std::vector<std::string> puts;
  std::function<void(std::string_view name)> before_put;
  std::function<void(std::string& bytes)> on_get;

  Status put(std::string_view name, std::string_view bytes) override {
    puts.emplace_back(name);
    if (before_put) before_put(name);
    return inner.put(name, bytes);
  }
  Status put_verified(std::string_view name, std::string_view bytes) override {
    puts.emplace_back(name);
    if (before_put) before_put(name);
    return inner.put_verified(name, bytes);
  }
  Result<cloud_store::Bytes> get(std::string_view name) override {
    auto bytes = inner.get(name);
    if (bytes && on_get) on_get(*bytes);
    return bytes;
  }
  Result<std::vector<cloud_store::Object>> inventory(std::string_view prefix) override { return inner.inventory(prefix); }
  Result<std::vector<cloud_store::Object>> list(std::string_view prefix) override { return inner.list(prefix); }
  Status remove(std::string_view name) override { return inner.remove(name); }
};

// A first-run drive, its stand-in store and a master key, in a fresh folder.
class CloudTest : public DriveTest {
protected:
  void SetUp() override {
    DriveTest::SetUp();
    store_.emplace(*cloud_store::StandIn::create(folder_.path() / "store"));
    key_ = *cloud_store::new_key();
  }

  cloud_store::StandIn& store() { return *store_; }
  std::filesystem::path real(std::string_view shown) const { return root() / std::string(shown).substr(1); }
  // Writes a drive file with a fixed time.
  void add(std::string_view shown, std::string_view bytes, std::int64_t seconds = kSomeTime) {
    write_file(real(shown), bytes);
    set_time(real(shown), seconds);
  }
  // The names of the objects in the store, in order.
  std::vector<std::string> objects() {
    std::vector<std::string> out;
    for (const auto& item : std::filesystem::directory_iterator(store_->folder())) {
      const std::string name = item.path().filename().string();
      if (name.find('.') == std::string::npos) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // A folder beside the drive that does not exist yet.
  std::filesystem::path beside(std::string_view name) const { return folder_.path() / std::string(name); }

  std::optional<cloud_store::StandIn> store_;
  cloud_store::Key key_;
};

// The cloud driver built with the tests.
inline std::string cloud_driver() { return PEMRIK_CLOUD_DRIVER; }

}  // namespace pemrik_core::testing
