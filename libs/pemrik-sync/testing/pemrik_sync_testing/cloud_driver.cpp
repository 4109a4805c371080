// A command-line front to the cloud copy for the kill tests, the cross-tool checks and the
// benchmark: each command runs one operation of the library on real folders and a folder
// store or a bucket, as the desktop would, so a test can stop it at any moment or time it
// beside other tools. Built with the tests, never installed.
#include "pemrik_core/cloud/export.hpp"
#include "pemrik_core/cloud/moves.hpp"
#include "pemrik_core/cloud/pull.hpp"
#include "pemrik_core/cloud/push.hpp"
#include "pemrik_core/cloud/sync.hpp"
#include "pemrik_core/cloud_store/keys.hpp"
#include "pemrik_core/cloud_store/manifest.hpp"
#include "pemrik_core/cloud_store/store.hpp"
#include "pemrik_core/config/config.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_sync/s3/s3.hpp"

#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace pemrik_core;
using namespace pemrik_core::cloud;
using namespace pemrik_core::cloud_store;

constexpr std::string_view kUsage =
    "usage: cloud-driver push|pull|sync|pull-standins|copy|move-to-mac|verify|test-connection|export|import|new-key\n"
    "         [--drive FOLDER] [--store FOLDER | --s3 SETTINGS.json --credentials FILE]\n"
    "         [--to FOLDER | --to-s3 SETTINGS.json] [--key-file FILE] [--file FILE] [--delete]\n"
    "       a bucket's settings are the drive's storage settings as JSON, drive_id included;\n"
    "       its credentials file holds {\"access_key\":..,\"secret\":..}\n"
    "       the passphrase of export and import is read from standard input\n";

// The command line after parsing. Options are keyed without their leading dashes, and a repeated
// option keeps its last value.
struct Arguments {
  std::string command;
  std::map<std::string, std::string> options;
  bool delete_cloud = false;

  std::optional<std::string> get(const std::string& name) const {
    auto found = options.find(name);
    if (found == options.end()) return std::nullopt;
    return found->second;
  }
};

// Gives exit status 1, for an operation that failed; 2 is kept for a command line that was not
// understood, which prints kUsage.
int refuse(const std::string& message) {
  std::cerr << "cloud-driver: " << message << "\n";
  return 1;
}

int done(const Status& status) {
  if (!status) return refuse(status.error().message());
  return 0;
}

// Stream buffer iterators keep whitespace, so the content arrives byte for byte.
std::string read_all(std::istream& in) { return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}; }

