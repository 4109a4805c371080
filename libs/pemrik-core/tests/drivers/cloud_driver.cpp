// A command-line front to the cloud copy for the kill tests, the cross-tool checks and the
// benchmark: each command runs one operation of the library on real folders, as the desktop
// would, so a test can stop it at any moment or time it beside other tools. Built with the
// tests, never installed.
#include "pemrik_core/drive.hpp"
#include "pemrik_core/cloud/export.hpp"
#include "pemrik_core/location/keys.hpp"
#include "pemrik_core/location/manifest.hpp"
#include "pemrik_core/cloud/moves.hpp"
#include "pemrik_core/cloud/pull.hpp"
#include "pemrik_core/cloud/push.hpp"
#include "pemrik_core/location/store.hpp"
#include "pemrik_core/cloud/sync.hpp"

#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace pemrik_core;
using namespace pemrik_core::location;

constexpr std::string_view kUsage =
    "usage: cloud-driver push|pull|sync|pull-standins|copy|move-to-mac|verify|export|import|new-key\n"
    "         [--drive FOLDER] [--store FOLDER] [--to FOLDER] [--key-file FILE] [--file FILE] [--delete]\n"
    "       the passphrase of export and import is read from standard input\n";

// Option names are kept without their leading dashes, and a repeated option keeps its last value.
// "--delete" takes no value and so has its own field.
struct Arguments {
  std::string command;
  std::map<std::string, std::string> options;
  bool delete_cloud = false;

  // An absent option gives nullopt, which stays distinct from one given with an empty value.
  std::optional<std::string> get(const std::string& name) const {
    auto found = options.find(name);
    if (found == options.end()) return std::nullopt;
    return found->second;
  }
};

// Failures of an operation end with 1, while a wrong command line ends with 2, so a calling test
// can tell them apart.
int refuse(const std::string& message) {
  std::cerr << "cloud-driver: " << message << "\n";
  return 1;
}

int done(const Status& status) {
  if (!status) return refuse(status.error().message());
  return 0;
}

std::string read_all(std::istream& in) { return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}; }

// The passphrase: standard input without its final line end.
std::string passphrase() {
  std::string text = read_all(std::cin);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The text is handed over whole, including the line end that new-key writes after the key.
Result<Key> read_key(const Arguments& arguments) {
  auto file = arguments.get("key-file");
  if (!file) return fail(problem("Give the recovery key with --key-file."));
  std::ifstream in(*file);
  if (!in) return fail(problem("The key file cannot be read."));
  return parse_recovery_key(read_all(in));
}

// The option's name is a parameter because copy opens two stores, "--store" and "--to", and the
// message should name the one left out.
Result<StandIn> open_store(const Arguments& arguments, const std::string& option) {
  auto folder = arguments.get(option);
  if (!folder) return fail(problem("Give the store folder with --" + option + "."));
  return StandIn::create(*folder);
}

Result<std::string> required(const Arguments& arguments, const std::string& option) {
  auto value = arguments.get(option);
  if (!value) return fail(problem("Give --" + option + "."));
  return *value;
}

// Every object the store's copy names is there and intact; prints how many objects there are.
Status verify_store(ObjectStore& store, const Key& key) {
  auto manifest = remote_manifest(store, key);
  if (!manifest) return fail(manifest.error());
  // Two different outcomes: the check above handles a manifest that could not be read, this one a
  // store that has no copy at all.
  if (!*manifest) return fail(problem(kNoCopyToRestore));
  // Keyed by object name because files can share a piece: two files naming the same one count it
  // once, and it is verified once.
  std::map<std::string, Object> named;
  for (const auto& file : (*manifest)->files)
    for (const auto& piece : file.objects) named.emplace(piece.key, piece);
  std::vector<Object> objects;
  for (auto& [name, piece] : named) objects.push_back(piece);
  if (auto ok = verify(store, objects); !ok) return ok;
  // "objects" counts what the store lists and "pieces" what the manifest names, so the two numbers
  // need not agree.
  auto listed = store.inventory("");
  if (!listed) return fail(listed.error());
  std::cout << "files " << (*manifest)->files.size() << "\npieces " << objects.size() << "\nobjects "
            << listed->size() << "\n";
  return {};
}

// Commands are handled in order of how much they need: new-key, export and import use no store,
// move-to-mac needs no key, verify and copy need no drive. A new command belongs before the first
// step that asks for something it lacks. An unknown one gets the usage text only after store, key
// and drive have been found.
int run(const Arguments& arguments) {
  const std::string& command = arguments.command;
  if (command == "new-key") {
    auto key = new_key();
    if (!key) return refuse(key.error().message());
    const std::string text = recovery_key(*key) + "\n";
    if (auto file = arguments.get("key-file")) {
      std::ofstream out(*file);
      out << text;
      // A failed open leaves the stream in a failed state and the write then does nothing, so this
      // one check also catches a file that could not be opened.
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
    // Read after both options are checked, so a missing option is refused without waiting on
    // standard input.
    const std::string secret = passphrase();
    if (command == "import") {
      // The folder is not opened as a drive first, because the import is what makes the drive
      // there. Of its result only success or the error matters here.
      auto drive = import_drive(*file, *folder, secret, nullptr);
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
    return done(move_to_mac(*drive, *store, arguments.delete_cloud));
  }
  auto key = read_key(arguments);
  if (!key) return refuse(key.error().message());
  if (command == "verify") return done(verify_store(*store, *key));
  if (command == "copy") {
    auto target = open_store(arguments, "to");
    if (!target) return refuse(target.error().message());
    return done(copy_provider(*store, *target, *key));
  }
  auto folder = required(arguments, "drive");
  if (!folder) return refuse(folder.error().message());
  if (command == "pull" || command == "pull-standins") {
    // Like import, both forms of pull make the drive themselves, so they come before the
    // Drive::open that push and sync need.
    auto drive = command == "pull" ? pull(*store, *key, *folder, nullptr) : pull_standins(*store, *key, *folder, nullptr);
    return done(drive ? Status{} : Status(fail(drive.error())));
  }
  auto drive = Drive::open(*folder);
  if (!drive) return refuse(drive.error().message());
  if (command == "push") return done(push(*drive, *store, *key, nullptr));
  if (command == "sync") return done(sync(*drive, *store, *key, nullptr));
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
    // Tested before the general form, which would take the next word as its value.
    if (word == "--delete") {
      arguments.delete_cloud = true;
    } else if (word.starts_with("--") && i + 1 < words.size()) {
      // The next word is taken as the value whatever it looks like, and the index moves past it.
      // An option at the very end has no value and falls through to the usage text.
      arguments.options[word.substr(2)] = words[++i];
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  return run(arguments);
}
