// pemrik-driver: a test driver (built with the tests, never installed) that runs the drive's
// pieces one command at a time, as the tests and benchmarks need them without the desktop:
// model downloads, photo indexing and previews, photo details, face search and people,
// albums, links, the whole-computer mode and one MCP tool in process.
// Every command is one row of the table in main.cpp; the pieces they drive have their own
// files here.
#pragma once

#include "pemrik_core/drive.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_driver {

// What every command gets: the options before it and its own arguments.
struct Context {
  std::string drive_folder;
  std::optional<std::string> client;
  std::vector<std::string> args;

  // The drive at --drive, or a message on stderr and none.
  std::optional<pemrik_core::Drive> drive() const;
};

// A command prints its answer on stdout and gives the exit status: 0, or 1 with the error
// on stderr.
struct Command {
  std::string_view name;
  std::string_view usage;
  std::function<int(const Context&)> run;
};

// Writes "pemrik-driver: {message}" on stderr and gives 1.
int failed(std::string_view message);

// The photo commands: download, catch-up, index, preview, info.
int download(const Context& context);
int catch_up(const Context& context);
int index(const Context& context);
int preview(const Context& context);
int info(const Context& context);
// Adds or removes a link of the drive.
int link(const Context& context);
// Switches the whole-computer mode, scans, sets its exclusions, prints its status.
int whole_computer(const Context& context);
// Face search and people; albums.
int faces(const Context& context);
int album(const Context& context);
// One MCP tool of the server, in process.
int call(const Context& context);

}  // namespace pemrik_driver