// The passphrase: standard input without its final line end.
std::string passphrase() {
  // Every trailing CR and LF is dropped, so "word\r\n" and "word\n\n" both give "word"; spaces
  // stay part of the passphrase.
  std::string text = read_all(std::cin);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

Result<Key> read_key(const Arguments& arguments) {
  auto file = arguments.get("key-file");
  if (!file) return fail(problem("Give the recovery key with --key-file."));
  std::ifstream in(*file);
  if (!in) return fail(problem("The key file cannot be read."));
  return parse_recovery_key(read_all(in));
}

// The folder store named by `--{option}`, or the bucket of `--{option}-s3` (`--s3` for the
// source store) signed in with `--credentials`.
Result<std::unique_ptr<ObjectStore>> open_store(const Arguments& arguments, const std::string& option) {
  // "store" maps to --s3, while "to" maps to --to-s3.
  const std::string bucket_option = option == "store" ? "s3" : option + "-s3";
  // A bucket option wins over the folder option when both are given.
  if (auto settings_file = arguments.get(bucket_option)) {
    std::ifstream settings_in(*settings_file);
    auto settings = config::storage_from_json(read_all(settings_in));
    if (!settings) return fail(settings.error());
    // The settings may parse without a drive_id, yet the store is created with it and it is
    // dereferenced below, so it is required here.
    if (!settings->drive_id) return fail(problem("The bucket settings need a drive_id."));
    // The option name does not depend on which store is opened, so a copy between two buckets uses
    // the same credentials file for both.
    auto credentials_file = arguments.get("credentials");
    if (!credentials_file) return fail(problem("Give the bucket credentials with --credentials."));
    std::ifstream credentials_in(*credentials_file);
    auto credentials = pemrik_sync::s3::credentials_from_json(read_all(credentials_in));
    if (!credentials) return fail(credentials.error());
    auto store = pemrik_sync::s3::S3::create(*settings, std::move(*credentials), *settings->drive_id);
    if (!store) return fail(store.error());
    return std::make_unique<pemrik_sync::s3::S3>(std::move(*store));
  }
  auto folder = arguments.get(option);
  if (!folder) return fail(problem("Give the store folder with --" + option + "."));
  auto store = StandIn::create(*folder);
  if (!store) return fail(store.error());
  return std::make_unique<StandIn>(std::move(*store));
}

Result<std::string> required(const Arguments& arguments, const std::string& option) {
  auto value = arguments.get(option);
  if (!value) return fail(problem("Give --" + option + "."));
  return *value;
}

// Every object the store's copy names is there and intact; prints how many objects there are.
Status verify_store(ObjectStore& store, const Key& key) {
  // Two levels of absence: a failed result means the manifest could not be read, an empty one that
  // the store holds no copy. Both count as failure.
  auto manifest = remote_manifest(store, key);
  if (!manifest) return fail(manifest.error());
  if (!*manifest) return fail(problem(kNoCopyToRestore));
  // Files can share a piece, so pieces are gathered by key and each is checked and counted once:
  // two files naming the same single piece print "files 2" and "pieces 1".
  std::map<std::string, Object> named;
  for (const auto& file : (*manifest)->files)
    for (const auto& piece : file.objects) named.emplace(piece.key, piece);
  std::vector<Object> objects;
  for (auto& [name, piece] : named) objects.push_back(piece);
  if (auto ok = verify(store, objects); !ok) return ok;
  // This count comes from the store's own listing and not from the manifest, so it can differ from
  // the number of pieces. Nothing is printed unless the check and the listing both succeed.
  auto listed = store.inventory("");
  if (!listed) return fail(listed.error());
  std::cout << "files " << (*manifest)->files.size() << "\npieces " << objects.size() << "\nobjects "
            << listed->size() << "\n";
  return {};
}

// The commands are ordered by what they need: new-key, export and import use no store, move-to-mac
// and test-connection use no key, verify and copy use no drive folder. Moving a command further
// down makes it demand options it has no use for.
int run(const Arguments& arguments) {
  const std::string& command = arguments.command;
  if (command == "new-key") {
    auto key = new_key();
    if (!key) return refuse(key.error().message());
    const std::string text = recovery_key(*key) + "\n";
    // With --key-file the key goes to that file and is not printed.
    if (auto file = arguments.get("key-file")) {
      std::ofstream out(*file);
      out << text;
      if (!out) return refuse("The key file cannot be written.");
    } else {
      std::cout << text;
    }
    return 0;
  }
  if (command == "export" || command == "import") {
    auto file = required(arguments, "file");
    auto folder = required(arguments, "drive");
    if (!file) return refuse(file.error().message());
    if (!folder) return refuse(folder.error().message());
    // Read after both options are checked, so a missing one is reported without waiting for
    // standard input.
    const std::string secret = passphrase();
    if (command == "import") {
      // Import takes the folder's path, whereas export needs a drive that already opens.
      auto drive = import_drive(*file, *folder, secret, nullptr);
      // Only success or the error matters here, so the returned drive is dropped and the result
      // reduced to a Status.
      return done(drive ? Status{} : Status(fail(drive.error())));
    }
    auto drive = Drive::open(*folder);
    if (!drive) return refuse(drive.error().message());
    return done(export_drive(*drive, *file, secret, nullptr));
  }

  auto store = open_store(arguments, "store");
  if (!store) return refuse(store.error().message());
  if (command == "move-to-mac") {
    auto folder = required(arguments, "drive");
    if (!folder) return refuse(folder.error().message());
    auto drive = Drive::open(*folder);
    if (!drive) return refuse(drive.error().message());
    // The one command that looks at --delete; the others accept the flag and ignore it.
    return done(move_to_mac(*drive, **store, arguments.delete_cloud));
  }
  if (command == "test-connection") return done(test_connection(**store));
  auto key = read_key(arguments);
  if (!key) return refuse(key.error().message());
  if (command == "verify") return done(verify_store(**store, *key));
  if (command == "copy") {
    auto target = open_store(arguments, "to");
    if (!target) return refuse(target.error().message());
    // A single key serves both stores, so --key-file is given once.
    return done(copy_provider(**store, **target, *key));
  }
  auto folder = required(arguments, "drive");
  if (!folder) return refuse(folder.error().message());
  if (command == "pull" || command == "pull-standins") {
    // Both pulls take the folder's path and return the drive themselves, so they must run before
    // the Drive::open below, which push and sync depend on.
    auto drive = command == "pull" ? pull(**store, *key, *folder, nullptr) : pull_standins(**store, *key, *folder, nullptr);
    return done(drive ? Status{} : Status(fail(drive.error())));
  }
  auto drive = Drive::open(*folder);
  if (!drive) return refuse(drive.error().message());
  if (command == "push") return done(push(*drive, **store, *key, nullptr));
  if (command == "sync") return done(sync(*drive, **store, *key, nullptr));
  // Reached by a command that matched none of the names above, after the store, key and drive have
  // been opened.
  std::cerr << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  arguments.command = words[0];
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Tested before the general case, because --delete takes no value and would otherwise swallow
    // the next word.
    if (word == "--delete") {
      arguments.delete_cloud = true;
    } else if (word.starts_with("--") && i + 1 < words.size()) {
      // The increment consumes the value, so "push --drive A --store B" stores drive as A and
      // store as B. An option that is the last word has no value and ends in the usage text.
      arguments.options[word.substr(2)] = words[++i];
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  return run(arguments);
}
