#include "pemrik_embed/download.hpp"

#include "pemrik_embed/digest.hpp"
#include "pemrik_embed/model_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <thread>

namespace pemrik_embed {
namespace {

namespace fs = std::filesystem;

// No limit on a whole photo file: the largest is some 300 MB.
constexpr std::chrono::seconds kNoLimit{0};
constexpr std::chrono::seconds kFaceRequestLimit{600};

Status make_folders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(err(ec));
  return {};
}

bool has_size(const fs::path& file, std::uint64_t size) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) == size;
}

std::string no_digest(const ModelFile& file) {
  return file.path + " has no published SHA-256 in this build, so it can't be checked and wasn't downloaded";
}

// The file being written: the partial file, its digest so far and the first failure of our
// own (a write, a size past the limit), which is what the transfer then fails with.
struct Partial {
  fs::path path;
  int fd = -1;
  Sha256 sha;
  std::uint64_t written = 0;
  bool started = false;
  std::optional<std::string> own_error;

  explicit Partial(fs::path file) : path(std::move(file)) {}
  Partial(const Partial&) = delete;
  ~Partial() { close(); }

  Status open() {
    started = true;
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return stop(err_now());
    return {};
  }
  Status write(std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (put < 0) {
        if (errno == EINTR) continue;
        return stop(err_now());
      }
      done += static_cast<std::size_t>(put);
    }
    sha.update(bytes);
    written += bytes.size();
    return {};
  }
  Status stop(std::string sentence) {
    own_error = sentence;
    return fail(std::move(sentence));
  }
  // The written bytes on stable storage, then closed.
  Status finish() {
    if (!started && !open()) return fail(*own_error);
    const bool synced = ::fsync(fd) == 0;
    const std::string problem = synced ? std::string() : err_now();
    close();
    if (!synced) return fail(problem);
    return {};
  }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  void remove() {
    close();
    ::unlink(path.c_str());
  }
  // What a failed transfer says: our own failure as it is, a broken body with `broken_off`
  // in front, a request that got no answer in the client's words.
  std::string failure(const std::string& client_text, std::string_view broken_off) const {
    if (own_error) return *own_error;
    if (started) return std::string(broken_off) + client_text;
    return client_text;
  }
};

// Puts the finished file in place and flushes the folder, so the new name survives a crash.
Status put_in_place(const fs::path& partial, const fs::path& target) {
  if (::rename(partial.c_str(), target.c_str()) != 0) return fail(err_now());
  const int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return {};
}

// Runs `work` on a thread of its own and waits for it; `stopped` is the answer when the work
// ends by an unexpected fault instead of a result.
Status on_worker(const std::function<Status()>& work, const char* stopped) {
  Status result = fail(stopped);
  try {
    std::thread worker([&] {
      try {
        result = work();
      } catch (...) {
        result = fail(stopped);
      }
    });
    worker.join();
  } catch (const std::system_error& e) {
    return fail(std::string("couldn't start the download: ") + e.what());
  }
  return result;
}

// The face download lock: held for a whole face download, broken for good when one ends by
// an unexpected fault while holding it.
struct DownloadLock {
  std::mutex mutex;
  bool broken = false;
};
DownloadLock& face_download_lock() {
  static DownloadLock lock;
  return lock;
}

Status face_files(const Fetch& fetch, const fs::path& folder, const Progress& progress) {
  const auto files = catalogue();
  if (auto made = make_folders(folder); !made) return made;
  std::uint64_t total = 0;
  for (const ModelFile& file : files->faces.files) {
    const fs::path target = folder / file.path;
    if (faces::verified(target, file.sha256)) continue;
    if (file.sha256.empty()) return fail(no_digest(file));
    Partial partial(partial_file(target));
    // Whatever happens from here, no partial face file stays, not even after a fault.
    struct RemovedAtEnd {
      Partial& file;
      ~RemovedAtEnd() { file.remove(); }
    } removed_at_end{partial};
    const auto outcome = [&]() -> Status {
      auto got = fetch.get(
          file_address(*files, files->faces, file), kFaceRequestLimit, [&] { return partial.open(); },
          [&](std::string_view piece) -> Status {
            if (partial.written + piece.size() > faces::kMaxFileSize) return partial.stop("face model download is too large");
            if (auto put = partial.write(piece); !put) return put;
            total += piece.size();
            if (progress) progress(total);
            return {};
          });
      if (!got) return fail(partial.failure(got.error(), ""));
      if (auto done = partial.finish(); !done) return done;
      if (partial.sha.hex() != file.sha256) return fail(file.path + " didn't match its expected contents");
      return put_in_place(partial.path, target);
    }();
    if (!outcome) return outcome;
  }
  return {};
}

}  // namespace

Status download_files(const Fetch& fetch, const fs::path& folder, const Progress& progress) {
  const auto files = catalogue();
  std::uint64_t total = 0;
  for (const ModelFile& file : files->photo.files) {
    const fs::path target = folder / file.path;
    const std::uint64_t size = file.size.value_or(0);
    if (has_size(target, size)) {
      total += size;
      if (progress) progress(total);
      continue;
    }
    if (auto made = make_folders(target.parent_path()); !made) return made;
    if (file.sha256.empty()) return fail(no_digest(file));
    const std::string mismatch = file.path + " didn't match its expected contents; nothing was kept";
    Partial partial(partial_file(target));
    auto got = fetch.get(
        file_address(*files, files->photo, file), kNoLimit, [&] { return partial.open(); },
        [&](std::string_view piece) -> Status {
          // A body longer than the published file can only be wrong: it is not written on.
          if (partial.written + piece.size() > size) {
            partial.remove();
            return partial.stop(mismatch);
          }
          if (auto put = partial.write(piece); !put) return put;
          total += piece.size();
          if (progress) progress(total);
          return {};
        });
    if (!got) return fail(partial.failure(got.error(), "the download broke off: "));
    if (auto done = partial.finish(); !done) return done;
    if (partial.sha.hex() != file.sha256) {
      partial.remove();
      return fail(mismatch);
    }
    if (auto placed = put_in_place(partial.path, target); !placed) return placed;
  }
  return {};
}

Status download(const Fetch& fetch, const fs::path& folder, const Progress& progress) {
  return on_worker([&] { return download_files(fetch, folder, progress); }, "the download stopped unexpectedly");
}

namespace faces {

Status download(const Fetch& fetch, const fs::path& folder, const Progress& progress) {
  return on_worker(
      [&]() -> Status {
        DownloadLock& lock = face_download_lock();
        std::lock_guard held(lock.mutex);
        if (lock.broken) return fail(kPoisonedLock);
        try {
          return face_files(fetch, folder, progress);
        } catch (...) {
          lock.broken = true;
          throw;
        }
      },
      "face model download stopped");
}

}  // namespace faces
}  // namespace pemrik_embed
