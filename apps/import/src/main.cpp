// pemrik-import: runs the importers from the command line, for their end-to-end tests.
// Each mode is one row of the table below: the option that selects it, its usage line and
// the function that runs it. A mode prints its result on standard output and exits 0, or
// prints "pemrik: {sentence}" on standard error and exits 1.
#include "pemrik_apple/pdf.hpp"
#include "pemrik_core/connectors.hpp"
#include "pemrik_core/drive.hpp"

#include <cstdio>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Output = std::expected<std::string, std::string>;

// The command line as options with a value ("--name value") and the rest, in order.
struct Args {
  std::map<std::string, std::string, std::less<>> options;
  std::vector<std::string> rest;

  std::optional<std::string_view> get(std::string_view name) const {
    const auto it = options.find(name);
    if (it == options.end()) return std::nullopt;
    return it->second;
  }
};

std::expected<Args, std::string> parse(int argc, char** argv) {
  Args args;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word.starts_with("--")) {
      if (i + 1 >= argc) return std::unexpected(std::string(word) + " needs a value");
      args.options.insert_or_assign(std::string(word), argv[++i]);
    } else {
      args.rest.emplace_back(word);
    }
  }
  return args;
}

// The drive in the folder, made with the default settings when the folder holds none.
std::expected<pemrik_core::Drive, std::string> drive_at(std::string_view folder) {
  auto drive = pemrik_core::Drive::open(std::string(folder));
  if (!drive && drive.error().is<pemrik_core::error::NotADrive>()) drive = pemrik_core::Drive::init(std::string(folder));
  if (!drive) return std::unexpected(drive.error().message());
  return std::move(*drive);
}

// --drive <folder> --connector <id> [--vault <id>] [--account <name>] <path>
Output import_mode(const Args& args) {
  const auto folder = args.get("--drive");
  if (!folder || args.rest.size() != 1) return std::unexpected(std::string("give --drive and one path to import"));
  auto drive = drive_at(*folder);
  if (!drive) return std::unexpected(drive.error());
  const std::string id(*args.get("--connector"));
  const auto* row = pemrik_core::connectors::find(id);
  pemrik_core::ingest::Target target;
  target.vault = std::string(args.get("--vault").value_or(row ? row->default_vault : std::string_view("personal")));
  if (auto account = args.get("--account")) target.account = std::string(*account);
  auto report = pemrik_core::connectors::import(*drive, id, args.rest.front(), target);
  if (!report) return std::unexpected(report.error().message());
  return report->json();
}

struct Mode {
  std::string_view option;  // the option that selects the mode
  std::string_view usage;
  Output (*run)(const Args&);
};

constexpr Mode kModes[] = {
    {"--connector", "--drive <folder> --connector <id> [--vault <id>] [--account <name>] <path>", import_mode},
};

int failed(std::string_view sentence) {
  std::fprintf(stderr, "pemrik: %.*s\n", static_cast<int>(sentence.size()), sentence.data());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  pemrik_apple::pdf::serve_worker_if_asked(argc, argv);
  auto args = parse(argc, argv);
  if (!args) return failed(args.error());
  for (const auto& mode : kModes) {
    if (!args->get(mode.option)) continue;
    auto out = mode.run(*args);
    if (!out) return failed(out.error());
    std::printf("%s\n", out->c_str());
    return 0;
  }
  std::string usage = "usage:";
  for (const auto& mode : kModes) usage += "\n  pemrik-import " + std::string(mode.usage);
  return failed(usage);
}
