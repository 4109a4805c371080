/*
 * Starts the driver: reads the leading options, loads a model list if one is given, then looks the
 * command up in a fixed table and returns its exit status. The options and the remaining words
 * travel to the command in a Context, whose drive() opens the folder on demand and reports its own
 * failure. The model list is put in use before the command runs, since the Context carries nothing
 * about it. Exit status 2 means the command line was refused here, while 1 comes from failed.
 */
#include "driver.hpp"

#include "pemrik_apple/pdf.hpp"
#include "pemrik_core/links/install.hpp"
#include "pemrik_embed/model_files.hpp"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace pemrik_driver {
namespace {

// Every command of the driver; later areas add their rows here.
const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      {"download", "download photo|faces", download},
      {"catch-up", "catch-up", catch_up},
      {"index", "index PATH", index},
      {"preview", "preview PATH", preview},
      {"info", "info FILE", info},
      {"faces", "faces on|off|status|catch-up|detect FILE|name NAME ID...|people", faces},
      {"album", "album create FOLDER NAME [PATH...]|add ALBUM PATH...|remove ALBUM PATH...|download ALBUM", album},
      {"call", "call TOOL JSON", call},
      {"link", "link add JSON | link remove VAULT NAME [--browser]", link},
      {"whole-computer", "whole-computer on|off|scan|status|exclusions PATTERN...", whole_computer},
  };
  return table;
}

int usage() {
  std::fprintf(stderr, "usage: pemrik-driver --drive D [--models FILE] [--client ID] COMMAND ...\ncommands:\n");
  // A string_view carries no promise of a terminating zero, so the length is passed as the
  // precision.
  for (const auto& command : commands()) std::fprintf(stderr, "  %.*s\n", int(command.usage.size()), command.usage.data());
  return 2;
}

}  // namespace

int failed(std::string_view message) {
  std::fprintf(stderr, "pemrik-driver: %.*s\n", int(message.size()), message.data());
  return 1;
}

std::optional<pemrik_core::Drive> Context::drive() const {
  auto opened = pemrik_core::Drive::open(drive_folder);
  if (!opened) {
    failed(opened.error().message());
    return std::nullopt;
  }
  return *opened;
}

}  // namespace pemrik_driver

int main(int argc, char** argv) {
  using namespace pemrik_driver;
  pemrik_apple::pdf::serve_worker_if_asked(argc, argv);
  pemrik_core::links::install();
  Context context;
  std::optional<std::string> models;
  int at = 1;
  // Options come as pairs, and at + 1 < argc guarantees the value exists. The loop ends at the
  // first word without --, so a later --browser stays with its command.
  for (; at + 1 < argc && std::string_view(argv[at]).starts_with("--"); at += 2) {
    const std::string_view option = argv[at];
    if (option == "--drive") context.drive_folder = argv[at + 1];
    else if (option == "--models") models = argv[at + 1];
    else if (option == "--client") context.client = argv[at + 1];
    else return usage();
  }
  if (at >= argc || context.drive_folder.empty()) return usage();
  const std::string_view name = argv[at];
  // The link, whole-computer and tool commands run without a model list (tools that need a
  // model then say it is missing).
  if (!models && name != "link" && name != "whole-computer" && name != "call") return usage();
  if (models) {
    std::ifstream in(*models);
    std::stringstream text;
    text << in.rdbuf();
    auto catalogue = pemrik_embed::read_catalogue(text.str());
    if (!catalogue) return failed(*models + ": " + catalogue.error());
    pemrik_embed::use_catalogue(std::move(*catalogue));
  }
  // For `--drive D link remove V N`, at is 3 and args becomes remove, V, N; the command's own name
  // is left out.
  context.args.assign(argv + at + 1, argv + argc);
  for (const auto& command : commands())
    if (command.name == name) return command.run(context);
  return usage();
}
