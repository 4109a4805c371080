// The opened drive: the folder that holds the vaults and the program's own `.pemrik` folder.
// Everything that works on the drive receives a `Drive` by reference: the MCP server opens one per tool call, the
// desktop one per command. A drive opened with `open` keeps nothing of the settings: every
// read sees the file as it is then (`config_cache` only spares re-reading and re-parsing an
// unchanged file). One opened with `open_reading_settings` reads them once, for one request.
#pragma once

#include "pemrik_core/config/cache.hpp"
#include "pemrik_core/config/config.hpp"
#include "pemrik_core/disk.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/vpath.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace pemrik_core::drive {

// The sentence `init` refuses with when an encrypted drive lies beside a folder.
inline constexpr std::string_view kEncryptedDriveHere =
    "an encrypted Pemrik drive is here \u2014 unlock it instead of creating a new one";

// The folder made absolute and lexically normalised; a final symbolic link is resolved.
Result<std::filesystem::path> real_root(const std::filesystem::path& folder);
// The encrypted image beside a drive root, a gocryptfs cipher folder: `{name}.encrypted`, or
// `{name}.sparsebundle` when only that one is there (the name earlier builds gave it).
std::filesystem::path encrypted_image(const std::filesystem::path& root);

class Drive;

// What the linked-folders module decides about links: whether a proposed link may be
// stored (and in which form), and which stored link a name means. Installed by that
// module; until then `checked` refuses and `position` matches names as the links do.
struct LinkRules {
  std::function<Result<config::Link>(const Drive&, const config::Config&, const config::Link&)> checked;
  std::function<Result<std::size_t>(const config::Config&, std::string_view vault,
                                    std::string_view name, bool browser_prefix)> position;
};
void set_link_rules(LinkRules rules);

class Drive {
public:
  // A drive whose settings file exists; the settings are not read yet.
  static Result<Drive> open(const std::filesystem::path& folder);
  // `open` for one request (an MCP tool call): the settings are read once, here, and every
  // read of them through this drive or its copies sees that reading, or its failure. Changes
  // made through `edit_config` still read the file afresh under the settings lock.
  static Result<Drive> open_reading_settings(const std::filesystem::path& folder);
  // The same for a request that has read the settings already (the web server reads them to
  // check an app's key): the drive at `root`, as an earlier `open` found it, with that reading
  // as its one reading.
  static Drive with_reading(const std::filesystem::path& root, config::SettingsReading reading);
  // Makes the folder a drive (default settings when it has none) and its vault folders.
  static Result<Drive> init(const std::filesystem::path& folder);
  // `init` for a first run: a new drive gets the persona vault alone and its files.
  static Result<Drive> create(const std::filesystem::path& folder);

  const std::filesystem::path& root() const { return disk_.path(); }
  // The drive's folder on disk, through which its paths are resolved (see `disk`).
  const disk::Root& disk() const { return disk_; }
  // The program's own folder, `.pemrik`.
  const std::filesystem::path& program_folder() const { return paths_ ? paths_->program_folder : kNoPath; }
  const std::filesystem::path& config_file() const { return paths_ ? paths_->config_file : kNoPath; }
  // The storage modes' file, `.pemrik/modes.json`.
  const std::filesystem::path& modes_file() const { return paths_ ? paths_->modes_file : kNoPath; }
  std::filesystem::path state_dir() const;
  std::filesystem::path text_path(const VPath& path) const;
  std::filesystem::path os_path(const VPath& path) const;

  // The settings as they are on disk now (or as this drive's one reading found them),
  // parsed and validated.
  Result<config::Config> config() const;
  // The same, shared and read only, with the file's identity when read.
  Result<config::SettingsReading> settings_reading() const;
  Result<std::shared_ptr<const config::Config>> settings() const;
  // The settings file's identity: as this drive's one reading saw it, or now; absent when the
  // file is not there (or, read now, not a regular file).
  std::optional<files::Stamp> settings_stamp() const;
  // Validates and writes the settings, under the settings lock.
  Status save_config(const config::Config& settings) const;
  // Reads the settings under the settings lock, lets `change` edit them and saves them
  // unless it fails: a change made meanwhile by another process is never lost.
  Status edit_config(const std::function<Status(config::Config&)>& change) const;

  // Whether the settings file is still there (not locked away or unplugged).
  bool is_open() const;
  // Removes, the first time this process asks for this drive, the temporary files of writes
  // killed midway anywhere in it (in the vaults and in `.pemrik`), whichever folder they
  // were in: the import dispatch and the writers ask before they write.
  void clear_leftovers() const;

  Result<config::VaultDef> add_vault(std::string_view name) const;
  // Removes the vault from the settings first, then its folder and cached text.
  Result<config::VaultDef> delete_vault(std::string_view id) const;
  Result<config::Link> add_link(const config::Link& link) const;
  Status remove_link(std::string_view vault, std::string_view name, bool browser_prefix) const;

  // The exclusive lock of one of the program's own records, on `.pemrik/{name}.lock`.
  Result<files::FileLock> lock(std::string_view name) const;

  // What one step of filing into the drive added to a report's counts.
  struct Filed {
    std::uint64_t added = 0;
    std::uint64_t updated = 0;
    std::uint64_t bytes_written = 0;
  };
  using FilingWatch = std::function<void(const Filed&)>;
  // From now on `watch` is told of every step the writers count through this drive and the
  // copies made of it later, on whichever thread writes (so it must be quick and safe to call
  // at once from several); an empty watch ends that. An import's progress while it runs.
  void watch_filing(FilingWatch watch);
  // Tells the watch, when there is one, of the step.
  void filed(const Filed& step) const {
    if (watch_) (*watch_)(step);
  }

private:
  explicit Drive(std::filesystem::path root);
  Status write_config(const config::Config& settings) const;
  // The settings read now, ignoring any reading this drive holds.
  Result<config::Config> config_afresh() const;

  // What `open_reading_settings` read: the file's identity then, and the reading's outcome.
  struct HeldReading {
    files::Stamp stamp;
    Result<config::SettingsReading> reading;
  };

  // The program's own paths of a root, shared by every drive of that root that one thread
  // opens in turn (they are made once, not on every call).
  struct Paths {
    std::string root;
    std::filesystem::path program_folder;
    std::filesystem::path config_file;
    std::filesystem::path modes_file;
  };
  static std::shared_ptr<const Paths> paths_of(const std::filesystem::path& root);
  // What a drive moved from has as its paths.
  inline static const std::filesystem::path kNoPath{};

  disk::Root disk_;
  std::shared_ptr<const Paths> paths_;
  std::shared_ptr<const HeldReading> held_;
  std::shared_ptr<const FilingWatch> watch_;
};

}  // namespace pemrik_core::drive

namespace pemrik_core {
using drive::Drive;
using config::SettingsReading;
}
